// The key script as the program meets it: keys one at a time in script
// order, SNAP when the program next asks for a key, WAIT in machine time,
// the end of the script, and the window after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_system.h"
#include "platform/launcher/script_feed.h"
#include "platform/pc/machine.h"
#include "platform/platform.h"

namespace {

using launcher::ScriptFeed;
using launcher::ScriptStep;

// The program's side: WAIT_KEY polls through DOS and busy-waits 0.05 s on
// the DOS clock between polls, as the real program does.
double clock_seconds() {
  uint8_t h, m, s, hs;
  dos::get_time(h, m, s, hs);
  return (h * 60 + m) * 60 + s + hs / 100.0;
}

uint8_t wait_key() {
  for (;;) {
    if (dos::key_waiting()) return dos::read_char_no_echo();
    double until = clock_seconds() + 0.05;
    while (clock_seconds() < until) {
    }
  }
}

class FakeWindow : public launcher::KeySource {
 public:
  void pump(pc::Keyboard& keyboard) override {
    ++pumps;
    for (pc::KeyStroke k : typed) keyboard.push(k);
    typed.clear();
  }
  bool closed() const override { return close; }
  std::vector<pc::KeyStroke> typed;
  bool close = false;
  int pumps = 0;
};

class Feed : public ::testing::Test {
 protected:
  void start(const std::string& script, launcher::KeySource* window = nullptr) {
    launcher::ParsedScript parsed = launcher::parse_key_script(script);
    ASSERT_TRUE(parsed.steps) << parsed.error;
    feed_.emplace(
        machine_, *parsed.steps, [this](const std::string& name) { snaps_.push_back(name + "@" + screen_); }, window,
        [this](std::string_view line) { messages_.emplace_back(line); });
    keyboard_.set_feed(&*feed_);
  }
  void TearDown() override { keyboard_.set_feed(nullptr); }

  // Runs a stub program; returns its exit status.
  int run(const std::function<void()>& program) {
    platform::Services services;
    services.machine = &machine_;
    services.dos = &dos_;
    platform::Binding binding(services);
    try {
      program();
      return 0;
    } catch (const platform::ProgramExit& e) {
      return e.status;
    }
  }

  pc::Machine machine_{pc::ClockMode::virtual_time};
  pc::Keyboard keyboard_;
  dos::DosSystem dos_{machine_, keyboard_};
  std::optional<ScriptFeed> feed_;
  std::string screen_ = "start";  // what the stub program "shows"
  std::vector<std::string> snaps_;
  std::vector<std::string> messages_;
};

TEST_F(Feed, SnapshotsShowTheScreenAsTheProgramLeftItBeforeAskingForAKey) {
  start("SNAP first \"ab\" SNAP after_b F1 SNAP after_f1 SNAP again");
  int status = run([&] {
    for (;;) {
      uint8_t c = wait_key();
      screen_ = c ? std::string(1, static_cast<char>(c)) : "F" + std::to_string(dos::read_char_no_echo() - 58);
    }
  });
  EXPECT_EQ(status, launcher::kScriptEndedStatus);
  EXPECT_EQ(snaps_, (std::vector<std::string>{"first@start", "after_b@b", "after_f1@F1", "again@F1"}));
  EXPECT_EQ(messages_, (std::vector<std::string>{"tyrven: key script ended"}));
}

TEST_F(Feed, KeysGoInOneAtATimeSoTypeAheadNeverBuildsUp) {
  start("\"xyz\"");
  std::vector<int> waiting;
  run([&] {
    for (int i = 0; i < 3; ++i) {
      // A program that polls several times before it reads still finds one key.
      for (int p = 0; p < 4; ++p) dos::key_waiting();
      waiting.push_back(keyboard_.has_key() ? 1 : 0);
      dos::read_char_no_echo();
      EXPECT_FALSE(keyboard_.has_key());
    }
  });
  EXPECT_EQ(waiting, (std::vector<int>{1, 1, 1}));
}

TEST_F(Feed, WaitHoldsKeysBackForMachineTime) {
  start("\"a\" WAIT 2.5 \"b\"");
  std::vector<int64_t> read_at_ns;
  int status = run([&] {
    for (;;) {
      wait_key();
      read_at_ns.push_back(machine_.clock().now_ns());
    }
  });
  EXPECT_EQ(status, launcher::kScriptEndedStatus);
  ASSERT_EQ(read_at_ns.size(), 2u);
  int64_t gap = read_at_ns[1] - read_at_ns[0];
  EXPECT_GE(gap, 2'500'000'000);
  EXPECT_LT(gap, 2'600'000'000);  // within one 0.05 s poll interval and its costs
}

TEST_F(Feed, ALongWaitPassesInFewPollsAndEndsOnTime) {
  // A day and a half of waiting: time jumps while the program only spins
  // on the clock or blocks for a key, never past the end of the WAIT.
  start("WAIT 100 \"b\"");
  int64_t read_at_ns = 0;
  int reads = 0;
  run([&] {
    for (;;) {
      if (dos::key_waiting()) break;
      double until = clock_seconds() + 0.05;
      while (clock_seconds() < until) ++reads;
    }
    dos::read_char_no_echo();
    read_at_ns = machine_.clock().now_ns();
    // Blocked in DOS: the wait jumps to the feed's next key at once.
  });
  EXPECT_GE(read_at_ns, 100 * pc::kNanosPerSecond);
  EXPECT_LT(read_at_ns, 100 * pc::kNanosPerSecond + 60'000'000);
  EXPECT_LT(reads, 100 * 200);  // about one read per hundredth and tick, not one per 10 us

  start("WAIT 1000 \"c\"");
  int64_t from = machine_.clock().now_ns();
  run([&] { dos::read_char_no_echo(); });
  EXPECT_GE(machine_.clock().now_ns() - from, 1000 * pc::kNanosPerSecond);
  EXPECT_LT(machine_.clock().now_ns() - from, 1000 * pc::kNanosPerSecond + 1'000'000);
}

TEST_F(Feed, AnEmptyScriptEndsTheProgramAtItsFirstPoll) {
  start("");
  bool polled = false;
  int status = run([&] {
    polled = true;
    dos::key_waiting();
    ADD_FAILURE() << "the poll returned";
  });
  EXPECT_TRUE(polled);
  EXPECT_EQ(status, launcher::kScriptEndedStatus);
}

TEST_F(Feed, TheProgramsOwnExitStatusWins) {
  start("\"q\"");
  EXPECT_EQ(run([] {
              if (wait_key() == 'q') dos::terminate(0);
            }),
            0);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Feed, AfterTheScriptTheWindowTypesAndItsKeysAreIgnoredBefore) {
  FakeWindow window;
  start("\"a\"", &window);
  window.typed = {{'z', 44}};  // typed while the script still plays: dropped
  std::string got;
  int status = run([&] {
    got += static_cast<char>(wait_key());
    window.typed = {{'w', 17}};
    got += static_cast<char>(wait_key());
    window.close = true;
    wait_key();
  });
  EXPECT_EQ(got, "aw");
  EXPECT_EQ(status, launcher::kWindowClosedStatus);
  EXPECT_EQ(messages_, (std::vector<std::string>{"tyrven: window closed"}));
  EXPECT_GT(window.pumps, 2);
}

// A closed window, or a stop request (a signal), runs the program's
// Ctrl-Break handler once; the program ends with the request's status.
int g_handler_calls = 0;
void program_stop_handler() {
  ++g_handler_calls;
  dos::terminate(0);
}

TEST_F(Feed, AClosedWindowOrAStopRequestRunsTheProgramsCtrlBreakHandler) {
  struct Case {
    bool close_window;
    bool handler;
    int status;
    const char* message;
  };
  for (const Case& c :
       {Case{true, true, launcher::kWindowClosedStatus,
             "tyrven: window closed: ended as Exit ends, header, log and ini written"},
        Case{true, false, launcher::kWindowClosedStatus, "tyrven: window closed"},
        Case{false, true, 143, "tyrven: SIGTERM: ended as Exit ends, header, log and ini written"},
        Case{false, false, 143, "tyrven: SIGTERM"}}) {
    FakeWindow window;
    window.close = c.close_window;
    start("\"a\"", &window);
    bool requested = false;
    feed_->set_stop_request([&]() -> std::optional<ScriptFeed::StopRequest> {
      if (!requested) return std::nullopt;
      return ScriptFeed::StopRequest{"SIGTERM", 143};
    });
    machine_.set_vector(dos::kCtrlBreakVector, c.handler ? program_stop_handler : nullptr);
    g_handler_calls = 0;
    messages_.clear();
    const int status = run([&] {
      requested = true;
      wait_key();
    });
    EXPECT_EQ(status, c.status) << c.message;
    EXPECT_EQ(g_handler_calls, c.handler ? 1 : 0) << c.message;
    EXPECT_EQ(messages_, (std::vector<std::string>{c.message}));
  }
}

}  // namespace
