// tyvtool export --format hdf5: a dataset per column, extendible and
// chunked, written a stretch at a time; the header as typed attributes.
#include "tools/tyvtool/hdf5_writer.h"

#include <hdf5.h>

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/tyvtool/export_chunks.h"

namespace tyvtool {

namespace {

// Owns one HDF5 handle together with the function that closes it, since files, groups, datasets,
// types and spaces each have their own. Handles close in reverse order of declaration, which
// write_hdf5 relies on to have its datasets closed before the file.
struct Hid {
  hid_t id = H5I_INVALID_HID;
  herr_t (*close)(hid_t) = nullptr;
  Hid() = default;
  Hid(hid_t i, herr_t (*c)(hid_t)) : id(i), close(c) {}
  Hid(const Hid&) = delete;
  Hid& operator=(const Hid&) = delete;
  Hid(Hid&& o) noexcept : id(o.id), close(o.close) { o.id = H5I_INVALID_HID; }
  Hid& operator=(Hid&& o) noexcept {
    std::swap(id, o.id);
    std::swap(close, o.close);
    return *this;
  }
  ~Hid() {
    if (id >= 0 && close) close(id);
  }
  bool ok() const { return id >= 0; }
};

// Variable-length, as h5py hands such a text back as a str (a fixed-length
// one comes back as bytes, which compares unequal to the text).
bool string_attribute(hid_t on, const std::string& name, const std::string& value) {
  Hid type(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(type.id, H5T_VARIABLE);
  H5Tset_cset(type.id, H5T_CSET_UTF8);
  Hid space(H5Screate(H5S_SCALAR), H5Sclose);
  // Fails when the object already has an attribute of this name; nothing is overwritten.
  Hid attr(H5Acreate2(on, name.c_str(), type.id, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  if (!attr.ok()) return false;
  // For a variable-length string H5Awrite takes the address of a char pointer, not the characters;
  // the text ends at its first NUL.
  const char* text = value.c_str();
  return H5Awrite(attr.id, type.id, &text) >= 0;
}

bool double_attribute(hid_t on, const std::string& name, double value) {
  Hid space(H5Screate(H5S_SCALAR), H5Sclose);
  Hid attr(H5Acreate2(on, name.c_str(), H5T_NATIVE_DOUBLE, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return attr.ok() && H5Awrite(attr.id, H5T_NATIVE_DOUBLE, &value) >= 0;
}

bool integer_attribute(hid_t on, const std::string& name, long long value) {
  Hid space(H5Screate(H5S_SCALAR), H5Sclose);
  Hid attr(H5Acreate2(on, name.c_str(), H5T_STD_I64LE, space.id, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  // H5T_NATIVE_INT64 reads exactly eight bytes, so the value is passed as an int64_t; the library
  // converts it to little-endian for the file where needed.
  const int64_t v = value;
  return attr.ok() && H5Awrite(attr.id, H5T_NATIVE_INT64, &v) >= 0;
}

// A header line as an attribute of its type: the numbers as numbers, the
// texts and the T / F flags as strings; a number the reader could not
// take (asterisks) stays the text it is.
bool header_attribute(hid_t on, const std::string& key, const std::string& value) {
  static const char* const kTexts[] = {"DI", "FX", "FE", "AN", "AU", "DY", "EQ", "LG", "AY", "MY"};
  // Keys that begin with one of these stay text even when the value looks like a number, as 0012
  // would otherwise be stored as 12.
  for (const char* prefix : kTexts)
    if (key.rfind(prefix, 0) == 0) return string_attribute(on, key, value);
  long long whole = 0;
  const char* end = value.data() + value.size();
  // A number counts only if the parse uses up the whole value: 12 becomes an integer, while 1.5
  // stops at the point and goes on to the next test.
  if (auto [p, ec] = std::from_chars(value.data(), end, whole); ec == std::errc() && p == end && !value.empty())
    return integer_attribute(on, key, whole);
  // Also takes whole numbers too large for long long, which become doubles.
  double real = 0;
  if (auto [p, ec] = std::from_chars(value.data(), end, real); ec == std::errc() && p == end && !value.empty())
    return double_attribute(on, key, real);
  return string_attribute(on, key, value);
}

// An extendible one-dimensional dataset written a stretch at a time.
struct Series {
  Hid set;
  hid_t memory_type;
  hsize_t size = 0;
  // Grows the dataset by n and writes into the new end: with size 4096 and n 1000 the extent
  // becomes 5096 and the selection starts at 4096. size moves on only after a successful write.
  bool append(const void* data, hsize_t n) {
    if (n == 0) return true;
    const hsize_t new_size = size + n;
    if (H5Dset_extent(set.id, &new_size) < 0) return false;
    // Fetched after the extension, because the space returned is a copy of the extent at that
    // moment.
    Hid file_space(H5Dget_space(set.id), H5Sclose);
    const hsize_t start = size;
    if (H5Sselect_hyperslab(file_space.id, H5S_SELECT_SET, &start, nullptr, &n, nullptr) < 0) return false;
    Hid memory_space(H5Screate_simple(1, &n, nullptr), H5Sclose);
    if (H5Dwrite(set.id, memory_type, memory_space.id, file_space.id, H5P_DEFAULT, data) < 0) return false;
    size = new_size;
    return true;
  }
};

Series make_series(hid_t file, const std::string& name, hid_t file_type, hid_t memory_type) {
  const hsize_t zero = 0, unlimited = H5S_UNLIMITED, chunk = static_cast<hsize_t>(kExportChunkRecords);
  Hid space(H5Screate_simple(1, &zero, &unlimited), H5Sclose);
  Hid properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  // HDF5 allows an unlimited dimension only with chunked storage. With bin and every at 1, a full
  // export chunk fills exactly one of these.
  H5Pset_chunk(properties.id, 1, &chunk);
  Series s;
  s.set = Hid(H5Dcreate2(file, name.c_str(), file_type, space.id, H5P_DEFAULT, properties.id, H5P_DEFAULT), H5Dclose);
  s.memory_type = memory_type;
  return s;
}

}  // namespace

// Creates the datasets with their attributes first, then fills them together from a single pass
// over the records. The position in series is what ties data to dataset: time at 0, the channels
// at their index in columns, then the flags, then the dff columns. ok is carried through with &&,
// so after a failure the later steps are skipped.
bool write_hdf5(Recording& r, const RecordRange& range, long long bin, const Photometry& ph, const Dff* dff,
                const std::string& target, Progress& progress, std::string& error) {
  // A file whose writes failed stays in the library's tables, and the
  // library's own clean-up at exit crashes on it: the process ends without
  // it (the file is gone by then anyway).
  H5dont_atexit();
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // errors are reported here, by file name
  AsideFile aside;
  if (!aside.open(target, error)) return false;
  bool ok = true;
  {
    // Declared in a block of its own so that the file is closed before the commit below.
    Hid file(H5Fcreate(aside.temporary().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    if (!file.ok()) {
      error = target + ": cannot be created";
      return false;
    }
    Hid root(H5Gopen2(file.id, "/", H5P_DEFAULT), H5Gclose);
    ok = string_attribute(root.id, "source", r.path().string());
    for (const auto& [key, value] : r.header_lines()) ok = ok && header_attribute(root.id, key, value);
    ok = ok && string_attribute(root.id, "recording", std::string(r.kind().name));
    // The time between rows: 0.01 s records with bin 4 and every 1 give 0.04 s.
    ok = ok && double_attribute(root.id, "interval_s", r.interval_s() * static_cast<double>(range.every * bin));
    ok = ok && integer_attribute(root.id, "bin", bin);
    ok = ok && string_attribute(root.id, "background", ph.background().text(r));
    if (dff) ok = ok && string_attribute(root.id, "f0", dff->text());

    const std::vector<Column> columns = export_columns(r);
    std::vector<Series> series;
    for (const Column& c : columns) {
      const bool time = c.channel == nullptr;
      const bool marker = !time && c.channel->kind == ChannelKind::marker;
      // Time is kept in 64 bits because a 32-bit float has steps of about 2 ms from 16384 s on.
      series.push_back(make_series(file.id, c.label, time ? H5T_IEEE_F64LE : (marker ? H5T_STD_U8LE : H5T_IEEE_F32LE),
                                   time ? H5T_NATIVE_DOUBLE : (marker ? H5T_NATIVE_UINT8 : H5T_NATIVE_FLOAT)));
      ok = ok && series.back().set.ok();
      if (!ok) break;
      ok = ok && string_attribute(series.back().set.id, "name", time ? "time" : c.channel->name);
      ok = ok && string_attribute(series.back().set.id, "unit", time ? "s" : c.channel->unit);
      ok = ok && string_attribute(series.back().set.id, "description", c.description);
      if (!time) ok = ok && integer_attribute(series.back().set.id, "channel", c.channel->number);
    }
    if (ok) {
      series.push_back(make_series(file.id, "flags", H5T_STD_U8LE, H5T_NATIVE_UINT8));
      ok = series.back().set.ok() && string_attribute(series.back().set.id, "name", "flags") &&
           string_attribute(series.back().set.id, "unit", "") &&
           string_attribute(series.back().set.id, "description", "the sum of " + flag_bits_text() + "; NaN is a missing value");
    }
    const std::size_t first_dff = series.size();
    for (std::size_t k = 0; ok && dff && k < dff->columns().size(); ++k) {
      const DffColumn& c = dff->columns()[k];
      series.push_back(make_series(file.id, c.label, H5T_IEEE_F32LE, H5T_NATIVE_FLOAT));
      ok = series.back().set.ok() && string_attribute(series.back().set.id, "name", c.label) &&
           string_attribute(series.back().set.id, "unit", "") &&
           string_attribute(series.back().set.id, "description", c.description + "; NaN is a missing value") &&
           double_attribute(series.back().set.id, "reference", c.reference);
    }
    std::vector<float> ratios(dff ? dff->columns().size() : 0);
    std::vector<double> times;
    std::vector<float> reals;
    std::vector<uint8_t> bytes;
    const int nc = r.nc();
    ok = ok && for_each_chunk(r, ph, range, bin, progress, error, [&](int64_t at, const std::vector<float>& values,
                                                                        const std::vector<uint8_t>& flags) {
      std::vector<int64_t> taken;
      const auto rows = static_cast<int64_t>(flags.size());
      // The first row to take, chosen so that the spacing carries over from the chunk before. With
      // bin 1, every 10 and at 4096 records into the range, 4096 % 10 is 6, so row 4 comes first,
      // which is record 4100 of the range.
      for (int64_t i = (range.every - (at - range.first) % range.every) % range.every; i < rows; i += range.every)
        taken.push_back(i);
      times.clear();
      // Counted from the start of the recording, not of the range.
      for (int64_t i : taken) times.push_back(static_cast<double>(at + i * bin) * r.interval_s());
      bool good = series[0].append(times.data(), times.size());
      for (std::size_t k = 1; good && k < columns.size(); ++k) {
        const Channel& c = *columns[k].channel;
        if (c.kind == ChannelKind::marker) {
          bytes.clear();
          // Channel numbers start at 1, hence the - 1 within a row of nc values.
          for (int64_t i : taken) bytes.push_back(values[static_cast<size_t>(i * nc + c.number - 1)] != 0.0f);
          good = series[k].append(bytes.data(), bytes.size());
        } else {
          reals.clear();
          for (int64_t i : taken) reals.push_back(values[static_cast<size_t>(i * nc + c.number - 1)]);
          good = series[k].append(reals.data(), reals.size());
        }
      }
      bytes.clear();
      for (int64_t i : taken) bytes.push_back(flags[static_cast<size_t>(i)]);
      good = good && series[first_dff - 1].append(bytes.data(), bytes.size());
      if (ratios.empty()) return good;
      // Column after column, from one pass over the rows.
      reals.assign(taken.size() * ratios.size(), 0.0f);
      for (std::size_t j = 0; j < taken.size(); ++j) {
        dff->values(values.data() + taken[j] * nc, ratios.data());
        // Turns rows into columns: with 3 rows taken, row 1 of column 1 (both from 0) goes to 1 *
        // 3 + 1 = 4.
        for (std::size_t k = 0; k < ratios.size(); ++k) reals[k * taken.size() + j] = ratios[k];
      }
      for (std::size_t k = 0; good && k < ratios.size(); ++k)
        good = series[first_dff + k].append(reals.data() + k * taken.size(), taken.size());
      return good;
    });
    // Flushed here to learn of write errors, as Hid discards the result of H5Fclose.
    if (ok) ok = H5Fflush(file.id, H5F_SCOPE_GLOBAL) >= 0;
  }
  if (!ok) {
    // An error set while reading the records is kept; a failed HDF5 call leaves it empty and gets
    // this text.
    if (error.empty()) error = target + ": write failed";
    return false;
  }
  return aside.commit(error);
}

}  // namespace tyvtool
