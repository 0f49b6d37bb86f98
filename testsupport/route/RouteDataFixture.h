#pragma once
// Offline route data for tests: hand-made regions (a few nodes and links
// where a test needs an exact junction; RoutePicture.h reads them from a
// small drawn map) or generated ones, written by the
// data generator into a temporary folder and opened with the route
// database. Header-only: only test binaries that link tamor_datagen and
// tamor_engine include it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"

namespace tamor_test {

using tamor_datagen::Pt;
using tamor_datagen::RoadClass;

// A region built node by node. Districts are laid out west to east, each
// columns x rows grid spacings; positions are given relative to the south-
// west corner of the first district, in 1e-5 degree.
class RegionBuilder {
public:
    explicit RegionBuilder(std::vector<int> districts = {1}, int columns = 8, int rows = 8, int regionCells = 8,
                           int spacing = 400) {
        auto& m = model_;
        m.size.name = "test";
        m.size.districts = districts;
        m.size.columns = columns;
        m.size.rows = rows;
        m.size.spacing = spacing;
        m.size.regionCells = regionCells;
        m.originX = 11500000 - spacing / 2;
        m.originY = 3900000 - spacing / 2;
        for (std::size_t i = 0; i < districts.size(); ++i) {
            tamor_datagen::ModelDistrict d;
            d.number = districts[i];
            d.code = tamor_datagen::RouteDataFileName(d.number);
            d.left = m.originX + static_cast<int32_t>(i) * columns * spacing;
            d.right = d.left + columns * spacing;
            d.bottom = m.originY;
            d.top = m.originY + rows * spacing;
            m.districts.push_back(d);
        }
        m.names.push_back("无名路");
    }

    Pt At(int32_t dx, int32_t dy) const { return Pt{model_.originX + dx, model_.originY + dy}; }

    int Node(int32_t dx, int32_t dy, bool signal = false) {
        tamor_datagen::ModelNode n;
        n.pos = At(dx, dy);
        n.district = model_.DistrictAt(n.pos.x);
        n.signal = signal;
        model_.nodes.push_back(n);
        return static_cast<int>(model_.nodes.size()) - 1;
    }

    int Name(const std::string& s) {
        for (std::size_t i = 0; i < model_.names.size(); ++i)
            if (model_.names[i] == s) return static_cast<int>(i);
        model_.names.push_back(s);
        return static_cast<int>(model_.names.size()) - 1;
    }

    // A link from node a to node b; mid points relative like At().
    int Link(int a, int b, RoadClass cls = RoadClass::CityMinor, bool oneway = false, const std::string& name = "",
             std::vector<Pt> mid = {}) {
        tamor_datagen::ModelLink l;
        l.from = a;
        l.to = b;
        l.cls = cls;
        l.oneway = oneway;
        l.name = name.empty() ? 0 : Name(name);
        l.speedLimit = tamor_datagen::RoadClassSpeedLimit(cls);
        l.shape.push_back(model_.nodes[a].pos);
        for (Pt p : mid) l.shape.push_back(At(p.x, p.y));
        l.shape.push_back(model_.nodes[b].pos);
        model_.links.push_back(l);
        return static_cast<int>(model_.links.size()) - 1;
    }

    void Turn(int via, int fromLink, int toLink, tamor_datagen::ModelTurn::Kind kind) {
        model_.turns.push_back({via, fromLink, toLink, kind});
    }

    Pt PosOf(int node) const { return model_.nodes[node].pos; }
    tamor_datagen::RegionModel& Model() { return model_; }

private:
    tamor_datagen::RegionModel model_;
};

// A route data folder of its own.
class RouteDataDir {
public:
    bool Write(const tamor_datagen::RegionModel& model,
               const tamor_datagen::RouteDataOptions& options = tamor_datagen::RouteDataOptions()) {
        std::string err;
        if (!tamor_datagen::WriteRouteData(model, dir_.path(), options, &report_, &err)) {
            std::fprintf(stderr, "route data: %s\n", err.c_str());
            return false;
        }
        return true;
    }
    bool WriteGenerated(const std::string& size, uint64_t seed = 1,
                        const tamor_datagen::RouteDataOptions& options = tamor_datagen::RouteDataOptions()) {
        tamor_datagen::RegionModel m;
        if (!tamor_datagen::GenerateRegion(size, seed, &m)) return false;
        model_ = m;
        return Write(model_, options);
    }

    std::vector<unsigned short> Root() const {
        std::vector<unsigned short> r = navi::RPUtf8ToUtf16(dir_.path());
        r.push_back(0);
        return r;
    }
    // Points a route search at this folder: what SetConfig returns (1).
    int Configure(navi::CRPRouteCalculate* calc) const {
        std::vector<unsigned short> root = Root();
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        std::vector<unsigned char> config(navi::kRPConfigSize);
        navi::CRPRouteCalculate::PackConfig(0, root.data(), names.data(), config.data());
        return calc->SetConfig(config.data());
    }
    int Open(navi::CRPDBControl& db, int preload = 0) const {
        std::vector<unsigned short> root = Root();
        std::vector<unsigned short> names = tamor_datagen::RouteDataNameTable();
        return db.Open(root.data(), names.data(), preload);
    }
    std::string DistrictFile(int district) const {
        std::string n = tamor_datagen::RouteDataFileName(district);
        return dir_.path() + "/" + n + "/" + n + ".rp";
    }
    const std::string& Path() const { return dir_.path(); }
    const tamor_datagen::RouteDataReport& Report() const { return report_; }
    const tamor_datagen::RegionModel& Generated() const { return model_; }

private:
    TempDir dir_;
    tamor_datagen::RouteDataReport report_;
    tamor_datagen::RegionModel model_;
};

// A one-section trip from a to b (1e-5 degree) in the given modes. Half a
// unit in: the planner truncates degrees x 100,000.
inline navi::_RP_CalcRequest_t TripRequest(Pt a, Pt b, uint32_t modes) {
    navi::_RP_CalcRequest_t req;
    std::memset(&req, 0, sizeof(req));
    req.startX = (a.x + 0.5) / 1e5;
    req.startY = (a.y + 0.5) / 1e5;
    req.destCount = 1;
    req.dests[0].x = (b.x + 0.5) / 1e5;
    req.dests[0].y = (b.y + 0.5) / 1e5;
    req.modeBits = modes;
    return req;
}

// Id of the node of `level` at position p; false when there is none.
inline bool FindNode(navi::CRPDBControl& db, uint32_t level, Pt p, uint32_t id[2]) {
    for (uint32_t d = 1; d <= 33; ++d)
        for (uint32_t r = 0; r < db.GetRegionCount(d, level); ++r) {
            const uint32_t n = db.GetNodeCount(d, level, r);
            for (uint32_t i = 0; i < n; ++i) {
                const navi::_RPDB_CalcNode_t* node = nullptr;
                if (db.GetNode(d, level, r, i, &node) != 1) continue;
                if (node->x == p.x && node->y == p.y && !navi::RPNodeIsThrough(*node)) {
                    id[0] = node->id[0];
                    id[1] = node->id[1];
                    return true;
                }
            }
        }
    return false;
}

// Full id of the link of `level` whose record runs from a node at `from` to
// a node at `to`; false when there is none.
inline bool FindLink(navi::CRPDBControl& db, uint32_t level, Pt from, Pt to, uint32_t id[3]) {
    for (uint32_t d = 1; d <= 33; ++d)
        for (uint32_t r = 0; r < db.GetRegionCount(d, level); ++r) {
            const navi::CRPCalcUnit* u = db.GetCalcUnit(d, level, r);
            const uint32_t count = u ? u->LinkCount() : 0;
            for (uint32_t i = 0; i < count; ++i) {
                const navi::_RPDB_CalcLink_t* lp = nullptr;
                if (db.GetCalcLinkByIndex(d, level, r, i, &lp) != 1) continue;
                const navi::_RPDB_CalcLink_t link = *lp;
                const navi::_RPDB_CalcNode_t* s = nullptr;
                if (db.GetNodeById(link.startNode, &s) != 1 || s->x != from.x || s->y != from.y) continue;
                const navi::_RPDB_CalcNode_t* e = nullptr;
                if (db.GetNodeById(link.endNode, &e) != 1 || e->x != to.x || e->y != to.y) continue;
                id[0] = link.linkId[0];
                id[1] = link.linkId[1];
                id[2] = link.linkId[2];
                return true;
            }
        }
    return false;
}

// UTF-16 text of a name buffer.
inline std::string Utf8(const unsigned short* s, std::size_t n) { return navi::RPUtf16ToUtf8(s, n); }

}  // namespace tamor_test
