// tyvtool's readers on one input: info (text and JSON), check, export (CSV),
// transients on a stimulus form and calibrate, as the commands run them
// on a file. Each must end, refuse what it cannot read, and touch only its
// own output; the input must come out as it went in.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/tyvtool/commands.h"

namespace {

// A folder of its own (in memory where the host has /dev/shm), gone when
// the process ends.
struct Folder {
  Folder() {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tyvtool-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

Folder& folder() {
  static Folder f;
  return f;
}

std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // What the commands print (results on standard output, their reports on
  // standard error) goes nowhere; the fuzzer keeps its own standard error.
  std::fflush(stdout);
  const int null = ::open("/dev/null", O_WRONLY);
  if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) std::abort();
  ::close(null);
  stderr = std::fopen("/dev/null", "w");
  if (!stderr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tyvtool;
  const std::filesystem::path input = folder().path / "FUZZ.TYV";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
  }
  const std::string file = input.string();
  const std::string output = (folder().path / "out").string();

  run_info(InfoOptions{{file}, false, output});
  run_info(InfoOptions{{file}, true, output});
  run_check(CheckOptions{{file}});
  ExportOptions ex;
  ex.files = {file};
  ex.format = "csv";
  ex.output = output;
  run_export(ex);
  // One stimulus form per input, chosen by its last byte: the fits are the
  // slow part, and each form finds its stimuli in its own way (the last,
  // in the signal itself, rises and dips).
  const char* const stimuli[] = {"marker", "ch2", "times:1,5,20", ""};
  TransientsOptions tr;
  tr.files = {file};
  tr.stimulus = stimuli[size > 0 ? data[size - 1] % 4 : 0];
  if (tr.stimulus.empty()) {
    tr.detect = true;
    tr.polarity = "auto";
  }
  tr.output = output;
  run_transients(tr);
  CalibrateOptions cal;
  cal.file = file;
  cal.rmin = {0.0, 2.0};
  cal.rmax = {2.0, 4.0};
  cal.kd_uM = 0.224;
  run_calibrate(cal);

  if (bytes_of(input) != bytes) std::abort();
  return 0;
}
