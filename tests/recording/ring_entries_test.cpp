// What the interrupt routines store: the entry layout of each mode, the
// wheel's entry rule and accumulation, the DWL position, the pre-scale
// shift, the ring's wrap and the bounded conversion waits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/recording/acquisition_fixture.h"

namespace {

using Entry = std::array<int16_t, 4>;

struct ModeCase {
  int16_t mode;
  Entry expected;
};

// The same light in every mode: detector 1 counts 70000 (0x11170),
// detector 2 0x123456; the KX-31 converter reads 700 and -250 on channels
// 0 and 1; the LAB-PC converter 600, -300, -1000 and 1500 on channels 0-3.
// A wheel entry sums two interrupts (positions 0, then 1: filter code 3).
std::vector<ModeCase> mode_cases() {
  // Detector counts keep their low 16 bits: 70000 - 65536 = 4464. Modes 3 and 7 store twice a
  // single reading, so 700 gives 1400, while the wheel modes add two readings, 700 + 700. LAB-PC
  // channels 2 and 3 are stored with 2048 added: -1000 gives 1048 and 1500 gives 3548. Modes
  // without those channels repeat word 1 in words 2 and 3.
  return {
      {1, {4464, 0x3456, 0x3456, 0x3456}},
      {2, {static_cast<int16_t>(140000 - 131072), 3, 3, 3}},
      {3, {1400, -500, -500, -500}},
      {4, {1400, 3, 3, 3}},
      {5, {4464, 0x3456, 1048, 3548}},
      {6, {static_cast<int16_t>(140000 - 131072), 3, 1048, 3548}},
      {7, {1200, -600, 1048, 3548}},
      {8, {1200, 3, 1048, 3548}},
      {9, {static_cast<int16_t>(140000 - 131072), 3, 1048, 3548}},
      {10, {1200, 3, 1048, 3548}},
  };
}

// AcquisitionTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class RingEntryTest : public AcquisitionTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  // The argument counts words, not entries: the second entry starts at word 4.
  Entry entry(int first_word) const {
    return {word(first_word), word(first_word + 1), word(first_word + 2), word(first_word + 3)};
  }
  // DWL modes derive the position from a counter that runs down from 32000, the others from bits 4
  // and up of the wheel status. With sectors of 100, position 1 is 32000 - 7 x 100 = 31300.
  // Position 0 needs its own case, as the formula would put it a whole revolution after the
  // reload.
  void set_position(int16_t mode, int position, int16_t sector_length) {
    if (mode == 9 || mode == 10)
      boards_.b1_count = static_cast<uint16_t>(position == 0 ? 32000 : 32000 - (8 - position) * sector_length);
    else
      boards_.wheel_status = static_cast<uint8_t>(position << 4);
  }
};

TEST_P(RingEntryTest, StoresTheModesFourWords) {
  const ModeCase& c = GetParam();
  const bool wheel = c.mode == 2 || c.mode == 4 || c.mode == 6 || c.mode >= 8;
  boards_.detector1 = 70000;
  boards_.detector2 = 0x123456;
  boards_.kx31 = {700, -250, 0, 0};
  boards_.labpc = {600, -300, -1000, 1500};
  const int16_t sector_length = 100;
  // The ZR wheel modes need this call too, for its last argument: it limits how many interrupts
  // are summed, and without it the sum stays 0.
  WHEEL_SET_TIMING(static_cast<int16_t>(32000 - 800), sector_length, static_cast<int16_t>(10));

  // The parameter's meaning depends on the mode. Modes 3 and 4 take a PC timer exponent, hence the
  // small numbers.
  start(c.mode, 1024, 0, c.mode == 3 ? 2 : c.mode == 4 ? 5 : c.mode == 7 ? 20 : 18);
  if (wheel) {
    set_position(c.mode, 0, sector_length);
    // This interrupt adds its light to the sum without storing. The next one adds a second reading
    // and enters position 1, which closes the entry.
    interrupt(c.mode);
    EXPECT_EQ(write_pos(), 0) << "no entry while the wheel stays at position 0";
    set_position(c.mode, 1, sector_length);
  }
  interrupt(c.mode);
  EXPECT_EQ(write_pos(), 4);
  EXPECT_EQ(entry(0), c.expected);
  EXPECT_EQ(word(4), kGuard) << "the next entry is not touched";
}

INSTANTIATE_TEST_SUITE_P(AllModes, RingEntryTest, ::testing::ValuesIn(mode_cases()),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

// The port accesses of one interrupt, in order. Writes whose value does not
// matter (the period restart, the start strobe, the timer interrupt clear)
// are shown without it.
using Sequence = std::vector<std::string>;

// The left operand is taken by value, so the shared constants below stay unchanged when the tables
// chain them.
Sequence operator+(Sequence a, const Sequence& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The top byte comes first. Port 283 is read once per count, which lets a later test count
// detector readings by it.
const Sequence kDetector1 = {"R283", "R282", "R281", "R280"};
const Sequence kDetector2 = {"R286", "R285", "R284"};
const Sequence kRestart = {"W287"};
const Sequence kClearTimer = {"W26C"};
// The end-of-interrupt command to the interrupt controller comes last in each sequence, after the
// board accesses.
const Sequence kAcknowledge = {"W20=20"};
const Sequence kZrPosition = {"R200"};
// The value 40 latches counter 1 of the chip, so the low and high byte read after it belong to the
// same count.
const Sequence kDwlPosition = {"W27B=40", "R279", "R279"};
const Sequence kPositionWord1 = {"W282=10", "W283=00"};  // position 1 x 16

// Two's-complement channel c, the start strobe, the done bit (the fake
// board is done at once), low and high byte.
Sequence conversion(int c) {
  // Channel 2, for example, gives the text W260=0A.
  char select[16];
  std::snprintf(select, sizeof select, "W260=%02X", 0x08 + c);
  return {select, "W263", "R260", "R26A", "R26A"};
}

// Modes 3 and 4 have no case here, because the test raises IRQ 7 and those modes run from the PC
// timer.
struct InterruptCase {
  int16_t mode;
  Sequence expected;
};

// An emission interrupt, or a wheel interrupt that enters position 1 from
// position 0 and so stores an entry.
std::vector<InterruptCase> interrupt_cases() {
  // Wheel modes read one light channel, emission modes two. Mode 10 differs from mode 8 in that it
  // writes no position word, although both read the LAB-PC converter.
  return {
      {1, kDetector1 + kDetector2 + kRestart + kAcknowledge},
      {5, kDetector1 + kDetector2 + kRestart + conversion(2) + conversion(3) + kAcknowledge},
      {7, conversion(0) + conversion(1) + conversion(2) + conversion(3) + kClearTimer + kAcknowledge},
      {2, kDetector1 + kRestart + kZrPosition + kPositionWord1 + kAcknowledge},
      {6, kDetector1 + kRestart + kZrPosition + kPositionWord1 + conversion(2) + conversion(3) + kAcknowledge},
      {8, conversion(0) + kZrPosition + kPositionWord1 + conversion(2) + conversion(3) + kClearTimer + kAcknowledge},
      {9, kDetector1 + kRestart + kDwlPosition + kPositionWord1 + conversion(2) + conversion(3) + kAcknowledge},
      {10, conversion(0) + kDwlPosition + conversion(2) + conversion(3) + kClearTimer + kAcknowledge},
  };
}

class InterruptSequenceTest : public AcquisitionTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptSequenceTest, ReadsAndWritesThePortsInTheirOrder) {
  const InterruptCase& c = GetParam();
  const int16_t sector_length = 100;
  WHEEL_SET_TIMING(static_cast<int16_t>(32000 - 800), sector_length, static_cast<int16_t>(10));
  // Both kinds of wheel are put at position 1 before the start. The last position is still 0 after
  // the reset, so the very first interrupt enters position 1 and takes the longest path.
  boards_.wheel_status = 1 << 4;
  boards_.b1_count = static_cast<uint16_t>(32000 - 7 * sector_length);
  start(c.mode, 1024, 0, c.mode == 7 ? 20 : 18);
  // Drops the port accesses of the start itself, so the list holds one interrupt.
  accesses_.clear();
  irq7();
  Sequence seen;
  for (const auto& a : accesses_) {
    // For these three ports the text is cut to the letter and the three hex digits of the port,
    // W287 instead of W287 with its value.
    const bool any_value = a.write && (a.port == 0x287 || a.port == 0x263 || a.port == 0x26C);
    seen.push_back(any_value ? "W" + describe(a).substr(1, 3) : describe(a));
  }
  EXPECT_EQ(seen, c.expected);
  EXPECT_EQ(write_pos(), 4);
}

INSTANTIATE_TEST_SUITE_P(Irq7Modes, InterruptSequenceTest, ::testing::ValuesIn(interrupt_cases()),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

// The ring has 16-bit words, so 70000 is stored as 4464, but COUNTER_LATEST hands out the 32-bit
// count.
TEST_F(AcquisitionTest, CountAbove16BitsIsStoredWrappedButLatestKeepsIt) {
  boards_.detector1 = 70000;
  boards_.detector2 = 300;
  start(5);
  irq7();
  EXPECT_EQ(word(0), 4464);
  int32_t v1 = 0, v2 = 0;
  COUNTER_LATEST(v1, v2);
  EXPECT_EQ(v1, 70000);
  EXPECT_EQ(v2, 300);
}

// The shift is looked up at each interrupt, without a restart: 1000 >> 1 = 500, then 1000 >> 3 =
// 125. The entry already stored keeps its old scale, and COUNTER_LATEST returns shifted values as
// well.
TEST_F(AcquisitionTest, NewShiftAppliesFromTheNextEntry) {
  boards_.detector1 = 1000;
  boards_.detector2 = 4000;
  start(1, 1024, 1);
  irq7();
  COUNTER_SET_SHIFT(3);
  irq7();
  EXPECT_EQ(word(0), 500);
  EXPECT_EQ(word(1), 2000);
  EXPECT_EQ(word(4), 125);
  EXPECT_EQ(word(5), 500);
  int32_t v1 = 0, v2 = 0;
  COUNTER_LATEST(v1, v2);
  EXPECT_EQ(v1, 125);
  EXPECT_EQ(v2, 500);
}

TEST_F(AcquisitionTest, WriteOffsetWrapsAtTheRingSizeAndStaysInside) {
  // The size is in bytes and the write position in 16-bit words: 64 bytes are 32 words. Nine
  // entries make 36 words, so the position wraps to 4.
  start(1, 64);  // eight entries
  for (int i = 1; i <= 9; ++i) {
    boards_.detector1 = static_cast<uint32_t>(i);
    irq7();
  }
  EXPECT_EQ(write_pos(), 4);
  EXPECT_EQ(word(0), 9) << "the ninth entry overwrote the first";
  EXPECT_EQ(word(28), 8);
  EXPECT_EQ(word(32), kGuard);
  EXPECT_EQ(ring_[7], kGuard);
}

TEST_F(AcquisitionTest, RingSizeNotAPowerOfTwoStillStaysInside) {
  start(1, 100);
  for (int i = 0; i < 40; ++i) irq7();
  // A size of 100 is cut down to the power of two below it. Forty entries are 160 words, five laps
  // of the 32-word ring, so a wrong wrap would reach the guards.
  EXPECT_EQ(counter_service_snapshot().ring_size, 64);
  EXPECT_EQ(word(50), kGuard);
  EXPECT_EQ(ring_[7], kGuard);
}

TEST_F(AcquisitionTest, StartDoesNotClearTheRingAndRestartsAtOffsetZero) {
  start(1);
  for (int i = 0; i < 3; ++i) irq7();
  COUNTER_STOP();
  // Stopping keeps the write position, so the foreground can still fetch the last entries; the
  // next start sets it to 0.
  EXPECT_EQ(write_pos(), 12);
  start(1);
  EXPECT_EQ(write_pos(), 0);
  EXPECT_NE(word(8), kGuard) << "old entries stay";
}

TEST_F(AcquisitionTest, RingIsAddressedByItsParagraph) {
  start(1);
  const auto linear = reinterpret_cast<std::uintptr_t>(&ring_start());
  // A real-mode segment counts units of 16 bytes, so the ring must begin on a 16-byte boundary.
  // The host's address is cut to the 20 bits that a segment can reach.
  EXPECT_EQ(counter_service_snapshot().ring_segment * 16u, linear & 0xFFFFF);
}

// Positions 0, 1, 1, 2, 3: an entry when the wheel enters 1 and when it
// enters 3, each with the light summed since the entry before.
TEST_F(AcquisitionTest, WheelStoresOnEnteringAnOddPosition) {
  WHEEL_SET_TIMING(0, 0, 10);
  start(6);
  const int positions[] = {0, 1, 1, 2, 3};
  const uint32_t counts[] = {10, 20, 30, 40, 50};
  std::vector<int16_t> write_positions;
  for (int i = 0; i < 5; ++i) {
    boards_.wheel_status = static_cast<uint8_t>(positions[i] << 4 | 0x0C);  // up-to-speed bits ignored
    boards_.detector1 = counts[i];
    irq7();
    write_positions.push_back(write_pos());
    // The position word goes out on every interrupt, also on those that store no entry.
    EXPECT_EQ(last_write(0x282), positions[i] * 16) << "the position word";
    EXPECT_EQ(last_write(0x283), 0);
  }
  EXPECT_EQ(write_positions, (std::vector<int16_t>{0, 4, 4, 4, 8}));
  EXPECT_EQ(word(0), 10 + 20);
  // The filter code is the position entered plus 2, so position 1 gives 3 and position 3 gives 5.
  EXPECT_EQ(word(1), 3);
  EXPECT_EQ(word(4), 30 + 40 + 50);
  EXPECT_EQ(word(5), 5);
  int16_t ticks = 0;
  COUNTER_TICKS(ticks);
  // Ticks count interrupts, not entries: five here against two entries.
  EXPECT_EQ(ticks, 5);
}

TEST_F(AcquisitionTest, WheelFilterCodesOverARevolution) {
  WHEEL_SET_TIMING(0, 0, 10);
  start(2);
  // Starting at 1 and ending at 0 enters each odd position once, which makes four entries. The
  // code wraps after 7: entering position 7 gives 1.
  for (int p = 1; p <= 8; ++p) {
    boards_.wheel_status = static_cast<uint8_t>((p % 8) << 4);
    irq7();
  }
  EXPECT_EQ(write_pos(), 16);
  EXPECT_EQ((std::vector<int16_t>{word(1), word(5), word(9), word(13)}), (std::vector<int16_t>{3, 5, 7, 1}));
}

TEST_F(AcquisitionTest, WheelSumsNoMoreThanTheAccumulationLimit) {
  WHEEL_SET_TIMING(0, 0, 2);
  boards_.detector1 = 100;
  start(6);
  // With a limit of 2, the first two interrupts sum 100 each and the other two add nothing. The
  // later interrupt that stores the entry adds nothing either, hence 200.
  for (int i = 0; i < 4; ++i) irq7();  // position 0 throughout
  EXPECT_EQ(counter_service_snapshot().accumulated_count, 2);
  boards_.wheel_status = 1 << 4;
  irq7();
  EXPECT_EQ(word(0), 200);
  EXPECT_EQ(reads_of(0x283), 2) << "detector 1 is read only while summing";
}

TEST_F(AcquisitionTest, WheelWithoutTimingSumsNothing) {
  boards_.detector1 = 100;
  // The limit is 0 after a reset. The entry is still stored on entering position 1, with a sum of
  // 0.
  start(6);
  boards_.wheel_status = 1 << 4;
  irq7();
  EXPECT_EQ(write_pos(), 4);
  EXPECT_EQ(word(0), 0);
}

TEST_F(AcquisitionTest, IntegratorWheelCountsNegativeReadingsAsZero) {
  WHEEL_SET_TIMING(0, 0, 10);
  start(8);
  // The negative reading is replaced by 0 before it is added; otherwise the entry would hold -500
  // + 300 = -200.
  boards_.labpc = {-500, 0, 0, 0};
  irq7();
  boards_.labpc = {300, 0, 0, 0};
  boards_.wheel_status = 1 << 4;
  irq7();
  EXPECT_EQ(word(0), 300);
  EXPECT_EQ(last_write(0x26C), 0) << "the card's timer interrupt is cleared";
}

TEST_F(AcquisitionTest, LastWheelPositionAndTicksCarryOverARestart) {
  WHEEL_SET_TIMING(0, 0, 10);
  start(6);
  boards_.wheel_status = 1 << 4;
  irq7();
  COUNTER_STOP();
  start(6);
  // The position from the first run is remembered, so the wheel does not count as having entered
  // position 1 again.
  irq7();  // still at position 1: no entry
  EXPECT_EQ(write_pos(), 0);
  EXPECT_EQ(counter_service_snapshot().last_wheel_position, 1);
  int16_t ticks = 0;
  COUNTER_TICKS(ticks);
  EXPECT_EQ(ticks, 2);
}

// Every wheel mode starts summing afresh: the first entry of a run holds
// light of that run only.
TEST_F(AcquisitionTest, WheelStartClearsTheAccumulator) {
  WHEEL_SET_TIMING(0, 100, 10);
  boards_.detector1 = 1000;
  boards_.b1_count = 32000;  // position 0 throughout: nothing stored
  start(9);
  irq7();
  irq7();
  COUNTER_STOP();
  // The sum survives the stop, so it can be inspected here. If the next start kept it, the second
  // run would end at 3000 instead of 1000.
  EXPECT_EQ(counter_service_snapshot().accumulator, 2000u);
  start(9);
  irq7();
  COUNTER_STOP();
  EXPECT_EQ(counter_service_snapshot().accumulator, 1000u);
}

// The position is 8 less the whole sectors passed since the counter was reloaded at 32000, and 0
// within the first sector. With sectors of 65, a count of 31936 is 64 below and gives 0, while
// 31935 is one full sector and gives 7. Far more than seven sectors still gives 1, as for a count
// of 0.
struct DwlCase {
  uint16_t count;
  int16_t sector_length;
  int position;
};

class DwlPositionTest : public AcquisitionTest, public ::testing::WithParamInterface<DwlCase> {};

TEST_P(DwlPositionTest, FromTheLatchedCounter) {
  const DwlCase& c = GetParam();
  WHEEL_SET_TIMING(0, c.sector_length, 10);
  // Mode 9 is used because it writes the position word, which makes the computed position visible
  // on port 282.
  start(9);
  boards_.b1_count = c.count;
  accesses_.clear();
  irq7();
  EXPECT_EQ(last_write(0x282), c.position * 16);
  const std::vector<std::string> s = sequence();
  auto latch = std::find(s.begin(), s.end(), "W27B=40");
  ASSERT_NE(latch, s.end());
  ASSERT_LT(latch + 2, s.end());
  EXPECT_EQ(*(latch + 1), "R279");
  EXPECT_EQ(*(latch + 2), "R279");
}

// Sector length 65 is the DWL wheel at 25.6 ms a revolution.
INSTANTIATE_TEST_SUITE_P(Counts, DwlPositionTest,
                         ::testing::Values(DwlCase{32000, 65, 0}, DwlCase{31936, 65, 0}, DwlCase{31935, 65, 7},
                                           DwlCase{32000 - 3 * 65, 65, 5}, DwlCase{32000 - 7 * 65, 65, 1},
                                           DwlCase{32000 - 7 * 65 - 1, 65, 1}, DwlCase{0, 65, 1},
                                           DwlCase{32000, 2561, 0}, DwlCase{32000 - 7 * 2561, 2561, 1},
                                           // before the reload: the unsigned difference is large
                                           DwlCase{32001, 65, 1},
                                           // ... and with a sector of 1 negative as a signed value
                                           DwlCase{32001, 1, 0},
                                           // no timing: no division, position 0
                                           DwlCase{100, 0, 0}));

// A converter that never finishes costs a bounded wait and reads as 0.
TEST_F(AcquisitionTest, LabpcConversionWaitIsBounded) {
  boards_.labpc_never_done = true;
  boards_.detector1 = 5;
  start(5);
  accesses_.clear();
  irq7();
  EXPECT_EQ(write_pos(), 4);
  EXPECT_EQ(word(0), 5);
  // Channels 2 and 3 carry the added 2048, so a reading of 0 is stored as 2048. The detector count
  // in word 0 is not affected by the failed conversions.
  EXPECT_EQ(word(2), 2048);
  EXPECT_EQ(word(3), 2048);
  // Both conversions use up the full limit of status reads, and the result port is then left
  // unread.
  EXPECT_EQ(reads_of(0x260), 2 * kConversionPollLimit);
  EXPECT_EQ(reads_of(0x26A), 0);
}

TEST_F(AcquisitionTest, Kx31ConversionWaitIsBounded) {
  boards_.kx31_never_done = true;
  start(3, 1024, 0, 2);
  timer_interrupt();
  EXPECT_EQ(write_pos(), 4);
  EXPECT_EQ(word(0), 0);
  // The limit holds for each conversion separately, so a mode 3 interrupt with two channels polls
  // twice as often.
  EXPECT_EQ(reads_of(0x218), 2 * kConversionPollLimit);
}

TEST_F(AcquisitionTest, Kx31ConversionSelectsStartsAndWaitsWhileBusy) {
  boards_.kx31 = {-7, 9, 0, 0};
  boards_.kx31_busy_polls = 3;
  start(3, 1024, 0, 2);
  accesses_.clear();
  timer_interrupt();
  const std::vector<std::string> s = sequence();
  for (const char* channel : {"W219=00", "W219=01"}) {
    auto first = std::find(s.begin(), s.end(), channel);
    // This one bound covers a channel write that was not found as well as a list that ends too
    // early, before the range below is formed.
    ASSERT_LE(first + 8, s.end()) << channel;
    // Three busy polls and the one that finds the converter ready make four status reads. The high
    // byte is then read before the low byte.
    EXPECT_EQ(std::vector<std::string>(first + 1, first + 8),
              (std::vector<std::string>{"W218=00", "R218", "R218", "R218", "R218", "R21B", "R21A"}))
        << channel;
  }
  EXPECT_EQ(word(0), -14);
  EXPECT_EQ(word(1), 18);
}

}  // namespace
