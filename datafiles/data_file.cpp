#include "datafiles/data_file.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "datafiles/experiment_log.h"
#include "base/file_primitives.h"
#include "base/key_value_text.h"
#include "base/overloaded.h"
#include "datafiles/file_bytes.h"
#include "datafiles/old_file_conversion.h"
#include "platform/dos/dos.h"
#include "settings/settings.h"
#include "base/program_state.h"

namespace {

using HeaderText = FixedText<512>;

// The working text of WRITE_HEADER and the header last read.
HeaderText g_written;
HeaderText g_read;
const StateReset kResetHeaders{[] {
  g_written = HeaderText{};
  g_read = HeaderText{};
}};

// Why the last open, creation or write of the data file failed; empty
// after a success.
std::string g_failure;
const StateReset kResetFailure{[] { g_failure.clear(); }};

void note_outcome(int16_t status) { g_failure = status == 0 ? std::string() : describe_file_status(status); }

constexpr int16_t kMaxChannels = 10;
constexpr std::string_view kVersionKey = "V=";
// Every line of a header is written by the program, its key first: a key
// anywhere else is text, not a header line.
constexpr KeyStart kAtLineStart = KeyStart::line;

// What a header line carries: a field of SETTINGS, or (the version) a
// value of its own that is written and never read back into SETTINGS.
using HeaderField = std::variant<int16_t*, float*, bool*, std::span<char>, int16_t>;

// How a line is taken back when a header is read.
enum class OnReading {
  take,
  skip,           // MIN is always 12; the version is looked at before anything is read
  channel_count,  // only a count that the records of this program can have; sets EX
  last_block,     // raised to MIN - 1
};

// Lines that come once per dye table, filter, ... Consecutive lines with
// the same copies are written as a group, the group once per copy: DY1,
// EQ1, …, DE1, then DY2, …
enum class Copies { one, dye_table, filter, emission, analogue, zero_channel };

struct HeaderLine {
  std::string_view key;  // the whole key, or for copies its stem before the copy's digit
  Copies copies;
  HeaderField (*field)(SettingsRecord& s, int copy);
  std::string_view format;  // integers and reals
  OnReading reading = OnReading::take;
};

// The header, line by line in the order written; the reader takes the keys
// in the same order. A new key is one more line here.
const HeaderLine kHeaderLines[] = {
    {kVersionKey, Copies::one, [](SettingsRecord&, int) -> HeaderField { return FORMAT_VERSION; }, "(i2)", OnReading::skip},
    {"IFC=", Copies::one, [](SettingsRecord& s, int) -> HeaderField { return &s.IFC; }, "(i1)"},
    {"NC=", Copies::one, [](SettingsRecord& s, int) -> HeaderField { return &s.NC; }, "(i2)", OnReading::channel_count},
    {"MIN=", Copies::one, [](SettingsRecord& s, int) -> HeaderField { return &s.MIN; }, "(i5)", OnReading::skip},
    {"MAX=", Copies::one, [](SettingsRecord& s, int) -> HeaderField { return &s.MAX; }, "(i5)", OnReading::last_block},
    {"DT=", Copies::one, [](SettingsRecord& s, int) -> HeaderField { return &s.DT; }, "(f7.4)"},
    {"RT=", Copies::one, [](SettingsRecord& s, int) -> HeaderField { return &s.RT; }, "(f6.1)"},
    {"DY", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return &s.DY(t); }, ""},
    {"EQ", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return &s.EQ(t); }, ""},
    {"LG", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return &s.LG(t); }, ""},
    {"DI", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return s.DI(t).span(); }, ""},
    {"MX", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return &s.MX(t); }, "(f6.2)"},
    {"MN", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return &s.MN(t); }, "(f6.3)"},
    {"K", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return &s.K(t); }, "(f6.3)"},
    {"CM", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return &s.CM(t); }, "(f6.1)"},
    {"NU", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return &s.NU(t); }, "(i1)"},
    {"DE", Copies::dye_table, [](SettingsRecord& s, int t) -> HeaderField { return &s.DE(t); }, "(i1)"},
    {"FX", Copies::filter, [](SettingsRecord& s, int f) -> HeaderField { return s.FX(f).span(); }, ""},
    {"FE", Copies::emission, [](SettingsRecord& s, int p) -> HeaderField { return s.FE(p).span(); }, ""},
    {"AY", Copies::analogue, [](SettingsRecord& s, int a) -> HeaderField { return &s.AY(a); }, ""},
    {"AN", Copies::analogue, [](SettingsRecord& s, int a) -> HeaderField { return s.AN(a).span(); }, ""},
    {"AU", Copies::analogue, [](SettingsRecord& s, int a) -> HeaderField { return s.AU(a).span(); }, ""},
    {"AG", Copies::analogue, [](SettingsRecord& s, int a) -> HeaderField { return &s.AG(a); }, "(f7.3)"},
    {"MY=", Copies::one, [](SettingsRecord& s, int) -> HeaderField { return &s.MY; }, ""},
    {"YS1=", Copies::one, [](SettingsRecord& s, int) -> HeaderField { return &s.YS(1); }, "(f8.2)"},
    {"Z", Copies::zero_channel, [](SettingsRecord& s, int n) -> HeaderField { return &s.ZERO(n); }, "(i4)"},
};

// Zero levels are stored for the channels of a record, at most 9 (the key
// has one digit); counted when the group is reached, after NC was read.
int copies_of(Copies c, const SettingsRecord& s) {
  switch (c) {
    case Copies::one: return 1;
    case Copies::dye_table: return 3;
    case Copies::filter: return 4;
    case Copies::emission:
    case Copies::analogue: return 2;
    case Copies::zero_channel: return std::min<int>(s.NC, 9);
  }
  return 0;
}

// The stem, the copy's digit and "="; the zero-level keys blank-padded to
// 5 characters.
std::string key_of(const HeaderLine& line, int copy) {
  if (line.copies == Copies::one) return std::string(line.key);
  std::string key = std::string(line.key) + static_cast<char>('0' + copy) + "=";
  if (line.copies == Copies::zero_channel) key.resize(5, ' ');
  return key;
}

template <class Visit>
void for_each_header_line(const SettingsRecord& s, Visit&& visit) {
  const std::span<const HeaderLine> lines(kHeaderLines);
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = at + 1;
    if (lines[at].copies != Copies::one)
      while (end < lines.size() && lines[end].copies == lines[at].copies) ++end;
    const int copies = copies_of(lines[at].copies, s);
    for (int copy = 1; copy <= copies; ++copy)
      for (std::size_t l = at; l < end; ++l) visit(lines[l], key_of(lines[l], copy), copy);
    at = end;
  }
}

// The text is written from a copy: the fields are visited through the
// same accessors that the reader fills.
void write_header_text(HeaderText& h, SettingsRecord s) {
  h.clear();
  auto t = h.span();
  for_each_header_line(s, [t, &s](const HeaderLine& line, const std::string& key, int copy) {
    std::visit(Overloaded{
                   [&](int16_t* v) { PUT_INTEGER(*v, key, t, line.format); },
                   [&](int16_t v) { PUT_INTEGER(v, key, t, line.format); },
                   [&](float* v) { PUT_REAL(*v, key, t, line.format); },
                   [&](bool* v) { PUT_LOGICAL(*v, key, t); },
                   [&](std::span<char> v) { PUT_TEXT(std::string_view(v.data(), v.size()), key, t); },
               },
               line.field(s, copy));
  });
}

void read_header_fields(const HeaderText& h, SettingsRecord& s) {
  std::string_view t = h.view();
  // The zero levels' count is taken when their group is reached, from the
  // NC just read.
  for_each_header_line(s, [t, &s](const HeaderLine& line, const std::string& key, int copy) {
    HeaderField field = line.field(s, copy);
    switch (line.reading) {
      case OnReading::skip:
        return;
      case OnReading::channel_count: {
        // A channel count the records of this program cannot have would
        // make every later record index run wild; it is refused like a
        // value that does not convert.
        int16_t& nc = *std::get<int16_t*>(field);
        int16_t read = nc;
        GET_INTEGER(key, t, read, kAtLineStart);
        if (read >= 1 && read <= kMaxChannels) nc = read;
        s.EX = recording_kind::of_channels(s.NC).excitation;
        return;
      }
      case OnReading::last_block: {
        int16_t& max = *std::get<int16_t*>(field);
        GET_INTEGER(key, t, max, kAtLineStart);
        max = std::max<int16_t>(max, s.MIN - 1);
        return;
      }
      case OnReading::take:
        std::visit(Overloaded{
                       [&](int16_t* v) { GET_INTEGER(key, t, *v, kAtLineStart); },
                       [](int16_t) {},
                       [&](float* v) { GET_REAL(key, t, *v, kAtLineStart); },
                       [&](bool* v) { GET_LOGICAL(key, t, *v, kAtLineStart); },
                       [&](std::span<char> v) { GET_TEXT(key, t, v, kAtLineStart); },
                   },
                   field);
        return;
    }
  });
}

int16_t version_of(const HeaderText& h) {
  int16_t version = 0;
  GET_INTEGER(kVersionKey, h.view(), version, kAtLineStart);
  return version;
}

void read_log_blocks() {
  DosHandleBytes file(SETTINGS.FILE_HANDLE);
  LogText text;
  (void)read_log_text(file, text);  // as ever, a log that cannot be read opens blank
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

void write_log_blocks(int16_t handle, int16_t& status) {
  LogText text = LOG_AS_TEXT();
  WRITE_BLOCKS(handle, status, std::span<const char>(text.data(), LOG_STORED_CHARS), 2, LOG_BLOCKS);
}

// Blocks 1 - 11 of the file from SETTINGS and LOG; status the first failure.
void write_header_and_log(int16_t handle, int16_t& status) {
  write_header_text(g_written, SETTINGS);
  WRITE_BLOCKS(handle, status, g_written.span(), 1, 1);
  int16_t log_status = 0;
  write_log_blocks(handle, log_status);
  if (status == 0) status = log_status;
}

// An older file, open as handle, converted into a copy beside it that then
// takes its place: a kill at any moment leaves the older file or the
// converted one, never a mix, and a full disc leaves the older file as it
// was. On success handle is the converted file, open; on failure it is
// closed, status says why, and SETTINGS and the log are as before.
void convert_older_file(const FileName& path, int16_t& handle, const HeaderText& header, int16_t& status) {
  const SettingsRecord settings_before = SETTINGS;
  const LogText log_before = LOG_AS_TEXT();
  FixedText<80> copy_path;
  TEMPORARY_PATH_BESIDE(path.view(), copy_path.span());
  int16_t copy = 0;
  CREATE_FILE(copy, status, copy_path.view());
  if (status == 0) {
    DosHandleBytes older(handle);
    DosHandleBytes converted(copy);
    status = convert_older_into(header.view(), older, converted, SETTINGS, LOG);
    if (status == 0) COMMIT_FILE(copy, status);
    int16_t close_status = 0;
    CLOSE_FILE(copy, close_status);
    if (status == 0) status = close_status;
  }
  int16_t ignored = 0;
  CLOSE_FILE(handle, ignored);
  if (status == 0) REPLACE_FILE(status, copy_path.view(), path.view());
  if (status == 0) OPEN_FILE(handle, status, path.view());
  if (status == 0) return;
  DELETE_FILE(ignored, copy_path.view());
  SETTINGS = settings_before;
  LOG_FROM_TEXT(log_before, static_cast<int>(log_before.size()));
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

int16_t header_version(std::string_view header) { return version_of(HeaderText(header)); }

SettingsRecord settings_from_header(std::string_view header, SettingsRecord base) {
  base.MIN = FIRST_DATA_BLOCK;
  read_header_fields(HeaderText(header), base);
  return base;
}

FixedText<512> header_from_settings(const SettingsRecord& record) {
  HeaderText h;
  write_header_text(h, record);
  return h;
}

bool read_log_text(FileBytes& file, LogText& text) {
  // The log starts blank: characters beyond the 5120 that the file holds
  // (entries 96 – 100, the end of 95) and those a short file lacks belong to
  // no file, and another file's log must not show as this one's.
  text.fill(' ');
  if (file.read(BLOCK_BYTES, std::span<char>(text.data(), LOG_STORED_CHARS)) >= 0) return true;
  text.fill(' ');  // nothing of a failed read
  return false;
}

int16_t convert_older_into(std::string_view header, FileBytes& older, FileBytes& copy, SettingsRecord& record,
                           LogEntries& log) {
  // The older file's own log comes first, so that the header written next
  // carries it instead of the log of the file before.
  // A log that cannot be read would go blank into the file that replaces it.
  LogText text;
  if (!read_log_text(older, text)) return SHORT_BLOCK_TRANSFER;
  log_from_text(text, static_cast<int>(text.size()), log);
  record.MIN = FIRST_DATA_BLOCK;
  const int16_t status = convert_old_records(header, record, older, copy);
  if (status != 0) return status;
  const HeaderText written = header_from_settings(record);
  const LogText log_text = log_as_text(log);
  const bool whole = copy.write(0, std::span<const char>(written.data(), BLOCK_BYTES)) &&
                     copy.write(BLOCK_BYTES, std::span<const char>(log_text.data(), LOG_STORED_CHARS));
  return whole ? 0 : SHORT_TRANSFER;
}

void WRITE_HEADER() {
  int16_t status = 0;
  WRITE_HEADER(status);
}

void WRITE_HEADER(int16_t& status) {
  status = 0;
  if (SETTINGS.FILE_HANDLE == 0) return;
  write_header_and_log(SETTINGS.FILE_HANDLE, status);
  note_outcome(status);
}

void WRITE_LOG(int16_t& status) {
  status = 1;
  if (SETTINGS.FILE_HANDLE == 0) return;
  write_log_blocks(SETTINGS.FILE_HANDLE, status);
}

void READ_HEADER() {
  SETTINGS.MIN = FIRST_DATA_BLOCK;
  int16_t status = 0;
  READ_BLOCKS(SETTINGS.FILE_HANDLE, status, g_read.span(), 1, 1);
  read_header_fields(g_read, SETTINGS);
  read_log_blocks();
}

void OPEN_DATA_FILE(std::string_view name, int16_t& status) {
  leave_current_file(status);
  // The name may be FIL itself; it is copied before anything changes.
  const FileName path(name);
  int16_t handle = 0;
  OPEN_FILE(handle, status, path.view());
  if (status != 0) {
    note_outcome(status);
    return;
  }
  HeaderText probe;
  const FileKind kind = kind_of_open_file(handle, probe);
  if (kind == FileKind::not_data) {
    int16_t ignored = 0;
    CLOSE_FILE(handle, ignored);
    status = NOT_A_DATA_FILE;
    note_outcome(status);
    return;
  }
  if (kind == FileKind::older) {
    convert_older_file(path, handle, probe, status);
    if (status != 0) {
      note_outcome(status);
      return;
    }
  }
  SETTINGS.FILE_HANDLE = handle;
  READ_HEADER();
  SETTINGS.FIL = path;
  note_outcome(0);
}

void NEW_DATA_FILE(std::string_view name, int16_t& status) {
  leave_current_file(status);
  const FileName path(name);
  int16_t handle = 0;
  CREATE_FILE(handle, status, path.view());
  if (status != 0) {
    note_outcome(status);
    return;
  }
  const FileName previous = SETTINGS.FIL;
  SETTINGS.FILE_HANDLE = handle;
  SETTINGS.MIN = FIRST_DATA_BLOCK;
  SETTINGS.MAX = FIRST_DATA_BLOCK - 1;
  CLEAR_LOG();
  SETTINGS.FIL = path;
  WRITE_HEADER(status);
  if (status == 0) return;
  // A full disc: what was written is no data file, and is not left under
  // the name as if it were (the name was emptied by the creation anyway).
  int16_t ignored = 0;
  CLOSE_FILE(handle, ignored);
  DELETE_FILE(ignored, path.view());
  SETTINGS.FILE_HANDLE = 0;
  SETTINGS.FIL = previous;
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
    note_outcome(status);
    return;
  }
  // A file of 0 bytes holds nothing to keep: it is made the default file.
  std::array<char, 1> first_byte{};
  int16_t first_count = 0;
  int16_t first_status = 0;
  READ_BYTES(handle, first_count, first_byte, 1, first_status);
  if (first_status == 0 && first_count == 0) {
    int16_t ignored = 0;
    CLOSE_FILE(handle, ignored);
    NEW_DATA_FILE(path.view(), status);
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
    note_outcome(status);
  } else if (beyond_log) {
    OPEN_DATA_FILE(path.view(), status);
  } else {
    NEW_DATA_FILE(path.view(), status);
  }
}

void CLOSE_DATA_FILE(int16_t& status) {
  status = 0;
  if (SETTINGS.FILE_HANDLE == 0) return;
  int16_t header_status = 0;
  WRITE_HEADER(header_status);
  int16_t log_status = 0;
  WRITE_LOG(log_status);
  int16_t close_status = 0;
  CLOSE_FILE(SETTINGS.FILE_HANDLE, close_status);
  SETTINGS.FILE_HANDLE = 0;
  status = header_status != 0 ? header_status : log_status != 0 ? log_status : close_status;
  note_outcome(status);
}

std::string describe_file_status(int16_t status) {
  switch (status) {
    case SHORT_TRANSFER: return "disc full or write error";
    case dos::kFileNotFound: return "file not found";
    case dos::kPathNotFound: return "path not found";
    case dos::kTooManyOpenFiles: return "no free file handle";
    case dos::kAccessDenied: return "access denied";
    case NOT_A_DATA_FILE: return "not a data file";
    default: return "DOS error " + std::to_string(status);
  }
}

std::string_view data_file_failure() { return g_failure; }

void remove_leftover_copies() {
  FixedText<80> copy_path;
  int16_t ignored = 0;
  if (SETTINGS.FIL(1) != '\0' && !SETTINGS.FIL.is_blank()) {
    TEMPORARY_PATH_BESIDE(SETTINGS.FIL.view(), copy_path.span());
    DELETE_FILE(ignored, copy_path.view());
  }
  // DIR ends with its "\".
  JOIN_PATH(SETTINGS.DIR.view(), TEMPORARY_FILE_NAME, copy_path.span());
  DELETE_FILE(ignored, copy_path.view());
}
