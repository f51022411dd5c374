#include "platform/launcher/script_feed.h"

#include <cmath>

#include "platform/platform.h"

namespace launcher {

ScriptFeed::ScriptFeed(pc::Machine& machine, std::vector<ScriptStep> steps, Snapshot snapshot, KeySource* window,
                       Report report)
    : machine_(machine),
      steps_(std::move(steps)),
      snapshot_(std::move(snapshot)),
      window_(window),
      report_(std::move(report)) {}

void ScriptFeed::on_poll(pc::Keyboard& keyboard) {
  if (window_) {
    // Keys typed into the window while the script plays would race with it.
    if (script_done()) {
      window_->pump(keyboard);
    } else {
      window_->pump(ignored_);
      ignored_.clear();
    }
    if (window_->closed()) {
      report_("tyrven: window closed");
      throw platform::ProgramExit{kWindowClosedStatus};
    }
  }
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
  report_("tyrven: key script ended");
  throw platform::ProgramExit{kScriptEndedStatus};
}

}  // namespace launcher
