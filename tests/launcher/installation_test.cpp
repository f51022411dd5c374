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

// Links inside the drive lead the installation nowhere outside it: a link
// where the temporary or a folder would be is never written through, and a
// folder that is a link out is refused.
TEST_F(Installation, LinksNeverLeadTheInstallationOutOfTheDrive) {
  namespace fs = std::filesystem;
  const fs::path outside = dir_ / "outside";
  write(outside / "victim.txt", "keep me");
  // The temporary names of earlier versions, and of this one, as links out.
  fs::create_directories(root_ / "GEMAPPS" / "GEMSYS");
  for (const char* name : {".tyrven-help.partial", ".tyrven-help-0000000000000000.partial"})
    fs::create_symlink(outside / "victim.txt", root_ / "GEMAPPS" / "GEMSYS" / name);
  launcher::InstallResult r = launcher::install_drive_c(root_, help_);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(read(outside / "victim.txt"), "keep me");
  EXPECT_EQ(read(root_ / "GEMAPPS" / "GEMSYS" / "TYRVEN.HLP"), "Help page 1\r\n");
  // Those names are the installation's own: what a killed start left goes.
  EXPECT_FALSE(fs::is_symlink(root_ / "GEMAPPS" / "GEMSYS" / ".tyrven-help.partial"));

  // GEMAPPS a link to a folder outside: nothing is made out there.
  fs::remove_all(root_);
  fs::create_directories(root_);
  fs::create_directories(outside / "apps");
  fs::create_directory_symlink(outside / "apps", root_ / "GEMAPPS");
  r = launcher::install_drive_c(root_, help_);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("GEMAPPS leads outside drive C:"), std::string::npos) << r.message;
  EXPECT_TRUE(fs::is_empty(outside / "apps"));
  // GEMSYS a link out, below a real GEMAPPS: the same.
  fs::remove(root_ / "GEMAPPS");
  fs::create_directories(root_ / "GEMAPPS");
  fs::create_directory_symlink(outside / "apps", root_ / "GEMAPPS" / "GEMSYS");
  r = launcher::install_drive_c(root_, help_);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("GEMSYS leads outside drive C:"), std::string::npos) << r.message;
  EXPECT_TRUE(fs::is_empty(outside / "apps"));

  // A link to a folder inside the drive is a folder of the drive.
  fs::remove(root_ / "GEMAPPS" / "GEMSYS");
  fs::create_directories(root_ / "SYSTEM");
  fs::create_directory_symlink("../SYSTEM", root_ / "GEMAPPS" / "GEMSYS");
  r = launcher::install_drive_c(root_, help_);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(read(root_ / "SYSTEM" / "TYRVEN.HLP"), "Help page 1\r\n");
}

}  // namespace
