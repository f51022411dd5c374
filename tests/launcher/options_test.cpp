// The launcher's command line: options, defaults that follow other options
// and the environment, and refusals.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/launcher/launcher_options.h"

namespace {

using launcher::Options;
using launcher::ScreenMode;
using pc::ClockMode;

// One accepted command line with the settings it must give. The initialisers are the values
// expected when no option touches a field, so a row spells out only what differs.
struct OptionsCase {
  // Used unchanged as the GoogleTest name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
  // All the variables the parser gets to see; the environment of the test process plays no part.
  std::map<std::string, std::string> env;
  // Expected on success:
  std::string root;
  ScreenMode screen = ScreenMode::window;
  ClockMode clock = ClockMode::real_time;
  std::string keys;  // empty: none
  std::string snapshots = ".";
};

// Builds a row so that trailing fields can be left out. The default arguments overwrite the
// initialisers of OptionsCase, so a changed default has to be changed in both places.
OptionsCase ok(const char* name, std::vector<std::string> args, std::map<std::string, std::string> env, std::string root,
               ScreenMode screen = ScreenMode::window, ClockMode clock = ClockMode::real_time, std::string keys = "",
               std::string snapshots = ".") {
  return OptionsCase{name, std::move(args), std::move(env), std::move(root), screen, clock, std::move(keys),
                     std::move(snapshots)};
}

const std::map<std::string, std::string> kHome = {{"HOME", "/home/ann"}};
// The root expected when XDG_DATA_HOME gives no usable path: .local/share under HOME, then the
// launcher's own folders.
const std::string kHomeRoot = "/home/ann/.local/share/tyrven/drive_c";

class LauncherOptions : public ::testing::TestWithParam<OptionsCase> {};

// The returned function holds its own copy of the map, so it stays valid after a temporary
// argument such as {} is gone. An unset variable gives nullopt and a variable set to nothing gives
// an empty string, a difference the EmptyXdgIsIgnored row relies on.
launcher::Environment env_of(const std::map<std::string, std::string>& vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST_P(LauncherOptions, ParseToTheRightSettings) {
  const OptionsCase& c = GetParam();
  launcher::ParsedOptions parsed = launcher::parse_options(c.args, env_of(c.env));
  ASSERT_TRUE(parsed.options) << parsed.error;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.root, c.root);
  EXPECT_EQ(o.screen, c.screen);
  EXPECT_EQ(o.clock, c.clock);
  // An absent key script and an empty name look the same here, which suits the table, where empty
  // means none.
  EXPECT_EQ(o.keys.value_or(""), c.keys);
  EXPECT_EQ(o.snapshots, c.snapshots);
}

// XDG_DATA_HOME counts only as an absolute path; otherwise HOME decides. The clock follows the
// screen unless --clock is given, and HeadlessInRealTime shows that this holds even when --clock
// comes before --screen. LastOneWins ends as a window run in real time without keys, so defaults
// and the demand for keys must be worked out from the final values, after all arguments are read.
INSTANTIATE_TEST_SUITE_P(
    Table, LauncherOptions,
    ::testing::Values(
        ok("Defaults", {}, kHome, kHomeRoot),
        ok("XdgDataHome", {}, {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data/ann"}}, "/data/ann/tyrven/drive_c"),
        ok("RelativeXdgIsIgnored", {}, {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel"}}, kHomeRoot),
        ok("EmptyXdgIsIgnored", {}, {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}}, kHomeRoot),
        ok("RootNeedsNoHome", {"--root", "/tmp/c"}, {}, "/tmp/c"),
        ok("HeadlessRunsOnVirtualTime", {"--screen", "headless", "--keys", "k"}, kHome, kHomeRoot,
                    ScreenMode::headless, ClockMode::virtual_time, "k"),
        ok("HeadlessInRealTime", {"--clock", "real", "--screen", "headless", "--keys", "k"}, kHome, kHomeRoot,
                    ScreenMode::headless, ClockMode::real_time, "k"),
        ok("WindowInVirtualTime", {"--clock", "virtual"}, kHome, kHomeRoot, ScreenMode::window,
                    ClockMode::virtual_time),
        ok("EverythingGiven",
                    {"--root", "c", "--screen", "headless", "--clock", "virtual", "--keys", "k.txt", "--snapshots", "out"},
                    {}, "c", ScreenMode::headless, ClockMode::virtual_time, "k.txt", "out"),
        ok("EqualsForm", {"--root=/r", "--screen=headless", "--keys=a b.txt"}, {}, "/r", ScreenMode::headless,
                    ClockMode::virtual_time, "a b.txt"),
        ok("LastOneWins", {"--screen", "headless", "--screen", "window"}, kHome, kHomeRoot),
        ok("WindowNeedsNoKeys", {"--screen", "window"}, kHome, kHomeRoot)),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

// A command line to be refused, with a piece of text the reason must contain, mostly the offending
// argument or option.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  const char* error_part;
};

class LauncherBadOptions : public ::testing::TestWithParam<BadCase> {};

// The expected part may stand anywhere in the message, so the wording around it can change. The
// message itself must stay a single line.
TEST_P(LauncherBadOptions, AreRefusedWithAReason) {
  launcher::ParsedOptions parsed = launcher::parse_options(GetParam().args, env_of(GetParam().env));
  EXPECT_FALSE(parsed.options);
  EXPECT_NE(parsed.error.find(GetParam().error_part), std::string::npos) << parsed.error;
  EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
}

// Option values are matched exactly, so Headless is not headless. NoHomeNoRoot must mention --root
// because neither HOME nor an option gives a place for drive C. The --disc-free rows allow only
// plain decimal digits within a range, and a print command made of blanks counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Table, LauncherBadOptions,
    ::testing::Values(BadCase{"Unknown", {"--fast"}, kHome, "--fast"},
                      BadCase{"Positional", {"file.tyv"}, kHome, "file.tyv"},
                      BadCase{"SingleDash", {"-root", "x"}, kHome, "-root"},
                      BadCase{"MissingValue", {"--keys"}, kHome, "--keys needs FILE"},
                      BadCase{"BadScreen", {"--screen", "full"}, kHome, "full"},
                      BadCase{"BadClock", {"--clock", "fast"}, kHome, "fast"},
                      BadCase{"CaseMatters", {"--screen", "Headless"}, kHome, "Headless"},
                      BadCase{"EmptyRoot", {"--root", ""}, kHome, "--root"},
                      BadCase{"EmptySnapshots", {"--snapshots="}, kHome, "--snapshots"},
                      BadCase{"NoHomeNoRoot", {}, {}, "--root"},
                      BadCase{"HeadlessWithoutKeys", {"--screen", "headless"}, kHome, "nothing can be typed"},
                      BadCase{"DiscFreeNotANumber", {"--disc-free", "lots"}, kHome, "--disc-free"},
                      BadCase{"DiscFreeNegative", {"--disc-free", "-1"}, kHome, "--disc-free"},
                      BadCase{"DiscFreeHex", {"--disc-free", "0x10"}, kHome, "--disc-free"},
                      BadCase{"DiscFreeTooLarge", {"--disc-free", "99999999999999"}, kHome, "--disc-free"},
                      BadCase{"PrintCommandBlank", {"--print-command", "  "}, kHome, "--print-command"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Zero is a real setting, a drive with no room, and must not be confused with the option being
// absent. An empty optional equals no number, so each EXPECT_EQ also proves that the field is set.
TEST(LauncherDiscFree, IsKilobytesOrNothing) {
  launcher::ParsedOptions parsed = launcher::parse_options({"--disc-free", "4"}, env_of(kHome));
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->disc_free_kb, 4u);
  parsed = launcher::parse_options({"--disc-free=0"}, env_of(kHome));
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->disc_free_kb, 0u);
  EXPECT_FALSE(launcher::parse_options({}, env_of(kHome)).options->disc_free_kb);
}

// The answer is given as soon as --help is met: the unknown --bogus after it raises no error.
// options stays empty, which leaves the caller nothing to run.
TEST(LauncherHelp, HelpAndVersionAreAnswersNotRuns) {
  for (const char* arg : {"--help", "-h"}) {
    launcher::ParsedOptions parsed = launcher::parse_options({"--root", "c", arg, "--bogus"}, env_of(kHome));
    EXPECT_TRUE(parsed.help) << arg;
    EXPECT_FALSE(parsed.options);
    EXPECT_TRUE(parsed.error.empty());
  }
  // The environment is empty here, which would refuse an ordinary run for want of a root; asking
  // for the version must work all the same.
  launcher::ParsedOptions parsed = launcher::parse_options({"--version"}, env_of({}));
  EXPECT_TRUE(parsed.version);
  EXPECT_FALSE(parsed.help);
  EXPECT_EQ(launcher::version_text().rfind("tyrven ", 0), 0u);
  EXPECT_EQ(launcher::version_text().back(), '\n');
  // The help text has to contain the usage text in full, so the two cannot drift apart.
  EXPECT_NE(launcher::help_text().find(launcher::usage()), std::string::npos);
  EXPECT_NE(launcher::help_text().find("--version"), std::string::npos);
  EXPECT_NE(launcher::help_text().find("Exit status"), std::string::npos);
}

// The command comes back as one string with its blanks; cutting it into words is the work of
// launcher::command_words.
TEST(LauncherPrintCommand, IsKeptAsGivenOrNothing) {
  launcher::ParsedOptions parsed = launcher::parse_options({"--print-command", "lp -d lab"}, env_of(kHome));
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->print_command, "lp -d lab");
  EXPECT_FALSE(launcher::parse_options({}, env_of(kHome)).options->print_command);
}

// The list is kept by hand: a new option is checked here only once it is added. --bench and
// --truth have their own checks in the bench test.
TEST(LauncherUsage, NamesEveryOption) {
  std::string text = launcher::usage();
  for (const char* option : {"--root DIR", "--screen window|headless", "--clock real|virtual", "--keys FILE",
                             "--snapshots DIR", "--disc-free KB", "--print-command CMD"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

}  // namespace
