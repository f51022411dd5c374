// The VDI's dispatch: handles, the assignment table, the trap.
#include <stdexcept>

#include "tests/platform_gem/screen_fixture.h"

namespace {

using gem_test::ScreenFixture;
namespace op = gem::op;

class VdiTest : public ScreenFixture {};

TEST_F(VdiTest, OpenGivesHandlesFromOneAndTheScreenSize) {
  handle = open();
  EXPECT_EQ(handle, 1);
  // The workstation reports its largest coordinates, not its size, hence one less than width and
  // height.
  EXPECT_EQ(intout[0], kW - 1);
  EXPECT_EQ(intout[1], kH - 1);
  EXPECT_EQ(intout[13], 16);  // colours
  // contrl[2] counts output points and contrl[4] output integers: 6 points fill 12 values of
  // ptsout.
  EXPECT_EQ(contrl[2], 6);
  EXPECT_EQ(contrl[4], 45);
  EXPECT_EQ(open(), 2);
  EXPECT_NE(vdi_.workstation(1), nullptr);
  EXPECT_NE(vdi_.workstation(2), nullptr);
}

TEST_F(VdiTest, CloseFreesTheHandleForTheNextOpen) {
  int16_t first = open();
  int16_t second = open();
  handle = first;
  call(op::v_clswk);
  EXPECT_EQ(vdi_.workstation(first), nullptr);
  EXPECT_NE(vdi_.workstation(second), nullptr);
  // With 2 still open, the freed 1 is the lowest number available; the open after it must pass
  // over both and gives 3.
  EXPECT_EQ(open(), first);
  EXPECT_EQ(open(), 3);
}

TEST_F(VdiTest, FailedOpensGiveHandleZero) {
  vdi_.assign(21, [](const int16_t*) -> std::unique_ptr<gem::Workstation> { return nullptr; });
  vdi_.assign(31, [](const int16_t*) -> std::unique_ptr<gem::Workstation> { throw std::runtime_error("no port"); });
  struct Case {
    int16_t device, coordinates;
  };
  // Device 11 has no assignment here, 21 yields a null workstation, 31 throws, and device 1 is
  // refused for its coordinates value of 2.
  for (Case c : {Case{11, 0}, Case{21, 0}, Case{31, 0}, Case{1, 2}}) {
    SCOPED_TRACE(c.device);
    // Start from a nonzero handle, so that the 0 below cannot be a leftover.
    handle = 77;
    EXPECT_EQ(open(c.device, c.coordinates), 0);
    EXPECT_EQ(contrl[2], 0);
    EXPECT_EQ(contrl[4], 0);
  }
  EXPECT_EQ(open(), 1);  // no handle was used up
}

TEST_F(VdiTest, CallsOnHandlesNotOpenAreIgnored) {
  handle = open();
  uint64_t before = screen_.generation();
  for (int16_t h : {int16_t{0}, int16_t{2}, int16_t{-1}}) {
    handle = h;
    // call() clears contrl but not ptsout, so 1234 survives unless the ignored call writes output.
    ptsout[2] = 1234;
    call(op::vst_height, {}, {0, 500});
    EXPECT_EQ(contrl[2], 0);
    EXPECT_EQ(ptsout[2], 1234);
    call(op::v_clrwk);
    call(op::v_clswk);
  }
  EXPECT_EQ(screen_.generation(), before);
  EXPECT_NE(vdi_.workstation(1), nullptr);
}

TEST_F(VdiTest, TrapNeedsTheGdosMagicAndABoundVdi) {
  contrl.fill(0);
  contrl[0] = op::v_opnwk;
  intin[0] = 1;
  gem::gdos_trap(0x0472, block());
  EXPECT_EQ(vdi_.workstation(1), nullptr);
  {
    // The empty binding hides the fixture's until this block ends; afterwards the same parameter
    // block opens handle 1, so neither refused trap used one up.
    platform::Binding nothing(platform::Services{});
    EXPECT_THROW(gem::gdos_trap(gem::kGdosMagic, block()), std::logic_error);
  }
  EXPECT_EQ(vdi_.workstation(1), nullptr);
  gem::gdos_trap(gem::kGdosMagic, block());
  EXPECT_EQ(contrl[6], 1);
}

TEST_F(VdiTest, EachWorkstationKeepsItsOwnAttributes) {
  int16_t a = open(), b = open();
  handle = a;
  call(op::vst_color, {4});
  handle = b;
  call(op::vqt_attributes);
  // Setting colour 4 on a leaves b at its initial 1.
  EXPECT_EQ(intout[1], 1);
  handle = a;
  call(op::vqt_attributes);
  EXPECT_EQ(intout[1], 4);
}

TEST_F(VdiTest, CharacterCellsEscapeReportsTheGrid) {
  handle = open();
  call(op::escape, {}, {}, op::vq_chcells);
  EXPECT_EQ(contrl[4], 2);
  EXPECT_EQ(intout[0], 25);
  EXPECT_EQ(intout[1], 80);
}

}  // namespace
