/*
 * Turns the text of a key script into a list of steps or a single error line. The text is first
 * cut into tokens that remember their line; the parser then walks them once, looking up bare words
 * with named_key and each character of a quoted text with typed_key. Both lookups only search
 * constant tables, so they keep no state between calls. The first error ends the parse, and the
 * steps gathered so far are dropped.
 */
#include "platform/launcher/key_script.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/bench/decimal.h"

namespace launcher {

namespace {

// The rows of the US keyboard as scan codes count them: the first key of
// each row, its keys unshifted and shifted.
struct KeyRow {
  // The key at index i of either string has the scan code first_scan + i. Both strings must be
  // equally long, since typed_key indexes them together.
  uint8_t first_scan;
  std::string_view plain;
  std::string_view shifted;
};
constexpr KeyRow kRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};
constexpr uint8_t kSpaceScan = 57;

// Extended scan codes of the BIOS for the function keys: F1 … F10 and
// their Shift, Ctrl and Alt forms are runs of ten.
constexpr uint8_t kF1 = 59, kShiftF1 = 84, kCtrlF1 = 94, kAltF1 = 104;

// Names stand here in upper case, because named_key compares them with an upper-cased word.
struct NamedKey {
  std::string_view name;
  pc::KeyStroke key;
};
constexpr NamedKey kNamedKeys[] = {
    {"ESC", {27, 1}},      {"ENTER", {13, 28}},    {"BKSP", {8, 14}},       {"TAB", {9, 15}},
    {"SHIFT-TAB", {0, 15}}, {"HOME", {0, 71}},     {"UP", {0, 72}},         {"PGUP", {0, 73}},
    {"LEFT", {0, 75}},     {"RIGHT", {0, 77}},     {"END", {0, 79}},        {"DOWN", {0, 80}},
    {"PGDN", {0, 81}},     {"INS", {0, 82}},       {"DEL", {0, 83}},        {"CTRL-LEFT", {0, 115}},
    {"CTRL-RIGHT", {0, 116}},
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// "F1" … "F10" after a prefix; 0 when it is not one.
int function_number(std::string_view s) {
  // "F0", "F11" and a bare "F" all give 0.
  if (s.size() < 2 || s.size() > 3 || s[0] != 'F') return 0;
  if (s == "F10") return 10;
  if (s.size() == 2 && s[1] >= '1' && s[1] <= '9') return s[1] - '0';
  return 0;
}

// The flag keeps the typed text "F1" apart from the key F1; text holds no quote marks.
struct Token {
  std::string text;
  bool quoted = false;
  int line = 0;
};

// Splits the script into tokens; a quoted text is one token and must end on
// its own line.
bool tokenize(std::string_view text, std::vector<Token>& tokens, std::string& error) {
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      // The comment skip below stops in front of the newline, so that the line is still counted
      // here.
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      // Whichever comes first decides: a newline before the closing quote is an error. There is no
      // escape, so a quoted text cannot contain a quote mark.
      size_t end = text.find_first_of("\"\n", i + 1);
      if (end == std::string_view::npos || text[end] != '"') {
        error = "line " + std::to_string(line) + ": the quoted text has no closing \"";
        return false;
      }
      tokens.push_back({std::string(text.substr(i + 1, end - i - 1)), true, line});
      i = end + 1;
    } else {
      // Only blanks and line ends close a bare word; in ENTER#x the # is part of the word and
      // starts no comment.
      size_t end = text.find_first_of(" \t\r\n", i);
      if (end == std::string_view::npos) end = text.size();
      tokens.push_back({std::string(text.substr(i, end - i)), false, line});
      i = end;
    }
  }
  return true;
}

}  // namespace

std::optional<pc::KeyStroke> typed_key(char c) {
  if (c == ' ') return pc::KeyStroke{' ', kSpaceScan};
  for (const KeyRow& row : kRows) {
    for (size_t i = 0; i < row.plain.size(); ++i) {
      if (row.plain[i] == c || row.shifted[i] == c) {
        // For example 'D' is at index 2 of the row that starts at 30, which gives scan code 32,
        // the same as 'd'.
        return pc::KeyStroke{static_cast<uint8_t>(c), static_cast<uint8_t>(row.first_scan + i)};
      }
    }
  }
  return std::nullopt;
}

std::optional<pc::KeyStroke> named_key(std::string_view name) {
  std::string up = upper(name);
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == up) return k.key;
  }
  struct Prefix {
    std::string_view text;
    uint8_t first;
  };
  // The empty prefix fits every name, but function_number then refuses anything except F1 to F10,
  // and the loop goes on. CTRL-F3 becomes 94 + 3 - 1 = 96.
  for (Prefix p : {Prefix{"", kF1}, Prefix{"SHIFT-", kShiftF1}, Prefix{"CTRL-", kCtrlF1}, Prefix{"ALT-", kAltF1}}) {
    if (up.rfind(p.text, 0) != 0) continue;
    if (int n = function_number(std::string_view(up).substr(p.text.size())); n > 0) {
      return pc::KeyStroke{0, static_cast<uint8_t>(p.first + n - 1)};
    }
  }
  // Alt and a letter: no character, the letter's scan code.
  if (up.size() == 5 && up.rfind("ALT-", 0) == 0 && up[4] >= 'A' && up[4] <= 'Z') {
    // The lookup finds a key for each letter, since A to Z all stand in the shifted rows. ALT-F
    // gets here too, as "F" without a digit is no function key.
    return pc::KeyStroke{0, typed_key(up[4])->scan};
  }
  return std::nullopt;
}

ParsedScript parse_key_script(std::string_view text) {
  std::vector<Token> tokens;
  std::string error;
  if (!tokenize(text, tokens, error)) return {std::nullopt, error};
  std::vector<ScriptStep> steps;
  auto fail = [](int line, const std::string& why) {
    return ParsedScript{std::nullopt, "line " + std::to_string(line) + ": " + why};
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.quoted) {
      for (char c : t.text) {
        std::optional<pc::KeyStroke> key = typed_key(c);
        // The cast keeps bytes above 127 from being printed as negative numbers where char is
        // signed.
        if (!key) return fail(t.line, "no key types the character code " + std::to_string(static_cast<unsigned char>(c)));
        steps.push_back({ScriptStep::Kind::key, *key, 0.0, {}, t.line});
      }
      continue;
    }
    std::string word = upper(t.text);
    if (word == "WAIT" || word == "SNAP") {
      if (i + 1 >= tokens.size() || tokens[i + 1].quoted) return fail(t.line, word + " needs " + (word == "WAIT" ? "a number of seconds" : "a name"));
      // Stepping i here uses up the argument, so SNAP F1 names a snapshot and types no key.
      const Token& arg = tokens[++i];
      if (word == "WAIT") {
        std::optional<double> s = bench::parse_decimal(arg.text);
        if (!s || *s < 0.0 || *s > kMaxWait_s) {
          return fail(arg.line, "WAIT takes seconds from 0 to 1000000, not \"" + arg.text + "\"");
        }
        steps.push_back({ScriptStep::Kind::wait, {}, *s, {}, t.line});
      } else {
        if (arg.text.find('/') != std::string::npos || arg.text == "." || arg.text == "..") {
          return fail(arg.line, "a SNAP name is a file name without folders, not \"" + arg.text + "\"");
        }
        steps.push_back({ScriptStep::Kind::snap, {}, 0.0, arg.text, t.line});
      }
      continue;
    }
    std::optional<pc::KeyStroke> key = named_key(t.text);
    if (!key) return fail(t.line, "unknown token \"" + t.text + "\"");
    steps.push_back({ScriptStep::Kind::key, *key, 0.0, {}, t.line});
  }
  return {steps, {}};
}

}  // namespace launcher
