#pragma once
// The bench's noise: a seeded generator whose numbers are the same on every
// host and every run (xoshiro256** seeded through splitmix64), with the
// Poisson and normal draws the detectors and converters need. The standard
// library's distributions are not used because their results differ between
// library implementations.
#include <cstdint>

namespace bench {

class Random {
 public:
  // stream separates the generators made from one seed (one per detector
  // and converter), so that what one draws does not shift another's numbers.
  explicit Random(uint64_t seed, uint64_t stream = 0);

  uint64_t next();
  // Uniform in [0, 1).
  double uniform();
  // Standard normal (mean 0, standard deviation 1).
  double normal();
  // Poisson with the given mean; a mean that is not positive (or not a
  // number) gives 0.
  uint64_t poisson(double mean);

 private:
  uint64_t s_[4] = {};
  bool have_spare_normal_ = false;
  double spare_normal_ = 0.0;
};

}  // namespace bench
