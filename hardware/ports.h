#pragma once
// Byte access to the I/O ports. Ports and values are 16-bit integers; a
// write sends the low byte of the value, a read returns 0 … 255. Neither
// waits nor touches the interrupt flag, so both may be used while the
// acquisition interrupt runs.
#include <cstdint>

void PORT_OUT_BYTE(int16_t port, int16_t value);
void PORT_IN_BYTE(int16_t port, int16_t& value);
