/*
 * Holds the interval and pre-scale lists, fits the recording time to whole half-buffers and keeps
 * the place in the two-half sample buffer. A record is filled through current_record, then advance
 * moves the index on; half_due names a half once the index has left it, half hands out its words
 * and half_written makes the other half next. The buffer writes nothing itself, so its user must
 * poll half_due between records.
 */
#include "recording/recording_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

const std::array<IntervalChoice, 12> COUNTER_INTERVALS = {{
    {"   2 msec", 0.002f},
    {"   5 msec", 0.005f},
    {"  10 msec", 0.01f},
    {"  20 msec", 0.02f},
    {"  50 msec", 0.05f},
    {" 100 msec", 0.1f},
    {" 200 msec", 0.2f},
    {" 500 msec", 0.5f},
    {"   1 sec", 1.0f},
    {"   2 sec", 2.0f},
    {"   5 sec", 5.0f},
    {"  10 sec", 10.0f},
}};

const std::array<IntervalChoice, 6> DWL_INTERVALS = {{
    {"  1024.0 msec", 1.024f},
    {"   512.0 msec", 0.512f},
    {"   256.0 msec", 0.256f},
    {"   102.4 msec", 0.1024f},
    {"    51.2 msec", 0.0512f},
    {"    25.6 msec", 0.0256f},
}};

const std::array<IntervalChoice, 9> PRESCALE_FACTORS = {{
    {"   1", 1.0f},
    {"   1/2", 2.0f},
    {"   1/4", 4.0f},
    {"   1/8", 8.0f},
    {"   1/16", 16.0f},
    {"   1/32", 32.0f},
    {"   1/64", 64.0f},
    {"   1/128", 128.0f},
    {"   1/256", 256.0f},
}};

float HALF_BUFFER_TIME(float dt) { return static_cast<float>(RECORDS_PER_HALF) * dt; }

void CUT_RECORDING_TIME(float& rt, float dt) {
  const float half = HALF_BUFFER_TIME(dt);
  // A recording time or interval that gives no finite count of halves
  // (0, infinite, not a number) makes one half-buffer.
  const float halves = rt / half;
  // With rt = 200 and dt = 0.01 a half lasts 2.56 s, so 78.125 halves become 78 and rt 199.68. The
  // count is capped at 32767 halves.
  float whole = 1.0f;
  // A time of whole halves stays whole: 122.88 / 0.512 gives 239.99998 in
  // single precision, which must not lose the last half.
  if (std::isfinite(halves) && halves >= 1.0f) whole = std::trunc(std::min(halves * (1.0f + 1.0e-5f), 32767.0f));
  rt = whole * half;
}

int16_t DRAW_STEP(float dt) {
  int16_t step = 1;
  // Later tests overrule earlier ones, so the limits must stay in falling order: 0.01 passes the
  // first two and gives 4.
  if (dt <= 0.021f) step = 2;
  if (dt <= 0.011f) step = 4;
  if (dt < 0.0051f) step = 8;
  return step;
}

float PC_TIMER_INTERVAL(int16_t k) {
  k = std::clamp<int16_t>(k, 1, 5);
  // Each k doubles the interval: k = 1 divides by 16 and gives about 3.44 ms, k = 5 divides by 1
  // and gives about 55.07 ms.
  return 65536.0f / (static_cast<float>(1 << (5 - k)) * 1190000.0f);
}

std::string_view PC_TIMER_TEXT(int16_t k) {
  static std::array<std::string, 5> texts = [] {
    std::array<std::string, 5> t;
    for (int16_t i = 1; i <= 5; ++i) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "  %5.2f msec", static_cast<double>(PC_TIMER_INTERVAL(i) * 1000.0f));
      t[static_cast<std::size_t>(i - 1)] = buffer;
    }
    return t;
  }();
  return texts[static_cast<std::size_t>(std::clamp<int16_t>(k, 1, 5) - 1)];
}

int16_t DWL_PRESELECT(float dt) {
  // Relies on the list falling from long to short: 0.3 s skips 1.024 and 0.512 and gives item 3,
  // 0.256 s.
  for (int16_t i = 1; i <= 6; ++i)
    if (!(DWL_INTERVALS[static_cast<std::size_t>(i - 1)].dt > dt)) return i;
  return 6;
}

int16_t PRESCALE_PRESELECT(float factor) {
  for (int16_t i = 1; i <= 9; ++i)
    if (!(PRESCALE_FACTORS[static_cast<std::size_t>(i - 1)].dt < factor)) return i;
  return 9;
}

// --- the sample buffer --------------------------------------------------------

SampleBuffer::SampleBuffer(int16_t nc)
    : nc_(nc), words_(static_cast<std::size_t>(nc) * 2 * RECORDS_PER_HALF, 0) {}

void SampleBuffer::restart() {
  fill_ = 1;
  next_half_ = 1;
}

std::span<int16_t> SampleBuffer::current_record() {
  return std::span<int16_t>(words_).subspan(static_cast<std::size_t>(fill_ - 1), static_cast<std::size_t>(nc_));
}

void SampleBuffer::advance() {
  // With two channels the buffer has 1024 words: after the record at 1023 the index would be 1025
  // and returns to 1.
  fill_ = static_cast<int16_t>(fill_ + nc_);
  if (fill_ > static_cast<int>(words_.size())) fill_ = 1;
}

int16_t SampleBuffer::half_due() const {
  const int half_words = nc_ * RECORDS_PER_HALF;
  // Judged from the index alone: a full half must be written before the index has also run through
  // the other half, or it is no longer reported.
  if (next_half_ == 1 && fill_ > half_words) return 1;
  if (next_half_ == 2 && fill_ <= half_words) return 2;
  return 0;
}

int16_t SampleBuffer::half_of_fill() const { return fill_ > nc_ * RECORDS_PER_HALF ? 2 : 1; }

void SampleBuffer::clear_from_fill() {
  // At index 1 this clears the whole buffer, so a second half that is still due must be written
  // first.
  std::fill(words_.begin() + (fill_ - 1), words_.end(), int16_t{0});
}

std::span<const int16_t> SampleBuffer::half(int16_t h) const {
  const std::size_t half_words = static_cast<std::size_t>(nc_) * RECORDS_PER_HALF;
  return std::span<const int16_t>(words_).subspan(h == 2 ? half_words : 0, half_words);
}

void SampleBuffer::half_written(int16_t h) { next_half_ = h == 1 ? 2 : 1; }
