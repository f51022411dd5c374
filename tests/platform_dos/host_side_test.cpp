// The host side of the DOS stand-in that the plotter and printer drivers
// use: where a DOS name lies, its folder opened beneath the drive, and the
// output folders made on demand.
#include <fcntl.h>
#include <unistd.h>

#include "tests/platform_dos/dos_fixture.h"

namespace {

// Checks the host location that `dos_` reports for a DOS name, comparing the opened folder
// descriptor with the reported path so that the two cannot drift apart. The tests put entries on
// the host, ask about a DOS name and look at the location or the error. The last one covers
// free-space accounting instead.
class DosHostSide : public DosTest {
 protected:
  // The host path of an open folder descriptor.
  static std::string where(const dos::HostFd& fd) {
    // The kernel shows the resolved absolute path behind the descriptor, so callers must compare
    // it with a canonical path.
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd.get())).string();
  }
};

TEST_F(DosHostSide, LocateGivesTheFolderTheHostNameAndTheWholeDosName) {
  write_host("DATA/plot1", "old");
  ASSERT_EQ(dos_.change_directory("C:\\DATA"), dos::kOk);
  struct Case {
    std::string name, dos_path, host_name;
    dos::HostLocation::Kind kind;
  };
  // From C:\DATA, `..\..\x` reaches the root with its first step and stays there with the second,
  // giving C:\X. An existing name keeps its host spelling, `plot1`; a missing one is given in
  // upper case.
  for (const Case& c : {Case{"PLOT1", "C:\\DATA\\PLOT1", "plot1", dos::HostLocation::Kind::file},
                        Case{"new.plt", "C:\\DATA\\NEW.PLT", "NEW.PLT", dos::HostLocation::Kind::missing},
                        Case{"..\\..\\x", "C:\\X", "X", dos::HostLocation::Kind::missing},
                        Case{"c:/data/Plot1", "C:\\DATA\\PLOT1", "plot1", dos::HostLocation::Kind::file}}) {
    SCOPED_TRACE(c.name);
    dos::HostLocation loc;
    ASSERT_EQ(dos_.locate(c.name.c_str(), loc), dos::kOk);
    EXPECT_EQ(loc.dos_path, c.dos_path);
    EXPECT_EQ(loc.host_name, c.host_name);
    EXPECT_EQ(loc.kind, c.kind);
    // Drives count from zero here: A is 0, so C is 2.
    EXPECT_EQ(loc.drive, 2);
    ASSERT_TRUE(loc.folder);
    EXPECT_EQ(where(loc.folder), std::filesystem::canonical(std::filesystem::path(loc.host_path).parent_path()).string());
    EXPECT_EQ(std::filesystem::path(loc.host_path).filename(), c.host_name);
  }
}

TEST_F(DosHostSide, LocateRefusesWhatIsNoFileOnTheDrive) {
  std::filesystem::create_directories(host_ / "OUTDIR");
  std::filesystem::create_directory_symlink(host_ / "OUTDIR", host("LINKDIR"));
  std::filesystem::create_symlink(host_ / "SECRET.TXT", host("LINK.TXT"));
  write_host("SUB/X", "");
  struct Case {
    std::string name;
    uint16_t error;
  };
  // A bad folder part, even a symlinked one, gives path not found, and so does an overlong name. A
  // last part that is a link, folder, device or the root gives access denied.
  for (const Case& c : {Case{"D:\\PLOT", dos::kInvalidDrive}, Case{"C:\\NONE\\PLOT", dos::kPathNotFound},
                        Case{"C:\\LINKDIR\\PLOT", dos::kPathNotFound}, Case{"C:\\LINK.TXT", dos::kAccessDenied},
                        Case{"C:\\SUB", dos::kAccessDenied}, Case{"C:\\PRN", dos::kAccessDenied},
                        Case{"C:\\", dos::kAccessDenied}, Case{"C:\\TOO_LONG_NAME", dos::kPathNotFound}}) {
    SCOPED_TRACE(c.name);
    dos::HostLocation loc;
    EXPECT_EQ(dos_.locate(c.name.c_str(), loc), c.error);
  }
}

TEST_F(DosHostSide, OpenFolderMakesAMissingOneOnlyWhenAsked) {
  dos::HostLocation loc;
  EXPECT_EQ(dos_.open_folder("C:\\PLOTS", false, loc), dos::kPathNotFound);
  ASSERT_EQ(dos_.open_folder("C:\\plots", true, loc), dos::kOk);
  EXPECT_EQ(loc.dos_path, "C:\\PLOTS");
  EXPECT_EQ(where(loc.folder), (std::filesystem::canonical(root_) / "PLOTS").string());
  EXPECT_TRUE(std::filesystem::is_directory(host("PLOTS")));
  // An existing folder of any case is used as it is.
  std::filesystem::create_directory(host("prints"));
  ASSERT_EQ(dos_.open_folder("C:\\PRINTS", true, loc), dos::kOk);
  EXPECT_EQ(loc.host_path, (std::filesystem::canonical(root_) / "prints").string());
  EXPECT_EQ(host_names(), (std::vector<std::string>{"PLOTS", "prints"}));

  write_host("AFILE", "x");
  EXPECT_EQ(dos_.open_folder("C:\\AFILE", true, loc), dos::kAccessDenied);
  // Only the last folder is made; a missing parent is still an error.
  EXPECT_EQ(dos_.open_folder("C:\\NONE\\PLOTS", true, loc), dos::kPathNotFound);
  // The root opens as a folder, although `locate` refuses it as a file.
  ASSERT_EQ(dos_.open_folder("C:\\", false, loc), dos::kOk);
  EXPECT_EQ(loc.dos_path, "C:\\");
}

TEST_F(DosHostSide, HostSideFilesUseUpACappedDrive) {
  ASSERT_TRUE(dos_.set_disc_free('C', 1000));
  EXPECT_EQ(dos_.room_left(2), 1000u);
  dos_.count_growth(2, 600);
  EXPECT_EQ(dos_.room_left(2), 400u);
  // Negative growth gives room back: 400 + 100 = 500.
  dos_.count_growth(2, -100);
  EXPECT_EQ(dos_.room_left(2), 500u);
  EXPECT_EQ(dos_.room_left(3), 0u);  // no drive D:
  ASSERT_TRUE(dos_.set_disc_free('C', std::nullopt));
  // Without a cap the largest value stands for unlimited room.
  EXPECT_EQ(dos_.room_left(2), UINT64_MAX);
}

}  // namespace
