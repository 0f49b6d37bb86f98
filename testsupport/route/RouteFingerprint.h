#pragma once
// A digest of everything the offline planner hands on: intermediate routes
// field by field, the guide builder's routes and their turn lists. Two
// plans digest alike exactly when a caller could not tell them apart.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace navi {
class CRPMidRoute;
class CRoute;
}  // namespace navi

namespace tamor_test {

// FNV-1a over numbers and records, in the order they are added.
struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, std::size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    template <typename T>
    void Add(const T& v) {
        static_assert(std::is_arithmetic<T>::value, "numbers only");
        Bytes(&v, sizeof v);
    }
};

void AddMidRoute(Fingerprint& f, navi::CRPMidRoute* route);
// The route model and the turn list as guidance and the interface read it.
void AddRoute(Fingerprint& f, navi::CRoute* route);

}  // namespace tamor_test
