// The services that act on the machine: time of day, keyboard, interrupt
// vectors; and the disc and memory figures.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "tests/platform_dos/dos_fixture.h"

namespace {

constexpr int64_t ns_of(int h, int m, int s, int hundredths) {
  return ((int64_t{h} * 60 + m) * 60 + s) * pc::kNanosPerSecond + int64_t{hundredths} * 10'000'000;
}

struct TimeCase {
  int64_t start_of_day_ns;
  int64_t later_ns;  // machine time that passes before the reading
  int hour, minute, second, hundredths;
};

class DosTimeOfDay : public ::testing::TestWithParam<TimeCase> {};

TEST_P(DosTimeOfDay, ReadsTheMachineClockInHundredths) {
  const TimeCase& c = GetParam();
  pc::Machine machine(pc::ClockMode::virtual_time, c.start_of_day_ns);
  pc::Keyboard keyboard;
  dos::DosSystem dos(machine, keyboard);
  platform::Services services;
  services.machine = &machine;
  services.dos = &dos;
  platform::Binding binding(services);
  if (c.later_ns) machine.wait_until(c.later_ns);
  uint8_t h = 99, m = 99, s = 99, hs = 99;
  dos::get_time(h, m, s, hs);
  EXPECT_EQ(h, c.hour);
  EXPECT_EQ(m, c.minute);
  EXPECT_EQ(s, c.second);
  EXPECT_EQ(hs, c.hundredths);
}

INSTANTIATE_TEST_SUITE_P(Readings, DosTimeOfDay,
                         ::testing::Values(TimeCase{ns_of(1, 2, 3, 45), 0, 1, 2, 3, 45},
                                           TimeCase{ns_of(23, 59, 59, 99), 0, 23, 59, 59, 99},
                                           TimeCase{0, 0, 0, 0, 0, 0},
                                           // 9.99 ms short of the next hundredth still reads the last.
                                           TimeCase{ns_of(12, 0, 0, 0) + 9'990'000, 0, 12, 0, 0, 0},
                                           // Across midnight the clock starts again at 00:00:00.00.
                                           TimeCase{ns_of(23, 59, 59, 99), 10'000'000, 0, 0, 0, 0},
                                           TimeCase{ns_of(23, 59, 0, 0), ns_of(0, 1, 30, 25), 0, 0, 30, 25}));

TEST_F(DosTest, AClockReadCostsMachineTimeAndSpinningOnItSeesEveryHundredthAtOnce) {
  uint8_t h, m, s, hs;
  int64_t before = machine_.clock().now_ns();
  dos::get_time(h, m, s, hs);
  EXPECT_EQ(machine_.clock().now_ns() - before, pc::kClockReadCost_ns);
  // Read after read with nothing else done, time goes straight to the next
  // change of the reading (or the next device event, here the timer's
  // tick): no hundredth is skipped, and a second passes in few reads.
  int64_t cs = (h * 3600 + m * 60 + s) * 100 + hs;
  const int64_t first_cs = cs;
  int reads = 0;
  while (cs < first_cs + 100 && reads < 1000) {
    dos::get_time(h, m, s, hs);
    const int64_t now_cs = (h * 3600 + m * 60 + s) * 100 + hs;
    EXPECT_LE(now_cs - cs, 1);
    cs = now_cs;
    ++reads;
  }
  EXPECT_EQ(cs, first_cs + 100);
  EXPECT_LE(reads, 100 + 40);  // the hundredths and the timer's ticks
  // A port access in between: the program is at work, the read costs only itself.
  machine_.in(0x21);
  before = machine_.clock().now_ns();
  dos::get_time(h, m, s, hs);
  EXPECT_EQ(machine_.clock().now_ns() - before, pc::kClockReadCost_ns);
  dos::get_time(h, m, s, hs);
  EXPECT_GT(machine_.clock().now_ns() - before, 2 * pc::kClockReadCost_ns);
}

// Types a list of keys, one per poll, starting at a given poll.
class ScriptedKeys : public pc::KeyboardFeed {
 public:
  ScriptedKeys(std::deque<pc::KeyStroke> keys, int first_poll) : keys_(std::move(keys)), first_poll_(first_poll) {}
  void on_poll(pc::Keyboard& keyboard) override {
    ++polls;
    if (polls >= first_poll_ && !keys_.empty() && !keyboard.has_key()) {
      keyboard.push(keys_.front());
      keys_.pop_front();
    }
  }
  int polls = 0;

 private:
  std::deque<pc::KeyStroke> keys_;
  int first_poll_;
};

TEST_F(DosTest, KeysArriveAsBiosPairsWithTheScanCodeOnASecondRead) {
  ScriptedKeys feed({{0, 59}, {'a', 30}, {27, 1}, {0, 15}}, 2);
  keyboard_.set_feed(&feed);
  int64_t before = machine_.clock().now_ns();
  EXPECT_FALSE(dos::key_waiting());
  EXPECT_EQ(machine_.clock().now_ns() - before, pc::kKeyboardPollCost_ns);
  // F1: 0, then 59; the scan code still counts as a waiting key.
  ASSERT_TRUE(dos::key_waiting());
  EXPECT_EQ(dos::read_char_no_echo(), 0);
  EXPECT_TRUE(dos::key_waiting());
  EXPECT_EQ(dos::read_char_no_echo(), 59);
  // An ordinary key: its character only.
  ASSERT_TRUE(dos::key_waiting());
  EXPECT_EQ(dos::read_char_no_echo(), 'a');
  // Reading without asking first: waits for the feed.
  EXPECT_EQ(dos::read_char_no_echo(), 27);
  EXPECT_EQ(dos::read_char_no_echo(), 0);
  EXPECT_EQ(dos::read_char_no_echo(), 15);
  keyboard_.set_feed(nullptr);
  EXPECT_FALSE(dos::key_waiting());
}

TEST_F(DosTest, ReadingWithNoKeyWaitsAsMachineTimePasses) {
  ScriptedKeys feed({{'x', 45}}, 1000);
  keyboard_.set_feed(&feed);
  int64_t before = machine_.clock().now_ns();
  EXPECT_EQ(dos::read_char_no_echo(), 'x');
  EXPECT_EQ(feed.polls, 1000);
  EXPECT_GE(machine_.clock().now_ns() - before, 999 * pc::kKeyboardPollCost_ns);
  keyboard_.set_feed(nullptr);
}

void handler_a() {}
void handler_b() {}

TEST_F(DosTest, VectorsAreTheMachines) {
  dos::set_vector(0x0F, handler_a);
  EXPECT_EQ(dos::get_vector(0x0F), handler_a);
  EXPECT_EQ(machine_.vector(0x0F), handler_a);
  machine_.set_vector(0x0F, handler_b);
  EXPECT_EQ(dos::get_vector(0x0F), handler_b);
}

TEST_F(DosTest, FreeSpaceInClustersDosCanExpress) {
  uint16_t spc = 0, free_clusters = 0, bps = 0, total = 0;
  ASSERT_TRUE(dos::free_space(0, spc, free_clusters, bps, total));
  EXPECT_EQ(spc, 64);
  EXPECT_EQ(bps, 512);
  EXPECT_LE(free_clusters, total);
  EXPECT_GT(total, 0);
  uint16_t spc3 = 0, free3 = 0, bps3 = 0, total3 = 0;
  ASSERT_TRUE(dos::free_space(3, spc3, free3, bps3, total3));  // C: by its number
  EXPECT_EQ(total3, total);
  EXPECT_FALSE(dos::free_space(1, spc, free_clusters, bps, total));  // A: is not there
  EXPECT_FALSE(dos::free_space(27, spc, free_clusters, bps, total));
}

TEST_F(DosTest, LargestFreeBlockIsAFixedFigure) {
  EXPECT_EQ(dos::largest_free_block(), dos::kDefaultFreeParagraphs);
  dos_.set_free_paragraphs(0x1000);
  EXPECT_EQ(dos::largest_free_block(), 0x1000);
}

// The file services cost no machine time; the clock and keyboard do (above).
TEST_F(DosTest, FileServicesTakeNoMachineTime) {
  const int64_t t0 = machine_.clock().now_ns();
  uint16_t handle = 0;
  ASSERT_EQ(dos::create_file("C:\\T.DAT", 0, handle), 0);
  uint16_t done = 0;
  ASSERT_EQ(dos::write_file(handle, "abc", 3, done), 0);
  ASSERT_EQ(dos::close_file(handle), 0);
  ASSERT_EQ(dos::delete_file("C:\\T.DAT"), 0);
  EXPECT_EQ(machine_.clock().now_ns(), t0);
}

// With nothing bound the DOS refuses, as the processor and VDI entries do.
TEST(DosUnboundTest, ServicesThrow) {
  platform::Binding none(platform::Services{});
  uint16_t handle = 0;
  EXPECT_THROW((void)dos::open_file("C:\\X", dos::kOpenRead, handle), std::logic_error);
  EXPECT_THROW(dos::key_waiting(), std::logic_error);
  EXPECT_THROW(dos::terminate(0), platform::ProgramExit) << "the program ends all the same";
}

}  // namespace
