// Renaming, replacing a file in one step, committing it, and a drive whose
// free space is capped as a nearly full disc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform_dos/dos_fixture.h"

namespace {

// Runs renames, replacements, commits and capped writes against a small set of files made afresh
// for each test. Distinct contents in OLD.INI and NEW.$$$ show which file ended up under which
// name, and LOCKED.INI and SUB serve as targets that must be refused.
class DosRewrite : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    write_host("OLD.INI", "old contents");
    write_host("NEW.$$$", "new contents");
    write_host("LOCKED.INI", "locked");
    make_read_only("LOCKED.INI");
    std::filesystem::create_directories(host("SUB"));
  }

  // Writes `bytes` into a new file; the count that DOS wrote.
  uint16_t write_new(const char* path, const std::string& bytes) {
    uint16_t handle = 0, done = 0;
    EXPECT_EQ(dos::create_file(path, 0, handle), dos::kOk);
    // The count is 16 bits wide, so `bytes` must stay below 65536. A full disc still returns
    // `kOk`; only `done` shows the shortfall, which is why it is returned unchecked.
    EXPECT_EQ(dos::write_file(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), done), dos::kOk);
    EXPECT_EQ(dos::close_file(handle), dos::kOk);
    return done;
  }
  uint32_t free_bytes() {
    uint16_t spc = 0, free_clusters = 0, bps = 0, total = 0;
    // Drive 3 is C here, counted from one, unlike the zero-based number that `room_left` takes.
    EXPECT_TRUE(dos::free_space(3, spc, free_clusters, bps, total));
    // Widened first because two clusters of 32 KB make 65536, one more than 16 bits hold.
    return uint32_t{free_clusters} * spc * bps;
  }
};

// `name` becomes part of the test's name, so it must be unique and made of letters and digits.
struct RenameCase {
  const char* name;
  const char* from;
  const char* to;
  uint16_t expected;
};

class DosRenameErrors : public DosRewrite, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(DosRenameErrors, GiveTheDosErrorAndLeaveBothNames) {
  EXPECT_EQ(dos::rename_file(GetParam().from, GetParam().to), GetParam().expected);
  EXPECT_EQ(host_bytes("OLD.INI"), "old contents");
  EXPECT_EQ(host_bytes("NEW.$$$"), "new contents");
}

// An existing target is refused here, while `replace_file` accepts one. TOOLONGNAME has eleven
// characters before the dot, over the DOS limit of eight, and counts as a bad path.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosRenameErrors,
    ::testing::Values(RenameCase{"NewNameExists", "C:\\NEW.$$$", "C:\\OLD.INI", dos::kAccessDenied},
                      RenameCase{"NoSuchFile", "C:\\NONE.TXT", "C:\\X.TXT", dos::kFileNotFound},
                      RenameCase{"NoSuchFolder", "C:\\NEW.$$$", "C:\\NODIR\\X.TXT", dos::kPathNotFound},
                      RenameCase{"BadNewName", "C:\\NEW.$$$", "C:\\TOOLONGNAME.TXT", dos::kPathNotFound},
                      RenameCase{"OtherDrive", "C:\\NEW.$$$", "D:\\X.TXT", dos::kInvalidDrive},
                      RenameCase{"AFolder", "C:\\SUB", "C:\\SUB2", dos::kAccessDenied},
                      RenameCase{"ADevice", "C:\\NEW.$$$", "C:\\NUL", dos::kAccessDenied}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosRewrite, RenameMovesAFileWithinTheDrive) {
  EXPECT_EQ(dos::rename_file("C:\\NEW.$$$", "C:\\sub\\moved.ini"), dos::kOk);
  EXPECT_EQ(host_bytes("SUB/MOVED.INI"), "new contents");
  EXPECT_FALSE(std::filesystem::exists(host("NEW.$$$")));
  write_host("lower.txt", "x");
  EXPECT_EQ(dos::rename_file("C:\\LOWER.TXT", "C:\\lower.txt"), dos::kOk);  // the same entry: stored upper case
  EXPECT_EQ(host_names(), (std::vector<std::string>{"LOCKED.INI", "LOWER.TXT", "OLD.INI", "SUB"}));
}

TEST_F(DosRewrite, ReplaceTakesTheOldNameInOneStep) {
  write_host("tyrven.ini", "old");
  write_host("TYRVEN.$$$", "new");
  // The old file is found whatever its case, and its directory entry keeps the lower-case
  // spelling.
  EXPECT_EQ(dos::replace_file("C:\\TYRVEN.$$$", "C:\\TYRVEN.INI"), dos::kOk);
  EXPECT_EQ(host_bytes("tyrven.ini"), "new");  // keeps its host name
  EXPECT_FALSE(std::filesystem::exists(host("TYRVEN.$$$")));
  EXPECT_EQ(dos::replace_file("C:\\NEW.$$$", "C:\\SUB\\FRESH.INI"), dos::kOk);  // no old file
  EXPECT_EQ(host_bytes("SUB/FRESH.INI"), "new contents");
}

TEST_F(DosRewrite, ReplaceRefusesAReadOnlyTargetAFolderAndItself) {
  write_host("T.$$$", "t");
  EXPECT_EQ(dos::replace_file("C:\\T.$$$", "C:\\LOCKED.INI"), dos::kAccessDenied);
  EXPECT_EQ(dos::replace_file("C:\\T.$$$", "C:\\SUB"), dos::kAccessDenied);
  // Both names mean the same file once case is ignored, so the call must fail and leave it in
  // place.
  EXPECT_EQ(dos::replace_file("C:\\T.$$$", "C:\\t.$$$"), dos::kAccessDenied);
  EXPECT_EQ(dos::replace_file("C:\\NONE.$$$", "C:\\OLD.INI"), dos::kFileNotFound);
  EXPECT_EQ(host_bytes("LOCKED.INI"), "locked");
  EXPECT_EQ(host_bytes("T.$$$"), "t");
  EXPECT_EQ(host_bytes("OLD.INI"), "old contents");
}

TEST_F(DosRewrite, CommitFlushesAFileAndAcceptsDevices) {
  uint16_t handle = 0;
  ASSERT_EQ(dos::open_file("C:\\OLD.INI", dos::kOpenReadWrite, handle), dos::kOk);
  EXPECT_EQ(dos::commit_file(handle), dos::kOk);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  // The closed handle is no longer valid, while standard output, a device with nothing to flush,
  // succeeds.
  EXPECT_EQ(dos::commit_file(handle), dos::kInvalidHandle);
  EXPECT_EQ(dos::commit_file(dos::kStdOut), dos::kOk);
}

TEST_F(DosRewrite, ACappedDiscWritesWhatFitsAndGivesRoomBackOnDelete) {
  // The cap is 69632 bytes, but only two whole clusters, 65536 bytes, are reported; the odd 4096
  // can still be written.
  ASSERT_TRUE(dos_.set_disc_free('C', 4096 + 64 * 1024));
  EXPECT_EQ(free_bytes(), 64u * 1024);  // whole clusters of 32 KB
  EXPECT_EQ(write_new("C:\\A.DAT", std::string(60000, 'a')), 60000);
  EXPECT_EQ(free_bytes(), 0u);  // 8864 bytes left: less than a cluster
  // Overwriting what is there costs nothing; growing costs what it adds.
  uint16_t handle = 0, done = 0;
  ASSERT_EQ(dos::open_file("C:\\A.DAT", dos::kOpenReadWrite, handle), dos::kOk);
  uint32_t pos = 0;
  ASSERT_EQ(dos::seek_file(handle, dos::kSeekStart, 59000, pos), dos::kOk);
  std::string more(20000, 'b');
  EXPECT_EQ(dos::write_file(handle, more.data(), static_cast<uint16_t>(more.size()), done), dos::kOk);
  // From offset 59000, the first 1000 bytes overwrite old data for free. The remaining room, 69632
  // - 60000 = 9632, allows that much growth, so 10632 of the 20000 bytes are written.
  EXPECT_EQ(done, 1000 + 4096 + 65536 - 60000);  // a full disc's short count
  EXPECT_EQ(dos::write_file(handle, more.data(), 10, done), dos::kOk);
  // With no room left, a growing write succeeds with a count of zero.
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  EXPECT_EQ(std::filesystem::file_size(host("A.DAT")), 4096u + 65536u);
  EXPECT_EQ(dos::delete_file("C:\\A.DAT"), dos::kOk);
  // Deleting returns all 69632 bytes, so two whole clusters are free again.
  EXPECT_EQ(free_bytes(), 64u * 1024);
  EXPECT_EQ(write_new("C:\\B.DAT", std::string(5000, 'c')), 5000);
  EXPECT_EQ(write_new("C:\\B.DAT", std::string(5000, 'd')), 5000);  // creating it again cut it first
  EXPECT_TRUE(dos_.set_disc_free('C', std::nullopt));
  EXPECT_FALSE(dos_.set_disc_free('Q', 0));
}

TEST_F(DosRewrite, AFullDiscTakesNothing) {
  ASSERT_TRUE(dos_.set_disc_free('C', 0));
  // Creating the file needs no room, so an empty entry remains although none of the three bytes
  // fit.
  EXPECT_EQ(write_new("C:\\EMPTY.DAT", "abc"), 0);
  EXPECT_EQ(std::filesystem::file_size(host("EMPTY.DAT")), 0u);
  EXPECT_EQ(free_bytes(), 0u);
}

}  // namespace
