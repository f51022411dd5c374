// The files tyvtool writes are written aside and put in place whole: a
// full disc leaves the old file and no temporary, a temporary a killed run
// left is cleaned away, and several inputs never overwrite each other's
// output.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/tyvtool/recording_fixture.h"

namespace {

namespace fs = std::filesystem;

class OutputsTest : public RecordingFixture {
 protected:
  void SetUp() override {
    RecordingFixture::SetUp();
    SimulatedRecording spec;
    spec.duration_s = 30.0;
    file_ = make_recording("CELL", spec);
    out_ = root_ / "out";
    fs::create_directories(out_);
  }

  // The tool with files limited to a few kilobytes, as on a disc that
  // fills up: writes beyond the limit fail (EFBIG, the signal ignored).
  int tyvtool_on_full_disc(const std::string& arguments, std::string& err) {
    const fs::path err_file = root_ / "tool.err";
    const std::string command = "trap '' XFSZ; ulimit -f 4; exec " + std::string(TYVTOOL_BINARY) + " " + arguments +
                                " >/dev/null 2>" + err_file.string();
    const int status = std::system(command.c_str());
    err = host_files::read(err_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::set<std::string> names_in(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path file_, out_;
};

TEST_F(OutputsTest, AFullDiscLeavesTheOldFileAndNoTemporary) {
  for (const char* name : {"old.csv", "old.tsv", "old.h5", "old.png", "old.pdf", "old.svg", "old.json"}) {
    SCOPED_TRACE(name);
    const fs::path old = out_ / name;
    host_files::write(old, "my old results\n");
    const std::string ext = old.extension().string();
    const std::string command = ext == ".json" ? "info --json" : (ext == ".png" || ext == ".pdf" || ext == ".svg") ? "plot" : "export";
    std::string err;
    EXPECT_EQ(tyvtool_on_full_disc(command + " " + file_.string() + " -o " + old.string(), err), 1);
    EXPECT_NE(err.find(old.string() + ": write failed"), std::string::npos) << err;
    EXPECT_EQ(host_files::read(old), "my old results\n");
    EXPECT_EQ(names_in(out_), std::set<std::string>{name});
    fs::remove(old);
  }
  // Where the disc has room the same commands put their file in place.
  std::string out;
  ASSERT_EQ(tyvtool("export " + file_.string() + " -o " + (out_ / "new.csv").string(), &out), 0);
  EXPECT_EQ(names_in(out_), std::set<std::string>{"new.csv"});
}

TEST_F(OutputsTest, ATemporaryOfAKilledRunIsRemovedByTheNextOutputOfThatName) {
  // A process that has ended: its number is free.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = ".cell.csv.tyvtool-" + std::to_string(child) + "-0123456789ab";
  // One of a run still going (this one), and one of another output's name.
  const std::string alive = ".cell.csv.tyvtool-" + std::to_string(getpid()) + "-0123456789ab";
  const std::string other = ".other.csv.tyvtool-" + std::to_string(child) + "-0123456789ab";
  for (const std::string& name : {dead, alive, other}) host_files::write(out_ / name, "partial");
  std::string out;
  ASSERT_EQ(tyvtool("export " + file_.string() + " -o " + (out_ / "cell.csv").string(), &out), 0);
  EXPECT_EQ(names_in(out_), (std::set<std::string>{"cell.csv", alive, other}));
}

TEST_F(OutputsTest, InputsOfOneNameIntoOneFolderAreRefused) {
  fs::create_directories(root_ / "a");
  fs::create_directories(root_ / "b");
  fs::copy_file(file_, root_ / "a" / "CELL.TYV");
  fs::copy_file(file_, root_ / "b" / "CELL.TYV");
  const std::string a = (root_ / "a" / "CELL.TYV").string(), b = (root_ / "b" / "CELL.TYV").string();
  std::string out, err;
  EXPECT_EQ(tyvtool("export " + a + " " + b + " -o " + out_.string(), &out, &err), 2);
  EXPECT_NE(err.find(a + " and " + b + " would both be exported to " + (out_ / "CELL.csv").string()), std::string::npos)
      << err;
  EXPECT_TRUE(fs::is_empty(out_));
  // Names apart are exported side by side.
  fs::rename(root_ / "b" / "CELL.TYV", root_ / "b" / "CELL2.TYV");
  EXPECT_EQ(tyvtool("export " + a + " " + (root_ / "b" / "CELL2.TYV").string() + " -o " + out_.string(), &out, &err), 0)
      << err;
  EXPECT_EQ(names_in(out_), (std::set<std::string>{"CELL.csv", "CELL2.csv"}));
}

}  // namespace
