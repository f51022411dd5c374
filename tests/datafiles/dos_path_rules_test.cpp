// The names a typed path may hold, as the stand-in's DOS takes them: the
// program refuses the rest with the name that fails.
#include "base/dos_path_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase {
  const char* path;
  const char* invalid;  // "" when every name is valid
};

TEST(InvalidDosName, NamesTheFirstNameDosCannotHold) {
  for (const PathCase& c : {
           PathCase{"C:\\CELL.TYV", ""},
           PathCase{"C:\\DATA\\..\\.\\CELL.TYV", ""},
           PathCase{"cell.tyv", ""},
           PathCase{"C:\\CELL.", ""},
           PathCase{"C:\\12345678.123", ""},
           PathCase{"C:\\A!#$%&'()-@^_`{}~.TYV", "A!#$%&'()-@^_`{}~.TYV"},
           PathCase{"C:\\!#$%&'(.)-@", ""},
           PathCase{"C:\\CELL.TYV   ", ""},  // blank-padded: DOS takes it up to the first blank
           PathCase{"C:\\TOOLONGNAME.TYV", "TOOLONGNAME.TYV"},
           PathCase{"C:\\CELL.TYVX", "CELL.TYVX"},
           PathCase{"C:\\CELL.T.V", "CELL.T.V"},
           PathCase{"C:\\.TYV", ".TYV"},
           PathCase{"C:\\CE*L.TYV", "CE*L.TYV"},
           PathCase{"C:\\CE+L.TYV", "CE+L.TYV"},
           PathCase{"C:\\NOSUCHFOLDER\\CELL.TYV", "NOSUCHFOLDER"},
           PathCase{"C:\\NUL.TYV", "NUL.TYV"},
           PathCase{"C:\\DATA\\com1", "com1"},
           PathCase{"C:\\CLOCK$.TYV", "CLOCK$.TYV"},
           PathCase{"C:\\DATA\\\\CELL.TYV", "C:\\DATA\\\\CELL.TYV"},
           PathCase{"C:\\DATA\\", "C:\\DATA\\"},
       }) {
    EXPECT_EQ(INVALID_DOS_NAME(c.path), c.invalid) << c.path;
  }
}

}  // namespace
