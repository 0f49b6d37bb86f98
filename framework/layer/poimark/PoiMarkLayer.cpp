/*
 * Builds the label sets of the map view and answers which point label lies nearest to a tapped map
 * point. UpdateData queries the label objects of the view, lays them out in the fill set and swaps
 * it in, so that drawing never has to wait on a half-built set. The hit test reads the drawn set
 * and packs its one result into a bundle. The style mode and the satellite flag together choose
 * the style file that the next build and the textures use. Clearing the sets also requests a
 * forced update, which lets them fill again.
 */
#include "framework/layer/poimark/PoiMarkLayer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/component/VNewComponent.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/IVMapDataengineInterface.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/com/util/uid/fcrypt.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// The last level starts at 0, so the first Draw at a positive level counts as zooming in and is
// not held back by the level its set was built for.
CPoiMarkLayer::CPoiMarkLayer()
    : CLayerComponent(kPoiLayerClassId),
      m_lastLevel(0),
      m_styleFileIndex(0),
      m_satellite(0),
      m_texturesBuilt(0),
      m_set0(this),
      m_set1(this),
      m_set2(this),
      m_builds(0) {
    m_bShow.store(1);
    m_dataControl.SetData(&m_set0, &m_set1, &m_set2);
}

CPoiMarkLayer::~CPoiMarkLayer() {
    ClearData();
    // The sets go before the grid and the caches (members in reverse order);
    // the data exchange forgets them first.
    m_dataControl.SetData(nullptr, nullptr, nullptr);
}

CPOIData* CPoiMarkLayer::GetSet(int slot) const { return static_cast<CPOIData*>(m_dataControl.GetData(slot)); }

// ---------------------------------------------------------------- update

int CPoiMarkLayer::UpdateData(CMapStatus& status) {
    const int check = CheckUpdate(status);
    if (check == UPDATE_TYPE_NONE) return 0;
    if (check == UPDATE_TYPE_DATA_WAIT) return 1;
    // The request is consumed before the query, so one that arrives during the build is not wiped
    // out at its end.
    SetPendingUpdate(0);
    CPOIData* fill = GetSet(CDataControl::kFill);
    CPOIData* previous = GetSet(CDataControl::kDrawn);
    if (!fill) return 1;
    const int level = PoiRoundLevel(status._Level);
    CQVDBEntiySet* entities = m_pDataEngine ? m_pDataEngine->QueryEventEntitySet(
                                                  QV_KIND_VMAP, static_cast<uint16_t>(level), &status._MapRound, 0)
                                            : nullptr;
    // Nothing to show for this view: the labels drawn so far stay.
    if (!entities || !entities->IsValid()) return 1;
    fill->Clear();
    m_dataControl.ClearNewFlag();
    // Draw compares this rounded level with the view's while zooming out, and hides the set when
    // they differ.
    fill->m_level = level;
    // The build gets its own copy of the status, which keeps the caller's view unchanged.
    CMapStatus build = status;
    fill->BuildLabels(previous, entities, build, m_styleFileIndex);
    // Swapping comes last: until then the set is still being filled and must not reach the drawing
    // thread.
    m_dataControl.SwapBuffer();
    ++m_builds;
    return 1;
}

void CPoiMarkLayer::ClearData() {
    m_set0.Clear();
    m_set1.Clear();
    m_set2.Clear();
    SetPendingUpdate(UPDATE_TYPE_FORCED);
}

// ---------------------------------------------------------------- modes

void CPoiMarkLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    m_styleMode = mode;
    // Style files by mode: map, day navigation, night navigation; each with
    // its satellite variant two files on.
    const bool satellite = m_satellite != 0;
    switch (mode) {
        case MAP_STYLE_MODE_NORMAL:
            m_styleFileIndex = satellite ? 2 : 0;
            break;
        case MAP_STYLE_MODE_NAVI_DAY:
            m_styleFileIndex = satellite ? 6 : 4;
            break;
        case MAP_STYLE_MODE_NAVI_NIGHT:
            m_styleFileIndex = satellite ? 9 : 7;
            break;
        // An unlisted mode is remembered but keeps the style file of the mode before it.
        default:
            break;
    }
}

int CPoiMarkLayer::ShowSatelliteMap(int show, int keepLabels) {
    m_satellite = show ? 2 : 0;
    // Must follow the new flag, which SetStyleMode reads: day navigation goes from file 4 to 6
    // when the satellite map comes on.
    SetStyleMode(m_styleMode);
    if (show && keepLabels == 0) {
        ClearData();
        Show(0);
        return 0;
    }
    Show(1);
    return 1;
}

// ---------------------------------------------------------------- hit test

int CPoiMarkLayer::GetNearlyObjID(CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long maxDistance) {
    if (!m_bClickable || !IsShow()) return 0;
    // The drawn set changes only on this (the drawing) thread.
    CPOIData* set = GetSet(CDataControl::kDrawn);
    if (!set) return 0;
    // The limit is inclusive, and among equally near labels the last one visited wins.
    uint64_t best = maxDistance;
    const tagPoiMarkDrawParam* hit = nullptr;
    void* pos = set->m_points.GetStartPosition();
    while (pos) {
        CVString key;
        void* value = nullptr;
        set->m_points.GetNextAssoc(pos, key, value);
        const tagPoiMarkDrawParam* r = static_cast<const tagPoiMarkDrawParam*>(value);
        // A label without an object id cannot be reported, so it never hides a farther one that
        // has an id.
        if (!r || (r->idLow == 0 && r->idHigh == 0)) continue;
        // Differences in 64 bits and squares in double: map points far apart
        // overflow a 32-bit square (and two squares a 64-bit sum).
        const double dx = static_cast<double>(static_cast<int64_t>(r->x) - mapPoint.x);
        const double dy = static_cast<double>(static_cast<int64_t>(r->y) - mapPoint.y);
        // The root is cut to whole units: offsets 3 and 4 give 5, offsets 1 and 1 give 1.
        const uint64_t d = static_cast<uint64_t>(std::sqrt(dx * dx + dy * dy));
        if (d <= best) {
            best = d;
            hit = r;
        }
    }
    if (!hit) return 0;
    // The caller's bundle stays untouched on a miss, but is already emptied if encoding the id
    // fails below.
    out.Clear();
    char uid[32];
    std::memset(uid, 0, sizeof uid);
    // Passing 31 of the 32 zeroed bytes keeps a terminator for the string made from them.
    if (_tamor_vi::fcrypt_encode_uid(uid, 31, static_cast<unsigned>(hit->idLow), hit->idHigh) < 0) return 0;
    CVBundle item;
    item.SetInt(CVString("ty"), kPoiHitType);
    item.SetInt(CVString("dis"), best > INT32_MAX ? INT32_MAX : static_cast<int>(best));
    item.SetString(CVString("ud"), CVString(uid));
    item.SetString(CVString("tx"), hit->text);
    CVString geo;
    if (_tamor_vi::CComplexPt(hit->x, hit->y).ToString(geo) > 0 && !geo.IsEmpty()) item.SetString(CVString("geo"), geo);
    CVString geo100;
    const int64_t x100 = static_cast<int64_t>(hit->x) * 100, y100 = static_cast<int64_t>(hit->y) * 100;
    // Scaled coordinates must fit 32 bits: 21474836 passes, while 21474837 becomes 2147483700 and
    // the field is left out.
    if (x100 >= INT32_MIN && x100 <= INT32_MAX && y100 >= INT32_MIN && y100 <= INT32_MAX &&
        _tamor_vi::CComplexPt(static_cast<int>(x100), static_cast<int>(y100)).ToString(geo100) > 0 && !geo100.IsEmpty())
        item.SetString(CVString("geo100"), geo100);
    _tamor_vi::CVArray<CVBundle, CVBundle&> dataset;
    dataset.Add(item);
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

// ---------------------------------------------------------------- factory

int CreatePoiMarkLayerInstance(const CVString& classId, void** out) {
    return CVNewComponent<CPoiMarkLayer>::Create(classId, out);
}

}  // namespace _tamor_framework
