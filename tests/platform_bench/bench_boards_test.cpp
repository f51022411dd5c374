// A bench with one board, or one part of a board, left to another device:
// the ports go to that device, the other boards stay simulated.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/bench/bench.h"
#include "platform/pc/machine.h"
#include "platform/pc/port_bus.h"

namespace {

// Stands in for a real counter head behind the same ports: remembers what
// it is sent and ends a counting period at once.
class StubHead : public pc::PortDevice {
 public:
  explicit StubHead(pc::Machine& machine) : machine_(machine), ports_(machine.bus(), 0x280, 0x287, this) {}
  uint8_t read_port(uint16_t port) override { return port == 0x287 ? 0x01 : 0x5A; }
  void write_port(uint16_t port, uint8_t value) override {
    writes.push_back({port, value});
    if (port == 0x287) machine_.raise_irq(7);
  }
  std::vector<std::pair<uint16_t, uint8_t>> writes;

 private:
  pc::Machine& machine_;
  pc::ClaimedPorts ports_;
};

TEST(BenchBoards, AReplacedCounterHeadGetsItsPortsAndTheRestStaysSimulated) {
  pc::Machine machine(pc::ClockMode::virtual_time);
  bench::BenchBoards boards;
  boards.counter_board.head = false;
  bench::Bench bench(machine, bench::BenchParameters(), boards);
  auto stub = std::make_unique<StubHead>(machine);
  StubHead* head = stub.get();
  bench.plug_in(std::move(stub));

  machine.out(0x281, 18);
  machine.out(0x287, 0x00);
  ASSERT_EQ(head->writes.size(), 2u);
  EXPECT_EQ(machine.in(0x280), 0x5A);
  EXPECT_EQ(machine.in(0x287), 0x01);
  // The converter part is the bench's own: a conversion starts and ends.
  machine.out(0x219, 0);
  machine.out(0x218, 0);
  EXPECT_EQ(machine.in(0x218) & 0x80, 0x80) << "busy while converting";
  machine.wait_until(machine.clock().now_ns() + bench::CounterBoard::kConversion_ns);
  EXPECT_EQ(machine.in(0x218) & 0x80, 0x00);
}

TEST(BenchBoards, ABoardLeftOutLeavesItsPortsEmpty) {
  struct Case {
    const char* name;
    bench::BenchBoards boards;
    uint16_t port;
    bool claimed;
  };
  bench::BenchBoards all;
  bench::BenchBoards no_labpc;
  no_labpc.labpc_card = false;
  bench::BenchBoards no_lines;
  no_lines.counter_board.digital_lines = false;
  bench::BenchBoards no_converter;
  no_converter.counter_board.converter = false;
  const Case cases[] = {
      {"every board: the LAB-PC card", all, 0x260, true},
      {"every board: the counter head", all, 0x287, true},
      {"no LAB-PC card", no_labpc, 0x260, false},
      {"no LAB-PC card: the counter head stays", no_labpc, 0x287, true},
      {"no digital lines", no_lines, 0x200, false},
      {"no digital lines: the converter stays", no_lines, 0x218, true},
      {"no converter", no_converter, 0x21E, false},
      {"no converter: the digital lines stay", no_converter, 0x203, true},
  };
  for (const Case& c : cases) {
    pc::Machine machine(pc::ClockMode::virtual_time);
    bench::Bench bench(machine, bench::BenchParameters(), c.boards);
    EXPECT_EQ(machine.bus().read(c.port).has_value(), c.claimed) << c.name;
  }
}

}  // namespace
