// The program's register maps against the simulated boards' own: each side
// keeps its map, and these must agree offset for offset and bit for bit.
#include <gtest/gtest.h>

#include "hardware/counter_board_registers.h"
#include "hardware/labpc_registers.h"
#include "hardware/pc_registers.h"
#include "platform/bench/counter_board.h"
#include "platform/bench/labpc_card.h"
#include "platform/bench/ppi8255.h"
#include "platform/pc/machine.h"
#include "platform/pc/pit8253.h"
#include "hardware/hardware_code.h"

namespace {

using bench::CounterBoard;
using bench::LabPcCard;

// One template serves both the read and the write register enums of a bench board. The result is a
// plain number, so a table row can add 1 or 3 to reach a port that is given relative to another
// register.
template <typename E>
constexpr uint16_t offset(E e) {
  return static_cast<uint16_t>(e);
}

// One row pairs the program's constant with the simulated board's register. The name is used just
// in the failure message, to tell which row disagrees.
struct OffsetCase {
  const char* name;
  uint16_t program;
  uint16_t bench;
};

// R or W in a row says whether the bench decodes that offset on a read or on a write. The
// comparison itself covers the offset alone, so a new row needs the right enum for its direction.
TEST(RegisterMaps, CounterBoardOffsetsAgree) {
  using R = CounterBoard::ReadRegister;
  using W = CounterBoard::WriteRegister;
  EXPECT_EQ(counter_board::kBase, CounterBoard::kBase);
  const OffsetCase cases[] = {
      {"wheel status", counter_board::kWheelStatus, offset(R::digital_a)},
      {"wheel control", counter_board::kWheelControl, offset(W::digital_a) + 1},
      {"8255 control", counter_board::kDigitalControl, offset(W::digital_control)},
      {"converter start", counter_board::kConverterStart, offset(W::converter_start)},
      {"converter status", counter_board::kConverterStatus, offset(R::converter_status)},
      {"channel", counter_board::kConverterChannel, offset(W::converter_channel)},
      {"result low", counter_board::kResultLow, offset(R::result_low)},
      {"result high", counter_board::kResultHigh, offset(R::result_high)},
      {"output 1 low", counter_board::kOutput1Low, offset(W::output1_low)},
      {"output 1 high", counter_board::kOutput1High, offset(W::output1_high)},
      {"output 2 low", counter_board::kOutput2Low, offset(W::output2_low)},
      {"output 2 high", counter_board::kOutput2High, offset(W::output2_high)},
      {"trigger", counter_board::kTriggerInput, offset(R::trigger)},
      {"recording lines", counter_board::kRecordingLines, offset(W::recording_lines)},
      {"detector 1", counter_board::kDetector1, offset(R::detector1)},
      {"detector 2", counter_board::kDetector2, offset(R::detector2)},
      {"set-up", counter_board::kSetup, offset(W::setup)},
      {"time base", counter_board::kTimeBase, offset(W::time_base)},
      {"position low", counter_board::kPositionWordLow, offset(W::position_low)},
      {"position high", counter_board::kPositionWordHigh, offset(W::position_high)},
      {"time base 2", counter_board::kTimeBase2, offset(W::time_base2)},
      {"restart", counter_board::kRestartPeriod, offset(W::restart_period)},
      {"period status", counter_board::kPeriodStatus, offset(R::period_status)},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names every row
  // that disagrees.
  for (const OffsetCase& c : cases) EXPECT_EQ(c.program, c.bench) << c.name;
  // Detector 1 is four bytes wide and detector 2 three, so their top bytes lie 3 and 2 above the
  // base. A routine that reads from the top byte down depends on these distances.
  EXPECT_EQ(counter_board::kDetector1 + 3, offset(R::detector1_top));
  EXPECT_EQ(counter_board::kDetector2 + 2, offset(R::detector2_top));
  EXPECT_EQ(counter_board::kSetupReset, CounterBoard::kSetupReset);
  EXPECT_EQ(counter_board::kSetupCounting, CounterBoard::kSetupCounting);
  EXPECT_EQ(counter_board::kConverterBusy, CounterBoard::kConverterBusy);
  EXPECT_EQ(counter_board::kPeriodEnded, CounterBoard::kPeriodEnded);
  EXPECT_NE(CounterBoard::period_ns(counter_board::kTimeBase1ms), 0);
  EXPECT_EQ(CounterBoard::period_ns(counter_board::kTimeBase1ms), 1'000'000);
}

TEST(RegisterMaps, LabpcOffsetsAndBitsAgree) {
  using R = LabPcCard::ReadRegister;
  using W = LabPcCard::WriteRegister;
  EXPECT_EQ(labpc::kBase, LabPcCard::kBase);
  const OffsetCase cases[] = {
      {"command 1", labpc::kCommand1, offset(W::command1)},
      {"status", labpc::kStatus, offset(R::status)},
      {"command 2", labpc::kCommand2, offset(W::command2)},
      {"command 3", labpc::kCommand3, offset(W::command3)},
      {"start", labpc::kStartConvert, offset(W::start_convert)},
      {"D/A 0 low", labpc::kDac0Low, offset(W::dac0_low)},
      {"D/A 0 high", labpc::kDac0High, offset(W::dac0_high)},
      {"D/A 1 low", labpc::kDac1Low, offset(W::dac1_low)},
      {"D/A 1 high", labpc::kDac1High, offset(W::dac1_high)},
      {"FIFO clear", labpc::kFifoClear, offset(W::fifo_clear)},
      {"FIFO", labpc::kFifo, offset(R::fifo)},
      {"DMA clear", labpc::kDmaInterruptClear, offset(W::dma_interrupt_clear)},
      {"timer clear", labpc::kTimerInterruptClear, offset(W::timer_interrupt_clear)},
      {"digital", labpc::kDigitalPorts, offset(W::digital)},
      {"digital A", labpc::kDigitalA, offset(W::digital)},
      {"digital B", labpc::kDigitalB, offset(W::digital) + 1},
      {"digital control", labpc::kDigitalControl, offset(W::digital) + 3},
      {"chip A", labpc::kChipA, offset(W::chip_a)},
      {"chip B", labpc::kChipB, offset(W::chip_b)},
      {"chip A read", labpc::kChipA, offset(R::chip_a)},
      {"chip B read", labpc::kChipB, offset(R::chip_b)},
  };
  for (const OffsetCase& c : cases) EXPECT_EQ(c.program, c.bench) << c.name;
  // Chip B's control register is the highest port of the card, so this also ties the end of the
  // card's port range to the program's map.
  EXPECT_EQ(labpc::control_port(labpc::kChipB), LabPcCard::kLastPort);
  EXPECT_EQ(labpc::kChannelBits, LabPcCard::kChannelBits);
  EXPECT_EQ(labpc::kTwosComplementResult, LabPcCard::kTwosComplementResult);
  // The two sides name this bit differently, but the value must be the same.
  EXPECT_EQ(labpc::kTimerSelect, LabPcCard::kA2FromB0);
  EXPECT_EQ(labpc::kDac0TwosComplement, LabPcCard::kDac0TwosComplement);
  // The second D/A converter's format bit is the one directly above the first's, so the expected
  // value is derived by a shift from the bench constant for converter 0.
  EXPECT_EQ(labpc::kDac1TwosComplement, LabPcCard::kDac0TwosComplement << 1);
  EXPECT_EQ(labpc::kTimerInterruptEnable, LabPcCard::kTimerInterruptEnable);
  EXPECT_EQ(labpc::kDataAvailable, LabPcCard::kDataAvailable);
  EXPECT_EQ(labpc::kFifoOverflow, LabPcCard::kFifoOverflow);
  EXPECT_EQ(labpc::kTimerInterruptPending, LabPcCard::kTimerInterrupt);
}

// Every control word the builder makes programs the chip as it says.
TEST(RegisterMaps, ControlWordsProgramTheChip) {
  // The test moves the clock itself through wait_until, so the count at each step depends on the
  // waits below and not on the speed of the host.
  pc::Machine machine(pc::ClockMode::virtual_time);
  // All three counters get the same 1 MHz input, so one count lasts 1000 ns and the same waits
  // suit each of them.
  pc::Pit8253 chip(machine, {1e6, 1e6, 1e6});
  for (int counter = 0; counter < 3; ++counter) {
    for (int mode = 0; mode <= 5; ++mode) {
      // The control word must come before the count bytes: it selects the counter, its mode and
      // the byte order. With low_then_high, the bytes 0x34 and 0x12 that follow load 0x1234;
      // swapped bytes would show as 0x3412.
      chip.write(pit8253::kControl, pit8253::control_word(counter, pit8253::Access::low_then_high, mode));
      chip.write(counter, 0x34);
      chip.write(counter, 0x12);
      EXPECT_EQ(chip.mode(counter), mode) << counter;
      EXPECT_EQ(chip.initial_count(counter), 0x1234u) << counter << " " << mode;
    }
    // A latch freezes the value both reads give.
    chip.write(pit8253::kControl, pit8253::control_word(counter, pit8253::Access::low_then_high, 2));
    // Low byte 0x00 and high byte 0x10 load 0x1000, that is 4096 counts. The 100 microseconds that
    // follow take about 100 of them, so the counter is well inside its first period when it is
    // latched.
    chip.write(counter, 0x00);
    chip.write(counter, 0x10);
    machine.wait_until(machine.clock().now_ns() + 100'000);
    chip.write(pit8253::kControl, pit8253::latch_command(counter));
    // The expected value is taken at the same clock time as the latch command, before the clock
    // moves again.
    const uint16_t latched = chip.count(counter);
    // The running count drops by about another 100 here. Without this wait, reads of the live
    // counter would give the same bytes and the check could not tell whether the latch works.
    machine.wait_until(machine.clock().now_ns() + 100'000);
    // The two reads must stay in this order, since the access mode set above returns the low byte
    // first and the high byte second.
    const uint8_t low = chip.read(counter);
    const uint8_t high = chip.read(counter);
    EXPECT_EQ(low | high << 8, latched) << counter;
  }
}

// Each 8255 mode word makes the ports of the boards' chip the inputs and
// outputs its name says.
TEST(RegisterMaps, PpiModeWordsSetThePortDirections) {
  // In the masks a 1 bit is an output line. Port C is split in halves: 0xF0 means the upper four
  // lines drive and the lower four are inputs, 0x0F the reverse.
  struct Case {
    const char* name;
    uint8_t word;
    uint8_t a_out, b_out, c_out;  // output masks of ports A, B, C
  };
  const Case cases[] = {
      {"ZR wheel lines", counter_board::kDigitalSetUp, 0x00, 0xFF, 0xF0},
      {"LAB-PC digital port", labpc::kDigitalSetUp, 0x00, 0xFF, 0xFF},
      {"C upper and B in", ppi8255::mode_word({.c_upper_in = true, .b_in = true}), 0xFF, 0x00, 0x0F},
      {"all out", ppi8255::mode_word({}), 0xFF, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    // A new chip for each case keeps the directions set by one mode word from showing in the next.
    // The callback stands for the input pins; its value plays no part in the masks.
    bench::Ppi8255 ppi([](int) { return uint8_t{0}; });
    // Register 3 of an 8255 is its control register, and 0 to 2 are ports A, B and C, the same
    // numbers that output_mask takes.
    ppi.write(3, c.word);
    EXPECT_EQ(ppi.output_mask(0), c.a_out) << c.name;
    EXPECT_EQ(ppi.output_mask(1), c.b_out) << c.name;
    EXPECT_EQ(ppi.output_mask(2), c.c_out) << c.name;
  }
}

// The table is the full truth table for codes 1 to 10. In each row exactly one of photon, pc_timer
// and labpc_timer is true, and a DWL wheel is also a wheel; a new code needs a row that keeps to
// this.
TEST(HardwareModes, TraitsOfEveryCode) {
  using namespace hardware_mode;
  struct Case {
    int code;
    bool wheel, dwl, photon, kx33, kx31_converter, pc_timer, labpc_timer;
  };
  const Case cases[] = {
      {1, false, false, true, false, false, false, false},  {2, true, false, true, false, false, false, false},
      {3, false, false, false, false, true, true, false},   {4, true, false, false, false, true, true, false},
      {5, false, false, true, true, false, false, false},   {6, true, false, true, true, false, false, false},
      {7, false, false, false, true, false, false, true},   {8, true, false, false, true, false, false, true},
      {9, true, true, true, true, false, false, false},     {10, true, true, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_valid(c.code));
    EXPECT_EQ(uses_wheel(c.code), c.wheel) << c.code;
    EXPECT_EQ(uses_dwl_wheel(c.code), c.dwl) << c.code;
    EXPECT_EQ(has_photon_counter(c.code), c.photon) << c.code;
    EXPECT_EQ(uses_labpc_card(c.code), c.kx33) << c.code;
    EXPECT_EQ(uses_kx31_converter(c.code), c.kx31_converter) << c.code;
    EXPECT_EQ(uses_pc_timer(c.code), c.pc_timer) << c.code;
    EXPECT_EQ(uses_labpc_timer(c.code), c.labpc_timer) << c.code;
  }
  // Both neighbours of the valid range are tried, and the largest 16-bit value. The traits must
  // answer false for such a code, so a caller may ask them without calling is_valid first.
  for (int code : {0, -1, 11, 32767}) {
    EXPECT_FALSE(is_valid(code));
    EXPECT_FALSE(uses_wheel(code));
    EXPECT_FALSE(uses_labpc_card(code));
  }
}

}  // namespace
