/*
 * Registers the map components and checks the result in two steps. First each one is created alone
 * by name and class id and released again, which shows that the table pairs every name with a
 * factory that answers the matching id. Then a map control is created and its engines, layers and
 * draw order are inspected, since it depends on the other registrations being in place.
 */
#include "framework/components/MapComponents.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/component/VComponentRegistry.h"
#include "framework/layer/compass/CompassLayer.h"
#include "framework/layer/extension/NaviNodeLayer.h"
#include "framework/layer/location/LocationLayer.h"
#include "framework/layer/popup/PopupLayer.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/IVMapDataengineInterface.h"
#include "framework/style/IVStyleInterface.h"
#include "platform/dispatch/MainQueue.h"
#include "vi/vos/VOS.h"

namespace {

using namespace _tamor_framework;
using _tamor_vi::CVString;

TEST(MapComponents, RegistersEveryFactoryOnceAndTheControlFindsItsEngines) {
    ASSERT_EQ(_tamor_vi::VOSInit(), 1);
    // The counts below hold only for an empty registry; a name left by an earlier test would lower
    // the 13.
    CVComponentRegistry::UnregisterAll();
    EXPECT_EQ(RegisterMapComponents(), 13);
    EXPECT_EQ(RegisterMapComponents(), 0);  // the first factories stay

    // name, class id
    const struct {
        const char* name;
        const char* classId;
    } parts[] = {
        {kMapDataEngineName, kMapDataEngineClassId},  // engines first
        {kStyleName, kStyleClassId},
        {kMapControlName, kMapControlClassId},
        {kBaseLayerName, kBaseLayerClassId},
        {kPoiLayerName, kPoiLayerClassId},
        {kCompassLayerName, kCompassLayerClassId},
        {kPopupLayerName, kPopupLayerClassId},
        {kExtensionLayerName, kExtensionLayerClassId},
        {kNaviNodeLayerName, kNaviNodeLayerClassId},
        {kLocationLayerName, kLocationLayerClassId},
        {kNavigationLayerName, kNavigationLayerClassId},
        {kTrafficLayerName, kTrafficLayerClassId},
        {kTrafficEventLayerName, kTrafficEventLayerClassId},
    };
    for (const auto& p : parts) {
        void* out = nullptr;
        ASSERT_EQ(CVComponentRegistry::CreateInstance(CVString(p.name), CVString(p.classId), &out), VCOM_OK) << p.name;
        ASSERT_NE(out, nullptr);
        // An answer of 0 means the reference from the creation was the only one, so nothing else
        // still holds the component.
        EXPECT_EQ(static_cast<IVInterface*>(out)->Release(), 0) << p.name;
    }

    // The control built through the registry holds the engines and its
    // five base draw elements: the base map, traffic, the labels' first
    // pass, the traffic events and the labels' second pass. Traffic is
    // hidden until it is switched on; labels and events can be tapped.
    void* out = nullptr;
    ASSERT_EQ(CVComponentRegistry::CreateInstance(CVString(kMapControlName), CVString(kMapControlClassId), &out),
              VCOM_OK);
    // The stored pointer is first read as the interface and then cast down to the class, so the
    // compiler can apply any offset between the two.
    CVMapControl* control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
    EXPECT_NE(control->GetDataEngine(), nullptr);
    EXPECT_NE(control->GetStyleEngine(), nullptr);
    CBaseLayer* base = control->GetBaseLayer();
    CBaseLayer* poi = control->GetPoiLayer();
    CBaseLayer* traffic = control->GetTrafficLayer();
    CBaseLayer* events = control->GetTrafficEventLayer();
    // Stops the test here if a layer is missing, because the checks below dereference these
    // pointers.
    ASSERT_TRUE(base && poi && traffic && events);
    EXPECT_EQ(poi->m_bClickable, 1);
    EXPECT_EQ(events->m_bClickable, 1);
    EXPECT_EQ(traffic->IsShow(), 0);
    EXPECT_EQ(events->IsShow(), 0);
    // Reduced to layer and pass so that the whole order can be compared at once. The label layer
    // appears twice, with passes 1 and 2, and the events are drawn between them.
    std::vector<std::pair<CBaseLayer*, int>> draws;
    for (const DrawElement& e : control->GetDrawElements()) draws.emplace_back(e.pLayer, e.nPass);
    EXPECT_EQ(draws,
              (std::vector<std::pair<CBaseLayer*, int>>{{base, 0}, {traffic, 0}, {poi, 1}, {events, 0}, {poi, 2}}));
    // Four layers for five draw elements: this list names each layer once, and its order is not
    // the draw order.
    EXPECT_EQ(control->GetLayers(), (std::vector<CBaseLayer*>{base, poi, traffic, events}));
    control->Release();
    // Repeats until a call reports nothing more to run, so that work queued on the main queue is
    // finished before the registry is emptied.
    while (tamor_platform::MainQueue::RunPending() > 0) {
    }
    CVComponentRegistry::UnregisterAll();
}

}  // namespace
