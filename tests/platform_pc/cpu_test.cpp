/*
 * Runs the port instructions, the interrupt flag instructions and the BIOS serial service against
 * a machine in virtual time, and measures their cost on its clock. The fixture binds the machine
 * and a serial device, and the calls find both through that binding, so it must be in place first.
 * A byte sent is recorded by the device and, unless it is silent, queued until a later receive
 * fetches it.
 */
#include "platform/pc/cpu.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/platform.h"

namespace {

using pc::ClockMode;
using pc::kNanosPerSecond;
using pc::kPortAccessCost_ns;
using pc::Machine;

// Starts at 0x5A, which differs from the 0xFF an unclaimed port reads, so the first read proves
// that the device was reached.
class Register : public pc::PortDevice {
 public:
  uint8_t value = 0x5A;
  uint8_t read_port(uint16_t) override { return value; }
  void write_port(uint16_t, uint8_t v) override { value = v; }
};

// A controller that echoes what it is sent, as the DWL controller does, or
// stays silent.
class EchoLine : public bios::SerialDevice {
 public:
  bool silent = false;
  std::vector<uint8_t> parameters;
  std::vector<uint8_t> received;
  std::deque<uint8_t> to_pc;
  void configure(uint8_t p) override { parameters.push_back(p); }
  void receive_from_pc(uint8_t c) override {
    received.push_back(c);
    if (!silent) to_pc.push_back(c);
  }
  // False means no byte is waiting, and c is then left as it was.
  bool send_to_pc(uint8_t& c) override {
    if (to_pc.empty()) return false;
    c = to_pc.front();
    to_pc.pop_front();
    return true;
  }
};

class CpuTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: binding_ comes last because services() hands out the
  // addresses of the machine and the line, and it is destroyed before them.
  CpuTest() : machine_(ClockMode::virtual_time), binding_(services()) {}
  platform::Services services() {
    platform::Services s;
    s.machine = &machine_;
    // The index is the port number given as second argument to bios::serial; port 0 stays empty
    // for the time-out test.
    s.serial[1] = &com2_;
    return s;
  }
  int64_t now() { return machine_.clock().now_ns(); }

  Machine machine_;
  EchoLine com2_;
  platform::Binding binding_;
};

TEST_F(CpuTest, PortAccessesReachTheBusAndCostTime) {
  Register reg;
  // The claim covers 0x300 alone, so 0x301 reads 0xFF, yet that access costs as much as the other
  // three.
  pc::ClaimedPorts claim(machine_.bus(), 0x300, 0x300, &reg);
  const int64_t t0 = now();
  EXPECT_EQ(cpu::in_byte(0x300), 0x5A);
  cpu::out_byte(0x300, 0x34);
  EXPECT_EQ(cpu::in_byte(0x300), 0x34);
  EXPECT_EQ(cpu::in_byte(0x301), 0xFF);
  EXPECT_EQ(now() - t0, 4 * kPortAccessCost_ns);
}

TEST_F(CpuTest, CliAndStiSetTheInterruptFlag) {
  cpu::disable_interrupts();
  EXPECT_FALSE(machine_.interrupts_enabled());
  cpu::enable_interrupts();
  EXPECT_TRUE(machine_.interrupts_enabled());
}

// With nothing bound the processor refuses, as the DOS and VDI entries do.
TEST(CpuUnboundTest, EveryInstructionAndTheSerialServiceThrow) {
  platform::Binding none(platform::Services{});
  EXPECT_THROW(cpu::in_byte(0x21), std::logic_error);
  EXPECT_THROW(cpu::out_byte(0x21, 0), std::logic_error);
  EXPECT_THROW(cpu::disable_interrupts(), std::logic_error);
  EXPECT_THROW(cpu::enable_interrupts(), std::logic_error);
  EXPECT_THROW(bios::serial(2, 1, 0), std::logic_error);
}

TEST_F(CpuTest, SerialExchangeWithEchoAtTheLineRate) {
  // The result carries the line status in AH; 0x60 sets both transmitter-empty bits.
  const uint16_t setup = bios::serial(0, 1, 0xE3);
  EXPECT_EQ(setup >> 8, 0x60) << "transmitter empty";
  EXPECT_EQ(com2_.parameters, std::vector<uint8_t>{0xE3});
  EXPECT_EQ(machine_.serial_parameters(1), 0xE3);

  const int64_t t0 = now();
  const uint16_t sent = bios::serial(1, 1, 'P');
  // The mask keeps AH bit 7, the time-out, and AL, and leaves the other status bits open.
  EXPECT_EQ(sent & 0x80FF, 'P') << "no time-out";
  const uint16_t got = bios::serial(2, 1, 0);
  EXPECT_EQ(got, 'P') << "no line errors, the echo in AL";
  // Ten bits each way at 9600 baud.
  EXPECT_NEAR(static_cast<double>(now() - t0), 2 * 10.0 / 9600 * kNanosPerSecond, 1000.0);
  EXPECT_EQ(com2_.received, std::vector<uint8_t>{'P'});
}

TEST_F(CpuTest, CharacterTimeFollowsTheLineParameters) {
  struct Case {
    uint8_t parameters;
    int bits;
    int baud;
  };
  // The bits include the start bit: 0xFB gives 1 start, 8 data, 1 parity and 1 stop, 11 in all;
  // 0x02 gives 1 + 7 + 1 = 9, about 81.8 ms at 110 baud.
  const Case cases[] = {
      {0xE3, 10, 9600},  // 8N1
      {0xE7, 11, 9600},  // 8N2
      {0xFB, 11, 9600},  // 8E1
      {0x83, 10, 1200},
      {0x02, 9, 110},  // 7N1
  };
  for (const Case& c : cases) {
    bios::serial(0, 1, c.parameters);
    // Taken after the setup call, so that only the sending is timed.
    const int64_t t0 = now();
    bios::serial(1, 1, 'x');
    EXPECT_NEAR(static_cast<double>(now() - t0), static_cast<double>(c.bits) * kNanosPerSecond / c.baud, 1000.0)
        << std::hex << int{c.parameters};
  }
}

TEST_F(CpuTest, ReceiveTimesOutWhenNothingArrives) {
  com2_.silent = true;
  bios::serial(0, 1, 0xE3);
  bios::serial(1, 1, 'A');
  const int64_t t0 = now();
  const uint16_t got = bios::serial(2, 1, 0);
  EXPECT_EQ(got & 0x8000, 0x8000) << "AH bit 7: time-out";
  EXPECT_EQ(got & 0xFF, 0) << "AL 0";
  EXPECT_GE(now() - t0, kNanosPerSecond / 2) << "the BIOS waited for its time-out";

  // A port with nothing on it times out on sending, too.
  const uint16_t sent = bios::serial(1, 0, 'B');
  EXPECT_EQ(sent & 0x8000, 0x8000);
}

TEST_F(CpuTest, TimerTicksGoOnDuringSerialWaits) {
  // Each exchange runs the machine's events; with interrupts enabled the
  // 18.2 Hz tick is served meanwhile.
  com2_.silent = true;
  for (int i = 0; i < 3; ++i) bios::serial(2, 1, 0);
  // Three time-outs of about a second each give some 54.6 ticks; a wait that held back the timer
  // would count far fewer.
  EXPECT_NEAR(machine_.bios_ticks(), 3 * 18.2, 1.0);
}

}  // namespace
