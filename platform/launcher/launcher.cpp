/*
 * Builds the simulated PC, runs the program on it and turns the way it ended into an exit status.
 * The key script and bench file are checked before drive C: is touched; then come the machine,
 * keyboard, DOS, output devices and the optional window, and last the services that are bound for
 * the program. While it runs, script steps, window keys and stop signals all come together in one
 * ScriptFeed attached to the keyboard. The command-line entry parses the options first and reports
 * standard exceptions that escape the run.
 */
#include "platform/launcher/launcher.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/bench/bench.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/hpgl_plotter.h"
#include "platform/gem/pdf_printer.h"
#include "platform/gem/screen_device.h"
#include "platform/gem/window/sdl_window.h"
#include "platform/gem/workstation.h"
#include "platform/launcher/installation.h"
#include "platform/launcher/key_script.h"
#include "platform/launcher/output_devices.h"
#include "platform/launcher/script_feed.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

constexpr int kBadUsageStatus = 2;
constexpr int kSetupFailedStatus = 1;

void report(std::string_view line) { std::cerr << line << std::endl; }

// Borrows the window, which must outlive it; run declares the window first, so it is destroyed
// after this object.
class WindowSource : public KeySource {
 public:
  explicit WindowSource(gem::SdlWindow& window) : window_(window) {}
  void pump(pc::Keyboard& keyboard) override { window_.pump(keyboard); }
  bool closed() const override { return window_.close_requested(); }

 private:
  gem::SdlWindow& window_;
};

// SIGTERM, SIGINT and SIGHUP while the program runs: noted here, and seen
// by the feed at the program's next key poll, which then ends the program
// as its Exit does. The first only: a second of them ends the process at
// once, as it would without us (a program that never polls again).
volatile std::sig_atomic_t g_stop_signal = 0;

// Runs inside a signal handler, where little more than storing into a sig_atomic_t is allowed;
// reporting and ending are left to the feed.
void note_stop_signal(int signal) { g_stop_signal = signal; }

// Holds the handlers for its own lifetime and then puts back the earlier ones. The noted signal is
// a global, so two of these objects must not overlap.
class StopSignals {
 public:
  StopSignals() {
    // Cleared before the handlers go in, so that a signal noted in an earlier run does not stop
    // this one.
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // The reset counts for each signal by itself: after one SIGINT the next SIGINT has the default
    // action, while a first SIGTERM is still only noted.
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static std::optional<ScriptFeed::StopRequest> request() {
    // Read once into a local, so that the name and the status belong to the same signal even if
    // another arrives meanwhile. SIGINT (2) gives 130, SIGTERM (15) gives 143.
    const int signal = g_stop_signal;
    if (signal == 0) return std::nullopt;
    const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    // The shell's convention for a process ended by a signal.
    return ScriptFeed::StopRequest{name, 128 + signal};
  }

 private:
  static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
  // Slot i keeps the former action of kSignals[i], so both arrays need the same length.
  std::array<struct sigaction, 3> previous_{};
};

// The real-time event thread runs while the program does, and is stopped
// however the program ends.
class RealTime {
 public:
  explicit RealTime(pc::Machine& machine) : machine_(machine) {
    // A note from the machine is only reported; the program runs all the same.
    if (std::string note = machine_.start_real_time(); !note.empty()) report("tyrven: " + note);
  }
  ~RealTime() { machine_.stop_real_time(); }
  RealTime(const RealTime&) = delete;
  RealTime& operator=(const RealTime&) = delete;

 private:
  pc::Machine& machine_;
};

std::optional<std::vector<ScriptStep>> load_script(const fs::path& file) {
  std::error_code ec;
  // Asked first because Linux lets a folder be opened for reading and fails only at the read. A
  // missing file gives false here and is caught by the open below.
  if (fs::is_directory(file, ec)) {
    report("tyrven: the key script " + file.string() + " is a folder, not a file");
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    report("tyrven: cannot read the key script " + file.string());
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    report("tyrven: cannot read the key script " + file.string());
    return std::nullopt;
  }
  ParsedScript parsed = parse_key_script(text);
  // The parser's error already starts with "line N:", so it is simply joined on after the file
  // name.
  if (!parsed.steps) report("tyrven: key script " + file.string() + ", " + parsed.error);
  return parsed.steps;
}

}  // namespace

fs::path default_help_source() {
  // Installed: share/tyrven beside the bin/ folder of the program; else the
  // source tree it was built from.
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two steps up from the executable: /usr/bin/tyrven leads to /usr/share/tyrven/tyrven.HLP.
    fs::path installed = exe.parent_path().parent_path() / "share" / "tyrven" / "tyrven.HLP";
    if (fs::is_regular_file(installed, ec)) return installed;
  }
  return fs::path(TYRVEN_DATA_DIR) / "tyrven.HLP";
}

std::string write_snapshot(const gem::ScreenDevice& screen, const fs::path& folder, const std::string& name) {
  fs::path png = folder / (name + ".png");
  fs::path txt = folder / (name + ".txt");
  std::string error;
  // A failed picture does not stop the text file from being tried; both failures end up in one
  // line.
  if (!screen.write_png(png.string())) error = "tyrven: cannot write the snapshot " + png.string();
  std::ofstream out(txt, std::ios::binary | std::ios::trunc);
  for (const std::string& line : screen.text_grid()) out << line << '\n';
  out.close();
  // Tested after close, so that a failed open, a failed write and a failed final flush all show
  // here.
  if (!out) {
    if (!error.empty()) error += "; ";
    error += error.empty() ? "tyrven: cannot write the snapshot " + txt.string() : "cannot write " + txt.string();
  }
  return error;
}

int run(const Options& options, const Program& program, const fs::path& help_source) {
  std::vector<ScriptStep> steps;
  if (options.keys) {
    std::optional<std::vector<ScriptStep>> loaded = load_script(*options.keys);
    // Returns before the installation step, so a bad script leaves the host folder of drive C: as
    // it was.
    if (!loaded) return kBadUsageStatus;
    steps = std::move(*loaded);
  }
  bench::BenchParameters bench_parameters;
  if (options.bench) {
    bench::ParsedBench parsed = bench::load_bench_file(*options.bench);
    if (!parsed.parameters) {
      report("tyrven: " + parsed.error);
      return kBadUsageStatus;
    }
    bench_parameters = *parsed.parameters;
  }
  InstallResult installed = install_drive_c(options.root, help_source);
  // Printed before ok is looked at, since a successful installation can still carry a warning.
  if (!installed.message.empty()) report(installed.message);
  if (!installed.ok) return kSetupFailedStatus;
  // What the plotter and printer of a killed run left written aside.
  gem::remove_stale_staged_files(options.root);
  // The snapshot folder is made only for a script with a SNAP step; a folder that already exists
  // is no error.
  bool snaps = std::any_of(steps.begin(), steps.end(), [](const ScriptStep& s) { return s.kind == ScriptStep::Kind::snap; });
  if (snaps) {
    std::error_code ec;
    fs::create_directories(options.snapshots, ec);
    if (ec) {
      report("tyrven: cannot make the snapshot folder " + options.snapshots.string() + ": " + ec.message());
      return kSetupFailedStatus;
    }
  }

  // The objects below are built on these locals, and locals are destroyed in reverse order. Keep
  // the machine and keyboard ahead of whatever is given them.
  pc::Machine machine(options.clock);
  pc::Keyboard keyboard;
  dos::DosSystem dos(machine, keyboard);
  bench::Bench bench(machine, bench_parameters);
  if (!dos.map_drive('C', options.root) || !dos.set_current_drive('C')) {
    report("tyrven: cannot use " + options.root.string() + " as drive C:");
    return kSetupFailedStatus;
  }
  // C: is mapped by now, and only an unmapped drive is refused.
  if (options.disc_free_kb) (void)dos.set_disc_free('C', *options.disc_free_kb * 1024);
  gem::ScreenDevice screen;
  gem::Vdi vdi;
  vdi.assign(1, screen.driver());
  // The installation's plotter and printer drivers.
  gem::OutputDrive output =
      output_drive(dos, command_words(options.print_command.value_or("")),
                   [](const std::string& line) { report("tyrven: " + line); });
  vdi.assign(11, gem::hpgl_plotter_driver(output));
  vdi.assign(21, gem::pdf_printer_driver(output));

  // Headless runs never touch SDL: no display is needed.
  std::unique_ptr<gem::SdlWindow> window;
  // Stays null in a headless run, and the feed is then given a null key source.
  std::unique_ptr<WindowSource> source;
  if (options.screen == ScreenMode::window) {
    try {
      window = std::make_unique<gem::SdlWindow>(screen, "Tyrven");
    } catch (const gem::NoDisplay&) {
      // Both ways out, since headless alone is refused without a key script.
      report("tyrven: no display: use --screen headless with a key script (--keys FILE), or run under xvfb-run");
      return kSetupFailedStatus;
    } catch (const std::exception& e) {
      report(std::string("tyrven: cannot open the window (") + e.what() + "); try --screen headless --keys FILE");
      return kSetupFailedStatus;
    }
    source = std::make_unique<WindowSource>(*window);
  }

  ScriptFeed feed(
      machine, std::move(steps),
      [&](const std::string& name) {
        // A snapshot that cannot be written is reported, but neither ends the run nor changes its
        // status.
        if (std::string error = write_snapshot(screen, options.snapshots, name); !error.empty()) report(error);
      },
      source.get(), report);
  // Set up only now, so a signal during the preparations above still has its former effect.
  StopSignals stop_signals;
  feed.set_stop_request(&StopSignals::request);
  keyboard.set_feed(&feed);

  platform::Services services;
  services.machine = &machine;
  services.dos = &dos;
  services.vdi = &vdi;
  // The services are filled in and the bench installed before the binding receives them.
  bench.install(services);
  platform::Binding binding(services);

  int status = 0;
  try {
    // Lives inside the try block so that unwinding stops the event thread before the handler runs,
    // and so before the truth file is written.
    RealTime real_time(machine);
    program();
  } catch (const platform::ProgramExit& exit) {
    // A program that simply returns leaves status at 0. Other exceptions are not caught here and
    // go up to the caller.
    status = exit.status;
  }
  // The keyboard was declared before the feed and outlives it, so its pointer to the feed is taken
  // back.
  keyboard.set_feed(nullptr);
  // Print commands that have ended meanwhile; any still running finish on
  // their own.
  reap_print_commands();
  if (options.truth) {
    std::string error;
    if (!bench.write_truth(*options.truth, error)) {
      report("tyrven: " + error);
      // Only a status of 0 is replaced: a run that ended with 3 keeps its 3 even if the truth file
      // fails too.
      if (status == 0) status = kSetupFailedStatus;
    }
  }
  return status;
}

int launcher_main(int argc, char** argv, const Program& program) {
  // Skips the program name, and gives an empty list when argc is 0.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParsedOptions parsed = parse_options(args, host_environment());
  // Must come before the test for missing options, because help and version requests carry none
  // either.
  if (parsed.help || parsed.version) {
    std::cout << (parsed.help ? help_text() : version_text()) << std::flush;
    // The stream is tested after the flush, so help text that could not be written gives status 1.
    return std::cout ? 0 : kSetupFailedStatus;
  }
  if (!parsed.options) {
    std::cerr << "tyrven: " << parsed.error << "\n" << usage();
    return kBadUsageStatus;
  }
  try {
    return run(*parsed.options, program);
  } catch (const std::exception& e) {
    report(std::string("tyrven: stopped by an internal error: ") + e.what());
    return kSetupFailedStatus;
  }
}

}  // namespace launcher
