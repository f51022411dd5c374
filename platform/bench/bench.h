#pragma once
// The simulated bench: the counter board, the LAB-PC+ card, both filter
// wheels (the ZR on the counter board's lines, the DWL controller on COM2)
// and the cell they measure, built on one machine. The launcher makes one
// for the program; tests make their own. Bench does the wiring: the cell's
// trigger pulses drive both boards' trigger inputs, the ZR wheel hangs on
// the counter board's digital port, the DWL wheel's index line reloads the
// LAB-PC card's counter B1 (lines.h).
//
// Which boards are simulated is a list (BenchBoards): a board left out
// leaves its ports to another device, which plug_in() hands to the bench to
// keep for the machine's devices' lifetime (a real board's backend on the
// same port bus). The wiring to a board that is left out goes nowhere.
//
// Reading the truth: cell().calcium_uM(t_s) and cell().ph(t_s) give the
// simulated values at any machine time t_s (seconds since power-on);
// cell().dye_ratio(dye, t_s) the background-free ratio a dye shows, and
// Cell::concentration_from_ratio its inverse; parameters() the dyes' R.min,
// R.max, K.eff and the backgrounds. write_truth writes the table that
// --truth asks for.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/bench/analogue_inputs.h"
#include "platform/bench/bench_parameters.h"
#include "platform/bench/cell.h"
#include "platform/bench/counter_board.h"
#include "platform/bench/dwl_wheel.h"
#include "platform/bench/labpc_card.h"
#include "platform/bench/light_path.h"
#include "platform/bench/zr_wheel.h"

namespace pc {
class Machine;
}
namespace platform {
struct Services;
}

namespace bench {

// The simulated boards of a bench; all of them unless told otherwise.
struct BenchBoards {
  CounterBoardParts counter_board;  // the counter board's head, converter and digital lines
  bool labpc_card = true;
  bool dwl_wheel = true;  // the DWL controller on COM2
};

class Bench {
 public:
  static constexpr int kDwlComPort = 1;  // COM2

  explicit Bench(pc::Machine& machine, const BenchParameters& parameters = BenchParameters(),
                 const BenchBoards& boards = BenchBoards());
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Puts the DWL controller on COM2 of the services that will be bound.
  void install(platform::Services& services);

  const BenchParameters& parameters() const { return cell_.parameters(); }
  const Cell& cell() const { return cell_; }
  const LightPath& light() const { return light_; }
  // The simulated boards; only those that the bench's list holds.
  CounterBoard& counter_board() { return counter_board_; }
  LabPcCard& labpc() { return *labpc_; }
  ZrWheel& zr_wheel() { return zr_; }
  DwlWheel& dwl_wheel() { return *dwl_; }
  bool has_labpc() const { return labpc_ != nullptr; }
  bool has_dwl_wheel() const { return dwl_ != nullptr; }

  // A device of the caller's (it claims its own ports), kept until the
  // bench goes, before the simulated boards are given back.
  void plug_in(std::unique_ptr<pc::PortDevice> device) { plugged_in_.push_back(std::move(device)); }

  // The truth from power-on to the machine's present time.
  bool write_truth(const std::filesystem::path& file, std::string& error) const;

 private:
  pc::Machine& machine_;
  Cell cell_;
  TriggerLine trigger_;
  LightPath light_;
  AnalogueInputs inputs_;
  // Before the DWL wheel, whose index pulse reloads the card's counter: in
  // real time the event thread may fire that pulse until the wheel is gone,
  // so the card must outlive it.
  std::unique_ptr<LabPcCard> labpc_;
  ZrWheel zr_;
  std::unique_ptr<DwlWheel> dwl_;
  CounterBoard counter_board_;
  std::vector<std::unique_ptr<pc::PortDevice>> plugged_in_;
};

}  // namespace bench
