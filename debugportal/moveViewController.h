#pragma once
// "moveView": applies frame, bounds, hidden and opaque values to one view.
#include "debugportal/WebServiceBaseController.h"

namespace lvw {

class moveViewController : public WebServiceBaseController {
public:
    // Query "address" and "info" (a JSON dictionary for fromDict):
    // {"msg": "success"} once the change is queued for the main thread,
    // {"msg": "can not find the view."} or {"msg": "info can not be empty."}.
    JsonPtr handleRequest(const PortalRequest& request) override;
};

}  // namespace lvw
