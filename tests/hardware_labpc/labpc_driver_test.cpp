// The LAB-PC driver at port level: the reset's exact writes and reads, the
// control words and byte order of the counter routines, and a read of a
// live 8253 counter through the latch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hardware/labpc_driver.h"
#include "platform/pc/machine.h"
#include "platform/pc/pit8253.h"
#include "platform/platform.h"

namespace {

// The card's ports, answering reads from a queue per port (0 when empty).
class ScriptedCard : public pc::PortDevice {
 public:
  std::map<uint16_t, std::deque<uint8_t>> reads;
  uint8_t read_port(uint16_t port) override {
    // Indexing the map creates an empty queue for a port not yet scripted, so tests need to fill
    // only the ports they care about.
    auto& q = reads[port];
    if (q.empty()) return 0;
    const uint8_t b = q.front();
    // Each read uses up one byte, so two reads of the same port return the low and high byte of a
    // count in turn.
    q.pop_front();
    return b;
  }
  void write_port(uint16_t, uint8_t) override {}
};

class LabpcDriverTest : public ::testing::Test {
 protected:
  // The card is declared before the claim, so it exists when its address is handed over and is
  // destroyed after the claim.
  LabpcDriverTest() : ports_(machine_.bus(), 0x260, 0x27B, &card_) {
    platform::Services services;
    services.machine = &machine_;
    binding_ = std::make_unique<platform::Binding>(services);
    // Every bus access becomes a short text, such as W277=34 for a write or R26A for a read. Reads
    // carry no value, so the tests compare order and ports, and values only for writes.
    machine_.bus().set_observer([this](const pc::PortBus::Access& a) {
      char text[16];
      if (a.write)
        std::snprintf(text, sizeof text, "W%X=%02X", a.port, a.value);
      else
        std::snprintf(text, sizeof text, "R%X", a.port);
      seen_.push_back(text);
    });
  }
  // The observer appends to seen_, which is destroyed before the machine, so it is removed while
  // both still exist.
  ~LabpcDriverTest() override { machine_.bus().set_observer({}); }

  pc::Machine machine_{pc::ClockMode::virtual_time};
  ScriptedCard card_;
  pc::ClaimedPorts ports_;
  std::unique_ptr<platform::Binding> binding_;
  std::vector<std::string> seen_;
};

TEST_F(LabpcDriverTest, InitWritesTheTenValuesThenReadsTheFifoTenTimes) {
  // Nonzero images left from earlier use show that the reset sets them itself; command2_image must
  // end as the 0x30 written to port 0x261.
  labpc_card = LabpcCardState{0x11, 0x22};
  int16_t status = -1;
  INIT_LABPC(status);
  std::vector<std::string> expected = {"W260=00", "W261=30", "W262=00", "W263=00", "W277=34",
                                       "W274=00", "W278=00", "W26A=00", "W26C=00", "W268=00"};
  for (int i = 0; i < 10; ++i) expected.push_back("R26A");
  EXPECT_EQ(seen_, expected);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(labpc_card.command2_image, 0x30);
  EXPECT_EQ(labpc_card.command3_image, 0);
}

TEST_F(LabpcDriverTest, InitReportsSuccessWithoutACard) {
  // With the card off the bus the status is still 0, so a caller cannot use it to detect the
  // hardware.
  machine_.bus().release(&card_);
  int16_t status = -1;
  INIT_LABPC(status);
  EXPECT_EQ(status, 0);
}

TEST_F(LabpcDriverTest, DrainReadsTheFifoNTimes) {
  for (int16_t n : {0, 1, 40}) {
    // Clearing per round makes each count stand alone, including zero, which must cause no access.
    seen_.clear();
    DRAIN_FIFO_LABPC(n);
    EXPECT_EQ(seen_, std::vector<std::string>(static_cast<size_t>(n), "R26A"));
  }
}

struct ModeCase {
  int16_t chip, counter, mode;
  std::string expected;  // empty: nothing written
};

class CounterModeTest : public LabpcDriverTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CounterModeTest, WritesTheControlWord) {
  const ModeCase& c = GetParam();
  // The word holds the counter in bits 6 and 7, both low/high access bits set, and the mode from
  // bit 1 up. Counter 1 in mode 3 gives 0x40 + 0x30 + 0x06 = 0x76. Chip 1 takes it at 0x277, chip
  // 2 at 0x27B.
  COUNTER_MODE_LABPC(c.chip, c.counter, c.mode);
  EXPECT_EQ(seen_, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected});
}

INSTANTIATE_TEST_SUITE_P(Words, CounterModeTest,
                         ::testing::Values(ModeCase{2, 1, 3, "W27B=76"}, ModeCase{1, 2, 0, "W277=B0"},
                                           ModeCase{2, 0, 2, "W27B=34"}, ModeCase{2, 1, 2, "W27B=74"},
                                           ModeCase{1, 0, 5, "W277=3A"},
                                           // no such chip, counter or mode: the word would land elsewhere
                                           ModeCase{3, 0, 2, ""}, ModeCase{0, 0, 2, ""}, ModeCase{1, 3, 2, ""},
                                           ModeCase{2, -1, 2, ""}, ModeCase{2, 0, 6, ""}, ModeCase{2, 0, -1, ""}));

TEST_F(LabpcDriverTest, LoadWritesLowThenHighByte) {
  // 32000 is 0x7D00, so 00 goes out before 7D; -2 is sent as its bit pattern 0xFFFE. The data port
  // is 0x274 or 0x278 plus the counter number, and chip 4 gets no write.
  COUNTER_LOAD_LABPC(2, 1, 32000);
  COUNTER_LOAD_LABPC(1, 0, -2);
  COUNTER_LOAD_LABPC(4, 0, 100);
  EXPECT_EQ(seen_, (std::vector<std::string>{"W279=00", "W279=7D", "W274=FE", "W274=FF"}));
}

TEST_F(LabpcDriverTest, ReadLatchesThenReadsTwoBytes) {
  card_.reads[0x276] = {0x34, 0x12};
  // The bytes 00 and 80 form 0x8000, which a signed 16-bit count shows as -32768; callers see
  // counts above 32767 as negative.
  card_.reads[0x279] = {0x00, 0x80};
  int16_t count = 0;
  COUNTER_READ_LABPC(1, 2, count);
  EXPECT_EQ(count, 4660);
  COUNTER_READ_LABPC(2, 1, count);
  EXPECT_EQ(count, -32768);
  // The latch word has the access bits clear, leaving only the counter number: 0x80 for counter 2,
  // 0x40 for counter 1. It must precede both reads, or a running counter could change between the
  // two bytes.
  EXPECT_EQ(seen_, (std::vector<std::string>{"W277=80", "R276", "R276", "W27B=40", "R279", "R279"}));
}

TEST_F(LabpcDriverTest, ReadOfNoCounterLeavesTheCount) {
  int16_t count = 1234;
  COUNTER_READ_LABPC(2, 3, count);
  EXPECT_EQ(count, 1234);
  EXPECT_TRUE(seen_.empty());
}

// Chip B on a real 8253: B1 in mode 2 at 20 kHz counts down from 32000, and
// a read through the latch gives the count of the moment of the latch.
class ChipOnTheBus : public pc::PortDevice {
 public:
  explicit ChipOnTheBus(pc::Machine& m) : chip(m, {2'000'000.0, 20'000.0, 0.0}) {}
  // Subtracting the base gives the chip's own register numbers: 0 to 2 for the counters and 3 for
  // the control word.
  uint8_t read_port(uint16_t port) override { return chip.read(port - 0x278); }
  void write_port(uint16_t port, uint8_t value) override { chip.write(port - 0x278, value); }
  pc::Pit8253 chip;
};

TEST_F(LabpcDriverTest, CountsOfALiveCounterFallAtItsClock) {
  // The scripted card holds 0x260 to 0x27B, which includes chip B's four ports, so it leaves the
  // bus before the chip claims them.
  machine_.bus().release(&card_);
  ChipOnTheBus b(machine_);
  pc::ClaimedPorts claim(machine_.bus(), 0x278, 0x27B, &b);
  // An 8253 needs its control word before the count, since that word sets the mode and the byte
  // order of the load.
  COUNTER_MODE_LABPC(2, 1, 2);
  COUNTER_LOAD_LABPC(2, 1, 32000);
  machine_.wait_until(machine_.clock().now_ns() + 10'000'000);  // 10 ms: 200 counts
  int16_t first = 0, second = 0;
  COUNTER_READ_LABPC(2, 1, first);
  machine_.wait_until(machine_.clock().now_ns() + 50'000'000);  // 1000 counts more
  // By now about 1200 of the 32000 counts have passed, so the counter has not reloaded and the
  // plain difference is the elapsed count.
  COUNTER_READ_LABPC(2, 1, second);
  EXPECT_NEAR(first, 32000 - 200, 2);
  EXPECT_NEAR(first - second, 1000, 2);
  EXPECT_EQ(b.chip.mode(1), 2);
}

}  // namespace
