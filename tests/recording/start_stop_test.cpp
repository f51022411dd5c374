// Port-level contract of starting and stopping the acquisition: the exact
// set-up sequence of each mode, the vector saved and put back, the
// interrupt mask, and the PC timer rate of the two timer modes.
#include <string>
#include <vector>

#include "platform/pc/cpu.h"
#include "tests/recording/acquisition_fixture.h"

namespace {

using Sequence = std::vector<std::string>;

// The left operand is taken by value, so a chain such as labpc_reset() + counter_board("15") +
// kUnmaskIrq7 builds a new list and leaves the shared constant as it was.
Sequence operator+(Sequence a, const Sequence& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The LAB-PC card made quiet, then its converter queue read empty.
Sequence labpc_reset() {
  // An entry is one port access in hex: "W260=00" writes 00 to port 260, "R26A" reads port 26A.
  // Whole lists are compared, so an extra, missing or swapped access fails the test.
  Sequence s = {"W260=00", "W261=30", "W262=00", "W263=00", "W274=04", "W274=00", "W26A=00", "W26C=00", "W268=00"};
  for (int i = 0; i < 40; ++i) s.push_back("R26A");
  return s;
}

// The code is the two hex digits of the byte, written to three ports in turn: parameter 18 is
// "12", parameter 21 is "15".
Sequence counter_board(const std::string& code) {
  return {"W280=00", "W280=08", "W280=0F", "W281=" + code, "W287=" + code, "W285=" + code};
}

const Sequence kUnmaskIrq7 = {"R21", "W21=38"};  // the BIOS mask 0xB8 without bit 7

// One start and the complete port log it must leave. The parameter 99 marks the modes that ignore
// it: no byte in their expected lists depends on it.
struct StartCase {
  int16_t mode;
  int16_t parameter;
  Sequence expected;
};

std::vector<StartCase> start_cases() {
  // Words go out low byte first: 2000 = 0x07D0 is D0 then 07, and 1000 = 0x03E8 is E8 then 03.
  // Mode 4 with exponent 5 gives 65536 / 32 = 2048 = 0x0800, so 00 then 08. The two timer modes
  // have no access to port 21, as they leave the interrupt mask alone.
  return {
      {1, 18, counter_board("12") + kUnmaskIrq7},
      {2, 99, counter_board("0D") + kUnmaskIrq7},
      // 2^2 times the standard rate: divisor 16384
      {3, 2, {"W43=36", "W40=00", "W40=40"}},
      {4, 5, {"W43=36", "W40=00", "W40=08"}},
      {5, 21, labpc_reset() + counter_board("15") + kUnmaskIrq7},
      {6, 99, labpc_reset() + counter_board("0D") + kUnmaskIrq7},
      // B0 divides 2 MHz by 2000; A2 counts the 1 kHz down from 20 ms
      {7, 20,
       labpc_reset() + Sequence{"W261=38", "W262=08", "W27B=36", "W278=D0", "W278=07", "W277=B4", "W276=14", "W276=00"} +
           kUnmaskIrq7},
      {8, 99, labpc_reset() + Sequence{"W262=08", "W277=B4", "W276=E8", "W276=03"} + kUnmaskIrq7},
      {9, 99, labpc_reset() + counter_board("0D") + Sequence{"W27B=36", "W278=64", "W278=00"} + kUnmaskIrq7},
      {10, 99,
       labpc_reset() + Sequence{"W262=08", "W27B=36", "W278=64", "W278=00", "W277=B4", "W276=E8", "W276=03"} +
           kUnmaskIrq7},
  };
}

class StartStopTest : public AcquisitionTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartStopTest, ProgramsTheHardwareAndPutsTheVectorBack) {
  const StartCase& c = GetParam();
  const bool timer = c.mode == 3 || c.mode == 4;
  // The PC timer is IRQ 0 at vector 0x08; the boards interrupt through IRQ 7 at vector 0x0F.
  const uint8_t vector = timer ? 0x08 : 0x0F;
  const pc::InterruptHandler original = machine_.vector(vector);

  start(c.mode, 1024, 0, c.parameter);
  EXPECT_EQ(sequence(), c.expected);
  EXPECT_NE(machine_.vector(vector), original);
  EXPECT_NE(machine_.vector(vector), nullptr);
  EXPECT_TRUE(machine_.interrupts_enabled());
  if (timer) {
    EXPECT_EQ(machine_.timer0_divisor(), 65536u >> c.parameter);
  }

  // Emptied so that the next comparison sees the accesses of the stop alone.
  accesses_.clear();
  COUNTER_STOP();
  if (timer) {
    // The timer chip takes a written divisor of 0 as 65536, which is the standard rate.
    EXPECT_EQ(sequence(), (Sequence{"W43=36", "W40=00", "W40=00"}));
    EXPECT_EQ(machine_.timer0_divisor(), 65536u);
  } else {
    EXPECT_EQ(sequence(), (Sequence{"R21", "W21=B8"}));
  }
  EXPECT_EQ(machine_.vector(vector), original);
  EXPECT_TRUE(machine_.interrupts_enabled());
}

// The mode number makes the test name, and names within a suite must differ, so a second table row
// for the same mode would need another naming scheme.
INSTANTIATE_TEST_SUITE_P(AllModes, StartStopTest, ::testing::ValuesIn(start_cases()),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

TEST_F(AcquisitionTest, StartUnmasksOnlyIrq7AndStopMasksItAgain) {
  // 0x35 already has bit 7 clear, so the start leaves it and the stop still sets the bit: 0xB5.
  // From 0xFF the start clears bit 7 alone: 0x7F.
  machine_.out(0x21, 0x35);
  start(5);
  EXPECT_EQ(machine_.in(0x21), 0x35);
  COUNTER_STOP();
  EXPECT_EQ(machine_.in(0x21), 0xB5);
  machine_.out(0x21, 0xFF);
  start(1);
  EXPECT_EQ(machine_.in(0x21), 0x7F);
}

// The timer modes run the PC timer 2^n times faster; the chain rule passes
// every 2^n-th tick on, so the system's 18.2 Hz clock keeps its rate while
// the routine runs and after the stop.
TEST_F(AcquisitionTest, TimerModeKeepsAndRestoresTheStandardTick) {
  const uint32_t ticks0 = machine_.bios_ticks();
  start(3, 1024, 0, 2);
  const int64_t t0 = machine_.clock().now_ns();
  machine_.wait_until(t0 + 10 * pc::kNanosPerSecond);
  int conversions = 0;
  // Both writes to port 218 in a run of the routine are counted, hence the halving below. Ten
  // seconds hold about 182 standard ticks, so exponent 2 gives about 728 runs.
  for (const auto& a : accesses_) conversions += a.write && a.port == 0x218;
  EXPECT_NEAR(conversions / 2, 4 * 182, 4) << "the routine runs four times per standard tick";
  EXPECT_NEAR(static_cast<double>(machine_.bios_ticks() - ticks0), 182, 1);

  COUNTER_STOP();
  EXPECT_EQ(machine_.timer0_divisor(), 65536u);
  const uint32_t ticks1 = machine_.bios_ticks();
  const int16_t pos = write_pos();
  machine_.wait_until(machine_.clock().now_ns() + 10 * pc::kNanosPerSecond);
  EXPECT_NEAR(static_cast<double>(machine_.bios_ticks() - ticks1), 182, 1);
  EXPECT_EQ(write_pos(), pos) << "no entry after the stop";
}

TEST_F(AcquisitionTest, ExponentOutsideTheTimerListIsTakenAsTheNearest) {
  // 21 is taken as the upper end 6, divisor 1024; the -1 further down is taken as 0, divisor
  // 65536.
  start(3, 1024, 0, 21);  // a counter time-base code left in the parameter
  EXPECT_EQ(machine_.timer0_divisor(), 65536u >> 6);
  COUNTER_STOP();
  start(4, 1024, 0, -1);
  EXPECT_EQ(machine_.timer0_divisor(), 65536u);
}

TEST_F(AcquisitionTest, SecondStartKeepsTheVectorFoundFirst) {
  const pc::InterruptHandler original = machine_.vector(0x0F);
  // No stop comes between the two starts. If the second one saved the vector again, it would save
  // the routine installed by the first, and the stop would put that back instead of the original.
  start(1);
  start(5);
  COUNTER_STOP();
  EXPECT_EQ(machine_.vector(0x0F), original);
  EXPECT_EQ(machine_.in(0x21) & 0x80, 0x80);
}

TEST_F(AcquisitionTest, StopWithoutStartTouchesNothing) {
  const pc::InterruptHandler original8 = machine_.vector(0x08);
  const pc::InterruptHandler original15 = machine_.vector(0x0F);
  // An empty log also rules out a mere read of the mask port; both vectors a start can take are
  // compared.
  COUNTER_STOP();
  EXPECT_TRUE(accesses_.empty());
  EXPECT_EQ(machine_.vector(0x08), original8);
  EXPECT_EQ(machine_.vector(0x0F), original15);
}

TEST_F(AcquisitionTest, StartWithoutAUsableModeOrRingDoesNothing) {
  const pc::InterruptHandler original = machine_.vector(0x0F);
  for (int16_t mode : {0, 11, -3}) start(mode);
  start(1, 4);  // smaller than one entry
  start(1, -16);
  EXPECT_TRUE(accesses_.empty());
  EXPECT_EQ(machine_.vector(0x0F), original);
  EXPECT_FALSE(counter_service_snapshot().running);
}

struct AnalogCase {
  int16_t mode;
  int16_t value1, value2;
  Sequence expected;
};

class AnalogOutTest : public AcquisitionTest, public ::testing::WithParamInterface<AnalogCase> {};

TEST_P(AnalogOutTest, HalvesAndWritesLowByteFirst) {
  const AnalogCase& c = GetParam();
  // The start selects the mode, and with it the ports and number format of the output. Mode 3 gets
  // an exponent, the others a time-base code. The set-up accesses are then dropped from the log.
  start(c.mode, 1024, 0, c.mode == 3 ? 2 : 18);
  accesses_.clear();
  ANALOG_OUT_PAIR(c.value1, c.value2);
  EXPECT_EQ(sequence(), c.expected);
}

// Halving rounds down: 4095 gives 2047, plus 2048 is 0x0FFF. The extremes of the 16-bit range
// still fit: -32768 gives -16384 = 0xC000 and 32767 gives 16383 = 0x3FFF.
INSTANTIATE_TEST_SUITE_P(
    KX31AndLabpc, AnalogOutTest,
    ::testing::Values(
        // 1000 / 2 + 2048 = 0x09F4, -1000 / 2 + 2048 = 0x060C
        AnalogCase{1, 1000, -1000, {"W21A=F4", "W21B=09", "W21C=0C", "W21D=06"}},
        AnalogCase{3, 0, 4095, {"W21A=00", "W21B=08", "W21C=FF", "W21D=0F"}},
        // two's complement, no offset: 500 = 0x01F4, -1001 >> 1 = -501 = 0xFE0B
        AnalogCase{5, 1000, -1001, {"W264=F4", "W265=01", "W266=0B", "W267=FE"}},
        AnalogCase{10, -32768, 32767, {"W264=00", "W265=C0", "W266=FF", "W267=3F"}}),
    [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

TEST_F(AcquisitionTest, AnalogOutBeforeAnyStartWritesNothing) {
  ANALOG_OUT_PAIR(1000, 1000);
  EXPECT_TRUE(accesses_.empty());
}

}  // namespace
