#pragma once
// "loadViewTree": the whole view tree, as a long poll. A request whose
// "lastupdate" is the time of the last tree served waits (checking every
// 0.5 s, at most 60 s by the process clock) until the tree changes; any
// other request gets the tree at once.
#include <cstdint>

#include "debugportal/WebServiceBaseController.h"

namespace lvw {

class loadViewTreeController : public WebServiceBaseController {
public:
    // {"code": 200, "lastUpdate": "<seconds since 1970>", "content": the
    // application's node} or {"code": 304} when nothing changed in the wait.
    JsonPtr handleRequest(const PortalRequest& request) override;

    static constexpr uint64_t kCheckMs = 500;
    static constexpr uint64_t kWaitMs = 60000;
    // The time stamp of the last tree served (0 before the first).
    static int64_t lastServed();
};

}  // namespace lvw
