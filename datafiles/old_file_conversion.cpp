#include "datafiles/old_file_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/file_primitives.h"
#include "base/number_format.h"
#include "base/program_state.h"
#include "datafiles/file_bytes.h"
#include "settings/settings.h"

namespace {

constexpr char kEndOfValue = '\\';
constexpr int kOlderChannels = 6;
constexpr std::size_t kRecordBytes = 2 * kOlderChannels;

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

// Analogue sensitivity from the older scale: volts per count of the older
// converter; a scale of 0 or less is no scale.
void older_gain(std::string_view value, float& gain) {
  float scale = 0;
  if (older_real(value, scale) && scale > 0.0f) gain = 10.0f / (scale * 4096.0f);
}

struct OlderKey {
  std::string_view key;
  void (*convert)(std::string_view value, SettingsRecord& s);
};

// The keys of the older format, in the order they are converted, and where
// each value goes. A new key is one more line here.
const OlderKey kOlderKeys[] = {
    {"MAX=",
     [](std::string_view v, SettingsRecord& s) {
       int16_t whole = 0;
       if (older_integer(v, whole)) s.MAX = std::max<int16_t>(whole, s.MIN - 1);
     }},
    {"DT=", [](std::string_view v, SettingsRecord& s) { older_real(v, s.DT); }},
    {"RT=", [](std::string_view v, SettingsRecord& s) { older_real(v, s.RT); }},
    {"RMX=", [](std::string_view v, SettingsRecord& s) { older_real(v, s.MX(3)); }},
    {"RMN=", [](std::string_view v, SettingsRecord& s) { older_real(v, s.MN(3)); }},
    {"KEF=", [](std::string_view v, SettingsRecord& s) { older_real(v, s.K(3)); }},
    {"CUT=",
     [](std::string_view v, SettingsRecord& s) {
       float cut = 0;
       if (older_real(v, cut)) s.CUT_OFF(3) = s.CUT_OFF(1) = cut;
     }},
    {"IFI=", [](std::string_view v, SettingsRecord& s) { older_integer(v, s.NU(3)); }},
    {"IFD=", [](std::string_view v, SettingsRecord& s) { older_integer(v, s.DE(3)); }},
    {"YN1=", [](std::string_view v, SettingsRecord& s) { older_text(v, s.FE(1)); }},
    {"YN2=", [](std::string_view v, SettingsRecord& s) { older_text(v, s.FE(2)); }},
    {"YN3=", [](std::string_view v, SettingsRecord& s) { older_text(v, s.AN(1)); }},
    {"YN4=", [](std::string_view v, SettingsRecord& s) { older_text(v, s.AN(2)); }},
    {"YN5=", [](std::string_view v, SettingsRecord& s) { older_text(v, s.DI(3)); }},
    {"YU3=", [](std::string_view v, SettingsRecord& s) { older_text(v, s.AU(1)); }},
    {"YU4=", [](std::string_view v, SettingsRecord& s) { older_text(v, s.AU(2)); }},
    {"IY1=", [](std::string_view v, SettingsRecord& s) { older_integer(v, s.ZERO(1)); }},
    {"IY2=",
     [](std::string_view v, SettingsRecord& s) {
       if (older_integer(v, s.ZERO(2))) s.ZERO(3) = 0;
     }},
    {"IY3=", [](std::string_view v, SettingsRecord& s) { older_integer(v, s.ZERO(4)); }},
    {"IY4=", [](std::string_view v, SettingsRecord& s) { older_integer(v, s.ZERO(5)); }},
    {"YS3=", [](std::string_view v, SettingsRecord& s) { older_gain(v, s.AG(1)); }},
    {"YS4=", [](std::string_view v, SettingsRecord& s) { older_gain(v, s.AG(2)); }},
};

ConversionMessages conversion_messages = nullptr;
const StateReset reset_conversion_messages([] { conversion_messages = nullptr; });

void print_at(int16_t column, int16_t row, std::string_view text) {
  if (conversion_messages) conversion_messages(column, row, text);
}

// Channel 5 = channel 4, then channel 4 = channel 3, in each whole record
// of the bytes.
void rearrange_records(std::span<char> bytes) {
  const std::size_t records = bytes.size() / kRecordBytes;
  for (std::size_t r = 0; r < records; ++r) {
    char* record = bytes.data() + r * kRecordBytes;
    // Channel c occupies bytes 2 (c - 1) and 2 (c - 1) + 1, low byte first.
    record[8] = record[6];
    record[9] = record[7];
    record[6] = record[4];
    record[7] = record[5];
  }
}

uint64_t offset_of(int block) { return static_cast<uint64_t>(block - 1) * BLOCK_BYTES; }

// An entry of the older header: where its key begins and where the
// backslash that ends its value stands (npos for a value without one).
struct OlderEntry {
  std::size_t at = std::string_view::npos;
  std::size_t end = std::string_view::npos;
};

bool is_key_character(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The entry of key, looked for only where the older program put entries:
// at the start of the block or of a line, and right behind the backslash
// of an entry that itself began so. A value ends at a backslash on its own
// line. "SET MAX=100" or "CD C:\DATA" in a text file begins no entry.
OlderEntry find_older_entry(std::string_view header, std::string_view key) {
  for (std::size_t line = 0; line < header.size();) {
    for (std::size_t at = line; at < header.size();) {
      std::size_t k = at;
      while (k < header.size() && is_key_character(header[k])) ++k;
      if (k == at || k >= header.size() || header[k] != '=') break;
      const std::size_t line_end = header.find('\r', k);
      std::size_t end = header.find(kEndOfValue, k + 1);
      if (end != std::string_view::npos && line_end != std::string_view::npos && line_end < end)
        end = std::string_view::npos;
      if (header.compare(at, key.size(), key) == 0) return {at, end};
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
    const std::size_t next = header.find("\r\n", line);
    if (next == std::string_view::npos) break;
    line = next + 2;
  }
  return {};
}

}  // namespace

void set_conversion_messages(ConversionMessages show) { conversion_messages = show; }

void FIND_OLD_KEY(std::string_view key, int16_t& first, int16_t& last, std::string_view header, bool& found) {
  found = false;
  const OlderEntry entry = find_older_entry(header, key);
  if (entry.at == std::string_view::npos) {
    std::string message(key);
    message += " not found in header";
    print_at(2, 23, message);
    return;
  }
  first = static_cast<int16_t>(entry.at + key.size() + 1);
  if (entry.end == std::string_view::npos) return;
  last = static_cast<int16_t>(entry.end);  // 1-based: the character before the backslash
  found = true;
}

bool IS_OLDER_HEADER(std::string_view header) {
  for (const OlderKey& older : kOlderKeys)
    if (find_older_entry(header, older.key).end != std::string_view::npos) return true;
  return false;
}

int16_t convert_old_records(std::string_view header, SettingsRecord& s, FileBytes& older, FileBytes& copy) {
  print_at(2, 2, " Converting to Tyrven V5 file ");
  s.NC = kOlderChannels;
  s.EX = recording_kind::of_channels(s.NC).excitation;
  for (const OlderKey& older_key : kOlderKeys) {
    int16_t first = 0;
    int16_t last = 0;
    bool found = false;
    FIND_OLD_KEY(older_key.key, first, last, header, found);
    if (!found) continue;
    std::string_view value =
        last >= first ? header.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1))
                      : std::string_view();
    older_key.convert(value, s);
  }

  s.MAX = std::max<int16_t>(s.MAX, s.MIN - 1);

  // Block numbers are worked out in full integers: near the 16-bit limit
  // the block after the last group is no longer a block number.
  int groups = (s.MAX - s.MIN + s.NC) / s.NC;
  int block = s.MIN;
  s.BLOCK = s.MIN;
  std::array<char, kOlderChannels * BLOCK_BYTES> bytes{};
  // Every byte from block MIN on goes to the copy: the records of the
  // groups rearranged (only the whole records the file holds, so the copy is
  // never longer than the file), then the rest, blocks beyond MAX included,
  // as it is.
  auto copy_group = [&](bool rearrange) -> int64_t {
    const int64_t count = older.read(offset_of(block), bytes);
    if (count < 0) return -1;
    const std::span<char> read(bytes.data(), static_cast<std::size_t>(count));
    if (rearrange) rearrange_records(read);
    if (count > 0 && !copy.write(offset_of(block), read)) return -1;
    return count;
  };
  while (groups > 0) {
    print_at(2, 3, "WAIT ... " + number_format::integer(block, 6) + "/" + number_format::integer(s.MAX, 6));
    if (copy_group(true) < 0) return SHORT_BLOCK_TRANSFER;
    block += s.NC;
    if (block <= 32767) s.BLOCK = static_cast<int16_t>(block);
    --groups;
  }
  for (;;) {
    const int64_t count = copy_group(false);
    if (count < 0) return SHORT_BLOCK_TRANSFER;
    if (count < static_cast<int64_t>(bytes.size())) return 0;
    block += s.NC;
  }
}

void CONVERT_OLD_FILE(std::string_view header, int16_t from, int16_t to, int16_t& status) {
  DosHandleBytes older(from);
  DosHandleBytes copy(to);
  status = convert_old_records(header, SETTINGS, older, copy);
}
