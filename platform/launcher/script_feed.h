#pragma once
// The launcher's keyboard feed: it plays a key script as the program polls
// the keyboard, and keeps the window (if any) live.
//
// Script order is kept exactly: at each poll with an empty keyboard buffer
// the feed takes the next steps. A SNAP is taken then, so it shows the
// screen as the program left it before asking for a key; a key goes into
// the buffer and the feed waits until the program has taken it (no
// type-ahead, so timing never changes what the program sees); a WAIT lets
// the polls find no key until that much machine time has passed. When the
// script is used up, keys come from the window; without a window the
// program is ended (exit status 3) so that no run can hang, through its
// Ctrl-Break handler as a closed window or a stop request ends it: a
// recording under way is written, then what Exit writes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher/key_script.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"

namespace launcher {

inline constexpr int kScriptEndedStatus = 3;
inline constexpr int kWindowClosedStatus = 0;

// What a person types at: the window. pump() handles its events, putting
// keys into the keyboard given.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual void pump(pc::Keyboard& keyboard) = 0;
  virtual bool closed() const = 0;
};

class ScriptFeed : public pc::KeyboardFeed {
 public:
  using Snapshot = std::function<void(const std::string& name)>;
  using Report = std::function<void(std::string_view line)>;

  // window may be null (headless). report gets one-line messages for stderr.
  ScriptFeed(pc::Machine& machine, std::vector<ScriptStep> steps, Snapshot snapshot, KeySource* window, Report report);

  void on_poll(pc::Keyboard& keyboard) override;
  // The end of a WAIT under way; any moment once a person types at the
  // window; otherwise never (keys of the script come at the polls).
  int64_t quiet_until_ns() const override;

  // Asked at every poll whether the program is to stop from outside: the
  // reason (e.g. "SIGTERM") and the exit status, or nothing. The window's
  // close counts too. The program's Ctrl-Break handler (dos.h) then runs,
  // once, before the program is ended with that status.
  struct StopRequest {
    std::string reason;
    int status;
  };
  void set_stop_request(std::function<std::optional<StopRequest>()> request) { stop_request_ = std::move(request); }

  bool script_done() const { return next_ >= steps_.size(); }

 private:
  pc::Machine& machine_;
  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  std::optional<int64_t> wait_until_ns_;
  Snapshot snapshot_;
  KeySource* window_;
  Report report_;
  pc::Keyboard ignored_;  // what the window types while the script plays
  std::function<std::optional<StopRequest>()> stop_request_;
  bool stopping_ = false;

  [[noreturn]] void stop(const StopRequest& request);
};

}  // namespace launcher
