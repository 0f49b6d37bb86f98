/*
 * Fills the component registry from one table that pairs instance names with factories for the map
 * engines, the map control and its layers. Nothing is built here; a component comes into being
 * when somebody later asks the registry for its name.
 */
#include "framework/components/MapComponents.h"

#include "framework/component/VComponentRegistry.h"
#include "framework/dataengine/QVDEQuery.h"
#include "framework/layer/basemap/GridLayer.h"
#include "framework/layer/compass/CompassLayer.h"
#include "framework/layer/extension/ExtensionLayer.h"
#include "framework/layer/extension/NaviNodeLayer.h"
#include "framework/layer/location/LocationLayer.h"
#include "framework/layer/navigation/NavigationLayer.h"
#include "framework/layer/poimark/PoiMarkLayer.h"
#include "framework/layer/popup/PopupLayer.h"
#include "framework/layer/traffic/TrafficEventLayer.h"
#include "framework/layer/traffic/TrafficLayer.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/style/Style.h"

namespace _tamor_framework {

// Can be called again: Register refuses a name that is already taken, and such an entry is not
// counted. An empty registry gives 13, a second call 0, and a registry where one of the names is
// taken gives 12.
int RegisterMapComponents() {
    struct Entry {
        const char* name;
        VComponentFactory factory;
    };
    // A new component needs its row here, or creating it by name fails.
    const Entry entries[] = {
        {kMapDataEngineName, &CreateMapDataEngineInstance},  // engines first
        {kStyleName, &CreateStyleInstance},
        {kMapControlName, &CreateMapControlInstance},
        {kBaseLayerName, &CreateBaseLayerInstance},
        {kPoiLayerName, &CreatePoiMarkLayerInstance},  // labels of the base map
        {kCompassLayerName, &CreateCompassLayerInstance},
        {kPopupLayerName, &CreatePopupLayerInstance},
        {kExtensionLayerName, &CreateExtensionLayerInstance},
        {kNaviNodeLayerName, &CreateNaviNodeLayerInstance},
        {kLocationLayerName, &CreateLocationLayerInstance},
        {kNavigationLayerName, &CreateNavigationLayerInstance},
        {kTrafficLayerName, &CreateTrafficLayerInstance},
        {kTrafficEventLayerName, &CreateTrafficEventLayerInstance},
    };
    int added = 0;
    for (const Entry& e : entries)
        if (CVComponentRegistry::Register(_tamor_vi::CVString(e.name), e.factory) == VCOM_OK) ++added;
    return added;
}

}  // namespace _tamor_framework
