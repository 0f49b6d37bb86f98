/*
 * Shows traffic events as icons on the map and answers taps on them. UpdateData asks the data
 * engine for the event labels of the current level and map bounds, and AddEntitySet turns them
 * into one-point elements in the ready set. That set is filled under the data control's mutex and
 * then flagged as new, and Draw takes its set from the same control through GetDrawData. Each
 * element owns one reference on its icon's texture, taken on adding and returned by Clear, while
 * the GL texture is made on first draw. GetNearlyObjID searches the drawn set, so it must run on
 * the drawing thread.
 */
#include "framework/layer/traffic/TrafficEventLayer.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/component/VNewComponent.h"
#include "framework/layer/traffic/TrafficLayer.h"
#include "framework/mapcontrol/MapControl.h"
#include "framework/mapdata/IVMapDataengineInterface.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/its/QVIDQuery.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/com/gdi/qgl/QGLView.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {

// Event icons are always drawn from the first traffic style file: the
// navigation styles have no icons of their own.
constexpr int kIconStyleFile = TRAFFIC_STYLE_MAP;
// Stored in attr.in of each element added; Draw and GetNearlyObjID skip elements with another
// value there.
constexpr int kShown = 1;

// A negative level is refused before the cast, which would turn it into a huge unsigned one. The
// kind is checked again before the downcast because GetStyle returns only the base record.
tagStyleIcon* IconOf(IVStyleInterface* style, int styleId, int level, int fileIndex) {
    if (!style || level < 0) return nullptr;
    tagStyleRecord* r =
        style->GetStyle(styleId, static_cast<unsigned>(level), kStyleKindIcon, static_cast<unsigned>(fileIndex));
    return r && r->kind == kStyleKindIcon ? static_cast<tagStyleIcon*>(r) : nullptr;
}

// The event's id: its key up to the first zero, at most 31 bytes.
CVString EventId(const CQVDBGeoMEventLable& label) {
    char key[CQVDBGeoMEventLable::kKeyBytes];
    std::memcpy(key, label.key, sizeof key);
    // Ends the string even when the key fills its whole array with no zero in it.
    key[sizeof key - 1] = 0;
    return CVString(key);
}

// The element's first point, when it has one.
bool FirstPoint(const CGeoElement3D& e, _tamor_vi::_VPoint3* out) {
    // On false, out is left unwritten, so callers must test the result before reading the point.
    if (e.geo.GetPartSize() < 1) return false;
    const _tamor_vi::CVPoint3Array* part = e.geo.GetPart(0);
    if (!part || part->GetSize() < 1) return false;
    *out = (*part)[0];
    return true;
}

}  // namespace

// ---------------------------------------------------------------- CTrafficEventData

CTrafficEventData::CTrafficEventData(CTrafficEventLayer* owner) { m_pLayer = owner; }

// The layer clears its data sets before it goes.
CTrafficEventData::~CTrafficEventData() {}

void CTrafficEventData::Clear() {
    // Each element holds one reference on its icon's texture; returned here
    // so that icons no set shows any more can go.
    if (m_pLayer)
        for (int i = 0; i < m_dataset.elements.GetSize(); ++i) m_pLayer->ReleaseTexture(m_dataset.elements[i].name1);
    // Emptied only after the loop, which still needs name1 of each element to return its
    // reference.
    m_dataset.Clear();
}

// Appends one element per usable event label and returns how many were added. Earlier elements
// stay, so the caller clears the set first when it wants a fresh one. Labels without a named icon
// at this level are left out.
int CTrafficEventData::AddEntitySet(CQVDBEntiySet* set, int styleFileIndex) {
    CBaseLayer* owner = m_pLayer;
    if (!set || !owner) return 0;
    int added = 0;
    const int level = set->GetLevel();
    CQVDBEntiyArray& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        CQVDBEntiy* entity = entities[e];
        if (!entity) continue;
        CQVDBGeoObjSet** sets = nullptr;
        const int n = entity->GetObjSetsOfLayer(QV_GEO_MEVENT_LABLE, &sets);
        for (int s = 0; s < n; ++s) {
            if (!sets || !sets[s]) continue;
            CQVDBGeoObjArray& labels = sets[s]->GetData();
            for (int k = 0; k < labels.GetSize(); ++k) {
                // The kind is tested before the static_cast below, which makes no check of its
                // own.
                if (!labels[k] || labels[k]->kind != QV_GEO_MEVENT_LABLE) continue;
                const CQVDBGeoMEventLable& label = *static_cast<const CQVDBGeoMEventLable*>(labels[k]);
                tagStyleIcon* icon = IconOf(owner->m_pStyle, label.style, level, styleFileIndex);
                if (!icon || icon->name.IsEmpty()) continue;
                // Takes the reference that Clear returns by name1. Three events with the same icon
                // hold three references, so nothing between here and the Add may skip the element,
                // or its reference would stay behind.
                if (!owner->AcquireTexture(icon->name, icon, nullptr)) continue;
                CGeoElement3D element;
                element.attr.uid = EventId(label);
                element.attr.text = label.title;
                // The style id is kept so that Draw can find the icon again when it has to build
                // the texture.
                element.attr.nst = label.style;
                element.attr.in = kShown;
                element.attr.type = kTrafficEventHitType;
                element.name1 = icon->name;
                _tamor_vi::CVPoint3Array part;
                part.Add(_tamor_vi::_VPoint3{label.x, label.y, 0});
                element.geo.AddPart(&part);
                m_dataset.elements.Add(element);
                ++added;
            }
        }
    }
    return added;
}

// ---------------------------------------------------------------- CTrafficEventLayer

CTrafficEventLayer::CTrafficEventLayer()
    : CLayerComponent(kTrafficEventLayerClassId),
      m_data0(this),
      m_data1(this),
      m_data2(this),
      m_styleFileIndex(TRAFFIC_STYLE_MAP),
      m_cleared(0),
      m_iconsDrawn(0) {
    // No fill set: the update thread fills the ready set under the lock.
    m_dataControl.SetData(&m_data0, &m_data1, nullptr);
}

// Runs while the sets and the layer's texture records still exist; the destructor of a set returns
// no references itself.
CTrafficEventLayer::~CTrafficEventLayer() { ClearData(); }

void CTrafficEventLayer::SetFocus(unsigned long id, int value, CVBundle& bundle) {
    (void)id, (void)value, (void)bundle;
}

void CTrafficEventLayer::ClearData() {
    for (CTrafficEventData* d : {&m_data0, &m_data1, &m_data2}) d->Clear();
    m_cleared.store(1);
}

// A mode not listed keeps the previous file index. The new index takes effect when UpdateData next
// fills a set; elements already there keep their icon name.
void CTrafficEventLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    switch (mode) {
        case MAP_STYLE_MODE_NORMAL:
            m_styleFileIndex = TRAFFIC_STYLE_MAP;
            break;
        case MAP_STYLE_MODE_NAVI_DAY:
            m_styleFileIndex = TRAFFIC_STYLE_NAVDAY;
            break;
        case MAP_STYLE_MODE_NAVI_NIGHT:
            m_styleFileIndex = TRAFFIC_STYLE_NAVNIGHT;
            break;
        default:
            break;
    }
}

// Returns 1 when a set was filled or data is still awaited, and 0 when nothing is due or no set
// could be had. While waiting, the ready set and the pending request are left as they are.
int CTrafficEventLayer::UpdateData(CMapStatus& status) {
    const int code = CheckUpdate(status);
    if (code == UPDATE_TYPE_NONE) return 0;
    if (code == UPDATE_TYPE_DATA_WAIT) return 1;
    // Reset before the query, so that a request made while it runs is not wiped out afterwards.
    SetPendingUpdate(0);
    m_cleared.store(0);
    _tamor_vi::CVMutex& lock = m_dataControl.GetMutex();
    if (!lock.Lock()) return 0;
    CTrafficEventData* ready = GetEventData(CDataControl::kReady);
    if (!ready) {
        // The mutex is released by hand: a return added after Lock needs its own Unlock.
        lock.Unlock();
        return 0;
    }
    ready->Clear();
    m_dataControl.ClearNewFlag();
    const int level = static_cast<int>(std::lround(status._Level));
    CQVDBEntiySet* set = m_pDataEngine ? m_pDataEngine->QueryEventEntitySet(QV_KIND_TRAFFIC, level, &status._MapRound,
                                                                            kTrafficEventSubKind)
                                       : nullptr;
    // Without an engine or an answer the ready set stays empty, yet the flag is still raised, so
    // old icons disappear instead of lingering.
    if (set) ready->AddEntitySet(set, m_styleFileIndex);
    // Raised under the lock: the frame takes the set over only whole.
    m_dataControl.RaiseNewFlag();
    lock.Unlock();
    return 1;
}

int CTrafficEventLayer::Draw(CMapStatus& status, int pass) {
    (void)pass;
    if (!IsShow()) return 0;
    int flag = 0;
    CTrafficEventData* data = static_cast<CTrafficEventData*>(m_dataControl.GetDrawData(&status, flag));
    if (!data) return flag;
    glRotatef(status._Overlooking, 1, 0, 0);
    glRotatef(status._Rotation, 0, 0, 1);
    const double cx = status._CenterPt.x, cy = status._CenterPt.y;
    // Map units per drawing unit, doubling with each level below 18: at level 16 it is 4, so an
    // event 400 units from the centre is placed 100 away.
    const float s = std::pow(2.0f, 18.0f - status._Level);
    const _tamor_vi::CVRect& win = status._WinRound;
    // The window rectangle may come with its edges in either order. A top of 256 and bottom of 0
    // become 0 and 256, as the range test below needs.
    const int winLeft = win.left < win.right ? win.left : win.right,
              winRight = win.left < win.right ? win.right : win.left;
    const int winTop = win.top < win.bottom ? win.top : win.bottom,
              winBottom = win.top < win.bottom ? win.bottom : win.top;
    const int level = static_cast<int>(status._Level);
    int drawn = 0;
    _tamor_vi::CVArray<CGeoElement3D, CGeoElement3D&>& elements = data->m_dataset.elements;
    for (int i = 0; i < elements.GetSize(); ++i) {
        CGeoElement3D& e = elements[i];
        if (e.attr.in != kShown) continue;
        for (int p = 0; p < e.geo.GetPartSize(); ++p) {
            const _tamor_vi::CVPoint3Array* part = e.geo.GetPart(p);
            if (!part) continue;
            for (int k = 0; k < part->GetSize(); ++k) {
                const _tamor_vi::_VPoint3 pt = (*part)[k];
                const double dx = pt.x - cx, dy = pt.y - cy;
                int sx = 0, sy = 0;
                // The offsets from the centre can exceed an int, and casting such a double is
                // undefined, so the range is tested before the casts.
                if (std::fabs(dx) > 2147483647.0 || std::fabs(dy) > 2147483647.0 ||
                    !_tamor_vi::QGLWorldToScreen(static_cast<int>(dx), static_cast<int>(dy), 0, &sx, &sy))
                    continue;
                // Tests the event's point, not the icon's outline: in a window 256 wide, x 255 is
                // drawn and 256 is not, even if half the icon would show.
                if (sx < winLeft || sx >= winRight || sy < winTop || sy >= winBottom) continue;
                tagTextureRecord* r = GetTexture(e.name1);
                if (!r) continue;
                if (!r->glId) {
                    // First draw: the update thread only made the record.
                    tagStyleIcon* icon = IconOf(m_pStyle, e.attr.nst, level, kIconStyleFile);
                    if (icon) r = BuildTexture(e.name1, icon, nullptr);
                    // A failed build skips just this icon; while the record has no GL id, later
                    // frames try again.
                    if (!icon || !r || !r->glId) continue;
                }
                const float w = static_cast<float>(r->width), h = static_cast<float>(r->height);
                const float tw = r->texWidth > 0 ? static_cast<float>(r->texWidth) : w;
                const float th = r->texHeight > 0 ? static_cast<float>(r->texHeight) : h;
                const float quad[12] = {-w / 2, -h / 2, 0, -w / 2, h / 2, 0, w / 2, h / 2, 0, w / 2, -h / 2, 0};
                // Only the icon's part of a padded texture is shown: 24 pixels in a 32 wide
                // texture end at 0.75. The lower corners take h / th, which puts the first texture
                // row on top.
                const float tex[8] = {0, h / th, 0, 0, w / tw, 0, w / tw, h / th};
                glPushMatrix();
                glTranslatef(static_cast<float>(dx / s), static_cast<float>(dy / s), 0);
                // Undoes the map's turn and tilt in the reverse of the order they were applied, so
                // the icon stays upright and facing the viewer at its moved position.
                glRotatef(-status._Rotation, 0, 0, 1);
                glRotatef(-status._Overlooking, 1, 0, 0);
                _tamor_vi::QGLDrawTextureFan(r->glId, quad, tex, 4, 1.0f);
                glPopMatrix();
                ++drawn;
            }
        }
    }
    m_iconsDrawn.store(drawn);
    return flag;
}

// Scans for the shown event nearest to the map point, within maxDistance in map units. Returns 1
// with a single item in "dataset", or 0 with out untouched.
int CTrafficEventLayer::GetNearlyObjID(CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long maxDistance) {
    if (!m_bClickable || !IsShow()) return 0;
    // The drawn set changes only on this (the drawing) thread.
    CTrafficEventData* data = GetEventData(CDataControl::kDrawn);
    if (!data) return 0;
    const CGeoElement3D* hit = nullptr;
    uint64_t best = 0;
    _tamor_vi::_VPoint3 at{0, 0, 0};
    _tamor_vi::CVArray<CGeoElement3D, CGeoElement3D&>& elements = data->m_dataset.elements;
    for (int i = 0; i < elements.GetSize(); ++i) {
        const CGeoElement3D& e = elements[i];
        _tamor_vi::_VPoint3 p;
        if (e.attr.in != kShown || !FirstPoint(e, &p)) continue;
        // Differences in 64 bits and squares in double: far points overflow
        // a 32-bit square.
        const double dx = static_cast<double>(static_cast<int64_t>(p.x) - mapPoint.x);
        const double dy = static_cast<double>(static_cast<int64_t>(p.y) - mapPoint.y);
        // The fraction is cut off: offsets 7 and 8 give 10.63, stored as 10, which still passes a
        // maxDistance of 10.
        const uint64_t d = static_cast<uint64_t>(std::sqrt(dx * dx + dy * dy));
        if (d > maxDistance) continue;
        // On equal distances the later element wins, the one Draw paints after the other.
        if (!hit || d <= best) {
            hit = &e;
            best = d;
            at = p;
        }
    }
    if (!hit) return 0;
    CVBundle item;
    item.SetInt(CVString("ty"), kTrafficEventHitType);
    // Two far corners of the coordinate range lie further apart than an int can hold, hence the
    // cap.
    item.SetInt(CVString("dis"), best > INT32_MAX ? INT32_MAX : static_cast<int>(best));
    item.SetString(CVString("ud"), hit->attr.uid);
    item.SetString(CVString("tx"), hit->attr.text);
    CVString geo;
    if (_tamor_vi::CComplexPt(at.x, at.y).ToString(geo) > 0 && !geo.IsEmpty()) item.SetString(CVString("geo"), geo);
    if (m_pDataEngine) {
        // Zeroed and offered one byte short, so the id stays terminated; four bytes are allowed
        // per character.
        unsigned char id[CQVDBGeoMEventLable::kKeyBytes * 4 + 1] = {};
        CQVDBGeoMEventLable label;
        // The elements keep only id, title and style, so times and description are fetched by id
        // at tap time. If that fails, the hit is still reported without them.
        if (_tamor_vi::CVCMMap::StringToUtf8(hit->attr.uid, id, sizeof id - 1) > 0 &&
            m_pDataEngine->Command(QVID_CMD_EVENT_LABEL, id, &label) == 1) {
            item.SetInt(CVString("iest"), label.startTime);
            item.SetInt(CVString("ieend"), label.endTime);
            item.SetString(CVString("iedetail"), label.description);
        }
    }
    // Cleared only once there is a hit, which keeps the caller's bundle intact on a miss.
    out.Clear();
    _tamor_vi::CVArray<CVBundle, CVBundle&> dataset;
    dataset.Add(item);
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

// ---------------------------------------------------------------- factory

int CreateTrafficEventLayerInstance(const CVString& classId, void** out) {
    return CVNewComponent<CTrafficEventLayer>::Create(classId, out);
}

}  // namespace _tamor_framework
