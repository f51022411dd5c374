// The setup menu and its forms through the keys a user types: the menu's
// items and keys, the dye mode, the filter wavelengths, the three dye
// tables (the cut-off they share, the sensitivity as typed, the refusals),
// the analogue channels, the sampling interval and every hardware
// configuration, keys 8 and 9 included; the header of the open file after
// each choice.
#include "shell/screens/setup_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "datafiles/data_file.h"
#include "datafiles/screens/main_screen_panels.h"
#include "settings/settings.h"
#include "tests/support/program_pc.h"
#include "ui/menu.h"

namespace {

using namespace test_pc::key;
using test_pc::VdiCall;

// Each test queues keystrokes and checks on feed_ and only then calls run(). A check fires when
// the program polls for a key and none is pending, so it sees the screen and SETTINGS as the keys
// queued before it left them.
class Setup : public test_pc::ProgramPc {
 protected:
  void SetUp() override {
    // The base set-up comes first: it binds the machine, DOS and VDI that opening the screen
    // relies on. open_screen() also clears the log, so the opening calls don't count as drawing.
    ProgramPc::SetUp();
    open_screen();
  }
  void TearDown() override {
    int16_t status = 0;
    // The data file is closed while DOS is still bound and the host folder exists, since the base
    // TearDown removes both. Tests that open no file come through here too, so the status is not
    // checked.
    CLOSE_DATA_FILE(status);
    ProgramPc::TearDown();
  }
  void keys(const std::vector<pc::KeyStroke>& strokes) {
    for (const pc::KeyStroke& k : strokes) feed_.key(k);
  }
  void type(const std::string& text) { feed_.text(text); }
  // Runs the setup menu on the keys queued, then leaves it.
  void run() {
    // Esc goes in last, after all that the test has queued. If the menu asked for yet another key,
    // the feed would throw KeysUsedUp instead of hanging. If it left early, steps would remain and
    // used_up() would be false.
    keys({kEsc});
    SETUP_MENU();
    EXPECT_TRUE(feed_.used_up());
  }
  // The item texts drawn in inverse video since the log was cleared.
  std::vector<std::string> inverse_texts() const {
    std::vector<std::string> out;
    // The recorder stores with each call the attributes in force before it, so a text carries the
    // interior and colour set by earlier calls.
    for (const VdiCall& t : screen_log_->texts())
      if (t.interior == 1 && t.text_colour == 0) out.push_back(t.text());
    return out;
  }
  // The value of a header key in the data file on disc.
  std::string header_value(const std::string& file, const std::string& key) {
    const std::string bytes = host_bytes(file);
    const std::size_t at = bytes.find(key);
    if (at == std::string::npos) return "<none>";
    const std::size_t end = bytes.find('\r', at);
    return bytes.substr(at + key.size(), end - at - key.size());
  }
};

const pc::KeyStroke kRight{0, 77};

TEST_F(Setup, MenuItemsNameTheKeysThatChooseThem) {
  // The lambda runs later, inside SETUP_MENU(), so whatever it captures by reference must still be
  // alive when run() is called.
  feed_.check([&] {
    EXPECT_EQ(grid_text(64, 1, 7), " Setup ");
    EXPECT_EQ(grid_text(64, 2, 15), "Emmi./Exci. F1 ");
    EXPECT_EQ(grid_text(64, 3, 15), "Filters     F2 ");
    EXPECT_EQ(grid_text(64, 4, 15), "Dye tables  F3 ");
    EXPECT_EQ(grid_text(64, 5, 15), "Analogue    F4 ");
    EXPECT_EQ(grid_text(64, 6, 15), "Sampling    F5 ");
    EXPECT_EQ(grid_text(64, 7, 15), "Hardware    F6 ");
    EXPECT_EQ(grid_text(64, 8, 15), "Exit       ESC ");
  });
  keys({F(5)});
  feed_.check([&] { EXPECT_EQ(grid_text(3, 3, 9), "   2 msec"); });  // the counter board's intervals
  // The 4 picks the fourth sampling interval, 20 msec, which the last line checks as 0.02 s. The 6
  // is then read by the setup menu itself: its items answer to their number as well as to their
  // function key.
  keys({ch('4'), ch('6')});
  feed_.check([&] { EXPECT_EQ(grid_text(3, 2, 24), " Hardware configuration "); });
  keys({ch('1')});
  run();
  EXPECT_FLOAT_EQ(SETTINGS.DT, 0.02f);
}

TEST_F(Setup, DualEmissionSetsDt50msAndDualExcitation200msWithoutChangingNc) {
  int16_t status = -1;
  NEW_DATA_FILE("C:\\CELL.TYV", status);
  ASSERT_EQ(status, 0);
  // Starts from an interval that neither mode sets, so both 0.05 and 0.2 show up as real changes.
  SETTINGS.DT = 0.5f;
  keys({F(1)});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 2, 18), " Ratiometric mode ");
    EXPECT_EQ(grid_text(3, 3, 26), " Dual excitation dye(s)   ");
    EXPECT_EQ(grid_text(3, 4, 26), " Dual emission dye        ");
  });
  keys({F(2)});
  // The header on disc has the new interval before the menu shows again.
  feed_.check([&] {
    EXPECT_FLOAT_EQ(SETTINGS.DT, 0.05f);
    EXPECT_FALSE(SETTINGS.EX);
    EXPECT_FLOAT_EQ(std::strtof(header_value("CELL.TYV", "DT=").c_str(), nullptr), 0.05f);
  });
  // The first F1 opens the ratiometric form from the setup menu, the second picks its first item,
  // dual excitation.
  keys({F(1), F(1)});
  run();
  EXPECT_TRUE(SETTINGS.EX);
  EXPECT_FLOAT_EQ(SETTINGS.DT, 0.2f);
  EXPECT_EQ(SETTINGS.NC, 6);
  EXPECT_FLOAT_EQ(std::strtof(header_value("CELL.TYV", "DT=").c_str(), nullptr), 0.2f);
}

TEST_F(Setup, FilterWavelengthsEditTheFirstThreeCharactersOfEachLabel) {
  // The fourth character lies outside the three the form edits. Storing the form blanks it, so
  // "380x" ends as "380 " although its row is never typed in.
  SETTINGS.FX(2) = "380x";
  keys({F(2)});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 2, 20), " Filter wavelengths ");
    // The label is padded to 30 columns and the value takes the next 3, which makes up the 33
    // compared.
    EXPECT_EQ(grid_text(3, 3, 33), FixedText<30>(" Ex: Filter A    (nnn) nm").str() + "A  ");
    EXPECT_EQ(grid_text(3, 4, 33), FixedText<30>(" Ex: Filter B    (nnn) nm").str() + "380");
    EXPECT_EQ(grid_text(3, 8, 33), FixedText<30>(" Em: P.M.T. Ch.2 (nnn) nm").str() + "B  ");
  });
  // A value typed after a blank is stored from its first character on.
  keys({ch(' '), ch('3'), ch('4'), kDown, kDown, kDown, kDown, ch('4'), ch('0'), ch('5'), kReturn});
  run();
  EXPECT_EQ(SETTINGS.FX(1).str(), "34  ");
  EXPECT_EQ(SETTINGS.FX(2).str(), "380 ");
  // Four downs from the first row reach the fifth, the first emission filter.
  EXPECT_EQ(SETTINGS.FE(1).str(), "405 ");
}

TEST_F(Setup, ExcitationTableShowsItsValuesAndStoresThem) {
  keys({F(3)});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 2, 12), " Dye tables ");
    EXPECT_EQ(grid_text(3, 3, 28), " Dual emission table        ");
    EXPECT_EQ(grid_text(3, 5, 28), " Dual excitation table 2    ");
  });
  // The list puts the emission table first, so its keys don't match the SETTINGS index: 1 opens
  // table 3, 2 opens table 1 and 3 opens table 2.
  keys({ch('3')});
  feed_.check([&] {
    // Table 2's form at (3, 6).
    EXPECT_EQ(grid_text(4, 6, 23), " Excitation dye table 2");
    EXPECT_EQ(grid_text(4, 7, 44), FixedText<44>("Use dye table 2  (Y/N)").str());
    EXPECT_EQ(grid_text(48, 7, 12), "Y           ");
    EXPECT_EQ(grid_text(48, 11, 12), "D           ");  // numerator: filter D
    EXPECT_EQ(grid_text(48, 12, 12), "C           ");
    EXPECT_EQ(grid_text(48, 13, 12), "   4.000    ");
    EXPECT_EQ(grid_text(48, 14, 12), "  0.1000    ");
    // Form row n is on screen row 6 + n here, so the cut-off on screen row 17 is form row 11, ten
    // downs from the top.
    EXPECT_EQ(grid_text(48, 17, 12), "   10.00    ");
  });
  // Y/N rows: "n", anything else is N; filters as letters; two reals.
  keys({ch('n'), kDown, ch('p'), ch('H'), kDown, ch('y'), kDown, ch('x'), kDown, ch('b'), kDown, ch('a'), kDown,
        ch('3'), kDown, ch('.'), ch('2'), kReturn});
  run();
  EXPECT_FALSE(SETTINGS.DY(2));
  EXPECT_EQ(SETTINGS.DI(2).str(), "pH");
  EXPECT_TRUE(SETTINGS.LG(2));
  EXPECT_FALSE(SETTINGS.SHOW_FLUOR(2));  // x: neither letter, no message
  // Filter letters are stored as numbers from A = 1, so b gives 2 and a gives 1.
  EXPECT_EQ(SETTINGS.NU(2), 2);
  EXPECT_EQ(SETTINGS.DE(2), 1);
  EXPECT_FLOAT_EQ(SETTINGS.MX(2), 3.0f);
  EXPECT_FLOAT_EQ(SETTINGS.MN(2), 0.2f);
  EXPECT_FLOAT_EQ(SETTINGS.MX(1), 4.0f);  // the other tables keep theirs
}

TEST_F(Setup, SensitivityTypedWithALeadingBlankKeepsIt) {
  keys({F(3), ch('2'), kDown, ch(' '), ch('C'), ch('a'), kReturn});
  run();
  // The field holds two characters: the blank takes the first, C the second, and the a is dropped.
  // The filter and channel name forms drop a leading blank instead.
  EXPECT_EQ(SETTINGS.DI(1).str(), " C");
}

TEST_F(Setup, TheCutOffOfAnyTableIsTheCutOffOfAllThree) {
  struct Case {
    char table_key;
    int down;  // rows to the cut-off
    const char* typed;
    float cut_off;
  };
  // Each pass types a value different from the one before, so a table left with the previous
  // cut-off fails. The emission form has one row fewer above its cut-off, hence 9 downs instead of
  // 10.
  for (const Case& c : {Case{'2', 10, "25", 25.0f}, Case{'3', 10, "7.5", 7.5f}, Case{'1', 9, "40", 40.0f}}) {
    keys({F(3), ch(c.table_key)});
    for (int i = 0; i < c.down; ++i) keys({kDown});
    type(c.typed);
    keys({kReturn});
    run();
    for (int t = 1; t <= 3; ++t) EXPECT_FLOAT_EQ(SETTINGS.CUT_OFF(t), c.cut_off) << c.table_key << " " << t;
  }
}

TEST_F(Setup, ExcitationTableRefusesAFilterOutsideAToD) {
  keys({F(3), ch('2'), kDown, kDown, kDown, kDown, ch('e'), kReturn});
  // The message replaces the form's title on screen row 5. The refused letter comes back in upper
  // case on form row 5, which is screen row 10.
  feed_.check([&] {
    EXPECT_EQ(grid_text(4, 5, 26), "ERROR! Row  5 must be ABCD");
    // Shown again with the user's texts.
    EXPECT_EQ(grid_text(48, 10, 1), "E");
  });
  // The form shown again starts at its first row, so the four downs are needed once more to reach
  // the numerator.
  keys({kDown, kDown, kDown, kDown, ch('c'), kReturn});
  run();
  EXPECT_EQ(SETTINGS.NU(1), 3);
}

TEST_F(Setup, EmissionTableTakesNumeratorsOneToFourAsIntegers) {
  keys({F(3), ch('1')});
  feed_.check([&] {
    EXPECT_EQ(grid_text(4, 4, 20), " Emission dye table ");
    EXPECT_EQ(grid_text(4, 8, 44), FixedText<44>(" Ratio numerator   (PMT 1-2)").str());
    EXPECT_EQ(grid_text(48, 8, 12), "1           ");
    EXPECT_EQ(grid_text(48, 9, 12), "2           ");
  });
  keys({kDown, kDown, kDown, ch('5'), kReturn});
  feed_.check([&] { EXPECT_EQ(grid_text(4, 4, 21), " ERROR! Row  4 > Max."); });
  // Typing 2.7 stores 2: the fraction is cut off, not rounded.
  keys({kDown, kDown, kDown, ch('2'), ch('.'), ch('7'), kDown, ch('3'), kReturn});
  run();
  EXPECT_EQ(SETTINGS.NU(3), 2);
  EXPECT_EQ(SETTINGS.DE(3), 3);
}

TEST_F(Setup, AnalogueSensitivityBelowZeroIsRefusedAndTheFormShownAgain) {
  keys({F(4)});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 2, 22), " Set analogue channels");
    EXPECT_EQ(grid_text(3, 3, 56), FixedText<44>("  Ch.2 name").str() + "C2          ");
    EXPECT_EQ(grid_text(3, 5, 56), FixedText<44>("  Ch.2 sensitivity (V/units)").str() + "   1.000    ");
  });
  keys({ch(' '), ch('S'), ch('t'), ch('i'), ch('m'), kDown, kDown, ch('-'), ch('1'), kReturn});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 2, 32), " ERROR! Row  3 < Min.   0.00    ");
    // After the refusal the setting holds 0, the minimum named in the message, neither the -1
    // typed nor the 1.000 shown before.
    EXPECT_FLOAT_EQ(SETTINGS.AG(1), 0.0f);
  });
  // Two downs reach row 3 again, and three more reach row 6, the same field of the next channel.
  // The name is not typed a second time, so the "Stim" checked below was kept through the refusal.
  keys({kDown, kDown, ch('2'), kDown, kDown, kDown, ch('0'), ch('.'), ch('5'), kReturn});
  run();
  EXPECT_EQ(SETTINGS.AN(1).str(), "Stim");
  EXPECT_FLOAT_EQ(SETTINGS.AG(1), 2.0f);
  EXPECT_FLOAT_EQ(SETTINGS.AG(2), 0.5f);
}

TEST_F(Setup, SamplingInFilterWheelModeOffersTheWheelsIntervals) {
  // Both flags are set before the menu opens because they decide which intervals it offers: with
  // DWL key 6 gives 25.6 msec, without it key 1 gives 160 msec.
  SETTINGS.EX = true;
  SETTINGS.DWL = true;
  keys({F(5), ch('6')});
  run();
  EXPECT_FLOAT_EQ(SETTINGS.DT, 0.0256f);
  SETTINGS.DWL = false;
  keys({F(5), ch('1')});
  run();
  EXPECT_FLOAT_EQ(SETTINGS.DT, 0.16f);
}

TEST_F(Setup, EveryHardwareKeyGivesItsConfiguration) {
  struct Case {
    char key;
    int16_t ifc;
    bool dwl;
  };
  // Keys 1 to 4 set IFC to the key itself with DWL off. Keys 5 and 6 give IFC 1 and 2 with DWL on,
  // and 8 and 9 give 3 and 4. SETTINGS carries over from pass to pass, so key 5 has to switch DWL
  // on after key 4 left it off.
  for (const Case& c : {Case{'1', 1, false}, Case{'2', 2, false}, Case{'3', 3, false}, Case{'4', 4, false},
                        Case{'5', 1, true}, Case{'6', 2, true}, Case{'8', 3, true}, Case{'9', 4, true}}) {
    keys({F(6), ch(c.key)});
    run();
    EXPECT_EQ(SETTINGS.IFC, c.ifc) << c.key;
    EXPECT_EQ(SETTINGS.DWL, c.dwl) << c.key;
  }
}

TEST_F(Setup, HardwareKeys8And9HighlightNothingAndShowTheirConfigurationInTheStatusPanel) {
  SETTINGS.IFC = 2;
  SETTINGS.DWL = true;
  keys({F(6)});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 3, 50), " Photon Counter: (Q417) + KX-33  F.Wheel: ZR      ");
    EXPECT_EQ(grid_text(3, 8, 50), " Integrator:     KX-33           F.Wheel: DWL     ");
    // The current configuration (IFC + 4 with the DWL wheel) is item 6.
    EXPECT_EQ(MENU_HIGHLIGHT, 6);
    // Drops the drawing of the form with item 6 highlighted, so that the later checks see only
    // what is drawn from key 8 on.
    screen_log_->clear();
  });
  keys({ch('8')});
  feed_.check([&] {
    for (const std::string& t : inverse_texts()) EXPECT_EQ(t.find("F.Wheel"), std::string::npos) << t;
    EXPECT_EQ(grid_text(3, 23, 54), "Hardware: Photon Counter: (Q417) + KX-31  F.Wheel: DWL");
  });
  // Opened again on the unlisted configuration: still no item highlighted.
  keys({F(6)});
  feed_.check([&] {
    // The log has not been cleared since before key 8, so this covers the reopened form as well as
    // everything drawn before it.
    for (const std::string& t : inverse_texts()) EXPECT_EQ(t.find("F.Wheel"), std::string::npos) << t;
    EXPECT_EQ(grid_text(3, 23, 54), "Hardware: Photon Counter: (Q417) + KX-31  F.Wheel: DWL");
  });
  keys({ch('9')});
  feed_.check([&] {
    EXPECT_EQ(grid_text(3, 23, 54), "Hardware: Integrator:     KX-31           F.Wheel: DWL");
    EXPECT_EQ(SETTINGS.IFC, 4);
  });
  // Key 1 also takes DWL from on to off, a change the test of every key does not make.
  keys({F(6), ch('1')});
  // A listed one gives the status lines back.
  feed_.check([&] {
    StatusLines lines;
    // The expected text is built from the current SETTINGS, so it follows the configuration just
    // chosen instead of a fixed string.
    BUILD_STATUS_LINES(lines);
    EXPECT_EQ(grid_text(3, 23, 54), lines(1).str());
  });
  run();
  EXPECT_EQ(SETTINGS.IFC, 1);
  EXPECT_FALSE(SETTINGS.DWL);
}

}  // namespace
