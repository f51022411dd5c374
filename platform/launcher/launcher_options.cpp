/*
 * Turns the command line into Options by way of one constant table, whose rows both take in the
 * values and supply the lines of the usage text. parse_options lets the rows write into a Given,
 * and afterwards fills in the defaults that depend on other options or on the environment. The
 * first bad argument ends the parse with an error text and no options. Environment variables are
 * reached through a function passed in, so a caller can supply its own.
 */
#include "platform/launcher/launcher_options.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace launcher {

namespace {

// What the command line said, before the defaults that depend on other
// options (the clock follows the screen) are filled in.
struct Given {
  Options options;
  // Needed because options.root is a plain path and cannot itself say whether it was given.
  bool root_given = false;
  // Empty until --clock is seen. The default is chosen after the last argument, so --clock and
  // --screen may come in either order.
  std::optional<pc::ClockMode> clock;
};

// One row per option: adding an option is adding a row (and its field).
// apply returns an error text, empty when the value is good.
struct OptionRow {
  std::string_view name;
  std::string_view value_name;
  std::string_view help;
  // A plain function pointer, so the lambdas in the table cannot capture anything; all they change
  // is reached through given.
  std::string (*apply)(Given& given, const std::string& value);
};

std::string need_nonempty(const std::string& value, std::string_view what) {
  return value.empty() ? std::string(what) + " must not be empty" : std::string();
}

// Whole decimal numbers only: no sign, no blanks, no other base.
std::optional<uint64_t> decimal(const std::string& value, uint64_t max) {
  // Nineteen digits at most, leading zeros included: even 9999999999999999999 is below 2^64, so
  // the sum in the loop cannot overflow before it is compared with max.
  if (value.empty() || value.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > max) return std::nullopt;
  return n;
}

// 4 TB: far beyond what DOS can report, and no overflow in bytes.
constexpr uint64_t kMaxDiscFreeKb = uint64_t{1} << 32;

// The count must match the rows. Too small does not compile; too large leaves a row with an empty
// name and a null apply, which an empty argument would find and call.
constexpr std::array<OptionRow, 9> kOptions = {{
    {"--root", "DIR", "host folder of drive C: (default $XDG_DATA_HOME/tyrven/drive_c)",
     [](Given& g, const std::string& v) {
       // Stored before it is checked, which does no harm: on an error parse_options drops the
       // whole Given.
       g.options.root = v;
       g.root_given = true;
       return need_nonempty(v, "--root");
     }},
    {"--screen", "window|headless", "show the screen in a window, or keep it in memory only (default window)",
     [](Given& g, const std::string& v) -> std::string {
       if (v == "window") {
         g.options.screen = ScreenMode::window;
       } else if (v == "headless") {
         g.options.screen = ScreenMode::headless;
       } else {
         return "--screen takes window or headless, not \"" + v + "\"";
       }
       return {};
     }},
    {"--clock", "real|virtual", "machine time follows the host clock, or only the program's work (default: real "
                                "in a window, virtual headless)",
     [](Given& g, const std::string& v) -> std::string {
       if (v == "real") {
         // Goes into Given, not into options.clock, which parse_options overwrites at the end.
         g.clock = pc::ClockMode::real_time;
       } else if (v == "virtual") {
         g.clock = pc::ClockMode::virtual_time;
       } else {
         return "--clock takes real or virtual, not \"" + v + "\"";
       }
       return {};
     }},
    {"--keys", "FILE", "type the keys of this key script",
     [](Given& g, const std::string& v) {
       g.options.keys = v;
       return need_nonempty(v, "--keys");
     }},
    {"--snapshots", "DIR", "folder where SNAP writes its .png and .txt files (default the current folder)",
     [](Given& g, const std::string& v) {
       g.options.snapshots = v;
       return need_nonempty(v, "--snapshots");
     }},
    {"--bench", "FILE", "the simulated cell and bench, KEY=value lines (default: a live calcium cell)",
     [](Given& g, const std::string& v) {
       g.options.bench = v;
       return need_nonempty(v, "--bench");
     }},
    {"--truth", "FILE", "at the end, write the simulated calcium and pH over time (time_s calcium_uM pH)",
     [](Given& g, const std::string& v) {
       g.options.truth = v;
       return need_nonempty(v, "--truth");
     }},
    {"--disc-free", "KB", "drive C: has only this much free space (kilobytes), as a nearly full disc",
     [](Given& g, const std::string& v) -> std::string {
       g.options.disc_free_kb = decimal(v, kMaxDiscFreeKb);
       // This asks whether there is a number, not whether it is zero: --disc-free 0 is accepted
       // and means a full disc.
       if (!g.options.disc_free_kb) return "--disc-free takes a whole number of kilobytes, not \"" + v + "\"";
       return {};
     }},
    {"--print-command", "CMD", "hand every finished plot or print file to CMD (words split at blanks, no shell; "
                               "the file's host path comes last), e.g. lp; default: the files stay on drive C:",
     [](Given& g, const std::string& v) -> std::string {
       g.options.print_command = v;
       // True for an empty value as well as for one of blanks and tabs only.
       if (v.find_first_not_of(" \t") == std::string::npos) return "--print-command must name a command";
       return {};
     }},
}};

// Names must match in full; abbreviations are not recognised. The pointer leads into the constant
// table and stays valid.
const OptionRow* find_option(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::optional<std::filesystem::path> default_root(const Environment& env) {
  // The XDG rule: only an absolute XDG_DATA_HOME counts.
  if (std::optional<std::string> xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    return std::filesystem::path(*xdg) / "tyrven" / "drive_c";
  }
  // Reached when XDG_DATA_HOME is unset, empty or relative. A HOME of /home/u gives
  // /home/u/.local/share/tyrven/drive_c.
  if (std::optional<std::string> home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / "tyrven" / "drive_c";
  }
  return std::nullopt;
}

}  // namespace

Environment host_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    // An unset variable gives nothing, while one set to nothing gives an empty string;
    // default_root passes over both.
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

ParsedOptions parse_options(const std::vector<std::string>& args, const Environment& env) {
  Given given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments count in order: a bad option ahead of --help is reported instead, and what follows
    // --help is not read.
    if (arg == "--help" || arg == "-h") return {std::nullopt, {}, true, false};
    if (arg == "--version") return {std::nullopt, {}, false, true};
    std::string name = arg;
    std::optional<std::string> value;
    // Splits at the first '=' only, so --bench=a=b has the value a=b. With --root= the value is
    // present but empty, and its row refuses it.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const OptionRow* row = find_option(name);
    if (!row) return {std::nullopt, "unknown option \"" + arg + "\""};
    if (!value) {
      if (i + 1 >= args.size()) return {std::nullopt, std::string(row->name) + " needs " + std::string(row->value_name)};
      // The next argument is taken whatever it looks like: --keys --help asks for a script named
      // --help. When an option is repeated, the later value replaces the earlier one.
      value = args[++i];
    }
    if (std::string error = row->apply(given, *value); !error.empty()) return {std::nullopt, error};
  }
  Options options = given.options;
  options.clock = given.clock.value_or(options.screen == ScreenMode::headless ? pc::ClockMode::virtual_time
                                                                              : pc::ClockMode::real_time);
  // With no script and no window no key can ever come.
  if (options.screen == ScreenMode::headless && !options.keys) {
    return {std::nullopt, "--screen headless needs --keys: without a window nothing can be typed"};
  }
  // The environment is asked only without --root, so a run that names its folder needs no HOME.
  if (!given.root_given) {
    std::optional<std::filesystem::path> root = default_root(env);
    if (!root) return {std::nullopt, "no home folder (HOME is not set): give --root"};
    options.root = *root;
  }
  return {options, {}};
}

std::string version_text() { return std::string("tyrven ") + TYRVEN_VERSION + "\n"; }

// The exit codes are written out by hand here and must be kept in step with those the launcher
// returns.
std::string help_text() {
  return "Tyrven: ratiometric fluorescence photometry of single cells, on a simulated PC and bench.\n\n" + usage() +
         "  --help, -h                  show this text\n"
         "  --version                   show the version\n\n"
         "Exit status: the program's own (0 after Exit); 1 when the installation or the window cannot be set up;\n"
         "2 for a bad command line, key script or bench file; 3 when a headless key script is used up.\n";
}

std::string usage() {
  std::string text = "usage: tyrven";
  for (const OptionRow& row : kOptions) {
    text += " [" + std::string(row.name) + " " + std::string(row.value_name) + "]";
  }
  text += "\n";
  for (const OptionRow& row : kOptions) {
    std::string head = "  " + std::string(row.name) + " " + std::string(row.value_name);
    // Pads the option to column 30, or to two blanks after a longer one. "  --screen
    // window|headless" has 26 characters and is filled up to 30, the column at which the two fixed
    // lines in help_text start their descriptions.
    head.resize(std::max<size_t>(head.size() + 2, 30), ' ');
    text += head + std::string(row.help) + "\n";
  }
  return text;
}

}  // namespace launcher
