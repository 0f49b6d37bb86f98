#include "framework/mapcontrol/IVMapbaseInterface.h"

#include <gtest/gtest.h>

#include "devkit/map/StandInMapControl.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// What a control answers for the operations it does not provide itself.
TEST(MapbaseInterfaceTest, DefaultBodies) {
    tamor_devkit::CStandInMapControl control;
    IVMapbaseInterface& c = control;
    CVBundle bundle;
    CMapStatus status;
    _tamor_vi::CVPoint point;
    EXPECT_EQ(c.Init(bundle), 0);
    EXPECT_EQ(c.AddNavigationLayer(nullptr, 2, 500, CVString("naviroute")), nullptr);
    EXPECT_EQ(c.InsertNavigationLayerAt(2, nullptr, 2, 500, CVString("naviroute")), nullptr);
    EXPECT_EQ(c.GetCacheSize(1), -1);
    // operation, answer
    const struct {
        const char* what;
        int got;
    } zeros[] = {
        {"SetMapControlMode", c.SetMapControlMode(MAP_CONTROL_MODE_CLOSEUP)},
        {"OnUsrcityMsgInterval", c.OnUsrcityMsgInterval(1000)},
        {"CleanCache", c.CleanCache(1)},
        {"CloseCache", c.CloseCache()},
        {"ResumeCache", c.ResumeCache()},
        {"SetStyleMode", c.SetStyleMode(MAP_STYLE_MODE_NAVI_DAY)},
        {"GetStyleMode", c.GetStyleMode()},
        {"GetVMPMapCityInfo", c.GetVMPMapCityInfo(bundle)},
        {"AddPopupData", c.AddPopupData(bundle)},
        {"AddItemData", c.AddItemData(bundle)},
        {"IsPressedOnPopup", c.IsPressedOnPopup(status, point, 1)},
        {"IsRunning", c.IsRunning()},
        {"SaveCache", c.SaveCache()},
    };
    // The calls already ran, in row order, while the array was filled; the loop just compares, and
    // the streamed name tells which row failed.
    for (const auto& z : zeros) EXPECT_EQ(z.got, 0) << z.what;
    // The ones that do nothing leave the control as it was.
    c.ShowStreetRoadMap(1);
    c.SwitchITSMode(1);
    c.UpdataBaseLayers();
    c.MouseEvent(1, 2, 3);
    c.StopAnimation();
    c.StartMapDataRequest();
    c.StopMapDataRequest();
    c.SetDataUpdataType(nullptr, 2, 500);
    c.Reserved36();
    EXPECT_EQ(control.setStatusCalls, 0);
    EXPECT_EQ(control.resumes, 0);
}

}  // namespace
