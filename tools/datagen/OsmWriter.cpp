/*
 * Writes a region model as OpenStreetMap XML through a file replacer: bounds, nodes, ways, then
 * turn restrictions. Ids are derived from positions in the model's arrays, plus one, so that later
 * elements can refer to earlier ones without a lookup table. Only the inner shape points of links
 * need new ids, which are collected per link while those nodes are written and used when the ways
 * follow.
 */
#include "tools/datagen/OsmWriter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/guidance/util/CoordTransform.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace tamor_datagen {

namespace {

// Replaces the five characters XML reserves, so a name can stand inside a quoted attribute. Other
// bytes are copied one by one, which leaves UTF-8 sequences intact.
std::string Escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        switch (c) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"': o += "&quot;"; break;
            case '\'': o += "&apos;"; break;
            default: o += c;
        }
    }
    return o;
}

// Roundabouts share a class with main city roads here; WriteOsm tells them apart with a junction
// tag. A value outside the listed cases becomes "road".
const char* Highway(RoadClass c) {
    switch (c) {
        case RoadClass::Expressway: return "motorway";
        case RoadClass::Ramp: return "motorway_link";
        case RoadClass::National: return "trunk";
        case RoadClass::Provincial: return "primary";
        case RoadClass::County: return "secondary";
        case RoadClass::CityMain:
        case RoadClass::Roundabout: return "tertiary";
        case RoadClass::CityMinor: return "residential";
    }
    return "road";
}

// Turn direction from the heading arriving at a node to the heading leaving.
const char* TurnWord(int in, int out) {
    // The remainder of a negative number is negative in C++, hence the added 360. Arriving at 350
    // and leaving at 10 gives -340, then 20, which is straight on. The limits 30 and 150 count as
    // right, 210 and 330 as left.
    int d = ((out - in) % 360 + 360) % 360;
    if (d < 30 || d > 330) return "straight_on";
    if (d <= 150) return "right_turn";
    if (d >= 210) return "left_turn";
    return "u_turn";
}

}  // namespace

// Links used by a turn need at least two shape points, as their headings come from the end
// segments. error may be null.
bool WriteOsm(const RegionModel& m, const std::string& path, std::string* error) {
    _tamor_vi::CVFileReplacer out;
    if (!out.Begin(path)) {
        if (error) *error = _tamor_vi::VLastFailure().message;
        return false;
    }
    std::FILE* f = out.Stream();
    auto wgs = [&](const Pt& p, double* lon, double* lat) {
        // Model positions are in units of 1e-5 degree, so 11640000 means 116.4. If the conversion
        // fails, the point is written unconverted rather than left out.
        if (navi::NE_CoordTransform("gcj02ll", "wgs84ll", p.x / 1e5, p.y / 1e5, lon, lat) != 0) {
            *lon = p.x / 1e5;
            *lat = p.y / 1e5;
        }
    };
    std::fprintf(f, "%s", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" generator=\"tamor-navi datagen\">\n");
    double minLon = 1e9, minLat = 1e9, maxLon = -1e9, maxLat = -1e9;
    // Longitude first, latitude second. Everything is converted before any node is written because
    // the bounds element precedes the nodes.
    std::vector<std::pair<double, double>> pos(m.nodes.size());
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        wgs(m.nodes[i].pos, &pos[i].first, &pos[i].second);
        minLon = std::min(minLon, pos[i].first);
        maxLon = std::max(maxLon, pos[i].first);
        minLat = std::min(minLat, pos[i].second);
        maxLat = std::max(maxLat, pos[i].second);
    }
    std::fprintf(f, "  <bounds minlat=\"%.7f\" minlon=\"%.7f\" maxlat=\"%.7f\" maxlon=\"%.7f\"/>\n", minLat, minLon, maxLat,
                 maxLon);
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        if (m.nodes[i].signal) {
            std::fprintf(f, "  <node id=\"%zu\" lat=\"%.7f\" lon=\"%.7f\" version=\"1\">\n", i + 1, pos[i].second, pos[i].first);
            std::fprintf(f, "%s", "    <tag k=\"highway\" v=\"traffic_signals\"/>\n  </node>\n");
        } else {
            std::fprintf(f, "  <node id=\"%zu\" lat=\"%.7f\" lon=\"%.7f\" version=\"1\"/>\n", i + 1, pos[i].second, pos[i].first);
        }
    }
    // Interior shape points become nodes of their own.
    std::size_t nextId = m.nodes.size() + 1;
    // Ids for shape points continue after the model's nodes: with 10 nodes the first is 11.
    std::vector<std::vector<std::size_t>> wayNodes(m.links.size());
    for (std::size_t i = 0; i < m.links.size(); ++i) {
        const ModelLink& l = m.links[i];
        // The link's ends use the ids of the model nodes instead of its first and last shape
        // points, so ways that meet at a node share it and stay connected.
        wayNodes[i].push_back(static_cast<std::size_t>(l.from) + 1);
        // Written as k + 1 < size because size() - 1 would wrap around for an empty shape. A shape
        // of two points adds no nodes.
        for (std::size_t k = 1; k + 1 < l.shape.size(); ++k) {
            double lon, lat;
            wgs(l.shape[k], &lon, &lat);
            std::fprintf(f, "  <node id=\"%zu\" lat=\"%.7f\" lon=\"%.7f\" version=\"1\"/>\n", nextId, lat, lon);
            wayNodes[i].push_back(nextId++);
        }
        wayNodes[i].push_back(static_cast<std::size_t>(l.to) + 1);
    }
    // A second pass over the links, so that every node is in the file before the first way refers
    // to it.
    for (std::size_t i = 0; i < m.links.size(); ++i) {
        const ModelLink& l = m.links[i];
        std::fprintf(f, "  <way id=\"%zu\" version=\"1\">\n", i + 1);
        for (std::size_t n : wayNodes[i]) std::fprintf(f, "    <nd ref=\"%zu\"/>\n", n);
        std::fprintf(f, "    <tag k=\"highway\" v=\"%s\"/>\n", Highway(l.cls));
        // Name index 0 stands for no name.
        if (l.name > 0) std::fprintf(f, "    <tag k=\"name\" v=\"%s\"/>\n", Escape(m.names[l.name]).c_str());
        if (l.cls == RoadClass::Roundabout) std::fprintf(f, "%s", "    <tag k=\"junction\" v=\"roundabout\"/>\n");
        // The nodes were listed from l.from to l.to, and that order is the direction the tag
        // allows.
        if (l.oneway) std::fprintf(f, "%s", "    <tag k=\"oneway\" v=\"yes\"/>\n");
        if (l.speedLimit > 0) std::fprintf(f, "    <tag k=\"maxspeed\" v=\"%d\"/>\n", l.speedLimit);
        std::fprintf(f, "%s", "  </way>\n");
    }
    for (std::size_t i = 0; i < m.turns.size(); ++i) {
        const ModelTurn& t = m.turns[i];
        const ModelLink& a = m.links[t.fromLink];
        const ModelLink& b = m.links[t.toLink];
        // Heading arriving at the node and heading leaving it.
        const std::vector<Pt>& sa = a.shape;
        // A link that ends at the via node is travelled along its shape, so its last segment
        // counts. Otherwise it is travelled backwards, and the heading runs from its second point
        // to its first. The leaving link below is handled the same way in mirror image.
        int hin = a.to == t.via ? BearingDegrees(sa[sa.size() - 2], sa.back()) : BearingDegrees(sa[1], sa[0]);
        const std::vector<Pt>& sb = b.shape;
        int hout = b.from == t.via ? BearingDegrees(sb[0], sb[1]) : BearingDegrees(sb.back(), sb[sb.size() - 2]);
        // Arriving at 0 and leaving at 90 gives only_right_turn for the kind Only and
        // no_right_turn for any other.
        std::string kind = std::string(t.kind == ModelTurn::Only ? "only_" : "no_") + TurnWord(hin, hout);
        // Relation ids start at 1 again, as way ids do; OpenStreetMap numbers nodes, ways and
        // relations separately.
        std::fprintf(f, "  <relation id=\"%zu\" version=\"1\">\n", i + 1);
        std::fprintf(f, "    <member type=\"way\" ref=\"%d\" role=\"from\"/>\n", t.fromLink + 1);
        std::fprintf(f, "    <member type=\"node\" ref=\"%d\" role=\"via\"/>\n", t.via + 1);
        std::fprintf(f, "    <member type=\"way\" ref=\"%d\" role=\"to\"/>\n", t.toLink + 1);
        std::fprintf(f, "%s", "    <tag k=\"type\" v=\"restriction\"/>\n");
        std::fprintf(f, "    <tag k=\"restriction\" v=\"%s\"/>\n", kind.c_str());
        std::fprintf(f, "%s", "  </relation>\n");
    }
    std::fprintf(f, "%s", "</osm>\n");
    if (!out.Commit()) {
        if (error) *error = _tamor_vi::VLastFailure().message;
        return false;
    }
    return true;
}

}  // namespace tamor_datagen
