#include "recording/counter_service.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "hardware/alignment.h"
#include "hardware/counter_board_registers.h"
#include "hardware/labpc_driver.h"
#include "hardware/labpc_registers.h"
#include "hardware/pc_registers.h"
#include "platform/dos/dos.h"
#include "platform/pc/cpu.h"
#include "hardware/hardware_code.h"
#include "base/program_state.h"
#include "settings/settings.h"

namespace {

// --- ports ----------------------------------------------------------------

namespace cb = counter_board;
namespace lab = labpc;
namespace pit = pit8253;
namespace pic = pic8259;

constexpr uint8_t kTimerVector = pic::vector_of(pic::kTimerIrq);
constexpr uint8_t kIrq7Vector = pic::vector_of(pic::kAcquisitionIrq);
constexpr uint8_t kIrq7Bit = pic::mask_bit(pic::kAcquisitionIrq);
// Counter 0 of the PC timer as a square wave, low byte then high byte.
constexpr uint8_t kTimer0SquareWave = pit::control_word(0, pit::Access::low_then_high, pit::kSquareWave);
// The LAB-PC counters' control word for a rate generator or square wave.
constexpr uint8_t kLabA2RateGenerator = pit::control_word(2, pit::Access::low_then_high, pit::kRateGenerator);
constexpr uint8_t kLabB0SquareWave = pit::control_word(0, pit::Access::low_then_high, pit::kSquareWave);
// The D/A converters in two's complement, as the card's reset leaves them.
constexpr uint8_t kLabDacsTwosComplement = lab::kDac0TwosComplement | lab::kDac1TwosComplement;

// --- the service's state ----------------------------------------------------

// One block shared between the routines and the foreground. Fields the
// foreground reads or writes while the routine may run are atomic; the rest
// belong to the routine while it runs and to the foreground while it is
// stopped (the vector change, done under the machine's lock, orders them).
struct ServiceState {
  // The ring. On the PC it was addressed as segment:0 with the segment taken
  // from the buffer's paragraph; callers place the buffer on a paragraph
  // boundary, where that is the buffer's first byte, so the entries are
  // written through the buffer itself and never below it.
  int16_t* ring = nullptr;
  uint16_t ring_segment = 0;  // buffer segment + buffer offset / 16
  std::atomic<uint16_t> write_offset{0};  // bytes
  uint16_t ring_size = 0;
  uint16_t ring_mask = 0;

  int16_t chain_countdown = 0;
  int16_t chain_reload = 0;
  pc::InterruptHandler saved_vector = nullptr;

  std::atomic<int16_t> shift{0};
  int16_t last_wheel_position = 0;
  std::atomic<uint16_t> tick_count{0};
  std::atomic<uint32_t> latest1{0};
  std::atomic<uint32_t> latest2{0};
  uint32_t accumulator = 0;
  int16_t accumulated_count = 0;
  int16_t accumulation_limit = 0;
  int16_t mode = 0;
  int16_t revolution_end_count = 0;
  int16_t sector_length = 0;
  bool running = false;
};

ServiceState g_state;
const StateReset kResetService{[] { reset_counter_service(); }};

using hardware_mode::has_photon_counter;
using hardware_mode::uses_dwl_wheel;
using hardware_mode::uses_kx31_converter;
using hardware_mode::uses_labpc_card;
using hardware_mode::uses_labpc_timer;
using hardware_mode::uses_pc_timer;
using hardware_mode::uses_wheel;

// --- pieces of the interrupt routines ---------------------------------------
// Port access and integer work only: no allocation, no floating point, no
// system call, no exception.

inline uint8_t in(uint16_t port) { return cpu::in_byte(port); }
inline void out(uint16_t port, uint8_t value) { cpu::out_byte(port, value); }
// Registers by their offset from the board's base.
inline uint8_t board_in(uint16_t offset) { return in(cb::port(offset)); }
inline void board_out(uint16_t offset, uint8_t value) { out(cb::port(offset), value); }
inline uint8_t lab_in(uint16_t offset) { return in(lab::port(offset)); }
inline void lab_out(uint16_t offset, uint8_t value) { out(lab::port(offset), value); }
inline uint8_t pic_in(uint16_t offset) { return in(static_cast<uint16_t>(pic::kBase + offset)); }
inline void pic_out(uint16_t offset, uint8_t value) { out(static_cast<uint16_t>(pic::kBase + offset), value); }
inline void timer_out(uint16_t offset, uint8_t value) { out(static_cast<uint16_t>(pit::kPcBase + offset), value); }
inline uint8_t low_byte(int value) { return static_cast<uint8_t>(value & 0xFF); }
inline uint8_t high_byte(int value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }

inline void acknowledge() { pic_out(pic::kCommand, pic::kEndOfInterrupt); }

uint32_t read_detector1() {
  uint32_t v = board_in(cb::kDetector1 + 3);
  v = (v << 8) | board_in(cb::kDetector1 + 2);
  v = (v << 8) | board_in(cb::kDetector1 + 1);
  v = (v << 8) | board_in(cb::kDetector1);
  return v;
}

uint32_t read_detector2() {
  uint32_t v = board_in(cb::kDetector2 + 2);
  v = (v << 8) | board_in(cb::kDetector2 + 1);
  v = (v << 8) | board_in(cb::kDetector2);
  return v;
}

// The pre-scale as a 32-bit shift. A negative shift shifts nothing; a
// shift of 32 or more clears the value (as a 32-bit shift by one bit at a
// time would).
inline uint32_t shifted(uint32_t value, int16_t shift) {
  if (shift <= 0) return value;
  if (shift >= 32) return 0;
  return value >> shift;
}

// The stored word is the low 16 bits, without saturation.
inline int16_t low_word(uint32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }
inline int16_t doubled(int16_t reading) { return static_cast<int16_t>(reading * 2); }
inline int16_t analogue(int16_t reading) { return static_cast<int16_t>(reading + 2048); }
inline int16_t non_negative(int16_t reading) { return reading < 0 ? 0 : reading; }

// Converts channel c on the LAB-PC card: channel with two's-complement
// coding, the multiplexer's settling loop, the start strobe, the done bit,
// then low and high byte from the FIFO. A conversion that is not done after
// kConversionPollLimit polls reads as 0 and leaves the FIFO alone.
int16_t convert_labpc(uint8_t channel) {
  lab_out(lab::kCommand1, lab::command1_for_channel(channel));
  volatile int settle = 0;  // the multiplexer's settling time: ten turns of a busy loop
  for (int i = 0; i < 10; ++i) settle = settle + 1;
  lab_out(lab::kStartConvert, 0);
  for (int poll = 0; poll < kConversionPollLimit; ++poll) {
    if (lab_in(lab::kStatus) & lab::kDataAvailable) {
      const uint16_t low = lab_in(lab::kFifo);
      const uint16_t high = lab_in(lab::kFifo);
      return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    }
  }
  return 0;
}

// Converts channel c on the KX-31 board: channel select, start, wait while
// busy (bit 7), then the signed result, high byte and low byte. Bounded as
// the LAB-PC conversion is.
int16_t convert_kx31(uint8_t channel) {
  board_out(cb::kConverterChannel, channel);
  board_out(cb::kConverterStart, 0);
  for (int poll = 0; poll < kConversionPollLimit; ++poll) {
    if (!(board_in(cb::kConverterStatus) & cb::kConverterBusy)) {
      const uint16_t high = board_in(cb::kResultHigh);
      const uint16_t low = board_in(cb::kResultLow);
      return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    }
  }
  return 0;
}

// The four words at ascending addresses, then the write offset published.
inline void store_entry(int16_t w1, int16_t w2, int16_t w3, int16_t w4) {
  const uint16_t offset = g_state.write_offset.load(std::memory_order_relaxed);
  int16_t* entry = g_state.ring + offset / 2;
  entry[0] = w1;
  entry[1] = w2;
  entry[2] = w3;
  entry[3] = w4;
  g_state.write_offset.store(static_cast<uint16_t>((offset + 8) & g_state.ring_mask), std::memory_order_release);
}

// Modes 3 and 4 run the PC timer 2^n times faster: every 2^n-th interrupt
// goes on to the handler found at start (which acknowledges it), so the
// system's 18.2 Hz tick is kept.
void chain_or_acknowledge() {
  if (--g_state.chain_countdown <= 0) {
    g_state.chain_countdown = g_state.chain_reload;
    if (g_state.saved_vector) {
      g_state.saved_vector();
      return;
    }
  }
  acknowledge();
}

// DWL position from LAB-PC counter B1, which counts down from 32000 at
// 20 kHz and is reloaded at the start of each revolution: sector 0 is
// position 0, sectors 1 … 7 positions 7 … 1.
int16_t dwl_position() {
  out(lab::control_port(lab::kChipB), pit::latch_command(1));
  uint16_t count = in(lab::counter_port(lab::kChipB, 1));
  count = static_cast<uint16_t>(count | (in(lab::counter_port(lab::kChipB, 1)) << 8));
  const uint16_t elapsed = static_cast<uint16_t>(lab::kDwlCountFull - count);
  const uint16_t sector_length = static_cast<uint16_t>(g_state.sector_length);
  // A wheel without timing (sector length 0) stands in sector 0: no
  // division by zero.
  if (sector_length == 0) return 0;
  int16_t sector = static_cast<int16_t>(static_cast<uint16_t>(elapsed / sector_length));
  if (sector < 0) sector = 0;
  if (sector > 7) sector = 7;
  return static_cast<int16_t>((8 - sector) % 8);
}

// --- the routines -----------------------------------------------------------

// Modes 1 and 5: both detectors once per counting period of the board.
template <int Mode>
void emission_photon_interrupt() {
  const int16_t shift = g_state.shift.load(std::memory_order_relaxed);
  const uint32_t value1 = shifted(read_detector1(), shift);
  g_state.latest1.store(value1, std::memory_order_relaxed);
  const uint32_t value2 = shifted(read_detector2(), shift);
  g_state.latest2.store(value2, std::memory_order_relaxed);
  board_out(cb::kRestartPeriod, 0);
  const int16_t w2 = low_word(value2);
  if constexpr (!uses_labpc_card(Mode)) {
    store_entry(low_word(value1), w2, w2, w2);
  } else {
    const int16_t channel2 = analogue(convert_labpc(2));
    const int16_t channel3 = analogue(convert_labpc(3));
    store_entry(low_word(value1), w2, channel2, channel3);
  }
  acknowledge();
}

// Mode 7: the integrator on LAB-PC channels 0 and 1, once per interval of
// the card's timer.
void emission_labpc_integrator_interrupt() {
  const int16_t w1 = doubled(convert_labpc(0));
  const int16_t w2 = doubled(convert_labpc(1));
  const int16_t channel2 = analogue(convert_labpc(2));
  const int16_t channel3 = analogue(convert_labpc(3));
  store_entry(w1, w2, channel2, channel3);
  lab_out(lab::kTimerInterruptClear, 0);
  acknowledge();
}

// Mode 3: the integrator on KX-31 channels 0 and 1 on the fast PC timer,
// stored as mode 7 stores them. The board has no analogue channels 2 and 3
// here; words 3 and 4 repeat word 2, as in mode 1.
void emission_kx31_integrator_interrupt() {
  const int16_t w1 = doubled(convert_kx31(0));
  const int16_t w2 = doubled(convert_kx31(1));
  store_entry(w1, w2, w2, w2);
  chain_or_acknowledge();
}

// The position word goes to the counter board in the wheel modes except
// the two whose integrator is read without it (KX-31 on the PC timer, and
// the DWL wheel on the LAB-PC timer).
constexpr bool writes_position_word(int mode) {
  return uses_wheel(mode) && !uses_pc_timer(mode) && !(uses_dwl_wheel(mode) && uses_labpc_timer(mode));
}

// The wheel modes: light summed over up to the accumulation limit of
// interrupts, one entry stored each time the wheel enters an odd position.
template <int Mode>
void wheel_interrupt() {
  g_state.tick_count.store(static_cast<uint16_t>(g_state.tick_count.load(std::memory_order_relaxed) + 1),
                           std::memory_order_relaxed);

  if (g_state.accumulated_count < g_state.accumulation_limit) {
    uint32_t light = 0;
    if constexpr (uses_kx31_converter(Mode)) {
      light = static_cast<uint32_t>(non_negative(convert_kx31(0)));
    } else if constexpr (hardware_mode::has_integrator(Mode)) {
      light = static_cast<uint32_t>(non_negative(convert_labpc(0)));
    } else {
      light = read_detector1();
    }
    g_state.accumulator += light;
    ++g_state.accumulated_count;
  }
  if constexpr (has_photon_counter(Mode)) board_out(cb::kRestartPeriod, 0);

  int16_t position = 0;
  if constexpr (uses_dwl_wheel(Mode)) {
    position = dwl_position();
  } else {
    position = static_cast<int16_t>((board_in(cb::kWheelStatus) >> cb::kWheelPositionShift) & cb::kWheelPositionBits);
  }
  if constexpr (writes_position_word(Mode)) {
    board_out(cb::kPositionWordLow, low_byte(position * 16));
    board_out(cb::kPositionWordHigh, high_byte(position * 16));
  }

  if (position != g_state.last_wheel_position) {
    g_state.last_wheel_position = position;
    if (position & 1) {
      const uint32_t value = shifted(g_state.accumulator, g_state.shift.load(std::memory_order_relaxed));
      g_state.latest1.store(value, std::memory_order_relaxed);
      const int16_t code = static_cast<int16_t>((position + 2) % 8);
      if constexpr (!uses_labpc_card(Mode)) {
        store_entry(low_word(value), code, code, code);
      } else {
        const int16_t channel2 = analogue(convert_labpc(2));
        const int16_t channel3 = analogue(convert_labpc(3));
        store_entry(low_word(value), code, channel2, channel3);
      }
      g_state.accumulator = 0;
      g_state.accumulated_count = 0;
    }
  }

  if constexpr (uses_pc_timer(Mode)) {
    chain_or_acknowledge();
  } else {
    if constexpr (uses_labpc_timer(Mode)) lab_out(lab::kTimerInterruptClear, 0);
    acknowledge();
  }
}

// The routine of a code, from what the code means.
template <int Mode>
constexpr pc::InterruptHandler routine_of() {
  if constexpr (!hardware_mode::is_valid(Mode)) {
    return nullptr;
  } else if constexpr (uses_wheel(Mode)) {
    return wheel_interrupt<Mode>;
  } else if constexpr (has_photon_counter(Mode)) {
    return emission_photon_interrupt<Mode>;
  } else if constexpr (uses_kx31_converter(Mode)) {
    return emission_kx31_integrator_interrupt;
  } else {
    return emission_labpc_integrator_interrupt;
  }
}

template <std::size_t... Code>
constexpr std::array<pc::InterruptHandler, sizeof...(Code)> routines_of(std::index_sequence<Code...>) {
  return {routine_of<static_cast<int>(Code)>()...};
}

constexpr auto kRoutines = routines_of(std::make_index_sequence<hardware_mode::kLastCode + 1>());

pc::InterruptHandler routine_for(int mode) {
  return mode >= hardware_mode::kFirstCode && mode <= hardware_mode::kLastCode ? kRoutines[static_cast<std::size_t>(mode)]
                                                                               : nullptr;
}

// --- start-up pieces ----------------------------------------------------------

void write_word(uint16_t port, int value) {
  out(port, low_byte(value));
  out(port, high_byte(value));
}

void setup_counter_board(uint8_t time_base_code) {
  board_out(cb::kSetup, cb::kSetupReset);
  board_out(cb::kSetup, cb::kSetupStep);
  board_out(cb::kSetup, cb::kSetupCounting);
  board_out(cb::kTimeBase, time_base_code);
  board_out(cb::kRestartPeriod, time_base_code);
  board_out(cb::kTimeBase2, time_base_code);
}

// Counter B0 divides the card's 2 MHz; A2, clocked from B0 or at 1 MHz,
// counts the interval down and interrupts.
void setup_labpc_timers(int mode, int16_t parameter) {
  const uint16_t control_a = lab::control_port(lab::kChipA);
  const uint16_t control_b = lab::control_port(lab::kChipB);
  const uint16_t counter_a2 = lab::counter_port(lab::kChipA, 2);
  const uint16_t counter_b0 = lab::counter_port(lab::kChipB, 0);
  const bool timer = uses_labpc_timer(mode);
  // The emission integrator: A2 counts 1 kHz (B0 dividing 2 MHz by 2000)
  // down from the interval in ms. The wheel modes on the card's timer: A2
  // at 1 MHz, a 1 ms interrupt.
  const bool interval_timer = timer && !uses_wheel(mode);
  if (interval_timer) {
    // Timer select together with the two's-complement coding of both D/A
    // converters that the reset set: timer select alone would switch the
    // D/As to straight binary while ANALOG_OUT_PAIR writes two's complement
    // in this mode, putting the live output half a range off.
    set_command2_labpc(kLabDacsTwosComplement | lab::kTimerSelect);
  }
  if (timer) set_command3_labpc(lab::kTimerInterruptEnable);
  // B0 as the time base of A2, or clocking the DWL position counter B1 at
  // 20 kHz.
  if (interval_timer || uses_dwl_wheel(mode)) {
    out(control_b, kLabB0SquareWave);
    write_word(counter_b0, interval_timer ? 2000 : 100);
  }
  if (timer) {
    out(control_a, kLabA2RateGenerator);
    write_word(counter_a2, interval_timer ? parameter : 1000);
  }
}

// Bytes of the ring the routine may use: the size when it is a power of two
// of at least one entry. Any other size counts as its largest power of
// two, so that the mask never lets an entry reach past the buffer; a size
// below one entry gives 0 and the service does not start.
uint16_t usable_ring_size(int16_t size) {
  if (size < 8) return 0;
  uint16_t usable = 8;
  while (usable <= static_cast<uint16_t>(size) / 2) usable = static_cast<uint16_t>(usable * 2);
  return usable;
}

}  // namespace

// --- parameters ---------------------------------------------------------------

void COUNTER_TIMEBASE(const float& interval, int16_t& parameter) {
  const int16_t code = HARDWARE_CODE();
  // Only the emission set-ups ask (the wheel set-ups pass their own
  // parameter), so the DWL set-up is left to the table.
  if (uses_labpc_timer(code) && !uses_dwl_wheel(code)) {
    const float ms = interval * 1000.0f + 0.1f;
    // An interval that no 16-bit count can hold (or not a number) leaves
    // the parameter, as an interval outside the table does.
    if (ms > -32769.0f && ms < 32768.0f) parameter = static_cast<int16_t>(ms);
    return;
  }
  if (uses_pc_timer(code)) {
    for (int16_t n = 0; n <= 6; ++n) {
      const float period = 65536.0f / (static_cast<float>(1 << n) * 1190000.0f) + 0.0001f;
      if (period >= interval) parameter = n;
    }
    return;
  }
  struct TimeBase {
    float interval_s;
    int16_t code;
  };
  static constexpr TimeBase kTable[] = {
      {0.002f, 14}, {0.005f, 16}, {0.01f, 17}, {0.02f, 18}, {0.05f, 20}, {0.1f, 21},
      {0.2f, 22},   {0.5f, 24},   {1.0f, 25},  {2.0f, 26},  {5.0f, 28},  {10.0f, 29},
  };
  for (const TimeBase& entry : kTable) {
    if (interval == entry.interval_s) {
      parameter = entry.code;
      return;
    }
  }
}

int16_t wheel_start_parameter(int16_t hardware_code) {
  return uses_pc_timer(hardware_code) ? int16_t{5} : int16_t{cb::kTimeBase1ms};
}

void PRESCALE_SHIFT(float& factor, int16_t& shift) {
  // Beyond a shift of 32 every 32-bit count is 0 already; the bound also
  // ends the loop for an infinite factor.
  constexpr int16_t kMaxShift = 32;
  int16_t s = 0;
  float power = 1.0f;
  while (power < factor && s < kMaxShift) {
    power *= 2.0f;
    ++s;
  }
  shift = s;
  factor = power;
}

// --- start and stop -------------------------------------------------------------

void COUNTER_START(int16_t& buffer, const int16_t& size, const int16_t& shift, const int16_t& parameter,
                   const int16_t& mode) {
  const pc::InterruptHandler routine = routine_for(mode);
  const uint16_t ring_size = usable_ring_size(size);
  if (!routine || ring_size == 0) return;
  // A second start would keep our own routine as the "saved" vector and
  // the previous handler would never come back; stop the first run.
  if (g_state.running) COUNTER_STOP();

  ServiceState& s = g_state;
  s.ring = &buffer;
  int16_t segment = 0, offset = 0;
  FAR_ADDRESS(segment, offset, &buffer);
  s.ring_segment = static_cast<uint16_t>(static_cast<uint16_t>(segment) + static_cast<uint16_t>(offset) / 16);
  s.write_offset.store(0, std::memory_order_relaxed);
  s.ring_size = ring_size;
  s.ring_mask = static_cast<uint16_t>(ring_size - 1);
  s.shift.store(shift, std::memory_order_relaxed);
  s.mode = mode;
  // Every wheel mode starts summing afresh, so that the first entry holds
  // light of this run only.
  if (uses_wheel(mode)) {
    s.accumulator = 0;
    s.accumulated_count = 0;
  }
  s.running = true;

  if (!uses_pc_timer(mode)) {
    s.saved_vector = dos::get_vector(kIrq7Vector);
    dos::set_vector(kIrq7Vector, routine);
  }
  if (uses_labpc_card(mode)) INIT_LABPC_FOR_ACQUISITION();
  // The wheel set-ups count 1 ms periods; the emission set-ups' parameter
  // is the time-base code.
  if (has_photon_counter(mode)) setup_counter_board(uses_wheel(mode) ? cb::kTimeBase1ms : low_byte(parameter));
  setup_labpc_timers(mode, parameter);

  if (!uses_pc_timer(mode)) {
    pic_out(pic::kMask, static_cast<uint8_t>(pic_in(pic::kMask) & ~kIrq7Bit));
    return;
  }

  // Modes 3 and 4: the PC timer 2^n times faster. An exponent outside the
  // timer list's 0 … 6 is taken as the nearest of them.
  int16_t n = parameter;
  if (n < 0) n = 0;
  if (n > 6) n = 6;
  s.chain_reload = static_cast<int16_t>(1 << n);
  s.chain_countdown = s.chain_reload;
  cpu::disable_interrupts();
  s.saved_vector = dos::get_vector(kTimerVector);
  dos::set_vector(kTimerVector, routine);
  timer_out(pit::kControl, kTimer0SquareWave);
  const int divisor = 65536 >> n;  // 65536 is written as 0
  timer_out(pit::kCounter0, low_byte(divisor));
  timer_out(pit::kCounter0, high_byte(divisor));
  cpu::enable_interrupts();
}

void COUNTER_STOP() {
  // Without a start there is no saved vector to put back.
  if (!g_state.running) return;
  cpu::disable_interrupts();
  if (uses_pc_timer(g_state.mode)) {
    timer_out(pit::kControl, kTimer0SquareWave);
    timer_out(pit::kCounter0, 0);
    timer_out(pit::kCounter0, 0);
    cpu::enable_interrupts();
    dos::set_vector(kTimerVector, g_state.saved_vector);
  } else {
    pic_out(pic::kMask, static_cast<uint8_t>(pic_in(pic::kMask) | kIrq7Bit));
    dos::set_vector(kIrq7Vector, g_state.saved_vector);
    cpu::enable_interrupts();
  }
  g_state.running = false;
}

// --- while it runs -------------------------------------------------------------------

void COUNTER_WRITE_POS(int16_t& position) {
  position = static_cast<int16_t>(g_state.write_offset.load(std::memory_order_acquire) / 2);
}

void COUNTER_TICKS(int16_t& count) {
  count = static_cast<int16_t>(g_state.tick_count.load(std::memory_order_relaxed));
}

void COUNTER_SET_SHIFT(const int16_t& shift) { g_state.shift.store(shift, std::memory_order_relaxed); }

void COUNTER_LATEST(int32_t& value1, int32_t& value2) {
  value1 = static_cast<int32_t>(g_state.latest1.load(std::memory_order_relaxed));
  value2 = static_cast<int32_t>(g_state.latest2.load(std::memory_order_relaxed));
}

void WHEEL_SET_TIMING(const int16_t& end_count, const int16_t& sector_length, const int16_t& limit) {
  g_state.revolution_end_count = end_count;
  g_state.sector_length = sector_length;
  g_state.accumulation_limit = limit;
}

void ANALOG_OUT_PAIR(const int16_t& value1, const int16_t& value2) {
  const int mode = g_state.mode;
  if (hardware_mode::traits(mode).board == hardware_mode::Board::kx31) {
    const int a = (value1 >> 1) + 2048;
    const int b = (value2 >> 1) + 2048;
    board_out(cb::kOutput1Low, low_byte(a));
    board_out(cb::kOutput1High, high_byte(a));
    board_out(cb::kOutput2Low, low_byte(b));
    board_out(cb::kOutput2High, high_byte(b));
  } else if (uses_labpc_card(mode)) {
    const int a = value1 >> 1;
    const int b = value2 >> 1;
    lab_out(lab::kDac0Low, low_byte(a));
    lab_out(lab::kDac0High, high_byte(a));
    lab_out(lab::kDac1Low, low_byte(b));
    lab_out(lab::kDac1High, high_byte(b));
  }
}

// --- for tests ---------------------------------------------------------------------------

CounterServiceSnapshot counter_service_snapshot() {
  CounterServiceSnapshot snap;
  snap.running = g_state.running;
  snap.mode = g_state.mode;
  snap.ring_segment = g_state.ring_segment;
  snap.ring_size = g_state.ring_size;
  snap.ring_mask = g_state.ring_mask;
  snap.shift = g_state.shift.load(std::memory_order_relaxed);
  snap.last_wheel_position = g_state.last_wheel_position;
  snap.accumulator = g_state.accumulator;
  snap.accumulated_count = g_state.accumulated_count;
  snap.accumulation_limit = g_state.accumulation_limit;
  snap.chain_reload = g_state.chain_reload;
  snap.revolution_end_count = g_state.revolution_end_count;
  snap.sector_length = g_state.sector_length;
  return snap;
}

void reset_counter_service() {
  ServiceState& s = g_state;
  s.ring = nullptr;
  s.ring_segment = 0;
  s.write_offset.store(0);
  s.ring_size = 0;
  s.ring_mask = 0;
  s.chain_countdown = 0;
  s.chain_reload = 0;
  s.saved_vector = nullptr;
  s.shift.store(0);
  s.last_wheel_position = 0;
  s.tick_count.store(0);
  s.latest1.store(0);
  s.latest2.store(0);
  s.accumulator = 0;
  s.accumulated_count = 0;
  s.accumulation_limit = 0;
  s.mode = 0;
  s.revolution_end_count = 0;
  s.sector_length = 0;
  s.running = false;
}
