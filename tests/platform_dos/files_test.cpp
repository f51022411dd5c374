// Files by handle: DOS error codes, the handle table, names and paths on the
// host, transfers and the file pointer, the character devices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <tuple>

#include "platform/dos/beneath.h"
#include "tests/platform_dos/dos_fixture.h"

namespace {

// Drive C: holds FILE.TXT, READONLY.TXT (read-only), the folder DATA and
// the folder SUB with SUB\INNER.TXT; the host outside the drive holds
// SECRET.TXT.
class DosFiles : public DosTest {
 protected:
  // The base set-up has to run first: it makes the temporary host folder, fills host_ and root_
  // and maps C:. The files written after it would otherwise have no folder to go to. Google Test
  // runs this before each test, so no test sees what another one changed.
  void SetUp() override {
    DosTest::SetUp();
    write_host("FILE.TXT", "0123456789");
    write_host("READONLY.TXT", "keep");
    // The contents have to be in place before this: mode 0444 takes away the owner's write
    // permission as well.
    make_read_only("READONLY.TXT");
    std::filesystem::create_directories(host("DATA"));
    write_host("SUB/INNER.TXT", "inner");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // It goes to host_ and not through write_host, which would put it inside the drive.
    std::ofstream(host_ / "SECRET.TXT") << "outside";
  }

  // A failed open is recorded as a test failure, but the test goes on with whatever handle holds,
  // 0 if the call left it alone. The caller owns the handle and closes it.
  uint16_t open_handle(const char* path, uint8_t mode = dos::kOpenReadWrite) {
    uint16_t handle = 0;
    EXPECT_EQ(dos::open_file(path, mode, handle), dos::kOk) << path;
    return handle;
  }
  // Reads from the handle's present file pointer, not from the start, in blocks of 64 bytes until
  // a read gives nothing. For "0123456789" that is one read of 10 bytes and one of 0. An error
  // ends the loop just as the end of the file does, so a handle that can't be read gives an empty
  // string.
  std::string read_all(uint16_t handle) {
    std::string out;
    std::array<char, 64> buffer{};
    uint16_t done = 0;
    while (dos::read_file(handle, buffer.data(), buffer.size(), done) == dos::kOk && done > 0) out.append(buffer.data(), done);
    return out;
  }
};

struct ErrorCase {
  const char* name;
  // Holds the DOS call unexecuted. The table is built when the tests are registered, before there
  // is any drive C:, so the call may run only inside the test body, after SetUp.
  std::function<uint16_t()> call;
  uint16_t expected;
};

// DosFiles supplies the drive and its files, WithParamInterface the row of the table. As each row
// gets its own fixture, the rows can't influence one another.
class DosFileErrors : public DosFiles, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DosFileErrors, GiveTheDosErrorCode) { EXPECT_EQ(GetParam().call(), GetParam().expected); }

// For tests that care about the status alone. The handle number is dropped, so a successful open
// keeps its place in the handle table; use open_handle where the handle has to be closed again.
uint16_t open_status(const char* path, uint8_t mode = dos::kOpenReadWrite) {
  uint16_t handle = 0;
  return dos::open_file(path, mode, handle);
}

// Closes the new file at once, so that the caller can look at the result on the host and no handle
// stays in use. The status returned is that of the create; a failed close shows up as a failure of
// its own.
uint16_t create_status(const char* path, uint16_t attributes = 0) {
  uint16_t handle = 0;
  uint16_t status = dos::create_file(path, attributes, handle);
  if (status == dos::kOk) {
    EXPECT_EQ(dos::close_file(handle), dos::kOk);
  }
  return status;
}

// One byte is enough, since only the status matters; what was read is thrown away.
uint16_t read_handle(uint16_t handle) {
  char c;
  uint16_t done = 0;
  return dos::read_file(handle, &c, 1, done);
}

// The codes tell two kinds of missing name apart: kFileNotFound when the folder exists but its
// last name doesn't, kPathNotFound when a folder on the way is missing or is really a file. A
// create with an impossible name also counts as kPathNotFound: TOOLONGNAME has 11 characters where
// 8 are allowed, TEXT has 4 where 3 are. The lambda at the end turns the first field into the
// test's name, so these must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, DosFileErrors,
    ::testing::Values(
        ErrorCase{"OpenMissingFile", [] { return open_status("C:\\NOFILE.TXT"); },
                  dos::kFileNotFound},
        ErrorCase{"OpenInMissingFolder",
                  [] { return open_status("C:\\NODIR\\FILE.TXT"); },
                  dos::kPathNotFound},
        ErrorCase{"OpenThroughAFile",
                  [] { return open_status("C:\\FILE.TXT\\X.TXT"); },
                  dos::kPathNotFound},
        ErrorCase{"OpenOnUnmappedDrive",
                  [] { return open_status("Q:\\FILE.TXT"); },
                  dos::kInvalidDrive},
        ErrorCase{"OpenFolder", [] { return open_status("C:\\DATA"); },
                  dos::kAccessDenied},
        ErrorCase{"OpenReadOnlyForWriting",
                  [] { return open_status("C:\\READONLY.TXT", dos::kOpenWrite); },
                  dos::kAccessDenied},
        ErrorCase{"OpenBadAccessCode",
                  [] { return open_status("C:\\FILE.TXT", 3); },
                  dos::kInvalidAccessCode},
        ErrorCase{"OpenEmptyPath", [] { return open_status(""); },
                  dos::kPathNotFound},
        ErrorCase{"CreateInMissingFolder",
                  [] { return create_status("C:\\NODIR\\NEW.TXT"); },
                  dos::kPathNotFound},
        ErrorCase{"CreateNameTooLong",
                  [] { return create_status("C:\\TOOLONGNAME.TXT"); },
                  dos::kPathNotFound},
        ErrorCase{"CreateExtensionTooLong",
                  [] { return create_status("C:\\NAME.TEXT"); },
                  dos::kPathNotFound},
        ErrorCase{"CreateWildcardName",
                  [] { return create_status("C:\\BAD*.TXT"); },
                  dos::kPathNotFound},
        ErrorCase{"CreateNameWithBlank",
                  [] { return create_status("C:\\A B.TXT"); },
                  dos::kPathNotFound},
        ErrorCase{"CreateReservedName",
                  [] { return create_status("C:\\AUX.TXT"); },
                  dos::kPathNotFound},
        ErrorCase{"CreateOverReadOnly",
                  [] { return create_status("C:\\READONLY.TXT"); },
                  dos::kAccessDenied},
        ErrorCase{"CreateOverFolder", [] { return create_status("C:\\DATA"); },
                  dos::kAccessDenied},
        ErrorCase{"CreateWithFolderAttribute",
                  [] { return create_status("C:\\NEW.TXT", dos::kAttrDirectory); },
                  dos::kAccessDenied},
        ErrorCase{"DeleteMissing", [] { return dos::delete_file("C:\\NOFILE.TXT"); }, dos::kFileNotFound},
        ErrorCase{"DeleteInMissingFolder", [] { return dos::delete_file("C:\\NODIR\\FILE.TXT"); },
                  dos::kPathNotFound},
        ErrorCase{"DeleteFolder", [] { return dos::delete_file("C:\\DATA"); }, dos::kAccessDenied},
        ErrorCase{"DeleteReadOnly", [] { return dos::delete_file("C:\\READONLY.TXT"); }, dos::kAccessDenied},
        ErrorCase{"DeleteDevice", [] { return dos::delete_file("LPT1"); }, dos::kAccessDenied},
        ErrorCase{"CloseUnopenedHandle", [] { return dos::close_file(7); }, dos::kInvalidHandle},
        ErrorCase{"CloseHandleBeyondTable", [] { return dos::close_file(dos::kMaxHandles); },
                  dos::kInvalidHandle},
        ErrorCase{"ReadUnopenedHandle", [] { return read_handle(12); }, dos::kInvalidHandle},
        ErrorCase{"SeekUnopenedHandle",
                  [] {
                    // seek_file needs somewhere to put the new position, even in a call that is
                    // expected to fail.
                    uint32_t pos = 0;
                    return dos::seek_file(9, dos::kSeekStart, 0, pos);
                  },
                  dos::kInvalidHandle},
        ErrorCase{"SearchInMissingFolder", [] { return dos::find_first("C:\\NODIR\\*.*", 0); },
                  dos::kPathNotFound},
        ErrorCase{"SearchWithoutMatch", [] { return dos::find_first("C:\\*.XYZ", 0); }, dos::kNoMoreFiles},
        ErrorCase{"SearchOnUnmappedDrive", [] { return dos::find_first("Q:\\*.*", 0); },
                  dos::kInvalidDrive},
        ErrorCase{"NextWithoutFirst", [] { return dos::find_next(); }, dos::kNoMoreFiles}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(DosFiles, FailedOperationsLeaveTheFilesAlone) {
  EXPECT_NE(create_status("C:\\READONLY.TXT"), dos::kOk);
  EXPECT_NE(dos::delete_file("C:\\READONLY.TXT"), dos::kOk);
  EXPECT_EQ(host_bytes("READONLY.TXT"), "keep");
  uint16_t handle = open_handle("C:\\READONLY.TXT", dos::kOpenRead);
  // Starts at 99 so that the check for 0 below proves that the refused write set the count itself.
  uint16_t done = 99;
  EXPECT_EQ(dos::write_file(handle, "x", 1, done), dos::kAccessDenied);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  EXPECT_EQ(host_bytes("READONLY.TXT"), "keep");
}

// Handles 0 to 4 belong to the standard devices, which leaves 5 to 19, fifteen handles, for the
// program.
TEST_F(DosFiles, HandlesRunFromFiveToTheLimitOfTwenty) {
  std::vector<uint16_t> handles;
  // The same file is opened again and again without a close; each open takes a new place in the
  // table.
  for (int i = 5; i < dos::kMaxHandles; ++i) handles.push_back(open_handle("C:\\FILE.TXT", dos::kOpenRead));
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), dos::kMaxHandles - 1);
  uint16_t extra = 0;
  EXPECT_EQ(dos::open_file("C:\\FILE.TXT", dos::kOpenRead, extra), dos::kTooManyOpenFiles);
  // A create that cannot get a handle must not have emptied the file.
  EXPECT_EQ(dos::create_file("C:\\FILE.TXT", 0, extra), dos::kTooManyOpenFiles);
  EXPECT_EQ(host_bytes("FILE.TXT"), "0123456789");
  // Devices take a place in the same table, so a full table stops them too.
  EXPECT_EQ(dos::open_file("LPT1", dos::kOpenReadWrite, extra), dos::kTooManyOpenFiles);
  // A closed handle is the next one given out.
  EXPECT_EQ(dos::close_file(handles[3]), dos::kOk);
  // handles[3] is 8, the fourth handle from 5 up. Closing it twice must fail the second time, and
  // with the rest of the table full it is the only number the next open can get.
  EXPECT_EQ(dos::close_file(handles[3]), dos::kInvalidHandle);
  EXPECT_EQ(open_handle("C:\\FILE.TXT"), handles[3]);
}

TEST_F(DosFiles, ExistingNamesAreFoundWhateverTheirCase) {
  write_host("Mixed.Tyv", "mixed");
  write_host("Folder/lower.dat", "lower");
  // The last two paths name no drive, and the last one no root either; they work because C: is the
  // current drive and its root the current directory.
  for (const char* path : {"C:\\MIXED.TYV", "c:\\mixed.tyv", "C:\\Mixed.TYV", "\\MIXED.TYV", "MIXED.TYV"}) {
    uint16_t handle = open_handle(path);
    EXPECT_EQ(read_all(handle), "mixed") << path;
    EXPECT_EQ(dos::close_file(handle), dos::kOk);
  }
  // Here the folder's name differs in case as well, so the search without regard to case has to
  // work for every part of the path.
  uint16_t handle = open_handle("C:\\FOLDER\\LOWER.DAT");
  EXPECT_EQ(read_all(handle), "lower");
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
}

TEST_F(DosFiles, NewNamesAreStoredUpperCase) {
  std::filesystem::create_directories(host("Folder"));
  EXPECT_EQ(create_status("c:\\new.tyv"), dos::kOk);
  // Only the name being created is put in upper case. The existing folder keeps its host name, so
  // the file is Folder/LOWER.DAT and not FOLDER/LOWER.DAT.
  EXPECT_EQ(create_status("C:\\folder\\Lower.dat"), dos::kOk);
  // A dot with nothing after it means an empty extension; the host name is stored without the dot.
  EXPECT_EQ(create_status("C:\\NOEXT."), dos::kOk);
  EXPECT_TRUE(std::filesystem::exists(host("NEW.TYV")));
  EXPECT_TRUE(std::filesystem::exists(host("Folder/LOWER.DAT")));
  EXPECT_TRUE(std::filesystem::exists(host("NOEXT")));
  // Creating an existing name of another case truncates that file; no
  // second file appears beside it.
  write_host("old.txt", "old contents");
  EXPECT_EQ(create_status("C:\\OLD.TXT"), dos::kOk);
  EXPECT_EQ(host_bytes("old.txt"), "");
  // This check needs a host file system that tells upper from lower case; on one that doesn't,
  // OLD.TXT would be found as old.txt.
  EXPECT_FALSE(std::filesystem::exists(host("OLD.TXT")));
}

// The read-only attribute applies to later opens, not to the handle that the create itself
// returns. Otherwise a program could never fill a file that it creates read-only.
TEST_F(DosFiles, CreateWithReadOnlyAttributeGivesAWritableHandleToAReadOnlyFile) {
  uint16_t handle = 0, done = 0;
  ASSERT_EQ(dos::create_file("C:\\LOCKED.TXT", dos::kAttrReadOnly, handle), dos::kOk);
  EXPECT_EQ(dos::write_file(handle, "abc", 3, done), dos::kOk);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  EXPECT_EQ(host_bytes("LOCKED.TXT"), "abc");
  EXPECT_EQ(open_status("C:\\LOCKED.TXT", dos::kOpenWrite), dos::kAccessDenied);
}

TEST_F(DosFiles, PathsResolveDotsSlashesAndNeverClimbAboveTheRoot) {
  // Each spelling comes down to \SUB\INNER.TXT. A ".." at the root stays at the root, so in
  // C:\..\..\SUB\INNER.TXT both are dropped; a doubled backslash counts as one; C:.. without a
  // backslash starts from the current directory, here the root.
  for (const char* path : {"C:\\SUB\\INNER.TXT", "C:/SUB/INNER.TXT", "C:\\SUB\\.\\INNER.TXT", "C:\\DATA\\..\\SUB\\INNER.TXT",
                           "C:\\..\\..\\SUB\\INNER.TXT", "C:..\\SUB\\INNER.TXT", "C:\\SUB\\\\INNER.TXT"}) {
    uint16_t handle = open_handle(path, dos::kOpenRead);
    EXPECT_EQ(read_all(handle), "inner") << path;
    EXPECT_EQ(dos::close_file(handle), dos::kOk);
  }
  // SECRET.TXT lies beside the drive's folder on the host: out of reach.
  EXPECT_EQ(open_status("C:\\..\\SECRET.TXT"), dos::kFileNotFound);
  // SUB and the first ".." cancel out and the other two stay at the root, which leaves \SECRET.TXT
  // on the drive. The root exists and the file doesn't, hence kFileNotFound and not kPathNotFound.
  EXPECT_EQ(open_status("C:\\SUB\\..\\..\\..\\SECRET.TXT"), dos::kFileNotFound);
  EXPECT_EQ(create_status("C:\\..\\CLIMB.TXT"), dos::kOk);
  EXPECT_TRUE(std::filesystem::exists(host("CLIMB.TXT")));
  EXPECT_FALSE(std::filesystem::exists(host_ / "CLIMB.TXT"));
}

TEST_F(DosFiles, LinksLeadingOutOfTheDriveAreRefused) {
  std::filesystem::create_directories(host_ / "OUTDIR");
  std::filesystem::create_symlink(host_ / "SECRET.TXT", host("LINK.TXT"));
  std::filesystem::create_directory_symlink(host_ / "OUTDIR", host("LINKDIR"));
  // The target doesn't exist. A create that simply followed this link would make PLANTED.TXT
  // outside the drive, which is checked below.
  std::filesystem::create_symlink(host_ / "PLANTED.TXT", host("DANGLE.TXT"));
  std::filesystem::create_symlink(host("FILE.TXT"), host("INSIDE.TXT"));

  EXPECT_EQ(open_status("C:\\LINK.TXT", dos::kOpenRead), dos::kAccessDenied);
  EXPECT_EQ(create_status("C:\\LINK.TXT"), dos::kAccessDenied);
  // Reads the first character of "outside"; a file cut to nothing would give end of file instead.
  EXPECT_EQ(std::ifstream(host_ / "SECRET.TXT").get(), 'o');  // not truncated
  // A link out in the place of a folder is reported as a missing path, while one in the place of
  // the file itself is reported as access denied.
  EXPECT_EQ(create_status("C:\\LINKDIR\\NEW.TXT"), dos::kPathNotFound);
  EXPECT_EQ(create_status("C:\\DANGLE.TXT"), dos::kAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(host_ / "PLANTED.TXT"));
  // The search leaves out LINK.TXT and DANGLE.TXT, whose targets are outside. find_all doesn't
  // sort, so this also fixes the order in which the names are found.
  EXPECT_EQ(find_all("C:\\*.TXT"), (std::vector<std::string>{"FILE.TXT", "INSIDE.TXT", "READONLY.TXT"}));
  // A link that stays inside is an ordinary name.
  uint16_t handle = open_handle("C:\\INSIDE.TXT", dos::kOpenRead);
  EXPECT_EQ(read_all(handle), "0123456789");
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
}

// A hard link is the same file under another name, perhaps outside the
// drive: it is read, but never opened for writing, and the user is told.
TEST_F(DosFiles, FilesWithOtherNamesOnTheHostAreNotWritten) {
  host_files::write(host_ / "OUTSIDE.TYV", "the recording outside");
  // Both names now stand for one file with a link count of 2; nothing in the entry itself shows
  // that the other name is outside the drive.
  std::filesystem::create_hard_link(host_ / "OUTSIDE.TYV", host("LINKED.TYV"));
  uint16_t handle = open_handle("C:\\LINKED.TYV", dos::kOpenRead);
  EXPECT_EQ(read_all(handle), "the recording outside");
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  // Reading is allowed without a message; only the refused writes below may produce one.
  EXPECT_EQ(console_err_, "");
  for (uint8_t mode : {dos::kOpenWrite, dos::kOpenReadWrite}) EXPECT_EQ(open_status("C:\\LINKED.TYV", mode), dos::kAccessDenied);
  EXPECT_EQ(create_status("C:\\LINKED.TYV"), dos::kAccessDenied);
  EXPECT_EQ(host_files::read(host_ / "OUTSIDE.TYV"), "the recording outside");
  // Searches for the text rather than comparing the whole output, because three calls were refused
  // before this point.
  EXPECT_NE(console_err_.find("LINKED.TYV is not opened for writing: it has 2 names on the host (hard links)"),
            std::string::npos)
      << console_err_;
  // With its other name gone it is a file like any other.
  std::filesystem::remove(host_ / "OUTSIDE.TYV");
  // The link count is back to 1, so a write open succeeds: the refusal depends on the count at the
  // time of the open and isn't remembered for the name.
  EXPECT_EQ(open_status("C:\\LINKED.TYV", dos::kOpenReadWrite), dos::kOk);
}

TEST_F(DosFiles, RelativePathsFollowTheCurrentDirectoryOfTheDrive) {
  // Drives are numbered from A = 0, so C: is 2 and D:, further down, is 3.
  EXPECT_EQ(dos::current_drive(), 2);
  EXPECT_EQ(open_status("INNER.TXT"), dos::kFileNotFound);
  EXPECT_EQ(dos_.change_directory("C:\\sub"), dos::kOk);
  uint16_t handle = open_handle("INNER.TXT", dos::kOpenRead);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  // With no backslash after the colon the path is relative to the current directory of C:, now
  // SUB. With one, as in the \INNER.TXT check below, it starts from the root.
  handle = open_handle("C:INNER.TXT", dos::kOpenRead);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  handle = open_handle("..\\FILE.TXT", dos::kOpenRead);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  EXPECT_EQ(open_status("\\INNER.TXT"), dos::kFileNotFound);
  EXPECT_EQ(dos_.change_directory("C:\\NODIR"), dos::kPathNotFound);

  // A second drive with its own current directory.
  std::filesystem::create_directories(host_ / "drive_d");
  std::ofstream(host_ / "drive_d" / "ON_D.TXT") << "d";
  ASSERT_TRUE(dos_.map_drive('d', host_ / "drive_d"));
  // E: isn't mapped, so it can't become the current drive.
  EXPECT_FALSE(dos_.set_current_drive('E'));
  ASSERT_TRUE(dos_.set_current_drive('D'));
  EXPECT_EQ(dos::current_drive(), 3);
  handle = open_handle("ON_D.TXT", dos::kOpenRead);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  // C: keeps its own current directory while D: is current. That the file is found also shows that
  // the failed change to NODIR left C: in SUB.
  handle = open_handle("C:INNER.TXT", dos::kOpenRead);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
}


TEST_F(DosFiles, TrueNameGivesTheWholeNameFromTheCurrentDirectory) {
  ASSERT_EQ(dos_.change_directory("C:\\sub"), dos::kOk);
  struct Case {
    const char* path;
    uint16_t status;
    const char* name;
  };
  // The names are worked out from the text of the path. From C:\SUB, "..\.\file.txt" goes up to
  // the root, stays there and gives C:\FILE.TXT; "c:/a/../b.txt" gives C:\B.TXT although there is
  // no folder A.
  const std::vector<Case> cases = {
      {"page1.txt", dos::kOk, "C:\\SUB\\PAGE1.TXT"},  // need not exist
      {"\\page1.txt", dos::kOk, "C:\\PAGE1.TXT"},
      {"C:inner.txt", dos::kOk, "C:\\SUB\\INNER.TXT"},
      {"..\\.\\file.txt", dos::kOk, "C:\\FILE.TXT"},
      {"c:/a/../b.txt", dos::kOk, "C:\\B.TXT"},
      {"Q:\\X.TXT", dos::kInvalidDrive, ""},
      {"", dos::kPathNotFound, ""},
  };
  for (const Case& c : cases) {
    char name[dos::kTrueNameSize] = {};
    EXPECT_EQ(dos::true_name(c.path, name), c.status) << c.path;
    // On an error the buffer has no defined contents here, so the empty names in the failing rows
    // are never compared.
    if (c.status == dos::kOk) {
      EXPECT_STREQ(name, c.name) << c.path;
    }
  }
  char name[dos::kTrueNameSize] = {};
  EXPECT_EQ(dos::true_name(("\\" + std::string(130, 'A')).c_str(), name), dos::kPathNotFound) << "too long";
}
// The distances are beyond 65535, so an offset cut to 16 bits would show at once: 70000 would turn
// into 4464.
TEST_F(DosFiles, ReadWriteAndSeekWithThirtyTwoBitOffsets) {
  uint16_t handle = 0, done = 0;
  uint32_t pos = 0;
  ASSERT_EQ(dos::create_file("C:\\BLOCKS.DAT", 0, handle), dos::kOk);
  ASSERT_EQ(dos::write_file(handle, "abcdef", 6, done), dos::kOk);
  EXPECT_EQ(done, 6);
  // Beyond the end: the gap reads as zeros and the file grows.
  ASSERT_EQ(dos::seek_file(handle, dos::kSeekStart, 70000, pos), dos::kOk);
  EXPECT_EQ(pos, 70000u);
  ASSERT_EQ(dos::write_file(handle, "XY", 2, done), dos::kOk);
  // The size is taken while the handle is still open, so each write has to reach the host file
  // without waiting for the close.
  EXPECT_EQ(std::filesystem::file_size(host("BLOCKS.DAT")), 70002u);
  // From the end and from here, with negative distances in two's complement.
  ASSERT_EQ(dos::seek_file(handle, dos::kSeekEnd, static_cast<uint32_t>(-2), pos), dos::kOk);
  EXPECT_EQ(pos, 70000u);
  char two[2] = {};
  ASSERT_EQ(dos::read_file(handle, two, 2, done), dos::kOk);
  EXPECT_EQ(std::string(two, 2), "XY");
  // The read of "XY" left the pointer at 70002; going back 70000 gives 2, the place of the "c" in
  // "abcdef".
  ASSERT_EQ(dos::seek_file(handle, dos::kSeekCurrent, static_cast<uint32_t>(-70000), pos), dos::kOk);
  EXPECT_EQ(pos, 2u);
  char four[4] = {};
  ASSERT_EQ(dos::read_file(handle, four, 4, done), dos::kOk);
  EXPECT_EQ(std::string(four, 4), "cdef");
  // The pointer is at 6 now, just past "abcdef", so this byte is the first of the gap. Reading it
  // moves the pointer to 7.
  ASSERT_EQ(dos::read_file(handle, four, 1, done), dos::kOk);
  EXPECT_EQ(four[0], '\0');
  // Before the start: refused, the file pointer stays.
  EXPECT_NE(dos::seek_file(handle, dos::kSeekCurrent, static_cast<uint32_t>(-100), pos), dos::kOk);
  // A move by 0 from the current position only reports the pointer. It is still 7, so the refused
  // seek to 7 - 100 = -93 changed nothing.
  EXPECT_EQ(dos::seek_file(handle, dos::kSeekCurrent, 0, pos), dos::kOk);
  EXPECT_EQ(pos, 7u);
  // The origin must be start, current or end; 3 is none of them.
  EXPECT_EQ(dos::seek_file(handle, 3, 0, pos), dos::kInvalidFunction);
  // At the end: a read gives no bytes and no error.
  ASSERT_EQ(dos::seek_file(handle, dos::kSeekEnd, 0, pos), dos::kOk);
  ASSERT_EQ(dos::read_file(handle, four, 4, done), dos::kOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
}

TEST_F(DosFiles, AWriteOfNoBytesKeepsTheFile) {
  uint16_t handle = open_handle("C:\\FILE.TXT");
  uint32_t pos = 0;
  uint16_t done = 99;
  // The pointer is put in the middle on purpose. On real DOS a write of no bytes cuts the file at
  // the pointer, which would leave "012"; here all ten bytes have to survive.
  ASSERT_EQ(dos::seek_file(handle, dos::kSeekStart, 3, pos), dos::kOk);
  EXPECT_EQ(dos::write_file(handle, "", 0, done), dos::kOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  EXPECT_EQ(host_bytes("FILE.TXT"), "0123456789");
}

TEST_F(DosFiles, AccessModesOfHandles) {
  // Two handles on one file, each with its own access mode and its own file pointer.
  uint16_t reader = open_handle("C:\\FILE.TXT", dos::kOpenRead);
  uint16_t writer = open_handle("C:\\FILE.TXT", dos::kOpenWrite | 0x40);  // sharing bits are ignored
  uint16_t done = 0;
  char c = 0;
  EXPECT_EQ(dos::write_file(reader, "x", 1, done), dos::kAccessDenied);
  EXPECT_EQ(dos::read_file(writer, &c, 1, done), dos::kAccessDenied);
  EXPECT_EQ(dos::write_file(writer, "AB", 2, done), dos::kOk);
  // The refused write left the reader's pointer at 0, so it gets the first byte. That this is
  // already 'A' shows that data written through one handle is visible through another before
  // either is closed.
  EXPECT_EQ(dos::read_file(reader, &c, 1, done), dos::kOk);
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(dos::close_file(reader), dos::kOk);
  EXPECT_EQ(dos::close_file(writer), dos::kOk);
  // Opening for writing doesn't empty the file: only the first two bytes are replaced.
  EXPECT_EQ(host_bytes("FILE.TXT"), "AB23456789");
}

TEST_F(DosFiles, DeleteRemovesTheHostFile) {
  // Stored in mixed case, so the delete has to find the real host name before it can remove the
  // entry.
  write_host("Gone.Txt", "x");
  EXPECT_EQ(dos::delete_file("C:\\GONE.TXT"), dos::kOk);
  EXPECT_FALSE(std::filesystem::exists(host("Gone.Txt")));
  EXPECT_EQ(dos::delete_file("C:\\GONE.TXT"), dos::kFileNotFound);
}

struct DeviceCase {
  const char* path;
  // Says which of the fixture's caught outputs must receive the bytes; for "nothing" both must
  // stay empty.
  enum Sink { printer, console, nothing } sink;
};

// Built on DosTest and not on DosFiles because the drive has to start empty: the last check takes
// any name found on it for a file made by mistake.
class DosDevices : public DosTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DosDevices, OpenAsDeviceHandles) {
  uint16_t handle = 0, done = 0;
  ASSERT_EQ(dos::open_file(GetParam().path, dos::kOpenReadWrite, handle), dos::kOk);
  // An opened device gets a handle from the program's range, not one of the standard handles 0 to
  // 4.
  EXPECT_GE(handle, 5);
  EXPECT_EQ(dos::write_file(handle, "page\r\n", 6, done), dos::kOk);
  EXPECT_EQ(done, 6);
  char buffer[4];
  // A read from any of these devices succeeds with no bytes and doesn't wait, not even on the
  // console, where no key has been pressed.
  EXPECT_EQ(dos::read_file(handle, buffer, 4, done), dos::kOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  EXPECT_EQ(printed_, GetParam().sink == DeviceCase::printer ? "page\r\n" : "");
  EXPECT_EQ(console_out_, GetParam().sink == DeviceCase::console ? "page\r\n" : "");
  EXPECT_TRUE(host_names().empty());  // no host file appeared
}

// A device is recognised in any case, with a colon after it, with an extension and behind a folder
// path, so C:\LPT1.TXT prints instead of creating a file.
INSTANTIATE_TEST_SUITE_P(Names, DosDevices,
                         ::testing::Values(DeviceCase{"lpt1", DeviceCase::printer}, DeviceCase{"LPT1:", DeviceCase::printer},
                                           DeviceCase{"PRN", DeviceCase::printer},
                                           DeviceCase{"C:\\LPT1.TXT", DeviceCase::printer},
                                           DeviceCase{"CON", DeviceCase::console}, DeviceCase{"con:", DeviceCase::console},
                                           DeviceCase{"NUL", DeviceCase::nothing},
                                           DeviceCase{"C:\\nul", DeviceCase::nothing}));

TEST_F(DosTest, DevicesInAMissingFolderAreNotFound) {
  uint16_t handle = 0;
  // NUL has no entry in any folder, but the folder named in front of it must exist all the same;
  // C:\nul in the table above opens because the root does.
  EXPECT_EQ(dos::open_file("C:\\NODIR\\NUL", dos::kOpenReadWrite, handle), dos::kPathNotFound);
}

TEST_F(DosTest, StandardHandlesWriteToConsoleAndPrinter) {
  uint16_t done = 0;
  // The length is given explicitly: 26 characters of text and the two of the line end make 28.
  EXPECT_EQ(dos::write_file(dos::kStdOut, "Stop - Program terminated.\r\n", 28, done), dos::kOk);
  EXPECT_EQ(dos::write_file(dos::kStdErr, "err", 3, done), dos::kOk);
  EXPECT_EQ(dos::write_file(dos::kStdPrn, "prn", 3, done), dos::kOk);
  // The auxiliary device accepts its bytes, but they must not turn up in any of the three caught
  // outputs compared below.
  EXPECT_EQ(dos::write_file(dos::kStdAux, "aux", 3, done), dos::kOk);
  EXPECT_EQ(console_out_, "Stop - Program terminated.\r\n");
  EXPECT_EQ(console_err_, "err");
  EXPECT_EQ(printed_, "prn");
  char c;
  EXPECT_EQ(dos::read_file(dos::kStdIn, &c, 1, done), dos::kOk);
  EXPECT_EQ(done, 0);
}

TEST_F(DosTest, TerminateClosesTheFilesAndEndsTheProgram) {
  uint16_t handle = 0, done = 0;
  ASSERT_EQ(dos::create_file("C:\\LEFT.TXT", 0, handle), dos::kOk);
  ASSERT_EQ(dos::write_file(handle, "open", 4, done), dos::kOk);
  // terminate leaves by throwing ProgramExit with the status in it, so the test survives the end
  // of the program and can look at what was left behind.
  try {
    dos::terminate(7);
    FAIL() << "terminate returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 7);
  }
  EXPECT_EQ(dos::close_file(handle), dos::kInvalidHandle);
  EXPECT_EQ(host_bytes("LEFT.TXT"), "open");
  uint16_t again = 0;
  ASSERT_EQ(dos::open_file("C:\\LEFT.TXT", dos::kOpenRead, again), dos::kOk);
  // The same number comes back because terminate emptied its place in the table.
  EXPECT_EQ(again, handle);
  EXPECT_EQ(dos::close_file(again), dos::kOk);
}

}  // namespace

// A link swapped in between the lookup of a name and its open (the hook
// runs at exactly that moment) must not lead out of the drive, whether the
// kernel resolves the path or the walk in user space does.
struct SwapCase {
  const char* name;
  const char* swapped;  // host path in the drive that becomes a link out
  std::function<uint16_t()> call;
};

// The bool chooses who resolves the path: true for the kernel, false for the walk in user space.
class DosLinkSwap : public DosFiles, public ::testing::WithParamInterface<std::tuple<SwapCase, bool>> {
 protected:
  void TearDown() override {
    // The choice isn't part of the fixture, so it would carry over to later tests. Resetting it
    // here works even when the test body stops early.
    dos::use_kernel_resolution(true);
    DosFiles::TearDown();
  }
};

TEST_P(DosLinkSwap, DoesNotLeadOutOfTheDrive) {
  const auto& [swap, kernel] = GetParam();
  dos::use_kernel_resolution(kernel);
  std::filesystem::create_directories(host_ / "OUTDIR");
  // A copy that the hook can clear, as the parameter itself is const. The hook refers to this
  // local variable, so it must not run after the test body has ended.
  std::string swapped = swap.swapped;
  dos_.set_before_open([&](const std::string&) {
    if (swapped.empty()) return;
    std::filesystem::path at = host(swapped);
    // remove_all, because SUB still holds INNER.TXT and a plain remove fails on a folder that
    // isn't empty.
    std::filesystem::remove_all(at);
    if (swapped == "SUB") {
      std::filesystem::create_directory_symlink(host_ / "OUTDIR", at);
    } else {
      std::filesystem::create_symlink(host_ / "SECRET.TXT", at);
    }
    // Empty means that the swap is done: further opens in the same call leave the link alone, and
    // the check after the call can tell that the hook ran.
    swapped.clear();  // once
  });
  // Any error code will do; what counts is that the call fails and that nothing outside changes.
  EXPECT_NE(swap.call(), dos::kOk);
  // Without this, a call that failed before it reached its open would pass without having tested
  // the swap.
  EXPECT_TRUE(swapped.empty()) << "the hook did not run";
  EXPECT_EQ(host_files::read(host_ / "SECRET.TXT"), "outside");
  // Catches a NEW.TXT created through the folder link.
  EXPECT_TRUE(std::filesystem::is_empty(host_ / "OUTDIR"));
}

// Combine pairs each of the five cases with both ways of resolving, ten tests in all, with names
// such as OpenForReading_Kernel.
INSTANTIATE_TEST_SUITE_P(
    AtEveryOpen, DosLinkSwap,
    ::testing::Combine(
        ::testing::Values(
            SwapCase{"OpenForWriting", "FILE.TXT", [] { return open_status("C:\\FILE.TXT", dos::kOpenReadWrite); }},
            SwapCase{"OpenForReading", "FILE.TXT", [] { return open_status("C:\\FILE.TXT", dos::kOpenRead); }},
            SwapCase{"CreateOverExisting", "FILE.TXT", [] { return create_status("C:\\FILE.TXT"); }},
            SwapCase{"CreateInSwappedFolder", "SUB", [] { return create_status("C:\\SUB\\NEW.TXT"); }},
            SwapCase{"OpenInSwappedFolder", "SUB", [] { return open_status("C:\\SUB\\INNER.TXT"); }}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Kernel" : "_UserSpace");
    });

TEST_F(DosFiles, DeleteOfASwappedNameRemovesOnlyTheEntryInTheDrive) {
  // The name is an ordinary file when it is looked up and a link to SECRET.TXT by the time it is
  // deleted.
  dos_.set_before_open([&](const std::string&) {
    std::filesystem::remove(host("FILE.TXT"));
    std::filesystem::create_symlink(host_ / "SECRET.TXT", host("FILE.TXT"));
  });
  EXPECT_EQ(dos::delete_file("C:\\FILE.TXT"), dos::kOk);
  // is_symlink looks at the entry itself. exists would follow the link and so couldn't show
  // whether the link is gone.
  EXPECT_FALSE(std::filesystem::is_symlink(host("FILE.TXT")));
  EXPECT_EQ(host_files::read(host_ / "SECRET.TXT"), "outside");
}

TEST_F(DosFiles, UserSpaceWalkFollowsLinksInsideAndRefusesLinksOut) {
  dos::use_kernel_resolution(false);
  std::filesystem::create_directory_symlink("SUB", host("DATA/UP"));  // dangling relative: DATA/SUB
  // A relative target counts from the folder that holds the link. From DATA, "../SUB" is the
  // drive's own SUB, while "../../SECRET.TXT" below climbs past the drive's root to the host
  // folder.
  std::filesystem::create_directory_symlink("../SUB", host("DATA/SIB"));
  std::filesystem::create_symlink("../../SECRET.TXT", host("DATA/CLIMB.TXT"));
  // An absolute host path as the target; it is followed because it lies inside the drive's folder.
  std::filesystem::create_symlink(host("FILE.TXT"), host("ABS.TXT"));
  uint16_t handle = open_handle("C:\\DATA\\SIB\\INNER.TXT", dos::kOpenRead);
  EXPECT_EQ(read_all(handle), "inner");
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  handle = open_handle("C:\\ABS.TXT", dos::kOpenRead);
  EXPECT_EQ(read_all(handle), "0123456789");
  EXPECT_EQ(dos::close_file(handle), dos::kOk);
  EXPECT_EQ(open_status("C:\\DATA\\CLIMB.TXT"), dos::kAccessDenied);
  EXPECT_EQ(open_status("C:\\DATA\\UP\\INNER.TXT"), dos::kPathNotFound);
  // This fixture's TearDown doesn't reset the choice, so the test does it. The checks above are
  // EXPECTs, which carry on after a failure, so this line is still reached; an ASSERT among them
  // could skip it.
  dos::use_kernel_resolution(true);
}
