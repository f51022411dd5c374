#include "datafiles/data_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "datafiles/experiment_log.h"
#include "datafiles/primitives/file_primitives.h"
#include "datafiles/primitives/key_value_text.h"
#include "datafiles/old_file_conversion.h"
#include "platform/dos/dos.h"
#include "shell/settings/settings.h"
#include "datafiles/primitives/program_state.h"

namespace {

using HeaderText = FixedText<512>;

// The working text of WRITE_HEADER and the header last read.
HeaderText g_written;
HeaderText g_read;
const StateReset kResetHeaders{[] {
  g_written = HeaderText{};
  g_read = HeaderText{};
}};

constexpr int16_t kMaxChannels = 10;

std::string table_key(const char* stem, int t) { return std::string(stem) + static_cast<char>('0' + t) + "="; }

// "Z", the channel digit, "=", blank-padded to 5 characters.
std::string zero_key(int n) { return std::string("Z") + static_cast<char>('0' + n) + "=  "; }

int zero_channels() { return std::min<int>(SETTINGS.NC, 9); }

void write_header_text(HeaderText& h) {
  h.clear();
  auto t = h.span();
  PUT_INTEGER(FORMAT_VERSION, "V=", t, "(i2)");
  PUT_INTEGER(SETTINGS.IFC, "IFC=", t, "(i1)");
  PUT_INTEGER(SETTINGS.NC, "NC=", t, "(i2)");
  PUT_INTEGER(SETTINGS.MIN, "MIN=", t, "(i5)");
  PUT_INTEGER(SETTINGS.MAX, "MAX=", t, "(i5)");
  PUT_REAL(SETTINGS.DT, "DT=", t, "(f7.4)");
  PUT_REAL(SETTINGS.RT, "RT=", t, "(f6.1)");
  for (int d = 1; d <= 3; ++d) {
    PUT_LOGICAL(SETTINGS.DY(d), table_key("DY", d), t);
    PUT_LOGICAL(SETTINGS.EQ(d), table_key("EQ", d), t);
    PUT_LOGICAL(SETTINGS.LG(d), table_key("LG", d), t);
    PUT_TEXT(SETTINGS.DI(d).view(), table_key("DI", d), t);
    PUT_REAL(SETTINGS.MX(d), table_key("MX", d), t, "(f6.2)");
    PUT_REAL(SETTINGS.MN(d), table_key("MN", d), t, "(f6.3)");
    PUT_REAL(SETTINGS.K(d), table_key("K", d), t, "(f6.3)");
    PUT_REAL(SETTINGS.CM(d), table_key("CM", d), t, "(f6.1)");
    PUT_INTEGER(SETTINGS.NU(d), table_key("NU", d), t, "(i1)");
    PUT_INTEGER(SETTINGS.DE(d), table_key("DE", d), t, "(i1)");
  }
  for (int f = 1; f <= 4; ++f) PUT_TEXT(SETTINGS.FX(f).view(), table_key("FX", f), t);
  for (int p = 1; p <= 2; ++p) PUT_TEXT(SETTINGS.FE(p).view(), table_key("FE", p), t);
  for (int a = 1; a <= 2; ++a) {
    PUT_LOGICAL(SETTINGS.AY(a), table_key("AY", a), t);
    PUT_TEXT(SETTINGS.AN(a).view(), table_key("AN", a), t);
    PUT_TEXT(SETTINGS.AU(a).view(), table_key("AU", a), t);
    PUT_REAL(SETTINGS.AG(a), table_key("AG", a), t, "(f7.3)");
  }
  PUT_LOGICAL(SETTINGS.MY, "MY=", t);
  PUT_REAL(SETTINGS.YS(1), "YS1=", t, "(f8.2)");
  for (int n = 1; n <= zero_channels(); ++n) PUT_INTEGER(SETTINGS.ZERO(n), zero_key(n), t, "(i4)");
}

void read_header_fields(const HeaderText& h) {
  std::string_view t = h.view();
  GET_INTEGER("IFC=", t, SETTINGS.IFC);
  // A channel count the records of this program cannot have would make
  // every later record index run wild; it is refused like a value that
  // does not convert.
  int16_t nc = SETTINGS.NC;
  GET_INTEGER("NC=", t, nc);
  if (nc >= 1 && nc <= kMaxChannels) SETTINGS.NC = nc;
  SETTINGS.EX = SETTINGS.NC == 10;
  GET_INTEGER("MAX=", t, SETTINGS.MAX);
  SETTINGS.MAX = std::max<int16_t>(SETTINGS.MAX, SETTINGS.MIN - 1);
  GET_REAL("DT=", t, SETTINGS.DT);
  GET_REAL("RT=", t, SETTINGS.RT);
  for (int d = 1; d <= 3; ++d) {
    GET_LOGICAL(table_key("DY", d), t, SETTINGS.DY(d));
    GET_LOGICAL(table_key("EQ", d), t, SETTINGS.EQ(d));
    GET_LOGICAL(table_key("LG", d), t, SETTINGS.LG(d));
    GET_TEXT(table_key("DI", d), t, SETTINGS.DI(d).span());
    GET_REAL(table_key("MX", d), t, SETTINGS.MX(d));
    GET_REAL(table_key("MN", d), t, SETTINGS.MN(d));
    GET_REAL(table_key("K", d), t, SETTINGS.K(d));
    GET_REAL(table_key("CM", d), t, SETTINGS.CM(d));
    GET_INTEGER(table_key("NU", d), t, SETTINGS.NU(d));
    GET_INTEGER(table_key("DE", d), t, SETTINGS.DE(d));
  }
  for (int f = 1; f <= 4; ++f) GET_TEXT(table_key("FX", f), t, SETTINGS.FX(f).span());
  for (int p = 1; p <= 2; ++p) GET_TEXT(table_key("FE", p), t, SETTINGS.FE(p).span());
  for (int a = 1; a <= 2; ++a) {
    GET_LOGICAL(table_key("AY", a), t, SETTINGS.AY(a));
    GET_TEXT(table_key("AN", a), t, SETTINGS.AN(a).span());
    GET_TEXT(table_key("AU", a), t, SETTINGS.AU(a).span());
    GET_REAL(table_key("AG", a), t, SETTINGS.AG(a));
  }
  GET_LOGICAL("MY=", t, SETTINGS.MY);
  GET_REAL("YS1=", t, SETTINGS.YS(1));
  for (int n = 1; n <= zero_channels(); ++n) GET_INTEGER(zero_key(n), t, SETTINGS.ZERO(n));
}

int16_t version_of(const HeaderText& h) {
  int16_t version = 0;
  GET_INTEGER("V=", h.view(), version);
  return version;
}

void read_log_blocks() {
  // The log starts blank: characters beyond the 5120 that the file holds
  // (entries 96 – 100, the end of 95) and those a short file lacks belong to
  // no file, and another file's log must not show as this one's.
  LogText text;
  text.fill(' ');
  int16_t status = 0;
  READ_BLOCKS(SETTINGS.FILE_HANDLE, status, std::span<char>(text.data(), LOG_STORED_CHARS), 2, LOG_BLOCKS);
  LOG_FROM_TEXT(text, static_cast<int>(text.size()));
}

enum class FileKind { unreadable, not_data, current, older };

// What block 1 of an open file says it is; nothing is written.
FileKind kind_of_open_file(int16_t handle, HeaderText& header) {
  int16_t status = 0;
  READ_BLOCKS(handle, status, header.span(), 1, 1);
  if (status != 0) return FileKind::not_data;
  if (version_of(header) >= FORMAT_VERSION) return FileKind::current;
  return IS_OLDER_HEADER(header.view()) ? FileKind::older : FileKind::not_data;
}

// Step 1 of every switch: the current file is written and closed.
void leave_current_file(int16_t& status) {
  status = 0;
  if (SETTINGS.FILE_HANDLE == 0) return;
  WRITE_HEADER();
  CLOSE_FILE(SETTINGS.FILE_HANDLE, status);
  SETTINGS.FILE_HANDLE = 0;
}

}  // namespace

void WRITE_HEADER() {
  if (SETTINGS.FILE_HANDLE == 0) return;
  write_header_text(g_written);
  int16_t status = 0;
  WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, g_written.span(), 1, 1);
  WRITE_LOG(status);
}

void WRITE_LOG(int16_t& status) {
  status = 1;
  if (SETTINGS.FILE_HANDLE == 0) return;
  LogText text = LOG_AS_TEXT();
  WRITE_BLOCKS(SETTINGS.FILE_HANDLE, status, std::span<const char>(text.data(), LOG_STORED_CHARS), 2, LOG_BLOCKS);
}

void READ_HEADER() {
  SETTINGS.MIN = FIRST_DATA_BLOCK;
  int16_t status = 0;
  READ_BLOCKS(SETTINGS.FILE_HANDLE, status, g_read.span(), 1, 1);
  if (version_of(g_read) < FORMAT_VERSION) {
    // The older file's own log is taken in first, so that the header
    // written next carries it instead of the log of the file before.
    read_log_blocks();
    CONVERT_OLD_FILE(g_read.view());
    WRITE_HEADER();
    READ_BLOCKS(SETTINGS.FILE_HANDLE, status, g_read.span(), 1, 1);
  }
  read_header_fields(g_read);
  read_log_blocks();
}

void OPEN_DATA_FILE(std::string_view name, int16_t& status) {
  leave_current_file(status);
  // The name may be FIL itself; it is copied before anything changes.
  const FileName path(name);
  int16_t handle = 0;
  OPEN_FILE(handle, status, path.view());
  if (status != 0) return;
  HeaderText probe;
  if (kind_of_open_file(handle, probe) == FileKind::not_data) {
    int16_t ignored = 0;
    CLOSE_FILE(handle, ignored);
    status = NOT_A_DATA_FILE;
    return;
  }
  SETTINGS.FILE_HANDLE = handle;
  READ_HEADER();
  SETTINGS.FIL = path;
}

void NEW_DATA_FILE(std::string_view name, int16_t& status) {
  leave_current_file(status);
  const FileName path(name);
  int16_t handle = 0;
  CREATE_FILE(handle, status, path.view());
  if (status != 0) return;
  SETTINGS.FILE_HANDLE = handle;
  SETTINGS.MIN = FIRST_DATA_BLOCK;
  SETTINGS.MAX = FIRST_DATA_BLOCK - 1;
  CLEAR_LOG();
  SETTINGS.FIL = path;
  WRITE_HEADER();
}

void OPEN_OR_CREATE_DEFAULT_FILE(int16_t& status) {
  FileName path;
  JOIN_PATH(SETTINGS.DIR.view(), "default.tyv", path.span());
  SETTINGS.FIL = path;
  // Look before touching: a recording in "default.tyv" must never be
  // truncated, and a file that is no data file never written.
  int16_t handle = 0;
  OPEN_FILE(handle, status, path.view());
  if (status == dos::kFileNotFound) {
    NEW_DATA_FILE(path.view(), status);
    return;
  }
  if (status != 0) {
    int16_t open_status = status;
    leave_current_file(status);
    status = open_status;
    return;
  }
  HeaderText probe;
  FileKind kind = kind_of_open_file(handle, probe);
  bool beyond_log = false;
  if (kind != FileKind::not_data) {
    int16_t seek_status = 0;
    SEEK_FILE(handle, seek_status, 0, static_cast<int16_t>(EMPTY_DATA_FILE_BYTES));
    std::array<char, 1> byte{};
    int16_t count = 0;
    int16_t read_status = 0;
    if (seek_status == 0) READ_BYTES(handle, count, byte, 1, read_status);
    // A failed look counts as data: the file is then opened, not created.
    beyond_log = seek_status != 0 || read_status != 0 || count > 0;
  }
  int16_t ignored = 0;
  CLOSE_FILE(handle, ignored);
  if (kind == FileKind::not_data) {
    leave_current_file(status);
    status = NOT_A_DATA_FILE;
  } else if (beyond_log) {
    OPEN_DATA_FILE(path.view(), status);
  } else {
    NEW_DATA_FILE(path.view(), status);
  }
}

void CLOSE_DATA_FILE(int16_t& status) {
  status = 0;
  if (SETTINGS.FILE_HANDLE == 0) return;
  WRITE_HEADER();
  int16_t log_status = 0;
  WRITE_LOG(log_status);
  int16_t close_status = 0;
  CLOSE_FILE(SETTINGS.FILE_HANDLE, close_status);
  SETTINGS.FILE_HANDLE = 0;
  status = log_status != 0 ? log_status : close_status;
}
