#pragma once
// A test's own PC for the screen-side code: a virtual-time machine, its
// keyboard, DOS with drive C: on a fresh host folder (console output kept),
// and a GEM VDI whose devices are recording workstations. Device 1 is the
// real screen device behind a recorder (or a stub that answers the text
// size as a test wants), 11 a plotter stub, 21 a printer stub. Every
// workstation keeps the calls it received, with the attributes in force at
// each, so tests see what the program drew and how.
//
// Keys reach the program through a feed: a test queues keys and checks
// (callbacks run when the program next asks for a key, the screen then
// settled); when the program asks for a key after the queue is used up, the
// feed throws KeysUsedUp so that no test can hang.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/program_state.h"
#include "graphics/workstations.h"
#include "platform/dos/dos_system.h"
#include "platform/gem/screen_device.h"
#include "platform/gem/workstation.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "tests/support/host_files.h"

namespace test_pc {

// One VDI call as a workstation received it.
struct VdiCall {
  int16_t opcode = 0;
  int16_t handle = 0;
  std::vector<int16_t> intin;   // contrl[3] words
  std::vector<int16_t> ptsin;   // 2 × contrl[1] words
  const int16_t* ptsin_address = nullptr;
  // Attributes in force when the call arrived.
  int16_t interior = 0;
  int16_t text_colour = 1;
  int16_t line_colour = 1;
  int16_t mode = 1;
  std::string text() const {  // v_gtext's characters
    std::string s;
    for (int16_t w : intin) s += static_cast<char>(w);
    return s;
  }
};

struct CallLog {
  std::vector<VdiCall> calls;
  std::vector<std::vector<int16_t>> opens;  // intin[0 … 102] of each open
  int closes = 0;

  std::vector<VdiCall> with_opcode(int16_t opcode) const {
    std::vector<VdiCall> out;
    for (const VdiCall& c : calls)
      if (c.opcode == opcode) out.push_back(c);
    return out;
  }
  // The v_gtext calls, in order.
  std::vector<VdiCall> texts() const { return with_opcode(8); }
  void clear() { calls.clear(); }
};

// How a stub answers vst_height: the cell width for a character height.
struct StubText {
  std::function<int16_t(int16_t)> cell_width = [](int16_t h) { return static_cast<int16_t>(h * 41 / 100); };
  std::function<int16_t(int16_t)> cell_height = [](int16_t h) { return static_cast<int16_t>(h * 13 / 10); };
  int16_t max_x = 639, max_y = 399;  // v_opnwk's reply
  // vqt_attributes' reply: intout[0 … 5], ptsout[0 … 3]
  std::array<int16_t, 6> attributes_intout{1, 1, 0, 0, 3, 1};
  std::array<int16_t, 4> attributes_ptsout{400, 1000, 410, 1300};
  // The escape that asks where a job's output went: the DOS name a stub
  // answers (none when empty).
  std::string output_name;
  // The escape that asks whether the job's pages are written: the word a
  // stub answers (no answer when negative).
  int16_t output_status = -1;
};

// Records every call; forwards to a real driver when given one, else
// answers as the stub says.
class RecordingWorkstation : public gem::Workstation {
 public:
  RecordingWorkstation(std::shared_ptr<CallLog> log, std::unique_ptr<gem::Workstation> inner, StubText stub)
      : log_(std::move(log)), inner_(std::move(inner)), stub_(std::move(stub)) {}

  void open_reply(const gem::VdiParameterBlock& pb) override {
    if (inner_) {
      inner_->open_reply(pb);
      return;
    }
    for (int i = 0; i < 45; ++i) pb.intout[i] = 0;
    pb.intout[0] = stub_.max_x;
    pb.intout[1] = stub_.max_y;
  }
  void close() override {
    ++log_->closes;
    if (inner_) inner_->close();
  }
  void dispatch(const gem::VdiParameterBlock& pb) override {
    VdiCall c;
    c.opcode = pb.contrl[0];
    c.handle = pb.contrl[6];
    c.intin.assign(pb.intin, pb.intin + std::max<int16_t>(pb.contrl[3], 0));
    c.ptsin.assign(pb.ptsin, pb.ptsin + 2 * std::max<int16_t>(pb.contrl[1], 0));
    c.ptsin_address = pb.ptsin;
    c.interior = interior_;
    c.text_colour = text_colour_;
    c.line_colour = line_colour_;
    c.mode = mode_;
    log_->calls.push_back(c);
    switch (c.opcode) {
      case 17: line_colour_ = pb.intin[0]; break;
      case 22: text_colour_ = pb.intin[0]; break;
      case 23: interior_ = pb.intin[0]; break;
      case 32: mode_ = pb.intin[0]; break;
      default: break;
    }
    if (inner_) {
      inner_->dispatch(pb);
      return;
    }
    if (c.opcode == 12) {  // vst_height
      int16_t h = pb.ptsin[1];
      pb.ptsout[0] = stub_.cell_width(h);
      pb.ptsout[1] = h;
      pb.ptsout[2] = stub_.cell_width(h);
      pb.ptsout[3] = stub_.cell_height(h);
      pb.contrl[2] = 2;
    } else if (c.opcode == 5 && pb.contrl[5] == 1000 && !stub_.output_name.empty()) {  // output file name
      const std::size_t n = std::min<std::size_t>(stub_.output_name.size(), 64);
      for (std::size_t i = 0; i < n; ++i) pb.intout[i] = static_cast<unsigned char>(stub_.output_name[i]);
      pb.contrl[4] = static_cast<int16_t>(n);
    } else if (c.opcode == 5 && pb.contrl[5] == 1001 && stub_.output_status >= 0) {  // output status
      pb.intout[0] = stub_.output_status;
      pb.contrl[4] = 1;
    } else if (c.opcode == 38) {  // vqt_attributes
      for (int i = 0; i < 6; ++i) pb.intout[i] = stub_.attributes_intout[static_cast<std::size_t>(i)];
      for (int i = 0; i < 4; ++i) pb.ptsout[i] = stub_.attributes_ptsout[static_cast<std::size_t>(i)];
      pb.contrl[2] = 2;
      pb.contrl[4] = 6;
    }
  }

 private:
  std::shared_ptr<CallLog> log_;
  std::unique_ptr<gem::Workstation> inner_;
  StubText stub_;
  int16_t interior_ = 0, text_colour_ = 1, line_colour_ = 1, mode_ = 1;
};

// BIOS keystrokes.
namespace key {
inline pc::KeyStroke ch(char c) { return {static_cast<uint8_t>(c), 0}; }
inline pc::KeyStroke extended(uint8_t scan) { return {0, scan}; }
inline pc::KeyStroke F(int n) { return extended(static_cast<uint8_t>(58 + n)); }
inline pc::KeyStroke shift_F(int n) { return extended(static_cast<uint8_t>(83 + n)); }
inline pc::KeyStroke ctrl_F(int n) { return extended(static_cast<uint8_t>(93 + n)); }
inline pc::KeyStroke alt_F(int n) { return extended(static_cast<uint8_t>(103 + n)); }
inline const pc::KeyStroke kEsc{27, 1};
inline const pc::KeyStroke kReturn{13, 28};
inline const pc::KeyStroke kUp{0, 72};
inline const pc::KeyStroke kDown{0, 80};
inline const pc::KeyStroke kPgUp{0, 73};
inline const pc::KeyStroke kPgDn{0, 81};
inline const pc::KeyStroke kAltA{0, 30};
}  // namespace key

struct KeysUsedUp {};

class ScriptFeed : public pc::KeyboardFeed {
 public:
  using Check = std::function<void()>;
  void key(pc::KeyStroke k) { steps_.emplace_back(k); }
  void text(const std::string& s) {
    for (char c : s) key(key::ch(c));
  }
  void check(Check c) { steps_.emplace_back(std::move(c)); }
  // The next `polls` polls find no key.
  void idle(int polls) { steps_.emplace_back(Idle{polls}); }
  bool used_up() const { return steps_.empty(); }

  void on_poll(pc::Keyboard& keyboard) override {
    if (keyboard.has_key()) return;
    while (!steps_.empty()) {
      auto step = std::move(steps_.front());
      steps_.pop_front();
      if (auto* k = std::get_if<pc::KeyStroke>(&step)) {
        keyboard.push(*k);
        return;
      }
      if (auto* idle = std::get_if<Idle>(&step)) {
        if (--idle->polls > 0) steps_.push_front(*idle);
        return;
      }
      std::get<Check>(step)();
    }
    throw KeysUsedUp{};
  }

 private:
  struct Idle {
    int polls;
  };
  std::deque<std::variant<pc::KeyStroke, Check, Idle>> steps_;
};

class ProgramPc : public ::testing::Test {
 protected:
  // time_of_day_ns: the machine's time of day at power-on (-1: the
  // stand-in's fixed start).
  explicit ProgramPc(int64_t time_of_day_ns = -1) : machine_(pc::ClockMode::virtual_time, time_of_day_ns) {}

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tyrven-ui-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "GEMAPPS" / "GEMSYS");
    ASSERT_TRUE(dos_.map_drive('C', root_));
    ASSERT_TRUE(dos_.set_current_drive('C'));
    dos_.set_console_sink([this](dos::ConsoleStream, std::string_view bytes) { console_ += bytes; });
    keyboard_.set_feed(&feed_);

    vdi_.assign(SCREEN_DEVICE, [this](const int16_t* intin) -> std::unique_ptr<gem::Workstation> {
      screen_log_->opens.emplace_back(intin, intin + 103);
      std::unique_ptr<gem::Workstation> inner;
      if (use_screen_device_) inner = screen_.driver()(intin);
      return std::make_unique<RecordingWorkstation>(screen_log_, std::move(inner), stub_);
    });
    vdi_.assign(PLOTTER_DEVICE, [this](const int16_t* intin) -> std::unique_ptr<gem::Workstation> {
      plotter_log_->opens.emplace_back(intin, intin + 103);
      return std::make_unique<RecordingWorkstation>(plotter_log_, nullptr, stub_);
    });
    vdi_.assign(PRINTER_DEVICE, [this](const int16_t* intin) -> std::unique_ptr<gem::Workstation> {
      printer_log_->opens.emplace_back(intin, intin + 103);
      return std::make_unique<RecordingWorkstation>(printer_log_, nullptr, stub_);
    });

    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    services.vdi = &vdi_;
    binding_.emplace(services);

    reset_program_state();
  }

  void TearDown() override {
    binding_.reset();
    reset_program_state();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Opens the screen as the program does; the opening calls are dropped
  // from the log.
  int16_t open_screen() {
    int16_t handle = OPEN_WORKSTATION(SCREEN_DEVICE);
    screen_log_->clear();
    return handle;
  }

  // The text grid as the screen shows it (the real screen device).
  std::string grid_row(int row) const { return screen_.text_grid()[static_cast<std::size_t>(row - 1)]; }
  // Characters columns first … last of a row.
  std::string grid_text(int column, int row, int length) const {
    return grid_row(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
  }

  std::filesystem::path host(const std::string& relative) const { return root_ / relative; }
  std::string host_bytes(const std::string& relative) const { return host_files::read(host(relative)); }
  void write_host(const std::string& relative, const std::string& bytes) const {
    host_files::write(host(relative), bytes);
  }

  std::filesystem::path root_;
  pc::Machine machine_;
  pc::Keyboard keyboard_;
  dos::DosSystem dos_{machine_, keyboard_};
  gem::Vdi vdi_;
  gem::ScreenDevice screen_;
  bool use_screen_device_ = true;  // false: device 1 is a stub answering as stub_ says
  StubText stub_;
  std::shared_ptr<CallLog> screen_log_ = std::make_shared<CallLog>();
  std::shared_ptr<CallLog> plotter_log_ = std::make_shared<CallLog>();
  std::shared_ptr<CallLog> printer_log_ = std::make_shared<CallLog>();
  ScriptFeed feed_;
  std::string console_;
  std::optional<platform::Binding> binding_;
};

}  // namespace test_pc
