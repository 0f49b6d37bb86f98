/*
 * Reports the alert centre's messages that were absent at the previous poll and renders button
 * titles as a JSON array; the watch keeps just the last snapshot, so a message that left and
 * returned is reported again.
 */
#include "cli/ToastWatch.h"

#include <algorithm>

#include "app/widgets/NaviTKAlertCenter.h"
#include "cli/Text.h"

namespace tamor_cli {

std::vector<std::string> ToastWatch::Poll() {
    std::vector<std::string> now, fresh;
    for (const auto& e : qnavi::NaviTKAlertCenter::defaultCenter()->alerts()) {
        if (std::find(seen_.begin(), seen_.end(), e.message) == seen_.end()) fresh.push_back(e.message);
        now.push_back(e.message);
    }
    seen_ = now;
    return fresh;
}

std::string ButtonsJson(const std::vector<std::string>& buttons) {
    std::string out;
    for (const std::string& b : buttons) out += (out.empty() ? "" : ",") + JsonQuoted(b);
    return "[" + out + "]";
}

}  // namespace tamor_cli
