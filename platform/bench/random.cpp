#include "platform/bench/random.h"

#include <cmath>

namespace bench {

namespace {

uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr double kTwoPi = 6.283185307179586476925;

// Below this mean the Poisson draw inverts the distribution term by term;
// above it the transformed rejection of Hörmann (1993) is exact and takes
// the same time for any mean.
constexpr double kInversionLimit = 10.0;
constexpr double kNormalLimit = 1.0e12;

}  // namespace

Random::Random(uint64_t seed, uint64_t stream) {
  uint64_t x = seed ^ (stream * 0xD1B54A32D192ED03ull);
  for (uint64_t& s : s_) s = splitmix64(x);
}

uint64_t Random::next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

double Random::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double Random::normal() {
  if (have_spare_normal_) {
    have_spare_normal_ = false;
    return spare_normal_;
  }
  // Box-Muller; 1 - u keeps the logarithm's argument above 0.
  const double r = std::sqrt(-2.0 * std::log(1.0 - uniform()));
  const double a = kTwoPi * uniform();
  spare_normal_ = r * std::sin(a);
  have_spare_normal_ = true;
  return r * std::cos(a);
}

uint64_t Random::poisson(double mean) {
  if (!(mean > 0.0)) return 0;
  if (mean > kNormalLimit) {
    // Far beyond any light the detectors see; the normal limit is exact
    // enough there and keeps the result inside 64 bits.
    const double k = std::round(mean + std::sqrt(mean) * normal());
    return k > 0.0 ? static_cast<uint64_t>(std::fmin(k, 1.0e18)) : 0;
  }
  if (mean < kInversionLimit) {
    const double u = uniform();
    double p = std::exp(-mean);
    double cumulative = p;
    uint64_t k = 0;
    // The tail beyond a few hundred terms has no weight left in double.
    while (u > cumulative && k < 1000) {
      ++k;
      p *= mean / static_cast<double>(k);
      cumulative += p;
    }
    return k;
  }
  const double slam = std::sqrt(mean);
  const double loglam = std::log(mean);
  const double b = 0.931 + 2.53 * slam;
  const double a = -0.059 + 0.02483 * b;
  const double invalpha = 1.1239 + 1.1328 / (b - 3.4);
  const double vr = 0.9277 - 3.6224 / (b - 2.0);
  for (;;) {
    const double u = uniform() - 0.5;
    const double v = uniform();
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2.0 * a / us + b) * u + mean + 0.43);
    if (k < 0.0) continue;
    if (us >= 0.07 && v <= vr) return static_cast<uint64_t>(k);
    if (us < 0.013 && v > us) continue;
    if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <= -mean + k * loglam - std::lgamma(k + 1.0)) {
      return static_cast<uint64_t>(k);
    }
  }
}

}  // namespace bench
