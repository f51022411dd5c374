#pragma once
// The light that reaches the detectors: the cell's light for the
// excitation that the filter wheel in the beam lets through at each moment.
// Counters and integrators ask for the photons expected over an interval
// and draw their shot noise from it.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bench/bench_parameters.h"
#include "platform/bench/cell.h"

namespace bench {

class FilterWheel {
 public:
  virtual ~FilterWheel() = default;
  virtual Excitation excitation_at(int64_t t_ns) const = 0;
  // What excitation_at gives at every moment of [t0, t1], when the wheel
  // can tell that without being asked at each; nothing otherwise.
  virtual std::optional<Excitation> excitation_throughout(int64_t /*t0_ns*/, int64_t /*t1_ns*/) const {
    return std::nullopt;
  }
  // True when the wheel stands still throughout [t0, t1].
  virtual bool at_rest(int64_t t0_ns, int64_t t1_ns) const = 0;
};

class LightPath {
 public:
  explicit LightPath(const Cell& cell) : cell_(cell) {}

  // The wheel in the beam from t on (the one last set moving); none gives
  // the emission set-up's excitation E.
  void put_in_beam(const FilterWheel* wheel, int64_t t_ns);

  Excitation excitation_at(int64_t t_ns) const;
  // Photons expected on a detector (0, 1) over [t0, t1].
  double expected_photons(int detector, int64_t t0_ns, int64_t t1_ns) const;

  const Cell& cell() const { return cell_; }

 private:
  const FilterWheel* wheel_at(int64_t t_ns) const;
  bool steady(int64_t t0_ns, int64_t t1_ns) const;

  struct InBeam {
    int64_t since_ns;
    const FilterWheel* wheel;
  };
  // Photons on every detector over [t0, t1], the sums in the same order
  // as for one detector, so that a cached value is the value computed.
  std::array<double, kDetectors> photons_on_all(int64_t t0_ns, int64_t t1_ns) const;

  const Cell& cell_;
  std::vector<InBeam> in_beam_;
  // The counter board asks for both detectors over the same interval one
  // after the other: the second answer comes from the first pass. Used
  // once, and only for the very same interval.
  struct Cached {
    int64_t t0_ns = 0, t1_ns = -1;
    std::array<double, kDetectors> photons{};
    std::array<bool, kDetectors> unused{};
  };
  mutable Cached cached_;
};

}  // namespace bench
