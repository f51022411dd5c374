/*
 * Checks how a port bus routes byte reads and writes to the device that claimed the port, and what
 * happens where no claim holds. Each case starts with an empty bus and claims port ranges whose
 * first and last port both belong to the device. Routing is then judged from two sides: the value
 * read shows which port number reached the device, and its recorded writes show what arrived
 * there.
 */
#include "platform/pc/port_bus.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using pc::ClaimedPorts;
using pc::PortBus;
using pc::PortDevice;

// Answers each port with its low byte and remembers what it was sent.
class EchoDevice : public PortDevice {
 public:
  // The answer varies with the port, so a routed read differs from the 0xFF of an unclaimed port,
  // except at ports ending in FF: 0x26A gives 0x6A, 0x2FF gives 0xFF.
  uint8_t read_port(uint16_t port) override { return static_cast<uint8_t>(port); }
  void write_port(uint16_t port, uint8_t value) override { writes.push_back({port, value}); }
  std::vector<std::pair<uint16_t, uint8_t>> writes;
};

TEST(PortBusTest, UnclaimedPortsReadAllOnesAndIgnoreWrites) {
  PortBus bus;
  EchoDevice device;
  ASSERT_TRUE(bus.claim(0x280, 0x287, &device));
  // 0x27F and 0x288 are the direct neighbours of the claimed range, so a bound off by one would
  // show as 0x7F or 0x88 and a recorded write.
  for (uint16_t port : {0x000, 0x27F, 0x288, 0x3F8, 0xFFFF}) {
    bus.out(port, 0x12);
    EXPECT_EQ(bus.in(port), 0xFF) << "port " << port;
  }
  EXPECT_TRUE(device.writes.empty());
  EXPECT_EQ(bus.in(0x280), 0x80);
  EXPECT_EQ(bus.in(0x287), 0x87);
}

TEST(PortBusTest, AReadTellsAMissingDeviceFromOneThatAnswersAllOnes) {
  PortBus bus;
  EchoDevice device;
  ASSERT_TRUE(bus.claim(0x2F0, 0x2FF, &device));
  EXPECT_EQ(bus.read(0x2FF), std::optional<uint8_t>(0xFF)) << "a device answering 0xFF";
  EXPECT_EQ(bus.read(0x300), std::nullopt) << "nobody at the port";
  EXPECT_TRUE(bus.claimed(0x2F0));
  EXPECT_FALSE(bus.claimed(0x2EF));
}

TEST(PortBusTest, ResetReachesEveryDeviceOnce) {
  struct Resettable : EchoDevice {
    int resets = 0;
    void reset() override { ++resets; }
  };
  PortBus bus;
  Resettable a, b;
  ASSERT_TRUE(bus.claim(0x200, 0x203, &a));
  ASSERT_TRUE(bus.claim(0x218, 0x21E, &a));  // one device at two ranges
  ASSERT_TRUE(bus.claim(0x260, 0x27F, &b));
  bus.reset_devices();
  // Resetting once per claimed range instead of per device would give 2 here.
  EXPECT_EQ(a.resets, 1);
  EXPECT_EQ(b.resets, 1);
}

TEST(PortBusTest, OverlappingClaimsKeepTheFirstOwner) {
  struct Case {
    uint16_t first, last;
    bool accepted;
  };
  const Case cases[] = {
      {0x280, 0x287, false},  // the same range
      {0x283, 0x283, false},  // inside
      {0x27C, 0x280, false},  // straddles the first port
      {0x287, 0x290, false},  // straddles the last port
      {0x200, 0x2FF, false},  // covers it
      {0x278, 0x27F, true},   // adjacent below
      {0x288, 0x28F, true},   // adjacent above
      {0x290, 0x28F, false},  // an empty range
  };
  for (const Case& c : cases) {
    // A fresh bus for each case keeps an accepted claim from blocking a later one.
    PortBus bus;
    EchoDevice first, second;
    ASSERT_TRUE(bus.claim(0x280, 0x287, &first));
    EXPECT_EQ(bus.claim(c.first, c.last, &second), c.accepted) << std::hex << c.first << "-" << c.last;
    bus.out(0x283, 0x55);
    EXPECT_EQ(first.writes.size(), 1u) << "the first owner keeps its ports";
    // No accepted range contains 0x283; the check binds only for refused claims.
    EXPECT_TRUE(second.writes.empty() || c.accepted);
  }
}

TEST(PortBusTest, ReleasedPortsFloatAgainAndCanBeClaimedAnew) {
  PortBus bus;
  EchoDevice a, b;
  {
    ClaimedPorts claim(bus, 0x260, 0x27B, &a);
    EXPECT_EQ(bus.in(0x26A), 0x6A);
    // Refused while the scoped claim lives; the same call succeeds after the block has ended it.
    EXPECT_FALSE(bus.claim(0x270, 0x273, &b));
  }
  EXPECT_EQ(bus.in(0x26A), 0xFF);
  EXPECT_TRUE(bus.claim(0x270, 0x273, &b));
  EXPECT_EQ(bus.in(0x271), 0x71);
  bus.release(&b);
  EXPECT_EQ(bus.in(0x271), 0xFF);
}

TEST(PortBusTest, ObserverSeesEveryAccessInOrderWithTheValues) {
  PortBus bus;
  EchoDevice device;
  bus.claim(0x21, 0x21, &device);
  std::vector<PortBus::Access> seen;
  // The observer holds a reference to the list, which must outlive the accesses below.
  bus.set_observer([&](const PortBus::Access& a) { seen.push_back(a); });
  bus.out(0x21, 0x7F);
  (void)bus.in(0x21);
  (void)bus.in(0x300);  // unclaimed accesses are seen too
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].write);
  EXPECT_EQ(seen[0].port, 0x21);
  EXPECT_EQ(seen[0].value, 0x7F);
  EXPECT_FALSE(seen[1].write);
  EXPECT_EQ(seen[1].value, 0x21);
  EXPECT_EQ(seen[2].port, 0x300);
  EXPECT_EQ(seen[2].value, 0xFF);
}

}  // namespace
