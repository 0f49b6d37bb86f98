/*
 * Turns overlay options into data bundles and shows them on the map's own layers. Parse builds the
 * bundles and popups; Callbacks hands the map a table whose context is this object, so that the
 * providers can answer from those bundles when a layer refreshes. Attach then looks up each layer,
 * shows it and asks for the refresh, after which Drawn reports whether the data has been drawn.
 * Parse must be over before the map starts, because the providers read m_layers without a lock.
 * Detach calls NL_Map_Uninit and drops the layer pointers.
 */
#include "cli/MapOverlays.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "app/mapview/QMapHost.h"
#include "cli/Text.h"
#include "framework/layer/compass/CompassLayer.h"
#include "framework/layer/extension/ExtensionLayer.h"
#include "framework/layer/popup/PopupLayer.h"
#include "logic/src/VNaviLogicMapControl.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/StyleWriter.h"
#include "vi/com/util/ComplexPt.h"

namespace tamor_cli {

namespace {

using _tamor_framework::CBaseLayer;
using _tamor_framework::CExtensionLayer;
using _tamor_vi::CComplexPt;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// Point styles of the markers and the route nodes.
constexpr int kMarkerStyle = 46, kMarkerFocusStyle = 47;
// Vias take consecutive styles, 62 to 65 for the four allowed, so raising kMaxVias needs point
// styles from 66 on.
constexpr int kStartStyle = 46, kEndStyle = 47, kFirstViaStyle = 62, kMaxVias = 4;

// A map point (map units) from "LON,LAT" in GCJ-02 degrees.
bool MapPoint(const std::string& text, int* x, int* y, std::string* why) {
    double lon = 0, lat = 0;
    if (!ParsePosition(text, &lon, &lat, why)) return false;
    int64_t mx = 0, my = 0;
    // Degrees go in as whole hundred-thousandths: 116.4 becomes 11640000. The limit afterwards is
    // INT_MAX / 100 = 21474836 map units, which keeps the later multiplication by 100 in PointText
    // and LineText from overflowing.
    const tamor_datagen::Pt p{static_cast<int32_t>(std::lround(lon * 1e5)),
                              static_cast<int32_t>(std::lround(lat * 1e5))};
    // The geometry text holds map units times 100 in 32 bits.
    if (!tamor_datagen::ModelToMapUnits(p, &mx, &my) || std::llabs(mx) > INT_MAX / 100 ||
        std::llabs(my) > INT_MAX / 100) {
        *why = text + " lies outside the map's plane";
        return false;
    }
    *x = static_cast<int>(mx), *y = static_cast<int>(my);
    return true;
}

// "LON,LAT;LON,LAT;..." as map points; at least two.
bool MapLine(const std::string& text, std::vector<std::pair<int, int>>* points, std::string* why) {
    std::size_t from = 0;
    // Runs once more when from equals the size, so a ';' at the end yields an empty last position,
    // which goes to MapPoint like the others instead of being dropped.
    while (from <= text.size()) {
        const std::size_t semi = text.find(';', from);
        const std::string one = text.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        int x = 0, y = 0;
        if (!MapPoint(one, &x, &y, why)) return false;
        points->emplace_back(x, y);
        if (semi == std::string::npos) break;
        from = semi + 1;
    }
    if (points->size() < 2) {
        *why = "a line takes at least two points";
        return false;
    }
    return true;
}

CVString PointText(int x, int y) {
    CVString s;
    CComplexPt(x * 100, y * 100).ToString(s);
    return s;
}

CVString LineText(const std::vector<std::pair<int, int>>& points) {
    CComplexPt g;
    g.SetType(CComplexPt::TYPE_LINE);
    _tamor_vi::CVPointArray part;
    // The bounds start inverted so that the first point sets all four. They are kept in the same
    // hundredfold units as the points. An empty list would leave them inverted; MapLine's minimum
    // of two points rules that out.
    int x1 = INT_MAX, y1 = INT_MAX, x2 = INT_MIN, y2 = INT_MIN;
    for (const auto& p : points) {
        part.Add(_tamor_vi::_VPoint{p.first * 100, p.second * 100});
        x1 = std::min(x1, p.first * 100), x2 = std::max(x2, p.first * 100);
        y1 = std::min(y1, p.second * 100), y2 = std::max(y2, p.second * 100);
    }
    g.AddPart(&part);
    g.SetBound(x1, y1, x2, y2);
    CVString s;
    g.ToString(s);
    return s;
}

// Builds one record of a layer's dataset. Empty text leaves "tx" out altogether, so readers such
// as AfterView must expect it to be missing.
CVBundle Element(const CVString& geo, int type, int in, int nst, int fst, const std::string& text) {
    CVBundle b;
    b.SetString(CVString("geo"), geo);
    b.SetInt(CVString("ty"), type);
    b.SetInt(CVString("in"), in);
    b.SetInt(CVString("nst"), nst);
    b.SetInt(CVString("fst"), fst);
    if (!text.empty()) b.SetString(CVString("tx"), FromUtf8(text));
    return b;
}

CVBundle DatasetOf(_tamor_vi::CVArray<CVBundle, CVBundle&>& items) {
    CVBundle out;
    out.SetBundleArray(CVString("dataset"), items);
    return out;
}

}  // namespace

MapOverlays::~MapOverlays() { Detach(); }

void MapOverlays::Declare(OptionSpec& s) {
    s.Value("marker", "LON,LAT[,TEXT]",
            "a marker on an overlay layer (\"tx\" TEXT, \"in\" 0, 1 ... in order); repeatable")
        .Value("line", "LON,LAT;LON,LAT;...", "a solid line on the markers' layer (line style 102); repeatable")
        .Value("textured-line", "LON,LAT;LON,LAT;...",
               "a line drawn with the textured line style (an arrow strip) on the markers' layer; repeatable")
        .Value("focus", "IN", "focus the element of the markers' layer whose \"in\" is IN (else element 0)")
        .Value("nodes", "LON,LAT;...", "route nodes: start, up to four vias and end, with a guide line through them")
        .Value("compass", "X,Y", "the compass centred at this window pixel")
        .Value("popup", "LON,LAT,TEXT", "a popup with TEXT above this place; repeatable (the last one stays)");
}

// Works by kind of option, not by the order on the command line. An error returns at once and may
// leave earlier overlays in the members, so an object whose parse failed must not be attached.
std::string MapOverlays::Parse(const Args& a) {
    _tamor_vi::CVArray<CVBundle, CVBundle&> pkg;
    int in = 0;
    std::string why;
    for (const std::string& m : a.All("marker")) {
        // LON,LAT then the text, which may hold commas of its own.
        const std::size_t c1 = m.find(',');
        // With no second comma c2 is npos, and the substr below takes the whole value as the
        // position. "116.4,39.9,A,B" splits into the position 116.4,39.9 and the text A,B.
        const std::size_t c2 = c1 == std::string::npos ? std::string::npos : m.find(',', c1 + 1);
        int x = 0, y = 0;
        if (!MapPoint(m.substr(0, c2), &x, &y, &why)) return "--marker takes LON,LAT[,TEXT]: " + why;
        CVBundle b = Element(PointText(x, y), 1, in++, kMarkerStyle, kMarkerFocusStyle,
                             c2 == std::string::npos ? std::string() : m.substr(c2 + 1));
        b.SetInt(CVString("align"), 0);
        pkg.Add(b);
    }
    const struct {
        const char* option;
        int style;
    } lineKinds[] = {{"line", tamor_datagen::kGuideLineStyle}, {"textured-line", tamor_datagen::kTexturedLineStyle}};
    for (const auto& kind : lineKinds)
        for (const std::string& l : a.All(kind.option)) {
            std::vector<std::pair<int, int>> points;
            if (!MapLine(l, &points, &why))
                return std::string("--") + kind.option + " takes LON,LAT;LON,LAT;...: " + why;
            // The "in" count goes on from the markers: two markers, a line and a textured line get
            // 0, 1, 2 and 3, and these are the numbers --focus refers to. Both style fields get
            // the same style, so a line has no separate focus look.
            CVBundle b = Element(LineText(points), 2, in++, kind.style, kind.style, "");
            pkg.Add(b);
        }
    // Comes after the markers and lines because it needs their count; m_focus stays -1 when the
    // option is absent, which AfterView takes as nothing to do.
    if (a.Has("focus")) {
        if (pkg.GetSize() == 0) return "--focus needs --marker, --line or --textured-line";
        if (!ParseInteger(a.Get("focus"), 0, INT_MAX, &m_focus)) return "--focus takes an element's \"in\", 0 or more";
    }
    if (pkg.GetSize() > 0) m_layers.push_back({"pkg", DatasetOf(pkg), pkg.GetSize(), nullptr});

    if (a.Has("nodes")) {
        std::vector<std::pair<int, int>> points;
        if (!MapLine(a.Get("nodes"), &points, &why)) return "--nodes takes LON,LAT;LON,LAT;...: " + why;
        if (points.size() > 2 + kMaxVias) return "--nodes takes a start, at most four vias and an end";
        // The shape the logic layer gives the node layer: start, vias,
        // end, then the line to the next manoeuvre.
        _tamor_vi::CVArray<CVBundle, CVBundle&> nodes;
        const int vias = static_cast<int>(points.size()) - 2;
        CVBundle start = Element(PointText(points[0].first, points[0].second), 1, 0, kStartStyle, kStartStyle, "起点");
        start.SetInt(CVString("of"), 60);
        nodes.Add(start);
        for (int i = 0; i < vias; ++i) {
            const auto& p = points[static_cast<std::size_t>(i) + 1];
            CVBundle via =
                Element(PointText(p.first, p.second), 2, 1 + i, kFirstViaStyle + i, kFirstViaStyle + i, "途经点");
            via.SetInt(CVString("of"), 60);
            nodes.Add(via);
        }
        CVBundle end =
            Element(PointText(points.back().first, points.back().second), 2, 1 + vias, kEndStyle, kEndStyle, "终点");
        end.SetInt(CVString("of"), 60);
        nodes.Add(end);
        CVBundle guide = Element(LineText(points), 2, 2 + vias, tamor_datagen::kGuideLineStyle,
                                 tamor_datagen::kGuideLineStyle, "下一机动点");
        guide.SetInt(CVString("of"), 0);
        nodes.Add(guide);
        m_layers.push_back({"navinode", DatasetOf(nodes), nodes.GetSize(), nullptr});
    }

    if (a.Has("compass")) {
        const std::string c = a.Get("compass");
        const std::size_t comma = c.find(',');
        long long x = 0, y = 0;
        // A missing comma is tested first, since npos + 1 would wrap to 0 and read the whole value
        // as Y.
        if (comma == std::string::npos || !ParseInteger(c.substr(0, comma), 0, INT_MAX, &x) ||
            !ParseInteger(c.substr(comma + 1), 0, INT_MAX, &y))
            return "--compass takes X,Y in window pixels, not " + c;
        // The logic layer's compass layer is told the place; it never fades.
        m_compassX = static_cast<int>(x), m_compassY = static_cast<int>(y);
        // No bundle here: the place goes in through Attach, and the entry exists so that the layer
        // is shown, checked and printed with the others.
        m_layers.push_back({"compass", CVBundle(), 1, nullptr});
    }
    for (const std::string& p : a.All("popup")) {
        // LON,LAT then the text, which may hold commas of its own.
        const std::size_t c1 = p.find(',');
        const std::size_t c2 = c1 == std::string::npos ? std::string::npos : p.find(',', c1 + 1);
        if (c2 == std::string::npos || c2 + 1 >= p.size()) return "--popup takes LON,LAT,TEXT, not " + p;
        PopupOverlay popup;
        if (!MapPoint(p.substr(0, c2), &popup.x, &popup.y, &why)) return "--popup takes LON,LAT,TEXT: " + why;
        popup.text = p.substr(c2 + 1);
        m_popups.push_back(popup);
    }
    return std::string();
}

// One run of Parse adds at most one entry per type, so the first match is the one. The pointer
// leads into m_layers and holds as long as that vector is not changed.
const CVBundle* MapOverlays::DataOf(const char* type) const {
    for (const Layer& l : m_layers)
        if (l.type == type) return &l.data;
    return nullptr;
}

// The providers answer 0 with the bundle, non-zero for no data; they run on
// the map's update thread and read what Parse built, which stays as it is.
int MapOverlays::PkgData(void* context, CVBundle* out) {
    const CVBundle* data = static_cast<const MapOverlays*>(context)->DataOf("pkg");
    if (!data) return 1;
    *out = *data;
    return 0;
}

int MapOverlays::RouteData(void* context, int layerType, CVBundle* out) {
    const CVBundle* data = layerType == navi::NL_MapLayer_NaviNode1
                               ? static_cast<const MapOverlays*>(context)->DataOf("navinode")
                               : nullptr;
    if (!data) return 1;
    *out = *data;
    return 0;
}

navi::_NL_Map_Callbacks_t MapOverlays::Callbacks() const {
    navi::_NL_Map_Callbacks_t c{};
    c.pContext = const_cast<MapOverlays*>(this);
    c.pfGetBkgLayerData = &PkgData;
    c.pfGetNaviRouteLayerData = &RouteData;
    return c;
}

bool MapOverlays::Attach(QMapHost& host, std::string* why) {
    void* map = host.MapHandle();
    CVNaviLogicMapControl* logic = host.LogicMap();
    _tamor_framework::IVMapbaseInterface* control = host.Control();
    // Set before anything can fail, so that Detach also cleans up after an Attach that stopped
    // halfway.
    m_map = map;
    for (Layer& l : m_layers) {
        // What is neither "pkg" nor "navinode" must be the compass; a new type in Parse needs a
        // branch here as well.
        const int type = l.type == "pkg"        ? navi::NL_MapLayer_Pkg
                         : l.type == "navinode" ? navi::NL_MapLayer_NaviNode1
                                                : navi::NL_MapLayer_Compass;
        l.layer = logic->LayerOfType(type);
        if (!l.layer) {
            *why = "the map has no \"" + l.type + "\" layer";
            return false;
        }
        // Placed before it is shown, so that the refresh below already finds the right spot.
        if (type == navi::NL_MapLayer_Compass) navi::NL_Map_SetCompassPos(map, m_compassX, m_compassY, 0);
        navi::NL_Map_ShowLayer(map, type, 1);
        // The answer is there now: one refresh reads it.
        control->UpdateLayer(l.layer);
    }
    if (!m_popups.empty()) {
        CBaseLayer* popup = logic->LayerOfType(navi::NL_MapLayer_Popup);
        if (!popup) {
            *why = "the map has no \"popup\" layer";
            return false;
        }
        navi::NL_Map_ShowLayer(map, navi::NL_MapLayer_Popup, 1);
        if (!AddPopupOverlays(*control, popup, m_popups, why)) return false;
        // Kept only once the popups are in, so Drawn and Print leave the popup out if adding them
        // failed.
        m_popupLayer = popup;
    }
    return true;
}

// Looks at each layer's drawn set, and a single empty or absent one makes the answer false. Null
// layers are passed over, so before Attach it answers true and says nothing about the drawing.
bool MapOverlays::Drawn() const {
    if (m_popupLayer) {
        auto* popup = dynamic_cast<_tamor_framework::CPopupLayer*>(m_popupLayer);
        _tamor_framework::CPopupData* d = popup ? popup->GetSet(_tamor_framework::CDataControl::kDrawn) : nullptr;
        if (!d || d->m_popups.GetSize() == 0) return false;
    }
    for (const Layer& l : m_layers) {
        if (auto* compass = dynamic_cast<_tamor_framework::CCompassLayer*>(l.layer)) {
            _tamor_framework::CCompassData* d = compass->GetSet(_tamor_framework::CDataControl::kDrawn);
            if (!d || d->m_records.GetSize() == 0) return false;
            continue;
        }
        CExtensionLayer* ext = dynamic_cast<CExtensionLayer*>(l.layer);
        if (!ext) continue;
        _tamor_framework::CExtensionData* d = ext->GetData(_tamor_framework::CDataControl::kDrawn);
        if (!d || d->m_dataset.elements.GetSize() == 0) return false;
    }
    return true;
}

void MapOverlays::AfterView(QMapHost& host) {
    if (m_focus < 0) return;
    _tamor_framework::IVMapbaseInterface& control = *host.Control();
    for (const Layer& l : m_layers) {
        if (l.type != "pkg" || !l.layer) continue;
        CVBundle out;
        // The focused element is read back from out; its text is printed when there is one, as in
        // "focus 0 NAME", else the line holds the number alone.
        control.SetFocus(l.layer, static_cast<unsigned long>(m_focus), 1, out);
        const _tamor_vi::CVArray<CVBundle, CVBundle&>* items = out.GetBundleArray(CVString("dataset"));
        const CVString* text = items && items->GetSize() > 0 ? (*items)[0].GetString(CVString("tx")) : nullptr;
        std::printf("focus %lld%s%s\n", m_focus, text ? " " : "", text ? ToUtf8(*text).c_str() : "");
    }
}

void MapOverlays::Print() const {
    // The counts are those Parse recorded, not what the layers drew.
    for (const Layer& l : m_layers) std::printf("overlay %s %d\n", l.type.c_str(), l.elements);
    // The popup layer keeps the last popup given.
    if (m_popupLayer) std::printf("overlay popup 1\n");
}

void MapOverlays::Detach() {
    // The map pointer is cleared after use, so the destructor can run this again after an explicit
    // Detach without a second NL_Map_Uninit.
    if (m_map) navi::NL_Map_Uninit(m_map);
    m_map = nullptr;
    for (Layer& l : m_layers) l.layer = nullptr;
    m_popupLayer = nullptr;
}

}  // namespace tamor_cli
