// tyvtool export --format nwb: a recording as Neurodata Without Borders
// (core 2.7.0) with the fibre photometry extension (0.1.0), written with
// the HDF5 library alone. The layout is the one the reference library
// writes and reads: typed groups and datasets carry namespace,
// neurodata_type and object_id; texts are variable-length UTF-8; the
// schemas are cached in /specifications so that a reader needs no
// extension installed.
#include "tools/tyvtool/nwb_writer.h"

#include <hdf5.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/ratio_concentration.h"

namespace tyvtool {

// The schema texts, one "NAMESPACE/VERSION/SOURCE JSON" line each
// (generated from nwb_schema.txt at build time).
extern const char* const kNwbSchemaLines[];
// schemas() counts up to this, so the array needs no closing null pointer.
extern const std::size_t kNwbSchemaLineCount;

namespace {

// Used twice: as the HDF5 chunk length of the streamed datasets and as the number of records that
// write_file reads at a time. With no binning and each record taken, one read fills one chunk.
constexpr hsize_t kChunkRecords = 4096;

// --- identities ---------------------------------------------------------------

// FNV-1a, 128 bits: the file's identifier and every object's id follow from
// the data file's bytes, so that the same recording exported twice is the
// same NWB file to an archive.
struct Fnv128 {
  // The starting value is joined from two halves because C++ has no 128-bit integer literal.
  unsigned __int128 h = (static_cast<unsigned __int128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
  void add(const void* data, std::size_t n) {
    static const unsigned __int128 prime = (static_cast<unsigned __int128>(1) << 88) | 0x13b;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      // The byte goes in before the multiplication, which is what makes it FNV-1a. The product
      // wraps at 128 bits by design. Any change to this loop gives the same recording new
      // identifiers.
      h ^= p[i];
      h *= prime;
    }
  }
  // No length or separator goes in, so adding "ab" then "c" equals adding "a" then "bc". Object
  // ids add a single path to the seed and do not meet this.
  void add(std::string_view s) { add(s.data(), s.size()); }
  // As a UUID of version 8 (application-defined).
  std::string uuid() const {
    std::array<unsigned char, 16> b{};
    // The highest byte comes first: i = 0 takes h >> 120 and i = 15 takes h >> 0. Shifting instead
    // of copying memory gives the same text on machines of either byte order.
    for (int i = 0; i < 16; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(h >> (8 * (15 - i)));
    // The version takes the upper four bits of byte 6 and the variant the upper two of byte 8:
    // 0xA7 becomes 0x87, and 0xFF becomes 0xBF. The other 122 bits stay those of the hash.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x80);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    // 32 hex digits, four hyphens and the closing NUL.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
  }
};

bool hash_file(const std::filesystem::path& path, Fnv128& hash) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail state, yet gcount still tells how
    // many bytes arrived. They have to be added before the loop tests the stream: a file of 2.5
    // MiB goes in as 1, 1 and 0.5 MiB.
    hash.add(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // The loop also ends on a read error. Only having reached the end of the file proves that the
  // hash covers all of it.
  return in.eof();
}

// --- times --------------------------------------------------------------------

std::string iso_of(std::time_t t, int offset_s, const std::string& fraction = "") {
  std::tm utc{};
  // The moment is moved by the offset and then split as if it were UTC, which gives the wall clock
  // of that zone without touching the process's time zone. With t = 0 and an offset of 3600 the
  // time reads 01:00:00+01:00.
  const std::time_t shifted = t + offset_s;
  gmtime_r(&shifted, &utc);
  char text[48];
  // The sign is printed separately, so hours and minutes come from the absolute value: -12600 s is
  // 210 minutes and prints as -03:30. UTC prints as +00:00, not Z.
  const int off = std::abs(offset_s) / 60;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%s%c%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction.c_str(), offset_s < 0 ? '-' : '+',
                off / 60, off % 60);
  return text;
}

// The zone offset of this machine at that moment.
int local_offset_s(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  // The offset is the one in force at t, so summer time is included when it applied then, whatever
  // applies today.
  return static_cast<int>(local.tm_gmtoff);
}

// "YYYY-MM-DD", then optionally "THH:MM[:SS[.fff]]" (or a blank for the
// T) and a zone ("Z", "+HH:MM", "-HHMM"); without a zone the machine's.
// The normalised text with its zone, or empty when it is none of these.
std::string normalised_iso(const std::string& text) {
  // Static, so that the expression is compiled once. Group 7 is the fraction with its point and
  // group 8 the zone; the code below relies on these numbers.
  static const std::regex form(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(\.\d{1,6})?)?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return {};
  std::tm tm{};
  tm.tm_year = std::stoi(m[1]) - 1900;
  tm.tm_mon = std::stoi(m[2]) - 1;
  tm.tm_mday = std::stoi(m[3]);
  // A date without a time means midnight.
  tm.tm_hour = m[4].matched ? std::stoi(m[4]) : 0;
  tm.tm_min = m[5].matched ? std::stoi(m[5]) : 0;
  tm.tm_sec = m[6].matched ? std::stoi(m[6]) : 0;
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
    return {};
  const std::tm asked = tm;
  // The seconds since the epoch of that wall clock time read as UTC.
  std::tm as_utc = tm;
  // timegm also rewrites as_utc into a normalised date, which the next line compares with what was
  // asked: 31 February becomes a day early in March, and 31 is no longer the day.
  const std::time_t wall = timegm(&as_utc);
  if (as_utc.tm_mday != asked.tm_mday) return {};  // 31 February
  int offset_s = 0;
  if (m[8].matched) {
    const std::string zone = m[8];
    if (zone != "Z") {
      std::string digits;
      // Dropping the colon makes "+05:30" and "+0530" the same four digits. A zone of two digits,
      // "+01", has no minutes.
      for (char c : zone.substr(1))
        if (c != ':') digits += c;
      const int hours = std::stoi(digits.substr(0, 2)), minutes = digits.size() > 2 ? std::stoi(digits.substr(2)) : 0;
      if (hours > 14 || minutes > 59) return {};
      // The sign covers hours and minutes together: "-03:30" gives -(10800 + 1800) = -12600 s.
      offset_s = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
  } else {
    // -1 lets mktime find out whether summer time applied at that local time. A fixed 0 could put
    // a summer date an hour off.
    tm.tm_isdst = -1;
    const std::time_t t = mktime(&tm);
    offset_s = local_offset_s(t);
  }
  // wall is the local clock read as UTC, so subtracting the offset gives the true moment, and
  // iso_of adds it again for printing. 09:30 at +01:00 is passed on as 08:30 UTC and comes back as
  // 09:30:00+01:00. The fraction is copied as text and never rounded.
  return iso_of(wall - offset_s, offset_s, m[7].matched ? m[7].str() : "");
}

// Blanks are cut at both ends here, because session_start looks for a date at the very beginning
// of an entry.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

// A label that holds a wavelength in nm ("340", "510 "), or NaN.
double wavelength_of(std::string_view label) {
  const std::string text = trimmed(label);
  // A text of more than four characters is refused at once, so "340nm" gives NaN although it
  // begins with a number.
  if (text.empty() || text.size() > 4) return std::nan("");
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text has to be the number: "510 " is trimmed and gives 510, "F340" and "0" give NaN.
  // write_file tests for NaN to say that the label names no wavelength.
  return end && *end == '\0' && v > 0 ? v : std::nan("");
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", v);
  return text;
}

// --- HDF5 ---------------------------------------------------------------------

struct Handle {
  // A Handle owns one HDF5 id together with the function that closes it, since files, groups,
  // datasets and types each have their own. A negative id is invalid and is not closed.
  hid_t id = H5I_INVALID_HID;
  herr_t (*close)(hid_t) = nullptr;
  Handle() = default;
  Handle(hid_t i, herr_t (*c)(hid_t)) : id(i), close(c) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // The source loses its id, or both objects would close it.
  Handle(Handle&& o) noexcept : id(o.id), close(o.close) { o.id = H5I_INVALID_HID; }
  Handle& operator=(Handle&& o) noexcept {
    // The swap leaves the old id with o, whose destructor closes it, so assigning over an open
    // handle leaks nothing.
    std::swap(id, o.id);
    std::swap(close, o.close);
    return *this;
  }
  ~Handle() {
    if (id >= 0 && close) close(id);
  }
  bool ok() const { return id >= 0; }
};

// Serves as both the file type and the memory type. For variable-length text HDF5 reads an array
// of char pointers, which is why the writers pass &p or p.data() and never the characters
// themselves.
Handle text_type() {
  Handle t(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(t.id, H5T_VARIABLE);
  H5Tset_cset(t.id, H5T_CSET_UTF8);
  return t;
}

// A streamed one-dimensional dataset.
struct Stream {
  Handle set;
  // One of the library's predefined types, borrowed and therefore not closed.
  hid_t memory_type = H5I_INVALID_HID;
  // The rows written so far, which is also where the next block begins.
  hsize_t size = 0;
  bool append(const void* data, hsize_t n) {
    // A block can hold no row to take, for instance when --every is larger than the block.
    if (n == 0) return true;
    const hsize_t new_size = size + n;
    // The dataset has to grow before its space is fetched, as a space fetched earlier would still
    // have the old length. With 4096 rows present and 100 to add, the extent becomes 4196 and the
    // selection starts at 4096.
    if (H5Dset_extent(set.id, &new_size) < 0) return false;
    Handle file_space(H5Dget_space(set.id), H5Sclose);
    const hsize_t start = size;
    if (H5Sselect_hyperslab(file_space.id, H5S_SELECT_SET, &start, nullptr, &n, nullptr) < 0) return false;
    Handle memory_space(H5Screate_simple(1, &n, nullptr), H5Sclose);
    if (H5Dwrite(set.id, memory_type, memory_space.id, file_space.id, H5P_DEFAULT, data) < 0) return false;
    // Moved on only after a good write, so size does not count rows that failed.
    size = new_size;
    return true;
  }
};

// The file being written: every call notes a failure in ok and goes on, so
// that the writing reads as the layout it makes; the caller looks at ok.
class Writer {
 public:
  // The file id is borrowed: write_nwb opens and closes it. The seed is copied and does not change
  // afterwards.
  Writer(hid_t file, const Fnv128& seed) : file_(file), seed_(seed) {}
  bool ok = true;

  // A group at path (its parent made before), typed when type is given.
  Handle group(const std::string& path, const char* ns = nullptr, const char* type = nullptr) {
    Handle g(H5Gcreate2(file_, path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    check(g.ok());
    // A Handle that the caller ignores closes the group at once; the group itself stays in the
    // file.
    if (g.ok() && type) typed(g.id, path, ns, type);
    return g;
  }
  void typed(hid_t on, const std::string& path, const char* ns, const char* type) {
    text(on, "namespace", ns);
    text(on, "neurodata_type", type);
    text(on, "object_id", object_id(path));
  }
  std::string object_id(const std::string& path) const {
    // Working on a copy of the seed makes an id depend on the recording's bytes and the path
    // alone, not on the order in which objects are made. Paths are unique within the file, so each
    // object hashes a different text.
    Fnv128 h = seed_;
    h.add(path);
    return h.uuid();
  }

  // Attributes.
  void text(hid_t on, const char* name, const std::string& value) {
    const Handle type = text_type();
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle a(H5Acreate2(on, name, type.id, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    // HDF5 wants the address of the pointer, hence a named variable.
    const char* p = value.c_str();
    check(a.ok() && H5Awrite(a.id, type.id, &p) >= 0);
  }
  void texts(hid_t on, const char* name, const std::vector<std::string>& values) {
    const Handle type = text_type();
    const hsize_t n = values.size();
    Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose);
    Handle a(H5Acreate2(on, name, type.id, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    std::vector<const char*> p;
    for (const std::string& v : values) p.push_back(v.c_str());
    check(a.ok() && H5Awrite(a.id, type.id, p.data()) >= 0);
  }
  void real(hid_t on, const char* name, double value) {
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    // Stored as a little-endian double whatever the machine; the library converts from the native
    // type on writing.
    Handle a(H5Acreate2(on, name, H5T_IEEE_F64LE, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    check(a.ok() && H5Awrite(a.id, H5T_NATIVE_DOUBLE, &value) >= 0);
  }
  void integer(hid_t on, const char* name, int64_t value) {
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle a(H5Acreate2(on, name, H5T_STD_I64LE, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    check(a.ok() && H5Awrite(a.id, H5T_NATIVE_INT64, &value) >= 0);
  }
  void reference(hid_t on, const char* name, const std::string& target) {
    hobj_ref_t ref{};
    // The path is looked up now, so the target has to exist already. This fixes the order in
    // write_file: devices before the table, the table before the series that point to it,
    // /specifications before .specloc.
    check(H5Rcreate(&ref, file_, target.c_str(), H5R_OBJECT, -1) >= 0);
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle a(H5Acreate2(on, name, H5T_STD_REF_OBJ, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    check(a.ok() && H5Awrite(a.id, H5T_STD_REF_OBJ, &ref) >= 0);
  }

  // Datasets written whole.
  Handle text_set(const std::string& path, const std::string& value) {
    const Handle type = text_type();
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle d(H5Dcreate2(file_, path.c_str(), type.id, space.id, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
    const char* p = value.c_str();
    check(d.ok() && H5Dwrite(d.id, type.id, H5S_ALL, H5S_ALL, H5P_DEFAULT, &p) >= 0);
    return d;
  }
  Handle texts_set(const std::string& path, const std::vector<std::string>& values) {
    const Handle type = text_type();
    const hsize_t n = values.size();
    Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose);
    Handle d(H5Dcreate2(file_, path.c_str(), type.id, space.id, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
    std::vector<const char*> p;
    for (const std::string& v : values) p.push_back(v.c_str());
    // An empty list makes a dataset of length zero and skips the write, because there is no data
    // to point to. The other list writers below do the same.
    check(d.ok() && (n == 0 || H5Dwrite(d.id, type.id, H5S_ALL, H5S_ALL, H5P_DEFAULT, p.data()) >= 0));
    return d;
  }
  Handle real_set(const std::string& path, double value) {
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle d(H5Dcreate2(file_, path.c_str(), H5T_IEEE_F64LE, space.id, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose);
    check(d.ok() && H5Dwrite(d.id, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) >= 0);
    return d;
  }
  Handle reals_set(const std::string& path, const std::vector<double>& values) {
    const hsize_t n = values.size();
    Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose);
    Handle d(H5Dcreate2(file_, path.c_str(), H5T_IEEE_F64LE, space.id, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose);
    check(d.ok() && (n == 0 || H5Dwrite(d.id, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0));
    return d;
  }
  Handle integers_set(const std::string& path, const std::vector<int64_t>& values) {
    const hsize_t n = values.size();
    Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose);
    Handle d(H5Dcreate2(file_, path.c_str(), H5T_STD_I64LE, space.id, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
    check(d.ok() && (n == 0 || H5Dwrite(d.id, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0));
    return d;
  }
  Handle references_set(const std::string& path, const std::vector<std::string>& targets) {
    // Sized before the loop, so that each reference is made directly in its place.
    std::vector<hobj_ref_t> refs(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
      check(H5Rcreate(&refs[i], file_, targets[i].c_str(), H5R_OBJECT, -1) >= 0);
    const hsize_t n = refs.size();
    Handle space(H5Screate_simple(1, &n, nullptr), H5Sclose);
    Handle d(H5Dcreate2(file_, path.c_str(), H5T_STD_REF_OBJ, space.id, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose);
    check(d.ok() && (n == 0 || H5Dwrite(d.id, H5T_STD_REF_OBJ, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()) >= 0));
    return d;
  }
  Stream stream(const std::string& path, hid_t file_type, hid_t memory_type) {
    const hsize_t zero = 0, unlimited = H5S_UNLIMITED, chunk = kChunkRecords;
    Handle space(H5Screate_simple(1, &zero, &unlimited), H5Sclose);
    Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    // HDF5 lets a dataset grow only when it is stored in chunks, so the unlimited length above
    // depends on this call.
    H5Pset_chunk(properties.id, 1, &chunk);
    Stream s;
    s.set = Handle(H5Dcreate2(file_, path.c_str(), file_type, space.id, H5P_DEFAULT, properties.id, H5P_DEFAULT),
                   H5Dclose);
    // The file type and the memory type may differ: the series pass native floats and are stored
    // as little-endian ones.
    s.memory_type = memory_type;
    check(s.set.ok());
    return s;
  }

  // A VectorData column of a table.
  void column_typed(const Handle& d, const std::string& path, const std::string& description) {
    // The failed creation has already cleared ok, so there is nothing more to note.
    if (!d.ok()) return;
    text(d.id, "description", description);
    typed(d.id, path, "hdmf-common", "VectorData");
  }
  void table_ids(const std::string& table, std::size_t rows) {
    std::vector<int64_t> ids(rows);
    // The ids are the row numbers from 0: a table of two rows gets 0 and 1.
    for (std::size_t i = 0; i < rows; ++i) ids[i] = static_cast<int64_t>(i);
    const Handle d = integers_set(table + "/id", ids);
    if (d.ok()) typed(d.id, table + "/id", "hdmf-common", "ElementIdentifiers");
  }

  // Once false, ok stays false, so a later success cannot hide an earlier failure.
  void check(bool good) { ok = ok && good; }

 private:
  hid_t file_;
  Fnv128 seed_;
};

// --- what the recording says of its devices ------------------------------------

struct Detector {
  // Points into write_file's list of columns, which must stay unchanged while detectors exist. The
  // same pointer is later used to find a series' detector.
  const Column* column = nullptr;
  // The detector's row in the photometry table, counted from 0.
  int row = 0;
  std::string excitation, emission_filter, photodetector, indicator;  // device paths
};

// The pointer may be into the argument itself, so use it while that string lives.
const char* ion_name(const std::string& ion) { return ion.empty() ? "the ion" : ion.c_str(); }

// The time of a log entry and whether it carries one: untimed entries go to
// the start, in their order, before the timed ones.
struct LogLine {
  double t = 0;
  bool timed = false;
  int entry = 0;
  std::string text;
};

std::vector<LogLine> log_lines(const Recording& r) {
  std::vector<LogLine> lines;
  for (int e = 1; e <= LOG_ENTRIES; ++e) {
    const std::string text = trimmed(r.log()(e).view());
    if (text.empty()) continue;
    LogLine l;
    l.entry = e;
    l.text = text;
    if (const std::optional<double> t = log_entry_time(text)) {
      l.t = *t;
      l.timed = true;
    } else {
      // The note in the text keeps an entry placed at 0 s from being read as one that was timed at
      // 0 s.
      l.text = text + " (entry " + std::to_string(e) + ": no time in the entry, placed at the start)";
    }
    lines.push_back(l);
  }
  // Untimed entries all have t = 0 and compare equal, so the stable sort is what keeps them in
  // their order. Entry 1 at 12 s, entry 2 without a time and entry 3 at 5 s come out as 2, 3, 1.
  std::stable_sort(lines.begin(), lines.end(), [](const LogLine& a, const LogLine& b) {
    if (a.timed != b.timed) return !a.timed;
    return a.t < b.t;
  });
  return lines;
}

// The session's start: the first log entry that begins with a date (the
// file's own word), else --session-start, else the data file's
// modification time; and which.
bool session_start(const Recording& r, const std::string& asked, std::string& iso, std::string& source,
                   std::string& error) {
  // The date has to open the entry and be followed by a blank or the end of the text. Group 1
  // leaves out the words after it, as normalised_iso accepts nothing but the date and time.
  static const std::regex dated(R"(^(\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2})?)?)(?:\s|$))");
  for (int e = 1; e <= LOG_ENTRIES; ++e) {
    const std::string text = trimmed(r.log()(e).view());
    std::smatch m;
    if (std::regex_search(text, m, dated)) {
      iso = normalised_iso(m[1]);
      // A date that has the right form but does not exist, such as 31 February, is passed over and
      // the search goes on with the next entry.
      if (!iso.empty()) {
        source = "from the experiment log, entry " + std::to_string(e) +
                 (asked.empty() ? std::string() : " (not --session-start)");
        return true;
      }
    }
  }
  if (!asked.empty()) {
    iso = normalised_iso(asked);
    source = "given with --session-start";
    // nwb_session_start_problem makes the same test, so a text that passed there gives a time
    // here.
    return !iso.empty();
  }
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(r.path(), ec);
  if (ec) {
    error = r.path().string() + ": " + ec.message();
    return false;
  }
  // The file clock may count from another epoch than the system clock, so the stamp is converted
  // before it becomes a time_t.
  const auto system = std::chrono::file_clock::to_sys(stamp);
  const std::time_t t = std::chrono::system_clock::to_time_t(system);
  iso = iso_of(t, local_offset_s(t));
  source = "the data file's modification time (the file holds no date)";
  return true;
}

void schemas(Writer& w) {
  Handle root(w.group("/specifications"));
  std::vector<std::string> made;
  for (std::size_t i = 0; i < kNwbSchemaLineCount; ++i) {
    const std::string_view line = kNwbSchemaLines[i];
    // The split is at the first blank, so blanks inside the JSON stay. A line without one is
    // skipped.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string path(line.substr(0, blank));
    // The namespace and version groups, once each.
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      // Cutting at each slash in turn gives the parent before its child: "a/b/c" makes a, then
      // a/b, and c becomes the dataset.
      const std::string g = "/specifications/" + path.substr(0, slash);
      // Many lines share a namespace and version. Creating a group a second time would fail and
      // clear w.ok.
      if (std::find(made.begin(), made.end(), g) == made.end()) {
        w.group(g);
        made.push_back(g);
      }
    }
    w.text_set("/specifications/" + path, std::string(line.substr(blank + 1)));
  }
}

// The texts and devices come first, then the photometry table, then the series, which are created
// empty and filled block by block. The marker, the log and the schemas follow, since the marker's
// intervals are known only after the last block. r is read through ph, and the caller opens and
// closes the file.
bool write_file(hid_t file, Recording& r, const RecordRange& range, long long bin, const Photometry& ph,
                const ExportOptions& o, const Fnv128& content,
                Progress& progress, std::string& error) {
  Writer w(file, content);
  const SettingsRecord& s = r.settings();
  const bool ex = r.dual_excitation();
  const std::vector<Column> columns = export_columns(r);
  // The time from one written row to the next: an interval of 0.01 s, bins of 5 and every 2nd row
  // give 0.1 s and a rate of 10 per second.
  const double dt = r.interval_s() * static_cast<double>(range.every * bin);
  const double rate = 1.0 / dt;
  // Times count from the recording's start and not from the exported part: starting at record 300
  // with 0.01 s per record gives 3 s.
  const double start = static_cast<double>(range.first) * r.interval_s();

  std::string start_iso, start_source;
  // Done first, so that a recording without a usable start fails before anything is written.
  if (!session_start(r, o.session_start, start_iso, start_source, error)) return false;

  // --- the file ---
  Handle root(H5Gopen2(file, "/", H5P_DEFAULT), H5Gclose);
  w.typed(root.id, "/", "core", "NWBFile");
  w.text(root.id, "nwb_version", "2.7.0");
  {
    // This is the moment of the export, so two exports of one recording differ here although their
    // identifier is the same.
    const std::time_t now = std::time(nullptr);
    w.texts_set("/file_create_date", {iso_of(now, local_offset_s(now))});
  }
  Fnv128 id = content;
  if (range.first != 0 || range.last != r.records() - 1 || range.every != 1 || bin != 1) {
    // Part of a recording is another file.
    const int64_t part[4] = {range.first, range.last, range.every, bin};
    id.add(part, sizeof part);
  }
  w.text_set("/identifier", id.uuid());
  const std::string name = r.path().filename().string();
  w.text_set("/session_description",
             std::string("Tyrven ") + std::string(r.kind().name) + " recording " + name + ", " +
                 std::to_string(range.count()) + " records every " + number(dt) +
                 " s; session start: " + start_source + ".");
  w.text_set("/session_start_time", start_iso);
  // With the reference time equal to the session start, the times of all series count from the
  // start of the recording.
  w.text_set("/timestamps_reference_time", start_iso);
  // Parents stand before their children in this list, because a group is not made along with
  // missing parents.
  for (const char* g : {"/acquisition", "/analysis", "/processing", "/stimulus", "/stimulus/presentation",
                        "/stimulus/templates", "/general", "/general/devices"})
    w.group(g);
  w.text_set("/general/experiment_description",
             std::string("Ratiometric fluorescence photometry of a cell, ") +
                 (ex ? "dual excitation through a filter wheel" : "dual emission with two photomultipliers") + ".");
  if (!o.experimenter.empty()) w.texts_set("/general/experimenter", o.experimenter);
  if (!o.institution.empty()) w.text_set("/general/institution", o.institution);
  if (!o.lab.empty()) w.text_set("/general/lab", o.lab);
  {
    std::string header;
    for (const auto& [key, value] : r.header_lines()) header += (header.empty() ? "" : "; ") + key + "=" + value;
    w.text_set("/general/data_collection", "Data file " + name + ", header " + header);
  }
  if (!o.subject_id.empty() || !o.species.empty()) {
    Handle subject = w.group("/general/subject", "core", "Subject");
    w.text_set("/general/subject/description", "the animal or culture the recorded cell came from");
    if (!o.subject_id.empty()) w.text_set("/general/subject/subject_id", o.subject_id);
    if (!o.species.empty()) w.text_set("/general/subject/species", o.species);
  }

  // --- devices: one light path per detector channel ---
  const bool counter = s.IFC == 1 || s.IFC == 3;
  std::vector<Detector> detectors;
  for (const Column& c : columns)
    if (c.channel && c.channel->kind == ChannelKind::fluorescence) {
      Detector d;
      d.column = &c;
      detectors.push_back(d);
    }
  std::vector<std::string> made;
  auto device = [&](const std::string& dev, const char* type, const std::string& description) -> Handle {
    const std::string path = "/general/devices/" + dev;
    // Two channels may share a filter, a photomultiplier or a dye. The first one makes the device
    // and later ones get an empty Handle, so callers test ok() before adding attributes.
    if (std::find(made.begin(), made.end(), path) != made.end()) return {};
    made.push_back(path);
    Handle g = w.group(path, "ndx-fiber-photometry", type);
    w.text(g.id, "description", description);
    return g;
  };
  {
    // The photometry table has a column for the fibre and one for the mirror, and both need an
    // object to refer to. The descriptions say what the recording does not know.
    Handle fibre = device("light_path", "OpticalFiber",
                          "the microscope's light path to the cell: no optical fibre is used");
    Handle mirror = device("dichroic_mirror", "DichroicMirror",
                           "the dichroic mirror of the light path (its wavelengths are not in the data file)");
  }
  for (std::size_t i = 0; i < detectors.size(); ++i) {
    Detector& d = detectors[i];
    const Channel& c = *d.column->channel;
    d.row = static_cast<int>(i);
    const int t = c.dye_table;
    // Which channel of the pair: the numerator's counts are stored first.
    const bool numerator = recording_kind::role(r.kind(), c.number) == recording_kind::Role::numerator;
    int filter = 1, pmt = 1;
    // With dual excitation both channels of a dye use photomultiplier 1 and differ in the filter.
    // With dual emission both use filter 1, and the channel number is that of the photomultiplier.
    if (ex) {
      filter = numerator ? s.NU(t) : s.DE(t);
    } else {
      pmt = c.number;
    }
    // The numbers come from the data file and index the labels below, so they are brought into
    // range first: a 0 becomes 1 and then the letter A.
    filter = std::clamp(filter, 1, 4);
    pmt = std::clamp(pmt, 1, 2);
    const std::string fx = trimmed(s.FX(filter).view()), fe = trimmed(s.FE(pmt).view());
    const double excitation_nm = wavelength_of(fx), emission_nm = wavelength_of(fe);
    d.excitation = "/general/devices/excitation_filter_" + std::string(1, static_cast<char>('A' + filter - 1));
    {
      // 17 is the length of "/general/devices/", which the device lambda puts in front again. The
      // full path is kept in d for the table's references.
      Handle g = device(d.excitation.substr(17), "ExcitationSource",
                        "excitation through filter " + std::string(1, static_cast<char>('A' + filter - 1)) +
                            " (label \"" + fx + "\")" + (std::isnan(excitation_nm) ? ", no wavelength in its label" : ""));
      if (g.ok()) {
        w.text(g.id, "illumination_type", ex ? "lamp through a filter wheel" : "lamp");
        // Without a wavelength in the label the attribute is still written, as NaN, and the
        // description says why.
        w.real(g.id, "excitation_wavelength_in_nm", excitation_nm);
      }
    }
    d.emission_filter = "/general/devices/emission_filter_" + std::to_string(pmt);
    {
      Handle g = device(d.emission_filter.substr(17), "BandOpticalFilter",
                        "emission filter of photomultiplier " + std::to_string(pmt) + " (label \"" + fe + "\")" +
                            (std::isnan(emission_nm) ? ", no wavelength in its label" : "") +
                            "; its bandwidth is not in the data file");
      if (g.ok()) {
        w.real(g.id, "center_wavelength_in_nm", emission_nm);
        w.real(g.id, "bandwidth_in_nm", std::nan(""));
        w.text(g.id, "filter_type", "Bandpass");
      }
    }
    d.photodetector = "/general/devices/photomultiplier_" + std::to_string(pmt);
    {
      Handle g = device(d.photodetector.substr(17), "Photodetector",
                        "photomultiplier " + std::to_string(pmt) + (counter ? ", photon counting" : ", integrating") +
                            ", pre-scale " + number(s.YS(1)));
      if (g.ok()) {
        w.text(g.id, "detector_type", counter ? "PMT, photon counting" : "PMT, integrating");
        w.real(g.id, "detected_wavelength_in_nm", emission_nm);
      }
    }
    const std::string ion = trimmed(s.DI(t).view());
    // One indicator per dye table, so the two channels of a pair refer to the same object.
    d.indicator = "/general/devices/indicator_" + std::to_string(t);
    {
      Handle g = device(d.indicator.substr(17), "Indicator",
                        "ratiometric dye of dye table " + std::to_string(t) + " for " + ion_name(ion) +
                            ": R.min " + number(s.MN(t)) + ", R.max " + number(s.MX(t)) + ", K.eff " +
                            number(s.K(t)) + " uM");
      if (g.ok()) w.text(g.id, "label", ion.empty() ? "dye table " + std::to_string(t) : ion + " dye, table " + std::to_string(t));
    }
  }

  // --- the photometry table ---
  const std::string table = "/general/fiber_photometry/fiber_photometry_table";
  if (!detectors.empty()) {
    w.group("/general/fiber_photometry", "ndx-fiber-photometry", "FiberPhotometry");
    Handle g = w.group(table, "ndx-fiber-photometry", "FiberPhotometryTable");
    w.text(g.id, "description", "the light path of each detector channel, one row each");
    // These names have to match the datasets written below; the id column is not listed among
    // them.
    w.texts(g.id, "colnames",
            {"location", "indicator", "optical_fiber", "excitation_source", "photodetector", "dichroic_mirror",
             "emission_filter", "notes"});
    w.table_ids(table, detectors.size());
    std::vector<std::string> location, indicator, fibre, excitation, photodetector, mirror, emission, notes;
    // The vectors grow together in the order of detectors, so index i in each of them is the row
    // stored as d.row.
    for (const Detector& d : detectors) {
      location.push_back("the recorded cell");
      indicator.push_back(d.indicator);
      fibre.push_back("/general/devices/light_path");
      excitation.push_back(d.excitation);
      photodetector.push_back(d.photodetector);
      mirror.push_back("/general/devices/dichroic_mirror");
      emission.push_back(d.emission_filter);
      notes.push_back("channel " + std::to_string(d.column->channel->number) + " (" + d.column->label + ")");
    }
    w.column_typed(w.texts_set(table + "/location", location), table + "/location", "Location of fiber.");
    w.column_typed(w.references_set(table + "/indicator", indicator), table + "/indicator",
                   "Link to the indicator object.");
    w.column_typed(w.references_set(table + "/optical_fiber", fibre), table + "/optical_fiber",
                   "Link to the optical fiber device.");
    w.column_typed(w.references_set(table + "/excitation_source", excitation), table + "/excitation_source",
                   "Link to the excitation source device.");
    w.column_typed(w.references_set(table + "/photodetector", photodetector), table + "/photodetector",
                   "Link to the photodetector device.");
    w.column_typed(w.references_set(table + "/dichroic_mirror", mirror), table + "/dichroic_mirror",
                   "Link to the dichroic mirror device.");
    w.column_typed(w.references_set(table + "/emission_filter", emission), table + "/emission_filter",
                   "Link to the emission filter device.");
    w.column_typed(w.texts_set(table + "/notes", notes), table + "/notes", "Description of system.");
  }

  // --- the series, streamed ---
  struct Series {
    // Points into columns, like Detector's.
    const Column* column;
    Stream data;
  };
  std::vector<Series> series;
  const Column* marker = nullptr;
  bool has_ophys = false;
  for (const Column& c : columns) {
    if (!c.channel) continue;
    const Channel& ch = *c.channel;
    if (ch.kind == ChannelKind::marker) {
      // The marker gets no series of its own. It is turned into intervals while the rows are
      // streamed.
      marker = &c;
      continue;
    }
    const bool result = ch.kind == ChannelKind::ratio || ch.kind == ChannelKind::concentration ||
                        ch.kind == ChannelKind::log_concentration;
    // Made at the first result channel. If there is none, the flags below make the group; creating
    // it twice would fail.
    if (result && !has_ophys) {
      Handle g = w.group("/processing/ophys", "core", "ProcessingModule");
      w.text(g.id, "description",
             "the ratio or ion concentration of each dye, recomputed from the counts with the data file's dye tables");
      has_ophys = true;
    }
    // What was recorded goes to acquisition, what is computed from it to processing.
    const std::string path = (result ? "/processing/ophys/" : "/acquisition/") + c.label;
    const bool detector = ch.kind == ChannelKind::fluorescence;
    Handle g = w.group(path, detector ? "ndx-fiber-photometry" : "core",
                       detector ? "FiberPhotometryResponseSeries" : "TimeSeries");
    std::string description = c.description + " (channel " + std::to_string(ch.number) + ", column " + c.label + ")";
    // Readers multiply the stored numbers by this to get the unit named beside them, so the data
    // keep the program's own scale.
    double conversion = 1.0;
    std::string unit = ch.unit;
    const int t = ch.dye_table;
    if (detector) {
      description += "; less its background, " + ph.background().text(r) + " (counts per record)";
      unit = "counts";
    } else if (ch.kind == ChannelKind::analogue) {
      const int a = recording_kind::channel(r.kind(), ch.number).analogue == 1 ? 1 : 2;
      // The factor is volts per stored unit: at 0.5, a stored 3 reads as 1.5 V.
      conversion = s.AG(a);
      unit = "volts";
      description += "; recorded in " + (ch.unit.empty() ? std::string("units") : ch.unit) + " of " +
                     number(s.AG(a)) + " V each";
    } else {
      description += "; dye table " + std::to_string(t) + ": R.min " + number(s.MN(t)) + ", R.max " +
                     number(s.MX(t)) + ", K.eff " + number(s.K(t)) + " uM";
      if (ch.kind == ChannelKind::ratio) {
        unit = "ratio";
      } else if (ch.kind == ChannelKind::concentration) {
        unit = "M";
        // The stored numbers are in uM and the unit is M: 0.25 reads as 0.25e-6 M.
        conversion = 1e-6;
      } else {
        unit = ch.unit.empty() ? "pIon" : ch.unit;
      }
    }
    w.text(g.id, "description", description);
    w.text(g.id, "comments", "exported by tyvtool from " + name);
    if (!detector && ch.kind != ChannelKind::analogue) {
      w.real(g.id, "r_min", s.MN(t));
      w.real(g.id, "r_max", s.MX(t));
      w.real(g.id, "k_eff_uM", s.K(t));
    }
    // The levels are indexed by the channel number itself, without subtracting 1 as the row values
    // need.
    if (detector) w.real(g.id, "background_counts", ph.background().level[static_cast<std::size_t>(ch.number)]);
    Series out{&c, w.stream(path + "/data", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT)};
    if (out.data.set.ok()) {
      w.real(out.data.set.id, "conversion", conversion);
      w.real(out.data.set.id, "offset", 0.0);
      // -1 is the NWB convention for an unknown resolution.
      w.real(out.data.set.id, "resolution", -1.0);
      w.text(out.data.set.id, "unit", unit);
      w.text(out.data.set.id, "continuity", "continuous");
    }
    {
      // The rows are evenly spaced, so a start and a rate replace a list of timestamps.
      Handle st = w.real_set(path + "/starting_time", start);
      if (st.ok()) {
        w.real(st.id, "rate", rate);
        w.text(st.id, "unit", "seconds");
      }
    }
    if (detector) {
      // The search cannot fail: detectors was filled from the same columns with the same test for
      // fluorescence.
      const auto d = std::find_if(detectors.begin(), detectors.end(), [&](const Detector& x) { return x.column == &c; });
      Handle region = w.integers_set(path + "/fiber_photometry_table_region", {d->row});
      if (region.ok()) {
        w.text(region.id, "description", "the row of this channel's light path");
        w.typed(region.id, path + "/fiber_photometry_table_region", "hdmf-common", "DynamicTableRegion");
        w.reference(region.id, "table", table);
      }
    }
    // A Stream owns an open dataset and cannot be copied, so it is moved; the dataset stays open
    // for the blocks to come.
    series.push_back(std::move(out));
  }
  // Each row's flags (saturated light, a ratio missing below the cut-off).
  if (!has_ophys) {
    Handle g = w.group("/processing/ophys", "core", "ProcessingModule");
    w.text(g.id, "description", "the flags of each row of the recording");
  }
  Stream flag_data;
  {
    const std::string path = "/processing/ophys/flags";
    Handle g = w.group(path, "core", "TimeSeries");
    w.text(g.id, "description", "the flags of each row: the sum of " + flag_bits_text());
    w.text(g.id, "comments", "exported by tyvtool from " + name);
    flag_data = w.stream(path + "/data", H5T_STD_U8LE, H5T_NATIVE_UINT8);
    if (flag_data.set.ok()) {
      w.real(flag_data.set.id, "conversion", 1.0);
      w.real(flag_data.set.id, "offset", 0.0);
      w.real(flag_data.set.id, "resolution", -1.0);
      w.text(flag_data.set.id, "unit", "bit flags");
    }
    Handle st = w.real_set(path + "/starting_time", start);
    if (st.ok()) {
      w.real(st.id, "rate", rate);
      w.text(st.id, "unit", "seconds");
    }
  }
  if (bin > 1) w.text_set("/general/notes", std::to_string(bin) + " records summed per row before the ratio");
  // Tested before the rows are read, so a broken layout does not cost a pass through the whole
  // recording.
  if (!w.ok) {
    error = r.path().string() + ": the NWB layout could not be written";
    return false;
  }

  std::vector<float> values;
  std::vector<uint8_t> flags, taken_flags;
  std::vector<float> reals;
  std::vector<double> on_from, on_to;
  // Kept across blocks, so a marker that stays on over a block's end remains one interval.
  bool on = false;
  int64_t sample = 0;
  const int nc = r.nc();
  // Whole bins per chunk, so that no bin spans two.
  const int64_t chunk = std::max<int64_t>(1, static_cast<int64_t>(kChunkRecords) / bin) * bin;
  int64_t row = 0;  // rows of bins from the first, taken every range.every
  // The block length is a multiple of the bin: for bins of 3 it is 1365 x 3 = 4095 records, and
  // for bins larger than 4096 it is one bin.
  for (int64_t at = range.first; w.ok && at <= range.last;) {
    progress.at(at - range.first);
    const int64_t n = std::min<int64_t>(chunk, range.last - at + 1);
    // The division drops records at the end that do not fill a bin: 10 records in bins of 3 give 3
    // rows.
    if (!ph.read_rows(r, at, n / bin, static_cast<int>(bin), values, flags, error)) return false;
    const auto rows = static_cast<int64_t>(flags.size());
    // The distance to the next row that is due. With every 10th row wanted and 4096 rows passed,
    // the remainder is 6, so first is 4 and row 4100 is taken. The outer remainder turns a full
    // step into 0 when the block starts on a due row.
    const int64_t first = (range.every - row % range.every) % range.every;
    for (Series& out : series) {
      const Channel& c = *out.column->channel;
      reals.clear();
      for (int64_t i = first; i < rows; i += range.every)
        reals.push_back(values[static_cast<std::size_t>(i * nc + c.number - 1)]);
      w.check(out.data.append(reals.data(), reals.size()));
    }
    taken_flags.clear();
    // The same rows are taken as for the series, which keeps the flags and the data equally long.
    for (int64_t i = first; i < rows; i += range.every) taken_flags.push_back(flags[static_cast<std::size_t>(i)]);
    w.check(flag_data.append(taken_flags.data(), taken_flags.size()));
    if (marker) {
      const Channel& c = *marker->channel;
      // k counts written rows over all blocks, so the times agree with the series' start and rate.
      // The marker is looked at on the rows taken and not between them.
      for (int64_t i = first, k = sample; i < rows; i += range.every, ++k) {
        const bool now = values[static_cast<std::size_t>(i * nc + c.number - 1)] != 0.0f;
        if (now != on) {
          (now ? on_from : on_to).push_back(start + static_cast<double>(k) * dt);
          on = now;
        }
      }
    }
    // Moved on after the marker loop, which starts its count from the old value.
    sample += static_cast<int64_t>(taken_flags.size());
    row += rows;
    // Advances by the records asked for, so records left out at the end are not read again and the
    // loop ends.
    at += n;
  }
  // A marker still on at the end is closed one step after the last row, so each start has its stop
  // and both columns have the same length.
  if (on) on_to.push_back(start + static_cast<double>(sample) * dt);

  // --- the marker: one interval per stretch of records with it on ---
  if (marker && !on_from.empty()) {
    const std::string path = "/intervals/marker";
    // Made here and not with the other groups, so a recording without marker intervals has no
    // /intervals.
    w.group("/intervals");
    Handle g = w.group(path, "core", "TimeIntervals");
    w.text(g.id, "description",
           "the marker (channel " + std::to_string(marker->channel->number) +
               ") on: from its first record on to the first record off after it, s");
    w.texts(g.id, "colnames", {"start_time", "stop_time"});
    w.table_ids(path, on_from.size());
    w.column_typed(w.reals_set(path + "/start_time", on_from), path + "/start_time", "Start time of epoch, in seconds");
    w.column_typed(w.reals_set(path + "/stop_time", on_to), path + "/stop_time", "Stop time of epoch, in seconds");
  }

  // --- the experiment log ---
  const std::vector<LogLine> log = log_lines(r);
  // A recording with an empty log gets no annotation series.
  if (!log.empty()) {
    const std::string path = "/acquisition/experiment_log";
    Handle g = w.group(path, "core", "AnnotationSeries");
    w.text(g.id, "description",
           "the experiment log, at the times its entries name (s from the start); entries without a time at the "
           "start, noted so");
    w.text(g.id, "comments", "exported by tyvtool from " + name);
    std::vector<std::string> texts;
    std::vector<double> times;
    for (const LogLine& l : log) {
      texts.push_back(l.text);
      times.push_back(l.t);
    }
    Handle d = w.texts_set(path + "/data", texts);
    if (d.ok()) {
      w.real(d.id, "conversion", 1.0);
      w.real(d.id, "offset", 0.0);
      w.real(d.id, "resolution", -1.0);
      w.text(d.id, "unit", "n/a");
    }
    // The entries are not evenly spaced, so each has its own time, in the order that log_lines
    // sorted them.
    Handle ts = w.reals_set(path + "/timestamps", times);
    if (ts.ok()) {
      w.integer(ts.id, "interval", 1);
      w.text(ts.id, "unit", "seconds");
    }
  }

  schemas(w);
  // Readers follow this reference to find the cached schemas. It needs the group that schemas()
  // has just made.
  w.reference(root.id, ".specloc", "/specifications");
  // The first failure of any call above shows here, since each of them only cleared ok.
  if (!w.ok) error = r.path().string() + ": the NWB file could not be written";
  return w.ok;
}

}  // namespace

std::string nwb_session_start_problem(const std::string& text) {
  // An empty result means that there is no problem. The same function later reads the text for the
  // file, so what passes here also parses there.
  return normalised_iso(text).empty() ? "--session-start takes an ISO 8601 date and time, e.g. 2026-03-14T09:30:00+01:00"
                                      : std::string();
}

std::string nwb_species_problem(const std::string& text) {
  static const std::regex form(R"(([A-Z][a-z]* [a-z]+)|(http://purl.obolibrary.org/obo/NCBITaxon_\d+))");
  // The whole text has to match: "Rattus norvegicus" passes, "rat" does not, and neither does a
  // name of three words.
  return std::regex_match(text, form) ? std::string()
                                      : "--species takes the Latin binomial (Rattus norvegicus) or an NCBI taxonomy "
                                        "link (http://purl.obolibrary.org/obo/NCBITaxon_10116)";
}

// The recording is hashed first, since its hash seeds all identifiers. The HDF5 file is written
// under the temporary name that aside gives, and commit is called only after it has closed without
// an error.
bool write_nwb(Recording& r, const RecordRange& range, long long bin, const Photometry& ph, const std::string& target,
               const ExportOptions& options, Progress& progress, std::string& error) {
  // A file whose writes failed stays in the library's tables, and its
  // clean-up at exit would crash on it.
  H5dont_atexit();
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // errors are reported here, by file name
  Fnv128 content;
  if (!hash_file(r.path(), content)) {
    error = r.path().string() + ": read failed";
    return false;
  }
  AsideFile aside;
  if (!aside.open(target, error)) return false;
  {
    // The block ends before commit, so the file is closed by then. If writing fails, the Handle
    // closes it on the way out.
    Handle file(H5Fcreate(aside.temporary().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) {
      error = target + ": cannot be created";
      return false;
    }
    if (!write_file(file.id, r, range, bin, ph, options, content, progress, error)) return false;
    const hid_t id = file.id;
    // The id is taken from the Handle, whose destructor would ignore the result of closing and
    // would otherwise close it a second time. Closing writes out what the library still holds, so
    // a full disk may show only here. write_file has released its own groups and datasets by now,
    // which lets the file really close.
    file.id = H5I_INVALID_HID;
    if (H5Fclose(id) < 0) {
      error = target + ": write failed";
      return false;
    }
  }
  return aside.commit(error);
}

}  // namespace tyvtool
