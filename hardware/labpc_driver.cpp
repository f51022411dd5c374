#include "hardware/labpc_driver.h"

#include "hardware/labpc_registers.h"
#include "hardware/ports.h"
#include "base/program_state.h"

LabpcCardState labpc_card;
static const StateReset kResetLabpc{[] { labpc_card = LabpcCardState{}; }};

namespace {

namespace lab = labpc;
namespace pit = pit8253;

void out(uint16_t port, int16_t value) { PORT_OUT_BYTE(static_cast<int16_t>(port), value); }
void lab_out(uint16_t offset, int16_t value) { out(lab::port(offset), value); }

// A chip other than 1 or 2, or a counter other than 0 … 2, addresses
// nothing: the port it would give belongs to another register of the card
// (or another board), so nothing is written or read.
bool counter_port(int16_t chip, int16_t counter, uint16_t& data, uint16_t& control) {
  if ((chip != 1 && chip != 2) || counter < 0 || counter > 2) return false;
  const uint16_t base = chip == 1 ? lab::kChipA : lab::kChipB;
  data = lab::counter_port(base, counter);
  control = lab::control_port(base);
  return true;
}

}  // namespace

void set_command2_labpc(uint8_t value) {
  labpc_card.command2_image = value;
  lab_out(lab::kCommand2, labpc_card.command2_image);
}

void set_command3_labpc(uint8_t value) {
  labpc_card.command3_image = value;
  lab_out(lab::kCommand3, labpc_card.command3_image);
}

namespace {

// What both resets write first: no conversion, two's-complement D/A coding
// and no conversion trigger, DMA and interrupts off, the start strobe.
void reset_commands() {
  lab_out(lab::kCommand1, 0);
  set_command2_labpc(lab::kDac0TwosComplement | lab::kDac1TwosComplement);
  set_command3_labpc(0);
  lab_out(lab::kStartConvert, 0);
}

// ... and last: the interrupt flags and the FIFO cleared, the FIFO drained.
void clear_flags(int16_t drain) {
  lab_out(lab::kDmaInterruptClear, 0);
  lab_out(lab::kTimerInterruptClear, 0);
  lab_out(lab::kFifoClear, 0);
  DRAIN_FIFO_LABPC(drain);
}

}  // namespace

void INIT_LABPC(int16_t& status) {
  reset_commands();
  out(lab::control_port(lab::kChipA), pit::control_word(0, pit::Access::low_then_high, pit::kRateGenerator));
  out(lab::counter_port(lab::kChipA, 0), 0);
  out(lab::counter_port(lab::kChipB, 0), 0);  // one data byte to B0; chip B keeps its modes
  clear_flags(10);
  status = 0;
}

void INIT_LABPC_FOR_ACQUISITION() {
  reset_commands();
  out(lab::counter_port(lab::kChipA, 0), 4);
  out(lab::counter_port(lab::kChipA, 0), 0);
  clear_flags(40);
}

void DRAIN_FIFO_LABPC(const int16_t& n) {
  int16_t discarded = 0;
  for (int16_t i = 0; i < n; ++i) PORT_IN_BYTE(static_cast<int16_t>(lab::port(lab::kFifo)), discarded);
}

void COUNTER_MODE_LABPC(const int16_t& chip, const int16_t& counter, const int16_t& mode) {
  uint16_t data = 0, control = 0;
  // An 8253 mode outside 0 … 5 would spill into the counter-select bits.
  if (!counter_port(chip, counter, data, control) || mode < 0 || mode > 5) return;
  out(control, pit::control_word(counter, pit::Access::low_then_high, mode));
}

void COUNTER_LOAD_LABPC(const int16_t& chip, const int16_t& counter, const int16_t& count) {
  uint16_t data = 0, control = 0;
  if (!counter_port(chip, counter, data, control)) return;
  const uint16_t bits = static_cast<uint16_t>(count);
  out(data, static_cast<int16_t>(bits & 0xFF));
  out(data, static_cast<int16_t>(bits >> 8));
}

void COUNTER_READ_LABPC(const int16_t& chip, const int16_t& counter, int16_t& count) {
  uint16_t data = 0, control = 0;
  if (!counter_port(chip, counter, data, control)) return;
  out(control, pit::latch_command(counter));  // both reads come from one value
  int16_t low = 0, high = 0;
  PORT_IN_BYTE(static_cast<int16_t>(data), low);
  PORT_IN_BYTE(static_cast<int16_t>(data), high);
  count = static_cast<int16_t>(static_cast<uint16_t>(low + 256 * high));
}
