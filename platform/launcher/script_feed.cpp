#include "platform/launcher/script_feed.h"

#include <cmath>

#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace launcher {

ScriptFeed::ScriptFeed(pc::Machine& machine, std::vector<ScriptStep> steps, Snapshot snapshot, KeySource* window,
                       Report report)
    : machine_(machine),
      steps_(std::move(steps)),
      snapshot_(std::move(snapshot)),
      window_(window),
      report_(std::move(report)) {}

int64_t ScriptFeed::quiet_until_ns() const {
  if (wait_until_ns_) return *wait_until_ns_;
  if (window_ && script_done()) return INT64_MIN;
  return INT64_MAX;
}

void ScriptFeed::on_poll(pc::Keyboard& keyboard) {
  if (window_) {
    // Keys typed into the window while the script plays would race with it.
    if (script_done()) {
      window_->pump(keyboard);
    } else {
      window_->pump(ignored_);
      ignored_.clear();
    }
    if (window_->closed()) stop({"window closed", kWindowClosedStatus});
  }
  if (stop_request_)
    if (std::optional<StopRequest> request = stop_request_()) stop(*request);
  if (keyboard.has_key()) return;
  while (next_ < steps_.size()) {
    const ScriptStep& step = steps_[next_];
    switch (step.kind) {
      case ScriptStep::Kind::wait:
        if (!wait_until_ns_) {
          wait_until_ns_ = machine_.clock().now_ns() + std::llround(step.wait_s * pc::kNanosPerSecond);
        }
        if (machine_.clock().now_ns() < *wait_until_ns_) return;
        wait_until_ns_.reset();
        ++next_;
        break;
      case ScriptStep::Kind::snap:
        ++next_;
        if (snapshot_) snapshot_(step.snap_name);
        break;
      case ScriptStep::Kind::key:
        ++next_;
        keyboard.push(step.key);
        return;
    }
  }
  if (window_) return;
  // The end of the input ends the program as a stop from outside does: a
  // recording under way is written, then header, log and ini, as at Exit.
  stop({"key script ended", kScriptEndedStatus});
}

void ScriptFeed::stop(const StopRequest& request) {
  // Once only: a poll from within the handler ends the program at once.
  const pc::InterruptHandler handler = stopping_ ? nullptr : machine_.vector(dos::kCtrlBreakVector);
  stopping_ = true;
  if (!handler) {
    report_("tyrven: " + request.reason);
    throw platform::ProgramExit{request.status};
  }
  int status = request.status;
  std::string outcome = ": the program did not end";
  try {
    handler();
  } catch (const platform::ProgramExit& exit) {
    outcome = exit.status == 0 ? ": ended as Exit ends, header, log and ini written"
                               : ": the program's Exit failed (see its message)";
    // The program's own failure tells more than ours.
    if (exit.status != 0) status = exit.status;
  }
  report_("tyrven: " + request.reason + outcome);
  throw platform::ProgramExit{status};
}

}  // namespace launcher
