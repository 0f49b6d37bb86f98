#pragma once
// splitmix64: small, fast and the same everywhere, so generated data is the
// same byte for byte on every machine (std:: distributions differ between
// standard libraries).
#include <cmath>
#include <cstdint>

namespace tamor_datagen {

class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed ^ 0x6A09E667F3BCC909ull) {}
    uint64_t Next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // lo .. hi inclusive
    int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }
    bool Chance(int percent) { return Below(100) < percent; }
    // Uniform in (0, 1): 53 random bits, never 0.
    double Unit() { return (static_cast<double>(Next() >> 11) + 0.5) / 9007199254740992.0; }
    // Standard normal (Box-Muller).
    double Gauss() { return std::sqrt(-2.0 * std::log(Unit())) * std::cos(6.283185307179586 * Unit()); }

private:
    uint64_t s_;
};

}  // namespace tamor_datagen
