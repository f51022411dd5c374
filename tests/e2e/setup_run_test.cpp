// The real program, headless, through the setup menu: the hardware key 8
// that the list does not show, a refused sensitivity, the dual emission
// mode; what the initialisation file and the data file keep afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using program_run::read_all;

class SetupRun : public program_run::ProgramRun {};

TEST_F(SetupRun, HardwareKey8AnalogueRefusalAndDualEmissionReachTheFiles) {
  const int status = run(
      "F3 SNAP setup\n"
      "F6 \"8\" SNAP hardware8\n"
      "F4 DOWN DOWN \"-1\" ENTER SNAP refused\n"
      "DOWN DOWN \"0.5\" ENTER\n"
      "F1 \"1\" F1 \"2\"\n"
      "ESC SNAP main\n"
      "\"q\" \"y\"\n");
  ASSERT_EQ(status, 0) << stderr_;

  EXPECT_EQ(cells("setup", 64, 1, 7), " Setup ");
  EXPECT_EQ(cells("setup", 64, 6, 15), "Sampling    F5 ");
  EXPECT_EQ(cells("setup", 64, 7, 15), "Hardware    F6 ");

  EXPECT_EQ(cells("hardware8", 3, 23, 54), "Hardware: Photon Counter: (Q417) + KX-31  F.Wheel: DWL");
  EXPECT_EQ(cells("refused", 3, 2, 32), " ERROR! Row  3 < Min.   0.00    ");
  // The main screen shows the board of the hardware code and the mode.
  EXPECT_EQ(cells("main", 64, 24, 12), "Q417 + KX-31");
  EXPECT_EQ(cells("main", 3, 24, 36), "Dual emission dye mode. DT=  50.0ms ");

  const std::string ini = read_all(ini_file());
  EXPECT_NE(ini.find("IFC=3\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("DWL=T\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("EX=F\r\n"), std::string::npos) << ini;
  const std::string header = read_all(c_drive() / "DEFAULT.TYV").substr(0, 512);
  const std::size_t ag1 = header.find("AG1=");
  ASSERT_NE(ag1, std::string::npos);
  EXPECT_FLOAT_EQ(std::stof(header.substr(ag1 + 4, 12)), 0.5f) << header.substr(ag1, 16);
}

}  // namespace
