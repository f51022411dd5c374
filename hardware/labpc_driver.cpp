#include "hardware/labpc_driver.h"

#include "hardware/ports.h"
#include "datafiles/primitives/program_state.h"

LabpcCardState labpc_card;
static const StateReset kResetLabpc{[] { labpc_card = LabpcCardState{}; }};

namespace {

constexpr int16_t kCommand1 = 0x260;
constexpr int16_t kCommand2 = 0x261;
constexpr int16_t kCommand3 = 0x262;
constexpr int16_t kStartConvert = 0x263;
constexpr int16_t kFifoClear = 0x268;
constexpr int16_t kFifo = 0x26A;  // read: FIFO data; write: DMA terminal-count interrupt clear
constexpr int16_t kTimerInterruptClear = 0x26C;
constexpr int16_t kChipA = 0x274;
constexpr int16_t kChipB = 0x278;
constexpr int16_t kControlOffset = 3;

void out(int16_t port, int16_t value) { PORT_OUT_BYTE(port, value); }

// Here we define a chip other than 1 or 2, or a counter other than 0 … 2,
// as addressing nothing: the port it would give belongs to another
// register of the card (or another board), so nothing is written or read.
bool counter_port(int16_t chip, int16_t counter, int16_t& data, int16_t& control) {
  if ((chip != 1 && chip != 2) || counter < 0 || counter > 2) return false;
  const int16_t base = chip == 1 ? kChipA : kChipB;
  data = static_cast<int16_t>(base + counter);
  control = static_cast<int16_t>(base + kControlOffset);
  return true;
}

}  // namespace

void INIT_LABPC(int16_t& status) {
  out(kCommand1, 0);
  labpc_card.command2_image = 0x30;  // two's-complement D/A coding, no conversion trigger
  out(kCommand2, labpc_card.command2_image);
  labpc_card.command3_image = 0;
  out(kCommand3, labpc_card.command3_image);
  out(kStartConvert, 0);
  out(kChipA + kControlOffset, 0x34);  // counter A0: low then high byte, mode 2
  out(kChipA, 0);
  out(kChipB, 0);  // one data byte to B0; chip B keeps its modes
  out(kFifo, 0);
  out(kTimerInterruptClear, 0);
  out(kFifoClear, 0);
  const int16_t drain = 10;
  DRAIN_FIFO_LABPC(drain);
  status = 0;
}

void DRAIN_FIFO_LABPC(const int16_t& n) {
  int16_t discarded = 0;
  for (int16_t i = 0; i < n; ++i) PORT_IN_BYTE(kFifo, discarded);
}

void COUNTER_MODE_LABPC(const int16_t& chip, const int16_t& counter, const int16_t& mode) {
  int16_t data = 0, control = 0;
  // An 8253 mode outside 0 … 5 would spill into the counter-select bits.
  if (!counter_port(chip, counter, data, control) || mode < 0 || mode > 5) return;
  out(control, static_cast<int16_t>(counter * 64 + mode * 2 + 0x30));
}

void COUNTER_LOAD_LABPC(const int16_t& chip, const int16_t& counter, const int16_t& count) {
  int16_t data = 0, control = 0;
  if (!counter_port(chip, counter, data, control)) return;
  const uint16_t bits = static_cast<uint16_t>(count);
  out(data, static_cast<int16_t>(bits & 0xFF));
  out(data, static_cast<int16_t>(bits >> 8));
}

void COUNTER_READ_LABPC(const int16_t& chip, const int16_t& counter, int16_t& count) {
  int16_t data = 0, control = 0;
  if (!counter_port(chip, counter, data, control)) return;
  out(control, static_cast<int16_t>(counter * 64));  // latch: both reads come from one value
  int16_t low = 0, high = 0;
  PORT_IN_BYTE(data, low);
  PORT_IN_BYTE(data, high);
  count = static_cast<int16_t>(static_cast<uint16_t>(low + 256 * high));
}
