// The first start makes drive C: with \GEMAPPS\GEMSYS\TYRVEN.HLP, and never
// overwrites what is there.
#include "platform/launcher/installation.h"

#include <gtest/gtest.h>

#include "tests/launcher/launcher_fixture.h"

namespace {

class Installation : public HostFolder {
 protected:
  void SetUp() override {
    HostFolder::SetUp();
    help_ = dir_ / "data" / "tyrven.HLP";
    write(help_, "Help page 1\r\n");
    root_ = dir_ / "share" / "tyrven" / "drive_c";
  }
  std::filesystem::path help_, root_;
};

TEST_F(Installation, FirstStartMakesTheFoldersAndInstallsTheHelpFile) {
  launcher::InstallResult r = launcher::install_drive_c(root_, help_);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(read(root_ / "GEMAPPS" / "GEMSYS" / "TYRVEN.HLP"), "Help page 1\r\n");
  // Only the help file: nothing else is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root_ / "GEMAPPS" / "GEMSYS")) ++entries;
  EXPECT_EQ(entries, 1);
  // A second start changes nothing.
  write(help_, "newer help\r\n");
  EXPECT_TRUE(launcher::install_drive_c(root_, help_).ok);
  EXPECT_EQ(read(root_ / "GEMAPPS" / "GEMSYS" / "TYRVEN.HLP"), "Help page 1\r\n");
}

TEST_F(Installation, ExistingFoldersAndFilesOfAnyCaseAreKept) {
  write(root_ / "gemapps" / "GemSys" / "tyrven.hlp", "my own help");
  write(root_ / "gemapps" / "GemSys" / "TYRVEN.INI", "settings");
  EXPECT_TRUE(launcher::install_drive_c(root_, help_).ok);
  EXPECT_EQ(read(root_ / "gemapps" / "GemSys" / "tyrven.hlp"), "my own help");
  EXPECT_EQ(read(root_ / "gemapps" / "GemSys" / "TYRVEN.INI"), "settings");
  EXPECT_FALSE(std::filesystem::exists(root_ / "GEMAPPS"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "gemapps" / "GemSys" / "TYRVEN.HLP"));
}

TEST_F(Installation, AMissingHelpFileIsAWarningOnly) {
  launcher::InstallResult r = launcher::install_drive_c(root_, dir_ / "nowhere" / "tyrven.HLP");
  EXPECT_TRUE(r.ok);
  EXPECT_NE(r.message.find("help file not installed"), std::string::npos) << r.message;
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "GEMAPPS" / "GEMSYS"));
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "GEMAPPS" / "GEMSYS"));
}

TEST_F(Installation, ARootThatCannotBeAFolderIsAnError) {
  write(dir_ / "plain_file", "x");
  launcher::InstallResult r = launcher::install_drive_c(dir_ / "plain_file", help_);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("drive C:"), std::string::npos) << r.message;
  write(root_ / "GEMAPPS", "a file where the folder should be");
  r = launcher::install_drive_c(root_, help_);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("GEMAPPS"), std::string::npos) << r.message;
  EXPECT_EQ(read(root_ / "GEMAPPS"), "a file where the folder should be");
}

}  // namespace
