#pragma once
// The BIOS keyboard buffer: keystrokes as (character, scan code) pairs, as
// INT 0x16 gives them. Whatever types the keys (the window, a key script)
// is a feed, asked for keys every time the program asks whether one waits.
#include <cstdint>
#include <deque>

namespace pc {

struct KeyStroke {
  uint8_t ascii = 0;  // 0 for extended keys
  uint8_t scan = 0;   // extended scan code
};

class Keyboard;

class KeyboardFeed {
 public:
  virtual ~KeyboardFeed() = default;
  // Called each time the program polls the keyboard, before the buffer is
  // looked at. A feed may push keys, let machine time pass, take a snapshot
  // or end the program.
  virtual void on_poll(Keyboard& keyboard) = 0;
  // Machine time before which the feed will type nothing, however often it
  // is polled (time may jump up to there while the program only waits);
  // INT64_MIN when a key may come at any moment (a person at the window).
  virtual int64_t quiet_until_ns() const { return INT64_MAX; }
};

class Keyboard {
 public:
  void push(KeyStroke key) { buffer_.push_back(key); }
  bool has_key() const { return !buffer_.empty(); }
  KeyStroke pop() {
    KeyStroke k = buffer_.front();
    buffer_.pop_front();
    return k;
  }
  void clear() { buffer_.clear(); }
  void set_feed(KeyboardFeed* feed) { feed_ = feed; }
  void poll() {
    if (feed_) feed_->on_poll(*this);
  }
  // See KeyboardFeed; without a feed nothing is ever typed.
  int64_t quiet_until_ns() const { return feed_ ? feed_->quiet_until_ns() : INT64_MAX; }

 private:
  std::deque<KeyStroke> buffer_;
  KeyboardFeed* feed_ = nullptr;
};

}  // namespace pc
