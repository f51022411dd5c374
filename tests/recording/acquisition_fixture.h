#pragma once
// A test's own PC and DOS for the acquisition service, with small stand-ins
// for the counter board and the LAB-PC card on one device (the card's ports
// lie inside the board's range), every port access recorded, and the
// service back at its program-load state.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/program_state.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_system.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"
#include "recording/counter_service.h"
#include "settings/settings.h"

// Answers the ports the service uses with values the test sets.
class FakeBoards : public pc::PortDevice {
 public:
  uint32_t detector1 = 0;
  uint32_t detector2 = 0;
  uint8_t wheel_status = 0;          // port 0x200; position in bits 4-6
  std::array<int16_t, 4> kx31{};     // KX-31 converter reading per channel
  std::array<int16_t, 4> labpc{};    // LAB-PC converter reading per channel
  int kx31_busy_polls = 2;           // status reads that show busy after a start
  bool kx31_never_done = false;
  bool labpc_never_done = false;
  uint16_t b1_count = 32000;         // LAB-PC counter B1, as latched by 0x40 to 0x27B

  uint8_t read_port(uint16_t port) override {
    switch (port) {
      case 0x200: return wheel_status;
      case 0x218:
        if (kx31_never_done) return 0x80;
        if (kx31_busy_left > 0) {
          --kx31_busy_left;
          return 0x80;
        }
        return 0;
      case 0x21A: return static_cast<uint8_t>(kx31[kx31_channel & 3] & 0xFF);
      case 0x21B: return static_cast<uint8_t>((kx31[kx31_channel & 3] >> 8) & 0xFF);
      case 0x260: return fifo.empty() ? 0 : 1;
      case 0x26A: {
        if (fifo.empty()) return 0;
        const uint8_t b = fifo.front();
        fifo.pop_front();
        return b;
      }
      case 0x279: {
        const uint8_t b = latch_low_next ? static_cast<uint8_t>(latched & 0xFF) : static_cast<uint8_t>(latched >> 8);
        latch_low_next = !latch_low_next;
        return b;
      }
      case 0x280: case 0x281: case 0x282: case 0x283:
        return static_cast<uint8_t>(detector1 >> (8 * (port - 0x280)));
      case 0x284: case 0x285: case 0x286:
        return static_cast<uint8_t>(detector2 >> (8 * (port - 0x284)));
      default: return 0;
    }
  }

  void write_port(uint16_t port, uint8_t value) override {
    switch (port) {
      case 0x218: kx31_busy_left = kx31_busy_polls; break;
      case 0x219: kx31_channel = value; break;
      case 0x260: labpc_channel = value & 7; break;
      case 0x263:
        if (!labpc_never_done) {
          const uint16_t r = static_cast<uint16_t>(labpc[labpc_channel & 3]);
          fifo.push_back(static_cast<uint8_t>(r & 0xFF));
          fifo.push_back(static_cast<uint8_t>(r >> 8));
        }
        break;
      case 0x268: fifo.clear(); break;
      case 0x27B:
        if (value == 0x40) {
          latched = b1_count;
          latch_low_next = true;
        }
        break;
      default: break;
    }
  }

 private:
  int kx31_busy_left = 0;
  uint8_t kx31_channel = 0;
  uint8_t labpc_channel = 0;
  std::deque<uint8_t> fifo;
  uint16_t latched = 0;
  bool latch_low_next = true;
};

// "W260=08" for a write, "R26A" for a read: short enough to compare whole
// sequences and to read in a failure.
inline std::string describe(const pc::PortBus::Access& a) {
  char text[16];
  if (a.write)
    std::snprintf(text, sizeof text, "W%X=%02X", a.port, a.value);
  else
    std::snprintf(text, sizeof text, "R%X", a.port);
  return text;
}

class AcquisitionTest : public ::testing::Test {
 protected:
  AcquisitionTest() : dos_(machine_, keyboard_), ports_(machine_.bus(), 0x200, 0x287, &boards_) {
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    binding_ = std::make_unique<platform::Binding>(services);
    machine_.bus().set_observer([this](const pc::PortBus::Access& a) { accesses_.push_back(a); });
    reset_program_state();
    ring_.fill(kGuard);
  }
  ~AcquisitionTest() override {
    COUNTER_STOP();
    machine_.bus().set_observer({});
    reset_program_state();
  }

  static constexpr int16_t kGuard = 0x5A5A;
  // Words of the ring as the service sees it, with a guard word on each side.
  int16_t& ring_start() { return ring_[8]; }
  int16_t word(int i) const { return ring_[8 + i]; }

  void start(int16_t mode, int16_t size = 1024, int16_t shift = 0, int16_t parameter = 18) {
    COUNTER_START(ring_start(), size, shift, parameter, mode);
  }

  // One interrupt of the board (IRQ7).
  void irq7() {
    machine_.raise_irq(7);
    machine_.advance(0);
  }
  // Runs machine time until the PC timer has interrupted once more (each
  // interrupt ends with one end-of-interrupt, ours or the BIOS's).
  void timer_interrupt() {
    const int before = end_of_interrupts();
    for (int step = 0; step < 100000 && end_of_interrupts() == before; ++step) machine_.advance(10'000);
    ASSERT_GT(end_of_interrupts(), before) << "the PC timer did not interrupt";
  }
  void interrupt(int16_t mode) {
    if (mode == 3 || mode == 4)
      timer_interrupt();
    else
      irq7();
  }
  int end_of_interrupts() const {
    int n = 0;
    for (const auto& a : accesses_) n += a.write && a.port == 0x20 && a.value == 0x20;
    return n;
  }

  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    for (const auto& a : accesses_) out.push_back(describe(a));
    return out;
  }
  // The value last written to a port, or -1.
  int last_write(uint16_t port) const {
    for (auto it = accesses_.rbegin(); it != accesses_.rend(); ++it)
      if (it->write && it->port == port) return it->value;
    return -1;
  }
  int reads_of(uint16_t port) const {
    int n = 0;
    for (const auto& a : accesses_) n += !a.write && a.port == port;
    return n;
  }
  int16_t write_pos() const {
    int16_t p = 0;
    COUNTER_WRITE_POS(p);
    return p;
  }

  pc::Machine machine_{pc::ClockMode::virtual_time};
  pc::Keyboard keyboard_;
  dos::DosSystem dos_;
  FakeBoards boards_;
  pc::ClaimedPorts ports_;
  std::unique_ptr<platform::Binding> binding_;
  std::vector<pc::PortBus::Access> accesses_;
  alignas(16) std::array<int16_t, 8 + 512 + 8> ring_{};
};
