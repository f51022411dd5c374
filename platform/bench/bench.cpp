#include "platform/bench/bench.h"

#include "platform/pc/machine.h"
#include "platform/platform.h"

namespace bench {

Bench::Bench(pc::Machine& machine, const BenchParameters& parameters)
    : machine_(machine),
      cell_(parameters),
      trigger_(cell_),
      light_(cell_),
      inputs_(light_),
      labpc_(machine, inputs_, trigger_, parameters.seed),
      zr_(machine, parameters, [this] { light_.put_in_beam(&zr_, machine_.clock().now_ns()); }),
      dwl_(
          machine, parameters, [this] { light_.put_in_beam(&dwl_, machine_.clock().now_ns()); },
          [this] { labpc_.index_pulse(); }),
      counter_board_(machine, light_, inputs_, zr_, trigger_, parameters.seed) {}

Bench::~Bench() = default;

void Bench::install(platform::Services& services) { services.serial[kDwlComPort] = &dwl_; }

bool Bench::write_truth(const std::filesystem::path& file, std::string& error) const {
  return cell_.write_truth(file, static_cast<double>(machine_.clock().now_ns()) / 1e9, error);
}

}  // namespace bench
