#include "hardware/fatal_error.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "graphics/workstations.h"
#include "platform/dos/dos.h"

void FATAL_ERROR(std::string_view message) {
  // Printer and plotter jobs first, so their output is finished; the screen
  // last.
  const int16_t screen = GET_SCREEN_HANDLE();
  for (int16_t handle = 1; handle < kDeviceTableSize; ++handle)
    if (handle != screen && DEVICE_OF_HANDLE(handle) != 0) CLOSE_WORKSTATION(handle);
  if (screen > 0 && DEVICE_OF_HANDLE(screen) != 0) CLOSE_WORKSTATION(screen);

  std::string line(message);
  line += "\r\n";
  uint16_t written = 0;
  // The program ends either way: a console that cannot take the line
  // leaves nowhere else to say it.
  (void)dos::write_file(dos::kStdOut, line.data(), static_cast<uint16_t>(std::min<std::size_t>(line.size(), 0xFFFF)),
                        written);
  dos::terminate(1);
}
