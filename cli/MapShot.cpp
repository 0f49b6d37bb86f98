/*
 * Has the map control save its next frame as a picture: a short-lived observer on the message bus
 * notes the control's answer while the host draws and runs on.
 */
#include "cli/MapShot.h"

#include "cli/Text.h"
#include "framework/mapcontrol/MapControl.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

namespace {

// Message 4000 as the main thread receives it: (0, 1) saved, (0, 0) failed.
struct ShotWatch : _tamor_vi::CVMsgObserver {
    ShotWatch() { _tamor_vi::CVMsg::AttachMsgObserver(_tamor_framework::kScreenShotMessage, this); }
    ~ShotWatch() override { _tamor_vi::CVMsg::DetachAllMsgObserver(this); }
    int Update(unsigned int id, unsigned int, int saved) override {
        if (id == _tamor_framework::kScreenShotMessage) shot = saved;
        return 0;
    }
    // -1 means no answer yet, so the wait ends on 0 as well as on 1.
    int shot = -1;
};

}  // namespace

bool SaveMapFrame(tamor_test::MapViewHost& host, _tamor_framework::IVMapbaseInterface& control, const std::string& path,
                  int timeoutMs) {
    // Attached before the request, so an answer sent while the frame is being drawn is not missed.
    ShotWatch watch;
    control.SaveScreenShot(FromUtf8(path));
    host.DrawFrame();
    host.RunUntil([&] { return watch.shot >= 0; }, timeoutMs);
    return watch.shot == 1;
}

}  // namespace tamor_cli
