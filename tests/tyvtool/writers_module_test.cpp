// The writers of HDF5, NWB, workbooks and plots come from a module loaded
// when a command needs one: found beside the program (through the link
// the program was started by), and when it is missing or unfit the command
// fails with exit 1 naming the output and the module, writing nothing,
// while the commands that do not need it run as ever.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/tyvtool/recording_fixture.h"
#include "tools/tyvtool/writers.h"

namespace {

namespace fs = std::filesystem;

class WritersModuleTest : public RecordingFixture {
 protected:
  void SetUp() override {
    RecordingFixture::SetUp();
    SimulatedRecording spec;
    spec.duration_s = 10.0;
    file_ = make_recording("CELL", spec);
    // A copy of the program in a folder of its own, without the module.
    bin_ = root_ / "bin";
    out_ = root_ / "out";
    fs::create_directories(bin_);
    fs::create_directories(out_);
    fs::copy_file(TYVTOOL_BINARY, bin_ / "tyvtool");
  }

  int run(const fs::path& program, const std::string& arguments, std::string& err) {
    const fs::path err_file = root_ / "tool.err";
    const std::string command = program.string() + " " + arguments + " >/dev/null 2>" + err_file.string();
    const int status = std::system(command.c_str());
    err = host_files::read(err_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static fs::path built_module() { return fs::path(TYVTOOL_BINARY).parent_path() / tyvtool::kWritersModule; }

  fs::path file_, bin_, out_;
};

struct Command {
  const char* arguments;  // FILE and OUT/ stand for the recording and the output folder
  const char* output;     // the file it writes
};

std::string expand(std::string text, const fs::path& file, const fs::path& out) {
  for (std::size_t at; (at = text.find("FILE")) != std::string::npos;) text.replace(at, 4, file.string());
  for (std::size_t at; (at = text.find("OUT/")) != std::string::npos;) text.replace(at, 4, out.string() + "/");
  return text;
}

const Command kModuleCommands[] = {
    {"export FILE -o OUT/cell.h5", "cell.h5"},     {"export FILE -o OUT/cell.nwb", "cell.nwb"},
    {"export FILE -o OUT/cell.xlsx", "cell.xlsx"}, {"plot FILE -o OUT/cell.png", "cell.png"},
    {"plot FILE -o OUT/cell.svg", "cell.svg"},
};

TEST_F(WritersModuleTest, WithoutTheModuleItsFormatsFailNamingItAndTheOthersRun) {
  for (const Command& c : kModuleCommands) {
    SCOPED_TRACE(c.arguments);
    std::string err;
    EXPECT_EQ(run(bin_ / "tyvtool", expand(c.arguments, file_, out_), err), 1);
    EXPECT_NE(err.find((out_ / c.output).string() + ": cannot be written: "), std::string::npos) << err;
    EXPECT_NE(err.find(tyvtool::kWritersModule), std::string::npos) << err;
    EXPECT_NE(err.find(bin_.string()), std::string::npos) << err;
    EXPECT_TRUE(fs::is_empty(out_)) << "nothing written, not even a temporary";
  }
  // Bad usage is still bad usage.
  std::string err;
  EXPECT_EQ(run(bin_ / "tyvtool", "export " + file_.string() + " -o - --format hdf5", err), 2) << err;
  for (const char* other :
       {"info FILE", "info --json FILE", "check FILE", "export FILE -o OUT/cell.csv", "transients FILE -o OUT/t.csv"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(run(bin_ / "tyvtool", expand(other, file_, out_), err), 0) << err;
  }
}

TEST_F(WritersModuleTest, AFileOfTheModulesNameThatIsNoModuleIsRefused) {
  host_files::write(bin_ / tyvtool::kWritersModule, "not a library\n");
  std::string err;
  EXPECT_EQ(run(bin_ / "tyvtool", "export " + file_.string() + " -o " + (out_ / "cell.h5").string(), err), 1);
  EXPECT_NE(err.find((bin_ / tyvtool::kWritersModule).string() + " cannot be loaded: "), std::string::npos) << err;
  EXPECT_TRUE(fs::is_empty(out_));
}

// The module's code would run as the user: one that another user owns or
// could have written (a program copied into a shared folder) is refused.
TEST_F(WritersModuleTest, AModuleOthersCouldHaveWrittenIsRefused) {
  const fs::path module = bin_ / tyvtool::kWritersModule;
  fs::copy_file(built_module(), module);
  const auto module_mode = fs::status(module).permissions(), folder_mode = fs::status(bin_).permissions();
  const struct {
    const char* what;
    fs::perms module, folder;
    const char* says;  // empty: loaded
  } cases[] = {
      {"writable by every user", module_mode | fs::perms::others_write, folder_mode, "can be written by every user"},
      {"in a folder every user can write to", module_mode, folder_mode | fs::perms::others_all,
       "lies in a folder every user can write to"},
      {"in such a folder with the sticky bit", module_mode,
       folder_mode | fs::perms::others_all | fs::perms::sticky_bit, ""},
      {"as built", module_mode, folder_mode, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(module, c.module);
    fs::permissions(bin_, c.folder);
    std::string err;
    const int status = run(bin_ / "tyvtool", "export " + file_.string() + " -o " + (out_ / "cell.h5").string(), err);
    if (*c.says) {
      EXPECT_EQ(status, 1);
      EXPECT_NE(err.find(module.string() + " is not loaded: it " + c.says), std::string::npos) << err;
      EXPECT_FALSE(fs::exists(out_ / "cell.h5"));
    } else {
      EXPECT_EQ(status, 0) << err;
    }
    fs::remove(out_ / "cell.h5");
  }
  fs::permissions(bin_, folder_mode);
  if (::geteuid() == 0) {
    // Run as root, the module can be given to another user.
    ASSERT_EQ(::chown(module.c_str(), 65534, 65534), 0);
    std::string err;
    EXPECT_EQ(run(bin_ / "tyvtool", "export " + file_.string() + " -o " + (out_ / "cell.h5").string(), err), 1);
    EXPECT_NE(err.find("it belongs to another user"), std::string::npos) << err;
  }
}

TEST_F(WritersModuleTest, TheModuleBesideTheProgramIsFoundThroughALinkToIt) {
  fs::copy_file(built_module(), bin_ / tyvtool::kWritersModule);
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_symlink(bin_ / "tyvtool", elsewhere / "tyvtool");
  for (const Command& c : kModuleCommands) {
    SCOPED_TRACE(c.arguments);
    std::string err;
    EXPECT_EQ(run(elsewhere / "tyvtool", expand(c.arguments, file_, out_), err), 0) << err;
    EXPECT_GT(fs::file_size(out_ / c.output), 0u);
  }
}

}  // namespace
