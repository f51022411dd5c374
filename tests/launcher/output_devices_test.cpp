// The installation's plotter on the PC's own DOS, and the print command
// that finished files are handed to.
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dos/dos_system.h"
#include "platform/gem/attributes.h"
#include "platform/gem/hpgl_plotter.h"
#include "platform/gem/vdi.h"
#include "platform/gem/workstation.h"
#include "platform/launcher/output_devices.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace op = gem::op;

TEST(PrintCommandWords, SplitAtBlanksAndTabsOnly) {
  struct Case {
    std::string command;
    std::vector<std::string> words;
  };
  for (const Case& c : {Case{"lp", {"lp"}}, Case{"  lp  -d\tlab ", {"lp", "-d", "lab"}},
                        Case{"lpr \"my printer\" $HOME *", {"lpr", "\"my", "printer\"", "$HOME", "*"}},
                        Case{"", {}}}) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(launcher::command_words(c.command), c.words);
  }
}

class PrintCommand : public HostFolder {
 protected:
  // A script that copies its last argument to a file beside it, then exits
  // with the status given.
  fs::path script(int status) {
    fs::path s = dir_ / ("take" + std::to_string(status) + ".sh");
    write(s, "#!/bin/sh\nfor last; do :; done\ncp \"$last\" \"" + (dir_ / "received").string() + "\"\nexit " +
                 std::to_string(status) + "\n");
    ::chmod(s.c_str(), 0755);
    return s;
  }
};

TEST_F(PrintCommand, GetsTheFileAsItsLastArgumentWithoutAShell) {
  fs::path file = dir_ / "PRN 0001;$(x).PDF";  // a host name that a shell would take apart
  write(file, "%PDF-1.5 the page");
  launcher::PrintCommandOutcome outcome = launcher::run_print_command({script(0).string(), "-o", "x"}, file);
  EXPECT_EQ(outcome.error, "");
  EXPECT_FALSE(outcome.running);
  EXPECT_EQ(read(dir_ / "received"), "%PDF-1.5 the page");
  EXPECT_EQ(read(file), "%PDF-1.5 the page");
}

TEST_F(PrintCommand, FailuresAreOneLineAndTheFileStays) {
  fs::path file = dir_ / "PLOT0001.PLT";
  write(file, "IN;");
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  for (const Case& c : {Case{{script(3).string()}, "ended with exit status 3"},
                        Case{{(dir_ / "no-such-command").string()}, "cannot start"},
                        Case{{"sh", "-c", "kill -9 $$"}, "stopped by signal 9"}}) {
    SCOPED_TRACE(c.error);
    std::string error = launcher::run_print_command(c.words, file).error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(read(file), "IN;");
  }
}

// A command that hangs does not hold the program: after the wait it is
// left to finish, and reaped once it has.
TEST_F(PrintCommand, ACommandThatRunsLongIsLeftToFinishAndReapedLater) {
  fs::path file = dir_ / "PRN0001.PDF";
  write(file, "%PDF-");
  // The command goes on only once the test lets it (the file cmd.go): the
  // call must have come back before, however slow the host.
  launcher::PrintCommandOutcome outcome = launcher::run_print_command(
      {"sh", "-c", "until [ -e \"$0.go\" ]; do sleep 0.02; done; echo done > \"$0.done\"", (dir_ / "cmd").string()},
      file, std::chrono::milliseconds(100));
  EXPECT_TRUE(outcome.running);
  EXPECT_EQ(outcome.error, "");
  EXPECT_FALSE(fs::exists(dir_ / "cmd.done"));
  EXPECT_GE(launcher::reap_print_commands(), 1);
  // The command goes on meanwhile and ends.
  write(dir_ / "cmd.go", "");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (launcher::reap_print_commands() != 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(launcher::reap_print_commands(), 0);
  EXPECT_EQ(read(dir_ / "cmd.done"), "done\n");
  EXPECT_EQ(read(file), "%PDF-");
}

// The plotter as the launcher installs it, on a DOS of its own.
class InstalledPlotter : public PrintCommand {
 protected:
  void SetUp() override {
    PrintCommand::SetUp();
    root_ = dir_ / "drive_c";
    fs::create_directories(root_ / "DATA");
    ASSERT_TRUE(dos_.map_drive('C', root_));
    ASSERT_TRUE(dos_.set_current_drive('C'));
    ASSERT_EQ(dos_.change_directory("C:\\DATA"), 0);
  }

  void install(std::vector<std::string> command,
               std::chrono::milliseconds wait = launcher::kPrintCommandWait) {
    vdi_.assign(11, gem::hpgl_plotter_driver(launcher::output_drive(
                        dos_, std::move(command), [this](const std::string& line) { reports_.push_back(line); },
                        wait)));
  }

  int16_t call(int16_t opcode, const std::vector<int16_t>& ints = {}, const std::vector<int16_t>& pts = {},
               int16_t sub = 0) {
    contrl_.fill(0);
    contrl_[0] = opcode;
    contrl_[1] = static_cast<int16_t>(pts.size() / 2);
    contrl_[3] = static_cast<int16_t>(ints.size());
    contrl_[5] = sub;
    contrl_[6] = handle_;
    std::copy(ints.begin(), ints.end(), intin_.begin());
    std::copy(pts.begin(), pts.end(), ptsin_.begin());
    platform::Services services;
    services.vdi = &vdi_;
    platform::Binding binding(services);
    gem::gdos_trap(gem::kGdosMagic, {contrl_.data(), intin_.data(), ptsin_.data(), intout_.data(), ptsout_.data()});
    return contrl_[6];
  }
  int16_t open(const std::string& file) {
    std::vector<int16_t> in(103, 0);
    in[0] = 11;
    for (size_t i = 1; i <= 6; ++i) in[i] = 1;  // line, marker and text in colour 1, as the program opens
    in[9] = 1;
    in[11] = file.empty() ? 0x1E01 : 0x1E00;
    for (size_t i = 0; i < file.size(); ++i) in[12 + i] = static_cast<unsigned char>(file[i]);
    handle_ = 0;
    handle_ = call(op::v_opnwk, in);
    return handle_;
  }
  void plot_and_close() {
    call(op::v_pline, {}, {0, 0, 32767, 32767});
    call(op::v_updwk);
    call(op::v_clswk);
  }

  fs::path root_;
  pc::Machine machine_{pc::ClockMode::virtual_time};
  pc::Keyboard keyboard_;
  dos::DosSystem dos_{machine_, keyboard_};
  gem::Vdi vdi_;
  std::vector<std::string> reports_;
  int16_t handle_ = 0;
  std::array<int16_t, 12> contrl_{};
  std::array<int16_t, 128> intin_{};
  std::array<int16_t, 64> ptsin_{};
  std::array<int16_t, 128> intout_{};
  std::array<int16_t, 16> ptsout_{};
};

TEST_F(InstalledPlotter, NamedFilesFollowTheDosRulesAndStayOnTheDrive) {
  install({});
  ASSERT_GT(open("myplot"), 0);  // from the current directory
  plot_and_close();
  EXPECT_FALSE(read(root_ / "DATA" / "MYPLOT").empty());
  ASSERT_GT(open("..\\..\\..\\OUT.PLT"), 0);  // ".." stops at the root
  plot_and_close();
  EXPECT_FALSE(read(root_ / "OUT.PLT").empty());
  EXPECT_FALSE(fs::exists(dir_ / "OUT.PLT"));
  for (std::string refused : {"D:\\X.PLT", "C:\\NONE\\X.PLT", "C:\\DATA", "NUL"}) {
    SCOPED_TRACE(refused);
    reports_.clear();
    EXPECT_EQ(open(refused), 0);
    EXPECT_EQ(reports_.size(), 1u);
  }
}

TEST_F(InstalledPlotter, FinishedPagesGoToThePrintCommand) {
  install({script(0).string()});
  ASSERT_GT(open(""), 0);
  plot_and_close();
  std::string page = read(root_ / "PLOTS" / "PLOT0001.PLT");
  EXPECT_EQ(page.rfind("IN;", 0), 0u);
  EXPECT_EQ(read(dir_ / "received"), page);
  EXPECT_TRUE(reports_.empty());
  // A file the user named is not handed on.
  fs::remove(dir_ / "received");
  ASSERT_GT(open("C:\\MINE.PLT"), 0);
  plot_and_close();
  EXPECT_FALSE(fs::exists(dir_ / "received"));
}

TEST_F(InstalledPlotter, AFailingPrintCommandIsReportedAndTheFileKept) {
  install({script(2).string()});
  open("");
  plot_and_close();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].rfind("print command failed for C:\\PLOTS\\PLOT0001.PLT (", 0), 0u) << reports_[0];
  EXPECT_NE(reports_[0].find("the file stays on drive C:"), std::string::npos);
  EXPECT_FALSE(read(root_ / "PLOTS" / "PLOT0001.PLT").empty());
}

TEST_F(InstalledPlotter, APrintCommandThatHangsIsReportedAndTheProgramGoesOn) {
  // The command ends only once the test lets it (the file go), after the
  // plot has been closed: the program went on without it.
  const fs::path go = dir_ / "go";
  install({"sh", "-c", "until [ -e \"$0\" ]; do sleep 0.02; done", go.string()}, std::chrono::milliseconds(200));
  open("");
  plot_and_close();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], "print command for C:\\PLOTS\\PLOT0001.PLT still running after 0.2 s; it is left to finish");
  EXPECT_FALSE(read(root_ / "PLOTS" / "PLOT0001.PLT").empty());
  write(go, "");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (launcher::reap_print_commands() != 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(InstalledPlotter, PlotsUseUpACappedDrive) {
  install({});
  ASSERT_TRUE(dos_.set_disc_free('C', 10));
  open("");
  plot_and_close();
  EXPECT_FALSE(fs::exists(root_ / "PLOTS" / "PLOT0001.PLT"));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(dos_.room_left(2), 10u);
}

}  // namespace
