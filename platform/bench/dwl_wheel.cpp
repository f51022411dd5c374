/*
 * Turns characters from the serial line into wheel motion. receive_from_pc() echoes them and
 * gathers a line, execute() carries it out, and the result is a new course in motion_, from which
 * angle and speed are worked out for a given time. Each change of course ends in changed_motion(),
 * which tells the listener and plans the next index pulse anew. The serial entry points take the
 * machine's lock themselves; the queries for angle, speed and excitation do not.
 */
#include "platform/bench/dwl_wheel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "platform/pc/machine.h"

namespace bench {

namespace {

constexpr double kStepsPerSecondPerSpeedUnit = 1000.0;  // AV v: v x 1000 steps/s
constexpr double kBlankStep = 256.0;
constexpr double kBlankHalfWidthSteps = 8.0;
constexpr uint8_t kBreak = 0x03;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr size_t kLineLimit = 80;   // a longer line is cut there
constexpr size_t kEchoLimit = 256;  // characters the PC has not read yet
constexpr size_t kLogLimit = 10000;

// Rounding down keeps the result from 0 up to 1 for negative angles too: -0.25 gives 0.75.
double phase_of(double angle) { return angle - std::floor(angle); }

std::string upper_trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(' ');
  std::string out = s.substr(a, b - a + 1);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

DwlWheel::DwlWheel(pc::Machine& machine, const BenchParameters& p, std::function<void()> on_moved,
                   std::function<void()> on_index)
    : machine_(machine),
      acceleration_(p.dwl_acceleration / kStepsPerRevolution),
      move_speed_(p.dwl_move_speed / kStepsPerRevolution),
      on_moved_(std::move(on_moved)),
      on_index_(std::move(on_index)),
      motion_(kBlankStep / kStepsPerRevolution) {}

DwlWheel::~DwlWheel() {
  std::lock_guard guard(machine_.lock());
  if (index_event_ != 0) machine_.cancel(index_event_);
}

int64_t DwlWheel::now() const { return machine_.clock().now_ns(); }

// The mask drops bit 2, so 0xE3 and 0xE7 both pass. Half a command or unread echo from before the
// set-up is thrown away.
void DwlWheel::configure(uint8_t parameters) {
  std::lock_guard guard(machine_.lock());
  // Baud rate, parity and data bits must match; the stop bits do not matter
  // to a receiver.
  line_ok_ = (parameters & 0xFB) == kLineSetUp;
  line_.clear();
  echo_.clear();
}

void DwlWheel::receive_from_pc(uint8_t c) {
  std::lock_guard guard(machine_.lock());
  if (!line_ok_) return;
  // A full echo queue loses only the echo; the character still counts as input.
  if (echo_.size() < kEchoLimit) echo_.push_back(c);
  if (c == kBreak) {
    line_.clear();
    if (log_.size() < kLogLimit) log_.push_back("\x03");
    enabled_ = false;
    brake();
  } else if (c == kCarriageReturn) {
    const std::string line = line_;
    line_.clear();
    execute(line);
  } else if (c != '\n' && line_.size() < kLineLimit) {
    line_ += static_cast<char>(c);
  }
}

bool DwlWheel::send_to_pc(uint8_t& c) {
  std::lock_guard guard(machine_.lock());
  if (echo_.empty()) return false;
  c = echo_.front();
  echo_.pop_front();
  return true;
}

void DwlWheel::execute(const std::string& received) {
  const std::string line = upper_trimmed(received);
  if (line.empty()) return;
  if (log_.size() < kLogLimit) log_.push_back(received);
  size_t word_end = 0;
  while (word_end < line.size() && line[word_end] >= 'A' && line[word_end] <= 'Z') ++word_end;
  const std::string word = line.substr(0, word_end);
  const std::string rest = upper_trimmed(line.substr(word_end));
  int number = 0;
  bool has_number = false;
  if (!rest.empty()) {
    const char* first = rest.data() + (rest[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, rest.data() + rest.size(), number);
    // The number must fill the rest of the line: "PA 12x" has none and is ignored.
    has_number = r.ec == std::errc() && r.ptr == rest.data() + rest.size();
  }
  if (word == "MS" && rest.empty()) {
    enabled_ = false;
    brake();
  } else if (word == "DM" && rest.empty()) {
    mode_ = Mode::velocity;
  } else if (word == "DN" && rest.empty()) {
    direction_ = -1;
  } else if (word == "DP" && rest.empty()) {
    direction_ = 1;
  } else if (word == "AV" && has_number && number >= 0 && number <= 999) {
    velocity_ = number;
    if (mode_ == Mode::velocity && enabled_) set_turning_speed();
  } else if (word == "MR" && rest.empty()) {
    enabled_ = true;
    if (mode_ == Mode::velocity) set_turning_speed();
  } else if (word == "PM" && rest.empty()) {
    mode_ = Mode::position;
    brake();
    // Braking comes first, so that this is the time when the wheel will stand. If it comes to rest
    // at 3.25 turns, the origin is 3 and PA 1024 goes to 3.5. The small addend keeps an angle
    // rounded to just below a whole turn from counting as the turn before.
    const int64_t rest_at = motion_.rest_time(now());
    origin_rev_ = std::floor(motion_.angle(rest_at) + 1e-9);
  } else if (word == "PA" && has_number && mode_ == Mode::position && enabled_) {
    // A move starts when the motion under way has ended, so PA commands sent in quick succession
    // run one after the other. A motion without an end leaves no start time, and the command is
    // dropped.
    const int64_t start = motion_.rest_time(now());
    if (start == WheelMotion::kNever) return;
    motion_.move_to(start, origin_rev_ + static_cast<double>(number) / kStepsPerRevolution, move_speed_);
    changed_motion();
  }
  // RUN: the bench's controller holds no stored program. Anything else is
  // not a command and is ignored.
}

void DwlWheel::brake() {
  const int64_t t = now();
  // A wheel already at rest keeps its course, and the listener is not called.
  if (motion_.rest_time(t) <= t) return;
  motion_.ramp_to(t, 0.0, acceleration_);
  changed_motion();
}

void DwlWheel::set_turning_speed() {
  // AV 10 gives 10 x 1000 / 2048 = 4.88 revolutions per second. DN and DP only store the sign, so
  // a turning wheel reverses at the next AV or MR.
  const double rev_per_s = direction_ * velocity_ * kStepsPerSecondPerSpeedUnit / kStepsPerRevolution;
  motion_.ramp_to(now(), rev_per_s, acceleration_);
  changed_motion();
}

void DwlWheel::changed_motion() {
  if (on_moved_) on_moved_();
  schedule_index();
}

void DwlWheel::schedule_index() {
  // The planned pulse belongs to the old course and would come at the wrong time.
  if (index_event_ != 0) machine_.cancel(index_event_);
  index_event_ = 0;
  const int64_t t = motion_.next_whole_turn(now());
  // A negative time means that no index pass lies ahead.
  if (t < 0) return;
  index_event_ = machine_.schedule(t, [this] {
    index_event_ = 0;
    if (on_index_) on_index_();
    schedule_index();
  });
}

Excitation DwlWheel::excitation_at(int64_t t_ns) const {
  const double step = phase_of(motion_.angle(t_ns)) * kStepsPerRevolution;
  // The blank counts only at standstill, strictly between steps 248 and 264; a turning wheel shows
  // the neighbouring filters there.
  if (std::fabs(step - kBlankStep) < kBlankHalfWidthSteps && motion_.speed(t_ns) == 0.0) return Excitation::E;
  // Filter n spans 256 steps either side of its centre at (n - 1) x 512.
  const double from_a = std::fmod(step + 256.0, static_cast<double>(kStepsPerRevolution));
  // Step 300 gives 556 / 512, so index 1; step 1900 wraps round to 108, so index 0.
  return static_cast<Excitation>(std::min(3, static_cast<int>(from_a / 512.0)));
}

bool DwlWheel::at_rest(int64_t t0_ns, int64_t t1_ns) const { return motion_.at_rest(t0_ns, t1_ns); }

double DwlWheel::speed_rpm() const { return motion_.speed(now()) * 60.0; }

double DwlWheel::step_in_revolution() const { return phase_of(motion_.angle(now())) * kStepsPerRevolution; }

}  // namespace bench
