#pragma once
// What shapes a recording before it starts: the sampling intervals the
// hardware offers, the recording time cut to whole half-buffers, the draw
// step of the live traces and the two-half sample buffer that collects the
// records between writes.
//
// A half-buffer is 256 records; with NC channels it is exactly NC blocks of
// 512 bytes of the data file.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline constexpr int16_t RECORDS_PER_HALF = 256;

// 256 records of dt seconds.
float HALF_BUFFER_TIME(float dt);
// rt = max(1, trunc(rt / half-buffer time)) x half-buffer time: at least one
// half-buffer, never a partial one.
void CUT_RECORDING_TIME(float& rt, float dt);
// Every draw-step-th record is drawn: 1; 2 at dt <= 0.021; 4 at dt <= 0.011;
// 8 below 0.0051 s.
int16_t DRAW_STEP(float dt);

// --- interval menus ---------------------------------------------------------
// Item texts are 20 characters; a menu's items stand side by side.
inline constexpr int kIntervalItemLength = 20;

struct IntervalChoice {
  std::string_view text;
  float dt;
};
// The counter board's twelve intervals (every hardware code but 3).
extern const std::array<IntervalChoice, 12> COUNTER_INTERVALS;
// The DWL wheel's six revolution times.
extern const std::array<IntervalChoice, 6> DWL_INTERVALS;
// The ZR wheel turns once every 0.16 s, its only interval.
inline constexpr float ZR_INTERVAL = 0.16f;
inline constexpr std::string_view ZR_INTERVAL_TEXT = "   160 msec";

// Entry k (1 … 5) of the PC timer list: 65536 / (2^(5 - k) x 1 190 000) s.
float PC_TIMER_INTERVAL(int16_t k);
// Its item: two blanks, milliseconds as (f5.2), " msec".
std::string_view PC_TIMER_TEXT(int16_t k);

// The DWL item shown first: the first not greater than dt, else the sixth.
int16_t DWL_PRESELECT(float dt);

// Pre-scale divisors 1 … 256 and their items "1", "1/2", … "1/256".
extern const std::array<IntervalChoice, 9> PRESCALE_FACTORS;
// The first factor not less than the current one, else the ninth.
int16_t PRESCALE_PRESELECT(float factor);

// --- the sample buffer ------------------------------------------------------
// NC x 512 words in two halves of 256 records. The fill index (1-based word
// index of the next record) runs through both halves and wraps to 1.
class SampleBuffer {
 public:
  explicit SampleBuffer(int16_t nc);

  int16_t nc() const { return nc_; }
  int16_t fill() const { return fill_; }
  // 1 or 2: the half written next.
  int16_t next_half() const { return next_half_; }

  // Back to the start of a recording: fill index 1, first half next. The
  // words keep what they held.
  void restart();
  // The record at the fill index, NC words.
  std::span<int16_t> current_record();
  // The fill index moves to the next record, wrapping after the last.
  void advance();
  // The half that is full and not yet written (1 or 2), or 0.
  int16_t half_due() const;
  // The half that holds the fill index.
  int16_t half_of_fill() const;
  // Zeros from the fill index to the end of the buffer.
  void clear_from_fill();
  // The NC x 256 words of half h.
  std::span<const int16_t> half(int16_t h) const;
  // Half h has been written: the other one is next.
  void half_written(int16_t h);
  std::span<const int16_t> words() const { return words_; }

 private:
  int16_t nc_;
  int16_t fill_ = 1;
  int16_t next_half_ = 1;
  std::vector<int16_t> words_;
};
