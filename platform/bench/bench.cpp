/*
 * Builds the simulated devices on one machine and joins them through callbacks. Members are made
 * in declaration order, so the cell exists before the light path, and the light path before the
 * inputs and the boards that refer to it.
 */
#include "platform/bench/bench.h"

#include <memory>

#include "platform/pc/machine.h"
#include "platform/platform.h"

namespace bench {

Bench::Bench(pc::Machine& machine, const BenchParameters& parameters, const BenchBoards& boards)
    : machine_(machine),
      cell_(parameters),
      trigger_(cell_),
      light_(cell_),
      inputs_(light_),
      labpc_(boards.labpc_card ? std::make_unique<LabPcCard>(machine, inputs_, trigger_, parameters.seed) : nullptr),
      zr_(machine, parameters, [this] { light_.put_in_beam(&zr_, machine_.clock().now_ns()); }),
      dwl_(boards.dwl_wheel ? std::make_unique<DwlWheel>(
                                  machine, parameters, [this] { light_.put_in_beam(dwl_.get(), machine_.clock().now_ns()); },
                                  [this] {
                                    // Tested when the pulse fires, because the pointer stays null
                                    // if the card is left out.
                                    if (labpc_) labpc_->index_pulse();
                                  })
                            : nullptr),
      counter_board_(machine, light_, inputs_, zr_, trigger_, parameters.seed, boards.counter_board) {}

Bench::~Bench() {
  // The caller's devices first, then the boards in reverse order of making.
  plugged_in_.clear();
}

void Bench::install(platform::Services& services) {
  // Only a raw pointer is handed over; the bench stays the owner and must outlive its use.
  if (dwl_) services.serial[kDwlComPort] = dwl_.get();
}

bool Bench::write_truth(const std::filesystem::path& file, std::string& error) const {
  return cell_.write_truth(file, static_cast<double>(machine_.clock().now_ns()) / 1e9, error);
}

}  // namespace bench
