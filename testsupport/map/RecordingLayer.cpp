/*
 * Plays the map control's parts for tests, built on demand through the component registry.
 * RegisterRecordingParts gives the registry one factory per entry of RecordingParts(); a factory
 * reads its entry when called, makes the object and hands it out through QueryInterface, which
 * takes the caller's reference. From then on the object lives until Release drops the count to 0.
 * Calls store their arguments or raise counters in public fields, and the answers come from fields
 * that a test sets beforehand.
 */
#include "testsupport/map/RecordingLayer.h"

#include <GLES/gl.h>

#include <cstring>

#include "framework/component/VComponentRegistry.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"

namespace tamor_test {

using _tamor_framework::VCOM_NOTIMPL;
using _tamor_framework::VCOM_OK;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

std::atomic<int> CRecordingLayer::destroyed{0};
int CRecordingDataEngine::initResult = 1;

namespace {

// Holds no reference. BuildEngine sets it and the engine's own Release clears it, so it does not
// outlive the object it points to.
CRecordingDataEngine* g_lastEngine = nullptr;

// Encodes each unit of the string separately, in one, two or three bytes by its size. For example
// 0xE9 becomes C3 A9, and 0x4E2D becomes E4 B8 AD.
std::string Utf8(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) {
        const unsigned c = s.GetBuffer()[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int BuildLayer(int index, const CVString& classId, void** out) {
    if (!out) return VCOM_NOTIMPL;
    // The entry is read at build time, not at registration, so a refuse code set later still
    // counts for the next layer built. The index must stay below the list's size, and reordering
    // the list after registration would make a name build another entry's layer.
    const RecordingPart& p = RecordingParts()[static_cast<size_t>(index)];
    if (p.refuse) return p.refuse;
    CRecordingLayer* l = new CRecordingLayer(p.name, p.classId);
    // QueryInterface takes the first reference. When it refuses the class id, no reference exists,
    // so the layer is deleted directly; that deletion also counts in destroyed.
    const int r = l->QueryInterface(classId, out);
    if (r != VCOM_OK) {
        delete l;
        *out = nullptr;
    }
    return r;
}

int BuildEngine(const CVString& classId, void** out) {
    if (!out) return VCOM_NOTIMPL;
    if (classId.Compare(_tamor_framework::kMapDataEngineClassId) != 0) return VCOM_NOTIMPL;
    // With no entry for the engine in the list, nothing can refuse and the engine is built.
    if (RecordingPart* p = FindRecordingPart(_tamor_framework::kMapDataEngineName))
        if (p->refuse) return p->refuse;
    CRecordingDataEngine* e = new CRecordingDataEngine;
    const int r = e->QueryInterface(classId, out);
    if (r != VCOM_OK) {
        delete e;
        *out = nullptr;
        return r;
    }
    // Remembered only once the caller holds a reference, so a failed build leaves the previous
    // engine in place.
    g_lastEngine = e;
    return r;
}

// A registry factory is a plain function pointer that receives no index, so the position in
// RecordingParts() is fixed as a template argument, giving one function per position.
template <int N>
int LayerFactory(const CVString& classId, void** out) {
    return BuildLayer(N, classId, out);
}

// Slot i builds entry i of RecordingParts(). The twelve slots cover indexes 0 to 11; a longer list
// needs more instantiations here, because RegisterRecordingParts indexes this array by position.
constexpr _tamor_framework::VComponentFactory kLayerFactories[] = {
    &LayerFactory<0>, &LayerFactory<1>, &LayerFactory<2>, &LayerFactory<3>, &LayerFactory<4>,  &LayerFactory<5>,
    &LayerFactory<6>, &LayerFactory<7>, &LayerFactory<8>, &LayerFactory<9>, &LayerFactory<10>, &LayerFactory<11>,
};

}  // namespace

// ---------------------------------------------------------------- layer

CRecordingLayer::CRecordingLayer(std::string n, std::string c) : name(std::move(n)), classId(std::move(c)) {}

CRecordingLayer::~CRecordingLayer() { ++destroyed; }

int CRecordingLayer::QueryInterface(const CVString& id, void** out) {
    if (!out || id.Compare(classId.c_str()) != 0) return VCOM_NOTIMPL;
    // The caller owes one Release for this reference. The cast below settles which of the five
    // base classes the untyped pointer addresses, so the receiver has to read it as a CBaseLayer.
    AddRef();
    *out = static_cast<_tamor_framework::CBaseLayer*>(this);
    return VCOM_OK;
}

int CRecordingLayer::Release() {
    // The count is kept in a local because m_ref is gone once the object has deleted itself.
    const int r = m_ref.Drop();
    if (r == 0) delete this;
    return r;
}

int CRecordingLayer::Draw(_tamor_framework::CMapStatus&, int pass) {
    ++draws;
    lastPass = pass;
    if (colour) {
        // A square around the centre, in the frame's map-unit space scaled
        // back to pixels by the camera.
        const GLfloat v[] = {-20, -20, 20, -20, -20, 20, 20, 20};
        glDisable(GL_TEXTURE_2D);
        // Red sits in the lowest byte and alpha in the highest: 0xFF0000FF gives red 1, green 0,
        // blue 0, alpha 1, an opaque red.
        glColor4f((colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f,
                  ((colour >> 24) & 0xFF) / 255.0f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, v);
        // The strip makes two triangles from the four corners. GL reads v during this call, so the
        // array may live on the stack; the vertex array is switched off afterwards so that later
        // draws do not read it.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    return drawResult.load();
}

int CRecordingLayer::UpdateData(_tamor_framework::CMapStatus& status) {
    ++updates;
    lastUpdateStatus = status;
    return updateResult.load();
}

void CRecordingLayer::SetFocus(unsigned long, int, CVBundle&) { ++focus; }

// With hits of 5 and 12 the dataset holds two bundles whose "dis" values are 5 and 12, in that
// order. Without hits, out is left untouched.
int CRecordingLayer::GetNearlyObjID(CVBundle& out, _tamor_vi::CVPoint&, unsigned long) {
    if (hits.empty()) return 0;
    _tamor_vi::CVArray<CVBundle, CVBundle&> set;
    for (unsigned d : hits) {
        CVBundle b;
        b.SetInt(CVString("dis"), static_cast<int>(d));
        set.Add(b);
    }
    out.SetBundleArray(CVString("dataset"), set);
    out.SetString(CVString("layer"), CVString(name.c_str()));
    return 1;
}

int CRecordingLayer::ShowSatelliteMap(int show, int second) {
    satellite[0] = show;
    satellite[1] = second;
    return 1;
}

// Answers the running count, so the first call gives 1 and the result is nonzero, as for the press
// and item calls below.
int CRecordingLayer::AddPopupData(CVBundle&) { return ++popups; }

int CRecordingLayer::IsPressedOnPopup(_tamor_framework::CMapStatus&, _tamor_vi::CVPoint&) { return ++pressed; }

int CRecordingLayer::AddItemData(CVBundle&) { return ++items; }

int CRecordingLayer::ShowHistoryTraffic(int week, int hour) {
    history[0] = week;
    history[1] = hour;
    return 1;
}

// ---------------------------------------------------------------- engine

int CRecordingDataEngine::QueryInterface(const CVString& classId, void** out) {
    if (!out || classId.Compare(_tamor_framework::kMapDataEngineClassId) != 0) return VCOM_NOTIMPL;
    AddRef();
    *out = static_cast<_tamor_framework::IVMapDataengineInterface*>(this);
    return VCOM_OK;
}

int CRecordingDataEngine::Release() {
    const int r = m_ref.Drop();
    if (r == 0) {
        // Only the remembered engine clears the pointer; releasing an older engine leaves a newer
        // one findable.
        if (g_lastEngine == this) g_lastEngine = nullptr;
        delete this;
    }
    return r;
}

CRecordingDataEngine::~CRecordingDataEngine() {
    // The picture is freed with VFREE, so the buffer passed to Command must come from the matching
    // allocator.
    if (satEmptyMap) VFREE(satEmptyMap);
}

int CRecordingDataEngine::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                               const CVString& tmpPast, const CVString& importRoot, const CVString& naviRoot,
                               const _tamor_vi::CVSize* viewSize, int densityMode, int mapTmpMax, int domTmpMax,
                               int itsTmpMax, int ssgTmpMax) {
    roots = {Utf8(cfgRoot), Utf8(vmpRoot), Utf8(tmpRoot), Utf8(tmpPast), Utf8(importRoot), Utf8(naviRoot)};
    // A null view size is recorded as 0 by 0.
    cx = viewSize ? viewSize->cx : 0;
    cy = viewSize ? viewSize->cy : 0;
    scale = densityMode;
    limits[0] = mapTmpMax, limits[1] = domTmpMax, limits[2] = itsTmpMax, limits[3] = ssgTmpMax;
    // The result is static so that a test can choose it before the factory has made the engine.
    // The arguments are recorded even when it reports failure.
    return initResult;
}

// Every code is recorded first, whoever answers it. A set answer function replaces all the
// handling below, so the engine then takes over no picture itself.
int CRecordingDataEngine::Command(unsigned int code, void* input, void* output) {
    commands.push_back(code);
    if (answer) return answer(code, input, output);
    if (code != _tamor_framework::QVDC_CMD_SET_PLACEHOLDER) return -1;
    const auto* picture = static_cast<const _tamor_framework::_QVDC_ImageBuffer_t*>(input);
    // Answering 0 means that nothing was taken: the caller keeps its buffer and an earlier picture
    // stays.
    if (!picture || !picture->data || picture->length <= 0) return 0;
    if (satEmptyMap) VFREE(satEmptyMap);
    // From here the engine owns the buffer, until the next picture replaces it or the destructor
    // runs.
    satEmptyMap = picture->data;
    satEmptyMapLength = picture->length;
    return 1;
}

// ---------------------------------------------------------------- parts

std::vector<RecordingPart>& RecordingParts() {
    // One list for the whole process, changed in place by tests, so a refuse code stays set until
    // it is reset. An entry's position selects its layer factory.
    static std::vector<RecordingPart> parts = {
        {"tamor_map_vbaselayer_0", "tamor_map_vbaselayer_control", 0},
        {"tamor_map_vtrafficlayer_0", "tamor_map_vtrafficlayer_control", 0},
        {"tamor_map_vbasepoilayer_0", "tamor_map_vbasepoilayer_control", 0},
        {"tamor_map_vtrafficeventlayer_0", "tamor_map_vtrafficeventlayer_control", 0},
        {"tamor_map_vpopuplayer_0", "tamor_map_vpopuplayer_control", 0},
        {"tamor_map_vextensionlayer_0", "tamor_map_vextensionlayer_control", 0},
        {"tamor_map_vnavigationlayer_0", "tamor_map_vnavigationlayer_control", 0},
        {"tamor_map_vlocationlayer_0", "tamor_map_vlocationlayer_control", 0},
        {"tamor_map_vcompasslayer_0", "tamor_map_vcompasslayer_control", 0},
        {"tamor_map_vnavinodelayer_0", "tamor_map_vnavinodelayer_control", 0},
        {"tamor_map_vmapdata_0", "tamor_map_vmapdata_engine", 0},
    };
    return parts;
}

// The pointer leads into the vector itself, so writing through it changes what the factories see;
// adding or removing entries can invalidate it.
RecordingPart* FindRecordingPart(const char* name) {
    for (RecordingPart& p : RecordingParts())
        if (std::strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

int RegisterRecordingParts() {
    int n = 0;
    const std::vector<RecordingPart>& parts = RecordingParts();
    for (size_t i = 0; i < parts.size(); ++i) {
        // The engine is recognised by name, wherever it stands in the list; the layer factory at
        // its index is then simply not used.
        const _tamor_framework::VComponentFactory f =
            std::strcmp(parts[i].name, _tamor_framework::kMapDataEngineName) == 0 ? &BuildEngine : kLayerFactories[i];
        if (_tamor_framework::CVComponentRegistry::Register(CVString(parts[i].name), f) == VCOM_OK) ++n;
    }
    return n;
}

CRecordingDataEngine* LastRecordingDataEngine() { return g_lastEngine; }

}  // namespace tamor_test
