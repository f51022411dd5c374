// Port access, the time of day, paragraph alignment and the fatal stop.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "hardware/alignment.h"
#include "hardware/clock.h"
#include "hardware/fatal_error.h"
#include "hardware/ports.h"
#include "platform/pc/port_bus.h"
#include "tests/support/program_pc.h"

namespace {

// --- ports -------------------------------------------------------------------

class Register : public pc::PortDevice {
 public:
  uint8_t read_port(uint16_t) override { return value; }
  // The order of the calls is kept as well as port and value, so a test can compare the sequence
  // by index.
  void write_port(uint16_t port, uint8_t v) override { writes.push_back({port, v}); }
  uint8_t value = 0;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
};

class Ports : public test_pc::ProgramPc {};

TEST_F(Ports, WriteSendsTheLowByte) {
  Register reg;
  // Both ends of the range belong to the claim, as the writes to 0x200 and 0x201 show. The device
  // is declared first and so outlives the claim that points to it.
  pc::ClaimedPorts claim(machine_.bus(), 0x200, 0x201, &reg);
  // Only the low eight bits reach the port: 0x1234 goes out as 0x34, and -1, all ones, as 0xFF.
  PORT_OUT_BYTE(0x201, 0x1234);
  PORT_OUT_BYTE(0x200, -1);
  ASSERT_EQ(reg.writes.size(), 2u);
  EXPECT_EQ(reg.writes[0], (std::pair<uint16_t, uint8_t>{0x201, 0x34}));
  EXPECT_EQ(reg.writes[1], (std::pair<uint16_t, uint8_t>{0x200, 0xFF}));
}

TEST_F(Ports, ReadGivesZeroToTwoFiftyFive) {
  Register reg;
  pc::ClaimedPorts claim(machine_.bus(), 0x260, 0x260, &reg);
  // The negative start value shows that the whole 16-bit variable is replaced. A byte of 0x80 must
  // arrive as 128; sign extension would give -128.
  int16_t v = -7;
  reg.value = 0x80;
  PORT_IN_BYTE(0x260, v);
  EXPECT_EQ(v, 128);
  PORT_IN_BYTE(0x2F0, v);  // nobody there: the bus floats high
  EXPECT_EQ(v, 255);
}

// --- the time of day -----------------------------------------------------------

struct ClockCase {
  int hour, minute, second, hundredths;
  float seconds;
};

class ClockReading : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockReading, SecondsSinceMidnight) {
  const ClockCase& c = GetParam();
  // For 1:02:03.45 this is 3723 s plus 45 * 10,000,000 ns. The cast makes the product 64-bit,
  // since 86399 s in nanoseconds is far beyond 32 bits.
  const int64_t tod_ns =
      ((static_cast<int64_t>(c.hour) * 60 + c.minute) * 60 + c.second) * pc::kNanosPerSecond + c.hundredths * 10'000'000;
  pc::Machine machine(pc::ClockMode::virtual_time, tod_ns);
  pc::Keyboard keyboard;
  dos::DosSystem dos(machine, keyboard);
  platform::Services services;
  services.machine = &machine;
  services.dos = &dos;
  // Declared last, the binding is destroyed before the DOS system and the machine its services
  // point to.
  platform::Binding binding(services);

  // No time of day is negative, so the midnight case, which expects 0, cannot pass on an unwritten
  // variable.
  float seconds = -1;
  CLOCK_SECONDS(seconds);
  EXPECT_FLOAT_EQ(seconds, c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Times, ClockReading,
                         ::testing::Values(ClockCase{1, 2, 3, 45, 3723.45f}, ClockCase{23, 59, 59, 99, 86399.99f},
                                           ClockCase{0, 0, 0, 0, 0.0f}, ClockCase{12, 0, 0, 1, 43200.01f}));

// --- alignment -------------------------------------------------------------------

TEST(FarAddress, SegmentAndOffsetGiveTheLow20Bits) {
  // The alignment makes i % 16 the distance of each byte from its paragraph, and 32 steps cover
  // two whole paragraphs.
  alignas(16) static std::array<unsigned char, 64> memory{};
  for (std::size_t i = 0; i < 32; ++i) {
    int16_t segment = 0, offset = 0;
    const unsigned char* p = memory.data() + i;
    FAR_ADDRESS(segment, offset, p);
    const auto linear = reinterpret_cast<std::uintptr_t>(p);
    // The parts are signed 16-bit values, so each goes through uint16_t first; a segment of 0x8000
    // or more would otherwise be sign-extended. For example, 0x1234:0x0005 gives 0x12345.
    EXPECT_EQ((static_cast<uint32_t>(static_cast<uint16_t>(segment)) * 16 + static_cast<uint16_t>(offset)) & 0xFFFFF,
              linear & 0xFFFFF);
    // The segment adds only multiples of 16, so the offset alone must show whether the address
    // starts a paragraph, here at i = 0 and 16.
    EXPECT_EQ(static_cast<uint16_t>(offset) % 16 == 0, i % 16 == 0) << i;
  }
}

class ParaStart : public test_pc::ProgramPc {
 protected:
  // A 16-bit array whose first element lies `offset` bytes past a paragraph.
  std::span<const int16_t> array_at(std::size_t offset) {
    // Sixteen elements take 32 bytes, so the largest offset used, 24, ends at byte 56 of the 64.
    return {reinterpret_cast<const int16_t*>(memory_.data() + offset), 16};
  }
  alignas(16) std::array<unsigned char, 64> memory_{};
};

TEST_F(ParaStart, FindsTheFirstElementOnAParagraph) {
  struct Case {
    std::size_t offset;
    // Counted from one: offset 2 needs 14 more bytes, or seven elements, which makes it element 8.
    int16_t index;
  };
  // Offsets as a real-mode offset would give them: 6 needs 10 more bytes
  // (element 6), 16 is on a paragraph (element 1), 24 needs 8 (element 5).
  for (Case c : {Case{6, 6}, Case{16, 1}, Case{24, 5}, Case{0, 1}, Case{2, 8}, Case{14, 2}}) {
    int16_t index = 0;
    find_para_start(array_at(c.offset), index);
    EXPECT_EQ(index, c.index) << "offset " << c.offset;
  }
}

TEST_F(ParaStart, OddAddressStopsTheProgram) {
  open_screen();
  int16_t index = 0;
  try {
    // Elements are two bytes apart, so from an odd address each one is odd and none can lie on a
    // paragraph.
    find_para_start(array_at(7), index);
    FAIL() << "find_para_start returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(console_, "find_para_start: Array not byte aligned\r\n");
  EXPECT_EQ(screen_log_->closes, 1);  // the screen closed first
  EXPECT_EQ(index, 0);
}

// --- the fatal stop ------------------------------------------------------------

class FatalError : public test_pc::ProgramPc {};

TEST_F(FatalError, ClosesEveryOpenWorkstationWritesOneLineAndEndsWithCodeOne) {
  int16_t screen = open_screen();
  int16_t plotter = OPEN_WORKSTATION(PLOTTER_DEVICE);
  // A handle of zero or less would mean there is no second workstation, and the close counts below
  // would prove nothing.
  ASSERT_GT(plotter, 0);
  try {
    FATAL_ERROR("Cannot write the initialisation file C:\\GEMAPPS\\GEMSYS\\TYRVEN.INI");
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(console_, "Cannot write the initialisation file C:\\GEMAPPS\\GEMSYS\\TYRVEN.INI\r\n");
  EXPECT_EQ(screen_log_->closes, 1);
  EXPECT_EQ(plotter_log_->closes, 1);
  // The handle no longer maps to a device once the stop has closed its workstation.
  EXPECT_EQ(DEVICE_OF_HANDLE(screen), 0);
}

TEST_F(FatalError, WithNoWorkstationOpenOnlyTheMessage) {
  EXPECT_THROW(FATAL_ERROR("x"), platform::ProgramExit);
  EXPECT_EQ(console_, "x\r\n");
  EXPECT_EQ(screen_log_->closes, 0);
}

}  // namespace
