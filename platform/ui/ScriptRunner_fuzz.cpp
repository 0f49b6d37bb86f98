// The script reader on arbitrary bytes (scripts come from the user's files).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/ScriptRunner.h"

namespace {

// Parsing touches no host.
class NoHost : public tamor_platform::Host {
public:
    const char* Name() const override { return "none"; }
    void Present() override {}
    std::vector<uint8_t> Snapshot(int* w, int* h) override {
        *w = *h = 0;
        return {};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NoHost host;
    tamor_platform::ScriptRunner runner(host, "", false);
    std::string error;
    runner.Parse(std::string(reinterpret_cast<const char*>(data), size), &error);
    return 0;
}
