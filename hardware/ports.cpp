/*
 * Passes byte port access on to the cpu layer, casting the signed 16-bit port number to an
 * unsigned address.
 */
#include "hardware/ports.h"

#include "platform/pc/cpu.h"

void PORT_OUT_BYTE(int16_t port, int16_t value) {
  cpu::out_byte(static_cast<uint16_t>(port), static_cast<uint8_t>(value & 0xFF));
}

void PORT_IN_BYTE(int16_t port, int16_t& value) { value = cpu::in_byte(static_cast<uint16_t>(port)); }
