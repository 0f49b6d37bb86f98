/*
 * Loads the catalogue's parts from their folders, gathers what went wrong, and passes numbered
 * commands on to the part that handles them. Init runs the loads one after another and reads the
 * shared last-failure record after each of them, so a failure is noted before the next load can
 * replace it. A part that fails to load is emptied and the rest go on. The package records are the
 * exception: they are used under their own lock and survive a failed write-back.
 */
#include "framework/mapdata/catalog/QVDCCatalog.h"

#include <algorithm>

#include "framework/component/QVAutoLock.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

using _tamor_vi::CVFile;
using _tamor_vi::CVString;

// The numbers are the type numbers of the styles. Only trafficStyle has 103; the navigation
// traffic styles use 102 like the others.
CQVDCCatalog::CQVDCCatalog()
    : mapStyle("mapstyle", 102),
      trafficStyle("trafficstyle", 103),
      satelliteStyle("satellitestyle", 102, true),
      navDayMapStyle("navdaymapstyle", 102),
      navDayTrafficStyle("navdaytrafficstyle", 102),
      navDaySatelliteStyle("navdaysatellitestyle", 102),
      navNightMapStyle("navnightmapstyle", 102),
      navNightTrafficStyle("navnighttrafficstyle", 102),
      navNightSatelliteStyle("navnightsatellitestyle", 102) {}

CQVDCCatalog::~CQVDCCatalog() { Clear(); }

int CQVDCCatalog::Init(const CVString& cfg, const CVString& vmp, const CVString& tmp) {
    // Returns before anything is touched, so the parts and both failure lists keep what an earlier
    // Init left.
    if (cfg.IsEmpty() || vmp.IsEmpty() || tmp.IsEmpty()) return 0;
    for (const CVString* folder : {&cfg, &vmp, &tmp})
        if (!CVFile::IsDirectoryExist(folder->GetBuffer())) CVFile::CreateDirectory(folder->GetBuffer());
    loadFailures.clear();
    notKept.clear();
    // A load that recorded a failure, whether it kept the part or not.
    auto noted = [this](int loaded) {
        const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
        // (The package records read the directory again: said once.)
        if (f.message[0] && std::find(loadFailures.begin(), loadFailures.end(), f.message) == loadFailures.end())
            loadFailures.push_back(f.message);
        // Cleared after the message is copied, so that the next load starts without it and isn't
        // blamed for it.
        _tamor_vi::VClearLastFailure();
        return loaded;
    };
    // Drops a failure left by earlier work, which would otherwise be noted against the version
    // file.
    _tamor_vi::VClearLastFailure();
    if (!noted(version.Load(cfg))) version.Clear();
    if (!noted(directory.Load(cfg))) directory.Reset();
    if (!noted(hotcity.Load(cfg))) hotcity.Reset();
    if (!noted(streetCfg.Load(cfg))) streetCfg.Reset();
    mapStyle.SetFolder(cfg);
    resPack.SetFolder(cfg);
    trafficStyle.SetFolder(cfg);
    if (!satelliteStyle.SetFolder(cfg)) satelliteStyle.FreePlaceholderImage();
    // The SetFolder calls above are not noted; a failure they leave must not be taken for one of
    // the Wi-Fi log.
    _tamor_vi::VClearLastFailure();
    if (!noted(wifilog.Load(vmp))) wifilog.Reset();
    {
        // One hold covers the load and the decision to empty the records, so other users of this
        // lock don't see the state in between.
        CQVAutoLock hold(userdat.GetLock());
        const int loaded = noted(userdat.Load(vmp, cfg));
        // Records read but not written back (a full disk) are sound: the
        // packages stay in use.
        if (!userdat.saveFailure.empty())
            notKept.push_back(userdat.saveFailure);
        else if (!loaded)
            userdat.records.RemoveAll();
    }
    for (CQVDCStyleFile* s : {&navDayMapStyle, &navDayTrafficStyle, &navDaySatelliteStyle, &navNightMapStyle,
                              &navNightTrafficStyle, &navNightSatelliteStyle})
        s->SetFolder(cfg);
    return 1;
}

// Leaves loadFailures and notKept alone; they describe the last Init until the next one clears
// them.
void CQVDCCatalog::Clear() {
    version.Clear();
    version.folder.Empty();
    directory.Reset();
    hotcity.Reset();
    satelliteStyle.FreePlaceholderImage();
    wifilog.Reset();
    {
        CQVAutoLock hold(userdat.GetLock());
        userdat.records.RemoveAll();
    }
    streetCfg.Reset();
}

int CQVDCCatalog::Command(unsigned int code, void* input, void** output) {
    switch (code) {
        case QVDC_CMD_UPDATE_DIRECTORY:
            return directory.UpdateFromService();
        case QVDC_CMD_UPDATE_HOTCITY:
            return hotcity.UpdateFromService();
        case QVDC_CMD_UPDATE_MAPSTYLE:
            return mapStyle.UpdateFromService();
        case QVDC_CMD_UPDATE_TRAFFICSTYLE:
            return trafficStyle.UpdateFromService();
        case QVDC_CMD_UPDATE_SATELLITESTYLE:
            return satelliteStyle.UpdateFromService();
        case QVDC_CMD_GET_DIRECTORY:
            // The caller gets a pointer to the member itself, not a copy: it must not be freed,
            // and it is valid only while the catalogue lives.
            if (!output) return 0;
            *output = &directory;
            return 1;
        case QVDC_CMD_CHECK_RESPACK:
            return resPack.CheckService();
        case QVDC_CMD_SET_PLACEHOLDER: {
            const auto* image = static_cast<const _QVDC_ImageBuffer_t*>(input);
            // A refused image never reaches satelliteStyle, so its buffer stays with the caller.
            if (!image || !image->data || image->length <= 0) return 0;
            return satelliteStyle.SetPlaceholderImage(image->data, image->length);
        }
        case QVDC_CMD_GET_STREETCFG:
            if (!output) return 0;
            *output = &streetCfg;
            return 1;
        case QVDC_CMD_UPDATE_STREETCFG:
            return streetCfg.UpdateFromService();
        default:
            return 0;
    }
}

}  // namespace _tamor_framework
