#include "datafiles/old_file_conversion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

#include "datafiles/primitives/file_primitives.h"
#include "datafiles/primitives/number_format.h"
#include "shell/settings/settings.h"
#include "ui/text_grid.h"

namespace {

constexpr char kEndOfValue = '\\';
constexpr int kOlderChannels = 6;
constexpr std::size_t kRecordBytes = 2 * kOlderChannels;

// The keys of the older format, in the order they are converted.
constexpr std::array<const char*, 22> kOlderKeys = {
    "MAX=", "DT=",  "RT=",  "RMX=", "RMN=", "KEF=", "CUT=", "IFI=", "IFD=", "YN1=", "YN2=",
    "YN3=", "YN4=", "YN5=", "YU3=", "YU4=", "IY1=", "IY2=", "IY3=", "IY4=", "YS3=", "YS4="};

// Numbers are read from the first 11 characters of the value.
bool older_real(std::string_view value, float& out) {
  std::string field(value.substr(0, 11));
  auto v = number_format::read_real(field);
  if (!v || !std::isfinite(*v)) return false;
  out = *v;
  return true;
}

// The integer part, when it fits 16 bits.
bool older_integer(std::string_view value, int16_t& out) {
  float v = 0;
  if (!older_real(value, v)) return false;
  float whole = std::trunc(v);
  if (whole < -32768.0f || whole > 32767.0f) return false;
  out = static_cast<int16_t>(whole);
  return true;
}

template <std::size_t N>
void older_text(std::string_view value, FixedText<N>& out) {
  out.assign(value);
}

void print_at(int16_t column, int16_t row, std::string_view text) {
  GOTO_CELL(column, row);
  PRINT_TEXT(text);
}

// Moves the analogue channels of the records in one group: channel 5 =
// channel 4, then channel 4 = channel 3. Only the whole records that the
// file holds are rewritten, so a file shorter than its MAX says never grows.
void convert_group(int16_t handle, int block) {
  const uint32_t offset = static_cast<uint32_t>(block - 1) * BLOCK_BYTES;
  std::array<char, kOlderChannels * BLOCK_BYTES> bytes{};
  int16_t status = 0;
  int16_t count = 0;
  SEEK_FILE(handle, status, static_cast<int16_t>(offset >> 16), static_cast<int16_t>(offset & 0xFFFF));
  if (status != 0) return;
  READ_BYTES(handle, count, bytes, static_cast<int16_t>(bytes.size()), status);
  if (status != 0 || count <= 0) return;
  const std::size_t records = static_cast<std::size_t>(count) / kRecordBytes;
  if (records == 0) return;
  for (std::size_t r = 0; r < records; ++r) {
    char* record = bytes.data() + r * kRecordBytes;
    // Channel c occupies bytes 2 (c - 1) and 2 (c - 1) + 1, low byte first.
    record[8] = record[6];
    record[9] = record[7];
    record[6] = record[4];
    record[7] = record[5];
  }
  SEEK_FILE(handle, status, static_cast<int16_t>(offset >> 16), static_cast<int16_t>(offset & 0xFFFF));
  if (status != 0) return;
  const auto length = static_cast<int16_t>(records * kRecordBytes);
  WRITE_BYTES(handle, count, std::span<const char>(bytes.data(), static_cast<std::size_t>(length)), length, status);
}

}  // namespace

void FIND_OLD_KEY(std::string_view key, int16_t& first, int16_t& last, std::string_view header, bool& found) {
  found = false;
  std::size_t at = key.empty() ? std::string_view::npos : header.find(key);
  if (at == std::string_view::npos) {
    std::string message(key);
    message += " not found in header";
    print_at(2, 23, message);
    return;
  }
  std::size_t value = at + key.size();
  first = static_cast<int16_t>(value + 1);
  std::size_t end = header.find(kEndOfValue, value);
  if (end == std::string_view::npos) return;
  last = static_cast<int16_t>(end);  // 1-based: the character before the backslash
  found = true;
}

bool IS_OLDER_HEADER(std::string_view header) {
  // An entry's key begins the text or follows the backslash of the entry
  // before (or a separator): "START=C:\" in some text file is no "RT=" entry.
  auto begins_entry = [header](std::size_t at) {
    return at == 0 || !std::isalnum(static_cast<unsigned char>(header[at - 1]));
  };
  for (const char* key : kOlderKeys) {
    std::string_view k(key);
    for (std::size_t at = header.find(k); at != std::string_view::npos; at = header.find(k, at + 1))
      if (begins_entry(at) && header.find(kEndOfValue, at + k.size()) != std::string_view::npos) return true;
  }
  return false;
}

void CONVERT_OLD_FILE(std::string_view header) {
  print_at(2, 2, " Converting to Tyrven V5 file ");
  SETTINGS.EX = false;
  SETTINGS.NC = kOlderChannels;
  auto& s = SETTINGS;
  for (const char* key : kOlderKeys) {
    int16_t first = 0;
    int16_t last = 0;
    bool found = false;
    FIND_OLD_KEY(key, first, last, header, found);
    if (!found) continue;
    std::string_view value =
        last >= first ? header.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1))
                      : std::string_view();
    std::string_view k(key);
    float real = 0;
    int16_t whole = 0;
    if (k == "MAX=") {
      if (older_integer(value, whole)) s.MAX = std::max<int16_t>(whole, s.MIN - 1);
    } else if (k == "DT=") {
      older_real(value, s.DT);
    } else if (k == "RT=") {
      older_real(value, s.RT);
    } else if (k == "RMX=") {
      older_real(value, s.MX(3));
    } else if (k == "RMN=") {
      older_real(value, s.MN(3));
    } else if (k == "KEF=") {
      older_real(value, s.K(3));
    } else if (k == "CUT=") {
      if (older_real(value, real)) s.CUT_OFF(3) = s.CUT_OFF(1) = real;
    } else if (k == "IFI=") {
      older_integer(value, s.NU(3));
    } else if (k == "IFD=") {
      older_integer(value, s.DE(3));
    } else if (k == "YN1=") {
      older_text(value, s.FE(1));
    } else if (k == "YN2=") {
      older_text(value, s.FE(2));
    } else if (k == "YN3=") {
      older_text(value, s.AN(1));
    } else if (k == "YN4=") {
      older_text(value, s.AN(2));
    } else if (k == "YN5=") {
      older_text(value, s.DI(3));
    } else if (k == "YU3=") {
      older_text(value, s.AU(1));
    } else if (k == "YU4=") {
      older_text(value, s.AU(2));
    } else if (k == "IY1=") {
      older_integer(value, s.ZERO(1));
    } else if (k == "IY2=") {
      if (older_integer(value, s.ZERO(2))) s.ZERO(3) = 0;
    } else if (k == "IY3=") {
      older_integer(value, s.ZERO(4));
    } else if (k == "IY4=") {
      older_integer(value, s.ZERO(5));
    } else if (k == "YS3=") {
      if (older_real(value, real) && real > 0.0f) s.AG(1) = 10.0f / (real * 4096.0f);
    } else if (k == "YS4=") {
      if (older_real(value, real) && real > 0.0f) s.AG(2) = 10.0f / (real * 4096.0f);
    }
  }

  s.MAX = std::max<int16_t>(s.MAX, s.MIN - 1);

  // Block numbers are worked out in full integers: near the 16-bit limit
  // the block after the last group is no longer a block number.
  int groups = (s.MAX - s.MIN + s.NC) / s.NC;
  int block = s.MIN;
  s.BLOCK = s.MIN;
  while (groups > 0) {
    print_at(2, 3, "WAIT ... " + number_format::integer(block, 6) + "/" + number_format::integer(s.MAX, 6));
    convert_group(s.FILE_HANDLE, block);
    block += s.NC;
    if (block <= 32767) s.BLOCK = static_cast<int16_t>(block);
    --groups;
  }
}
