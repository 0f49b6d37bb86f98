#pragma once
// The toasts of the application that a command prints as they come.
#include <string>
#include <vector>

namespace tamor_cli {

class ToastWatch {
public:
    // The toasts queued or showing that were not there at the last look,
    // oldest first.
    std::vector<std::string> Poll();

private:
    std::vector<std::string> seen_;
};

// The buttons of an alert as a JSON array.
std::string ButtonsJson(const std::vector<std::string>& buttons);

}  // namespace tamor_cli
