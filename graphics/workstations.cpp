#include "graphics/workstations.h"

#include <algorithm>

#include "graphics/vdi_binding.h"
#include "platform/dos/dos.h"
#include "platform/gem/vdi.h"
#include "base/program_state.h"

GraphicsState GRAPHICS_STATE;
static const StateReset kResetGraphics{[] { GRAPHICS_STATE = GraphicsState{}; }};

namespace {

bool is_plotter(int16_t device) { return device >= 11 && device <= 20; }
bool is_printer(int16_t device) { return device >= 21 && device <= 30; }

bool in_device_table(int16_t handle) { return handle > 0 && handle < kDeviceTableSize; }

// intin[0 … 10]: the device and the attributes it starts with.
void set_open_attributes(int16_t device) {
  intin[0] = device;
  for (int i = 1; i <= 6; ++i) intin[static_cast<std::size_t>(i)] = 1;  // line, marker, font, text: type 1, colour 1
  intin[7] = 0;   // fill interior hollow
  intin[8] = 0;   // fill style
  intin[9] = 1;   // fill colour
  intin[10] = 0;  // normalised device coordinates
}

// Units per pixel from the maximum coordinate v_opnwk reports. A failed
// open replies nothing (intout holds an earlier call's words), and a size
// of 0 would divide by zero: one unit per pixel then.
int16_t units_per_pixel(int16_t maximum) {
  const bool replied = VDI_CONTRL.v_opnwk[4] >= 2;
  return replied && maximum > 0 ? static_cast<int16_t>(32767 / maximum) : int16_t{1};
}

int16_t finish_open(int16_t device) {
  int16_t handle = 0;
  v_opnwk(handle);
  if (device < 11) {
    GRAPHICS_STATE.SCREEN_WK = handle;
    GRAPHICS_STATE.PIXEL_X = units_per_pixel(intout[0]);
    GRAPHICS_STATE.PIXEL_Y = units_per_pixel(intout[1]);
  }
  SET_TEXT_HEIGHT(handle, 1000);
  vst_alignment(handle, 0, 3);  // left edge, bottom of the cell
  if (handle == GRAPHICS_STATE.SCREEN_WK) {
    const int16_t w = GRAPHICS_STATE.CELL_WIDTH;
    const int16_t h = GRAPHICS_STATE.CELL_HEIGHT;
    GRAPHICS_STATE.TEXT_CURSOR = {0, static_cast<int16_t>(24 * h)};
    GRAPHICS_STATE.TEXT_WINDOW = {0, static_cast<int16_t>(79 * w), static_cast<int16_t>(24 * h), 0};
  }
  if (handle > 0 && in_device_table(handle)) GRAPHICS_STATE.DEVICE_OF[static_cast<std::size_t>(handle)] = device;
  return handle;
}

template <bool kMarkers>
void draw_in_pieces(int16_t handle, std::span<int16_t> points, int16_t n) {
  int32_t remaining = std::clamp<int32_t>(n, 0, static_cast<int32_t>(points.size() / 2));
  std::size_t first = 0;  // word index of the current point
  auto piece = [&](int32_t count) {
    std::span<int16_t> words = points.subspan(first, static_cast<std::size_t>(2 * count));
    if (kMarkers)
      v_pmarker(handle, static_cast<int16_t>(count), words);
    else
      v_pline(handle, static_cast<int16_t>(count), words);
  };
  while (remaining > kMaxPointsPerCall - 1) {
    piece(kMaxPointsPerCall);
    // The next piece starts at this piece's last point.
    first += 2 * (kMaxPointsPerCall - 1);
    remaining -= kMaxPointsPerCall - 1;
  }
  if (remaining > (kMarkers ? 0 : 1)) piece(remaining);
}

}  // namespace

int16_t OPEN_WORKSTATION(int16_t device) {
  set_open_attributes(device);
  if (is_plotter(device)) {
    intin[11] = 0x1E01;
    intin[12] = 1;
  } else if (is_printer(device)) {
    intin[11] = 0x1E02;
    intin[12] = 0;
  } else {
    intin[11] = 0x1EFF;
  }
  return finish_open(device);
}

int16_t OPEN_WORKSTATION_TO_FILE(int16_t device, std::string_view name) {
  set_open_attributes(device);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // The name runs from intin[12] and ends with a 0 word inside the 103.
  std::size_t room = static_cast<std::size_t>(kIntinWords - 12 - 1);
  name = name.substr(0, std::min(name.size(), room));
  intin[11] = 0x1E00;
  std::size_t i = 12;
  for (char c : name) intin[i++] = static_cast<unsigned char>(c);
  intin[i] = 0;
  return finish_open(device);
}

void CLOSE_WORKSTATION(int16_t handle) {
  int16_t device = DEVICE_OF_HANDLE(handle);
  v_clswk(handle);
  if (in_device_table(handle)) GRAPHICS_STATE.DEVICE_OF[static_cast<std::size_t>(handle)] = 0;
  if (is_printer(device)) {
    uint16_t lpt = 0;
    // The touch only nudges DOS to pass the printer's output on; the job is
    // already with the device, so a close that fails loses nothing.
    if (dos::open_file("lpt1", dos::kOpenReadWrite, lpt) == dos::kOk) (void)dos::close_file(lpt);
  }
}

int16_t GET_SCREEN_HANDLE() { return GRAPHICS_STATE.SCREEN_WK; }

std::string output_file_name(int16_t handle) {
  ContrlRecord contrl{gem::kEscapeOpcode, 0, 0, 0, 0, gem::kEscapeOutputName, handle};
  VDI_TRAP(contrl.data(), intin.data(), ptsin.data(), intout.data(), ptsout.data());
  // A VDI that did not answer (a handle not open) leaves contrl[4] at 0.
  auto n = static_cast<std::size_t>(std::clamp<int16_t>(contrl[4], 0, gem::kMaxOutputNameChars));
  std::string name;
  for (std::size_t i = 0; i < n; ++i) name += static_cast<char>(intout[i] & 0xFF);
  return name;
}

OutputState output_state(int16_t handle) {
  ContrlRecord contrl{gem::kEscapeOpcode, 0, 0, 0, 0, gem::kEscapeOutputStatus, handle};
  VDI_TRAP(contrl.data(), intin.data(), ptsin.data(), intout.data(), ptsout.data());
  if (contrl[4] < 1) return OutputState::written;
  switch (intout[0]) {
    case gem::kOutputWritten: return OutputState::written;
    case gem::kOutputDiscFull: return OutputState::disc_full;
    default: return OutputState::write_failed;
  }
}

int16_t DEVICE_OF_HANDLE(int16_t handle) {
  return in_device_table(handle) ? GRAPHICS_STATE.DEVICE_OF[static_cast<std::size_t>(handle)] : int16_t{0};
}

void POLYLINE(int16_t handle, std::span<int16_t> points, int16_t n) { draw_in_pieces<false>(handle, points, n); }

void POLYMARKER(int16_t handle, std::span<int16_t> points, int16_t n) { draw_in_pieces<true>(handle, points, n); }

void SET_TEXT_HEIGHT(int16_t handle, int16_t height) {
  int16_t char_width = 0, char_height = 0, cell_width = 0, cell_height = 0;
  vst_height(handle, height, char_width, char_height, cell_width, cell_height);
  if (handle != GRAPHICS_STATE.SCREEN_WK) return;
  // A VDI that keeps answering a wide cell must not drive the height below
  // 1 (and the 16-bit height past its range).
  while (cell_width > MAX_CELL_WIDTH && height > 10) {
    height = static_cast<int16_t>(height - 10);
    vst_height(handle, height, char_width, char_height, cell_width, cell_height);
  }
  GRAPHICS_STATE.CELL_WIDTH = cell_width;
  GRAPHICS_STATE.CELL_HEIGHT = GRID_CELL_HEIGHT;
}

void SET_TEXT_WINDOW(int16_t column1, int16_t row1, int16_t column2, int16_t row2) {
  const int32_t w = GRAPHICS_STATE.CELL_WIDTH;
  const int32_t h = GRAPHICS_STATE.CELL_HEIGHT;
  GRAPHICS_STATE.TEXT_WINDOW.left = static_cast<int16_t>((column1 - 1) * w);
  GRAPHICS_STATE.TEXT_WINDOW.right = static_cast<int16_t>((column2 - 1) * w);
  GRAPHICS_STATE.TEXT_WINDOW.top = static_cast<int16_t>((25 - row1) * h);
  GRAPHICS_STATE.TEXT_WINDOW.bottom = static_cast<int16_t>((25 - row2) * h);
}

TextAttributes QUERY_TEXT_ATTRIBUTES(int16_t handle) {
  std::array<int16_t, 10> attrib{};
  vqt_attributes(handle, attrib);
  TextAttributes a;
  a.font = attrib[0];
  a.colour = attrib[1];
  a.rotation = attrib[2];
  a.horizontal_alignment = attrib[3];
  a.vertical_alignment = attrib[4];
  a.cell_width = attrib[8];
  a.cell_height = attrib[9];
  return a;
}
