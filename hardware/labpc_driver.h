#pragma once
// The LAB-PC/PC+ card at base port 0x260: its reset and the three
// operations on its two 8253 counter/timer chips that the filter wheel
// controller uses. Chip 1 is A (counters at 0x274 … 0x276, control word at
// 0x277), chip 2 is B (0x278 … 0x27A, control word 0x27B); counters 0 … 2.
//
// The card's command registers 2 and 3 cannot be read back; the driver
// keeps images of them for the run and writes the registers from them.
//
// No status is read from the card: a missing card is not detected and a
// read gives what the ports give.
#include <cstdint>

struct LabpcCardState {
  int16_t command2_image = 0;  // 0x261: trigger and D/A modes
  int16_t command3_image = 0;  // 0x262: DMA and interrupt enables
};
extern LabpcCardState labpc_card;

// Conversions, DMA and interrupts off, counter A0 in mode 2, FIFO and
// interrupt flags cleared, ten FIFO bytes drained. status = 0 always.
void INIT_LABPC(int16_t& status);
// The reset the acquisition starts with: as INIT_LABPC, except that counter
// A0 gets the bytes 4 and 0 and no control word, chip B is not touched, and
// forty FIFO bytes are drained.
void INIT_LABPC_FOR_ACQUISITION();
// Command registers 2 and 3 set through their images.
void set_command2_labpc(uint8_t value);
void set_command3_labpc(uint8_t value);
// Reads the converter FIFO n times and drops the bytes.
void DRAIN_FIFO_LABPC(const int16_t& n);
// Control word counter x 64 + mode x 2 + 0x30: low then high byte, 8253
// mode 0 … 5, binary.
void COUNTER_MODE_LABPC(const int16_t& chip, const int16_t& counter, const int16_t& mode);
// The count's low byte, then its high byte, to the counter.
void COUNTER_LOAD_LABPC(const int16_t& chip, const int16_t& counter, const int16_t& count);
// Latches the counter, then reads its low and high byte from that latch.
void COUNTER_READ_LABPC(const int16_t& chip, const int16_t& counter, int16_t& count);
