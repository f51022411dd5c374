#pragma once
// The plotter and printer drivers on a VDI of their own, writing into a
// fresh host folder that stands for drive C: (names "C:\NAME" and
// "C:\FOLDER\NAME" only, upper case as DOS makes them), with what they hand
// on and report caught; and the tools that look at their output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gem/attributes.h"
#include "platform/gem/hpgl_plotter.h"
#include "platform/gem/output_files.h"
#include "platform/gem/pdf_printer.h"
#include "platform/gem/vdi.h"
#include "platform/gem/workstation.h"
#include "platform/platform.h"
#include "tests/platform_gem/vdi_calls.h"
#include "tests/support/host_files.h"

namespace paper_test {

namespace fs = std::filesystem;
namespace op = gem::op;

// What a tool run gave.
struct ToolRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string output;  // stdout and stderr together
};

inline bool tool_exists(const std::string& name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a command line through the shell (test inputs only: our own paths),
// under `timeout` so that a tool that hangs cannot hang the test.
inline ToolRun run_tool(const std::string& command, int seconds = 60) {
  std::string cmd = "timeout " + std::to_string(seconds) + " " + command + " </dev/null 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A PNG's size and how many of its pixels are not white; nullopt when it
// cannot be read.
struct Picture {
  uint32_t width = 0, height = 0;
  uint64_t inked = 0;
};
inline std::optional<Picture> read_png(const fs::path& file) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  Picture p{image.width, image.height, 0};
  for (uint8_t v : pixels) p.inked += v < 128 ? 1 : 0;
  return p;
}

class PaperFixture : public ::testing::Test, public gem_test::VdiCalls {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tyrven-paper-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    vdi_.assign(11, gem::hpgl_plotter_driver(drive()));
    vdi_.assign(21, gem::pdf_printer_driver(drive()));
    binding_ = std::make_unique<platform::Binding>(services());
  }
  void TearDown() override {
    binding_.reset();
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  platform::Services services() {
    platform::Services s;
    s.vdi = &vdi_;
    return s;
  }

  // DOS names "C:\A" or "C:\A\B" as host paths under root_.
  std::optional<fs::path> host_of(const std::string& dos, std::string& error) const {
    if (dos.rfind("C:\\", 0) != 0 || dos.find("..") != std::string::npos) {
      error = "no such drive";
      return std::nullopt;
    }
    std::string rest = dos.substr(3);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    return root_ / rest;
  }

  std::shared_ptr<gem::OutputFolder> open_folder(const fs::path& folder, const std::string& dos) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    gem::OutputFolder::Room room{[this] { return room_left_; },
                                 [this](int64_t bytes) {
                                   if (room_left_ != UINT64_MAX) room_left_ -= static_cast<uint64_t>(bytes);
                                 }};
    return std::make_shared<gem::OutputFolder>(fd, folder.string(), dos, room);
  }

  gem::OutputDrive drive() {
    gem::OutputDrive d;
    d.locate = [this](const std::string& dos, std::string& error) -> std::optional<gem::OutputPlace> {
      std::optional<fs::path> host = host_of(dos, error);
      if (!host) return std::nullopt;
      gem::OutputPlace place;
      place.folder = open_folder(host->parent_path(), dos.substr(0, dos.rfind('\\')));
      if (!place.folder) {
        error = "no such folder";
        return std::nullopt;
      }
      place.host_name = host->filename();
      place.dos_path = dos;
      struct stat st{};
      place.exists = ::stat(host->c_str(), &st) == 0;
      place.read_only = place.exists && (st.st_mode & S_IWUSR) == 0;
      return place;
    };
    d.folder = [this](const std::string& dos, std::string& error) -> std::shared_ptr<gem::OutputFolder> {
      std::optional<fs::path> host = host_of(dos, error);
      if (!host) return nullptr;
      std::error_code ec;
      fs::create_directory(*host, ec);
      return open_folder(*host, dos);
    };
    d.finished = [this](const fs::path& host, const std::string& dos) { finished_.push_back({host, dos}); };
    d.report = [this](const std::string& line) { reports_.push_back(line); };
    return d;
  }

  // v_opnwk as the program's OPEN_WORKSTATION and OPEN_WORKSTATION_TO_FILE
  // make it.
  int16_t open(int16_t device, const std::string& file = "") {
    std::vector<int16_t> in(103, 0);
    in[0] = device;
    for (int i = 1; i <= 6; ++i) in[static_cast<size_t>(i)] = 1;
    in[9] = 1;
    if (!file.empty()) {
      in[11] = 0x1E00;
      for (size_t i = 0; i < file.size(); ++i) in[12 + i] = static_cast<unsigned char>(file[i]);
    } else {
      in[11] = device >= 21 ? 0x1E02 : 0x1E01;
      in[12] = device >= 21 ? 0 : 1;
    }
    handle = 0;
    handle = call(op::v_opnwk, in);
    return handle;
  }

  std::string output_name() {
    call(gem::kEscapeOpcode, {}, {}, gem::kEscapeOutputName);
    std::string name;
    for (int i = 0; i < contrl[4]; ++i) name += static_cast<char>(intout[static_cast<size_t>(i)]);
    return name;
  }

  // The output-status escape's word; -1 when it gave none.
  int16_t output_status() {
    call(gem::kEscapeOpcode, {}, {}, gem::kEscapeOutputStatus);
    return contrl[4] == 1 ? intout[0] : int16_t{-1};
  }

  void text(int16_t x, int16_t y, const std::string& s) {
    std::vector<int16_t> codes;
    for (char c : s) codes.push_back(static_cast<unsigned char>(c));
    call(op::v_gtext, codes, {x, y});
  }

  // Host names in a folder, sorted (hidden temporary files included).
  std::vector<std::string> names_in(const std::string& folder = "") const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ / folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string read(const std::string& relative) const { return host_files::read(root_ / relative); }

  // The start of a plot as the program draws one, the text set: a panel's
  // box 7 cells in from the left and a sine trace of n points across it in
  // colour 2, k * step radians at point k. Gives the cell and the panel.
  struct Panel {
    int16_t cw, ch, l0, w, base;
  };
  Panel panel_with_trace(int n, double step) {
    call(op::vqt_attributes);
    const int16_t cw = ptsout[2], ch = ptsout[3];
    const int16_t l0 = static_cast<int16_t>(7 * cw), w = 24567, base = 4000, top = 4000 + 4096 * 4;
    call(op::v_pline, {}, {l0, base, static_cast<int16_t>(l0 + w), base, static_cast<int16_t>(l0 + w), top, l0, top,
                           l0, base});
    std::vector<int16_t> trace;
    for (int k = 0; k < n; ++k) {
      trace.push_back(static_cast<int16_t>(l0 + k * (w / n)));
      trace.push_back(static_cast<int16_t>(base + 8000 + std::lround(6000 * std::sin(k * step))));
    }
    call(op::vsl_color, {2});
    call(op::v_pline, {}, trace);
    return {cw, ch, l0, w, base};
  }

  struct Finished {
    fs::path host;
    std::string dos;
  };

  fs::path root_;
  uint64_t room_left_ = UINT64_MAX;
  std::vector<Finished> finished_;
  std::vector<std::string> reports_;
  gem::Vdi vdi_;
  std::unique_ptr<platform::Binding> binding_;
};

}  // namespace paper_test
