#pragma once
// Synthetic routes for tests: legs, steps, links with shape points, and
// guide points from a short description, without a planner.
//
//   auto route = tamor_devkit::RouteBuilder(116.30, 39.90)
//                      .Step("Road A").Link({{100, 0}}).Link({{50, 0}, {50, 0}}).Maneuver(3)
//                      .Step("Road B").Link({{0, 200}}).Out(2)
//                      .Leg()
//                      .Step("Road C").Link({{-80, 0}}).Maneuver(1, navi::kManeuverDest)
//                      .Build();
//
// Links are drawn with a pen that starts at the origin: each move is metres
// east and north from the previous point, and every link starts where the
// previous one ended (the junction point is shared, as in planned routes).
// Link lengths are the great-circle sums of their shapes unless set; link,
// step and leg distances from the start are filled, and by default
// CRoute::CalcAddDist runs as the online planner would run it.
//
// Header-only: only tests that build routes need the engine library. A
// route can also be described in JSON (RouteDescription.h).
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/util/NaviGeo.h"
#include "engine/guidance/util/NaviMem.h"

namespace tamor_devkit {

struct RouteDeleter {
    void operator()(navi::CRoute* r) const { NDelete(r); }
};
using RoutePtr = std::unique_ptr<navi::CRoute, RouteDeleter>;

// A pen move in metres.
struct Move {
    double east;
    double north;
};

// The position east and north metres from p, as the engine measures metres
// (north first, east at the new latitude).
inline navi::_NE_Pos_t MoveBy(navi::_NE_Pos_t p, double east, double north) {
    p.y += north / navi::kNEMetresPerDegree;
    p.x += east / (navi::kNEMetresPerDegree * std::cos(p.y * 3.14159265358979 / 180.0));
    return p;
}

// UTF-8 to UTF-16 for names written in test sources.
inline std::u16string Utf16(const char* utf8) {
    std::u16string out;
    if (!utf8) return out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        uint32_t c = *s++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) c &= 0x3Fu >> extra;
        for (; extra > 0 && (*s & 0xC0) == 0x80; --extra) c = (c << 6) | (*s++ & 0x3Fu);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

inline std::u16string Text(const _tamor_vi::CVString& s) {
    std::u16string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char16_t>(s.GetAt(i));
    return out;
}

inline std::u16string Text(const unsigned short* s, int cap) {
    std::u16string out;
    for (int i = 0; i < cap && s[i]; ++i) out += static_cast<char16_t>(s[i]);
    return out;
}

// A shape index with the is-last flag the route computes for it.
inline navi::_RP_ShapeIdx_t ShapeAt(const navi::CRoute& route, int leg, int step, int link, int shape) {
    navi::_RP_ShapeIdx_t idx{leg, step, link, shape, 0};
    idx.isLast = route.IsLastShapeIdx(idx);
    return idx;
}

inline navi::_RP_LinkIdx_t LinkAt(const navi::CRoute& route, int leg, int step, int link) {
    navi::_RP_LinkIdx_t idx{leg, step, link, 0};
    idx.isLast = route.IsLastLinkIdx(idx);
    return idx;
}

class RouteBuilder {
public:
    using GuideFill = std::function<void(navi::CGuideInfo&)>;

    explicit RouteBuilder(double lon = 116.30, double lat = 39.90) : origin_{lon, lat}, pen_{lon, lat} {}

    // The preference bit the route is calculated for (1 unless set).
    RouteBuilder& Mode(uint32_t bit) {
        mode_ = bit;
        return *this;
    }

    // Starts a new leg; the first Step opens one when none is open.
    RouteBuilder& Leg() {
        legs_.emplace_back();
        return *this;
    }

    // Starts a new step; its links take its name unless they have their own.
    RouteBuilder& Step(const char* utf8Name = nullptr) {
        if (legs_.empty()) Leg();
        legs_.back().steps.emplace_back();
        legs_.back().steps.back().name = Utf16(utf8Name);
        return *this;
    }

    // A link from the pen through the moves; no moves gives a one-point link.
    RouteBuilder& Link(std::initializer_list<Move> moves) { return Link(std::vector<Move>(moves)); }

    RouteBuilder& Link(const std::vector<Move>& moves) {
        std::vector<navi::_NE_Pos_t> pts{pen_};
        for (const Move& m : moves) {
            pen_ = MoveBy(pen_, m.east, m.north);
            pts.push_back(pen_);
        }
        return AddLink(std::move(pts));
    }

    // A link from the pen through absolute positions (degrees).
    RouteBuilder& LinkThrough(std::initializer_list<navi::_NE_Pos_t> points) {
        std::vector<navi::_NE_Pos_t> pts{pen_};
        pts.insert(pts.end(), points.begin(), points.end());
        pen_ = pts.back();
        return AddLink(std::move(pts));
    }

    // Modifiers of the last link.
    RouteBuilder& Class(int roadClass) {
        return Modify([=](LinkDesc& l) { l.roadClass = roadClass; });
    }
    RouteBuilder& Attr(uint32_t attr) {
        return Modify([=](LinkDesc& l) { l.attr = attr; });
    }
    RouteBuilder& Out(int outLinks) {
        return Modify([=](LinkDesc& l) { l.outLinks = outLinks; });
    }
    RouteBuilder& Limit(int kmh) {
        return Modify([=](LinkDesc& l) { l.limit = kmh; });
    }
    RouteBuilder& Length(double metres) {
        return Modify([=](LinkDesc& l) { l.length = metres; });
    }
    RouteBuilder& Name(const char* utf8) {
        std::u16string n = Utf16(utf8);
        return Modify([n](LinkDesc& l) {
            l.name = n;
            l.hasName = true;
        });
    }

    // A manoeuvre guide (kind 0x1) of the current step; by default at the
    // last point of its last link.
    RouteBuilder& Maneuver(int turnCode, int flags = navi::kManeuverTurn, int linkNo = -1, int shapeIdx = -1,
                           GuideFill fill = {}) {
        return AddGuide(GuideDesc{navi::kGuideManeuver, linkNo, shapeIdx, turnCode, flags, std::move(fill)});
    }

    // A guide of any kind at a link and shape point of the current step
    // (-1: the step's last link, its last point); fill sets the records.
    RouteBuilder& Guide(uint32_t kind, int linkNo, int shapeIdx, GuideFill fill = {}) {
        return AddGuide(GuideDesc{kind, linkNo, shapeIdx, 0, 0, std::move(fill)});
    }

    // A road-name guide (kind 0x1000) at the start of the current step.
    RouteBuilder& NameGuide() { return Guide(navi::kGuideRoadName, 0, 0); }

    RoutePtr Build(bool calcAddDist = true) const {
        RoutePtr route(NNew(navi::CRoute, 1));
        if (route) BuildInto(*route, calcAddDist);
        return route;
    }

    // Empties route and builds into it (for routes a factory owns).
    void BuildInto(navi::CRoute& route, bool calcAddDist = true) const {
        route.RemoveAllLegs();
        route.SetCalcMode(mode_);
        navi::_NE_RouteNode_t start{};
        start.type = 1;
        start.wayPos.pos = origin_;
        route.SetStartNode(start);

        double total = 0;
        double duration = 0;
        bool anyRect = false;
        navi::_NE_Rect_t routeRect{};
        for (size_t l = 0; l < legs_.size(); ++l) {
            const bool lastLeg = l + 1 == legs_.size();
            navi::CRouteLeg* leg = NNew(navi::CRouteLeg, 1);
            route.AddLeg(leg);
            leg->legNo = static_cast<int32_t>(l);
            leg->isLast = lastLeg;
            leg->addDist = total;
            bool legRect = false;
            navi::_NE_Pos_t end = pen_;
            for (size_t s = 0; s < legs_[l].steps.size(); ++s) {
                const StepDesc& sd = legs_[l].steps[s];
                const bool lastStep = lastLeg && s + 1 == legs_[l].steps.size();
                navi::CRouteStep* step = NNew(navi::CRouteStep, 1);
                leg->AddStep(step);
                step->legNo = static_cast<int32_t>(l);
                step->stepNo = static_cast<int32_t>(s);
                step->isLast = lastStep;
                step->addDist = total;
                for (size_t k = 0; k < sd.links.size(); ++k) {
                    const LinkDesc& ld = sd.links[k];
                    navi::CRPLink* link = NNew(navi::CRPLink, 1);
                    step->AddLink(link);
                    link->flags = k == 0 ? 0x5 : 0x1;
                    link->roadClass = ld.roadClass;
                    link->attr = ld.attr;
                    link->outLinkNum = ld.outLinks;
                    link->limitSpeed = ld.limit;
                    const std::u16string& name = ld.hasName ? ld.name : sd.name;
                    link->name = reinterpret_cast<const unsigned short*>(name.c_str());
                    for (const navi::_NE_Pos_t& p : ld.pts) link->shapes.Add(p);
                    double len = 0;
                    for (size_t i = 1; i < ld.pts.size(); ++i)
                        len += navi::NE_GetGeoDistance(&ld.pts[i - 1], &ld.pts[i]);
                    link->length = ld.length >= 0 ? ld.length : len;
                    link->duration = link->length / 10.0;
                    link->addDist = total;
                    link->linkIdx =
                        navi::_RP_LinkIdx_t{static_cast<int32_t>(l), static_cast<int32_t>(s), static_cast<int32_t>(k),
                                            lastStep && k + 1 == sd.links.size() ? 1 : 0};
                    link->CalcMBR();
                    Union(step->rect, link->mbr, k == 0);
                    total += link->length;
                    step->length += link->length;
                    step->duration += link->duration;
                    if (!ld.pts.empty()) end = ld.pts.back();
                    if (static_cast<uint32_t>(ld.pts.size()) > route.maxShapeCount)
                        route.maxShapeCount = static_cast<uint32_t>(ld.pts.size());
                }
                for (size_t g = 0; g < sd.guides.size(); ++g) {
                    const GuideDesc& gd = sd.guides[g];
                    navi::CGuideInfo* guide = NNew(navi::CGuideInfo, 1);
                    step->AddGuideInfo(guide);
                    guide->legNo = static_cast<int32_t>(l);
                    guide->stepNo = static_cast<int32_t>(s);
                    guide->guideNo = static_cast<int32_t>(g);
                    guide->kind() = gd.kind;
                    int linkNo = gd.linkNo >= 0 ? gd.linkNo : static_cast<int>(sd.links.size()) - 1;
                    int shapeIdx = gd.shapeIdx;
                    if (shapeIdx < 0)
                        shapeIdx = linkNo >= 0 && linkNo < static_cast<int>(sd.links.size())
                                       ? static_cast<int>(sd.links[static_cast<size_t>(linkNo)].pts.size()) - 1
                                       : 0;
                    SetLinkAndShape(*guide, linkNo, shapeIdx);
                    if (gd.kind & navi::kGuideManeuver) {
                        guide->data.maneuver.turnCode = gd.turn;
                        guide->data.maneuver.flags = gd.flags;
                    }
                    // Distance as an offline builder would give it: the end of
                    // the step's first link. CalcAddDist replaces it.
                    if (step->GetLinkCount() > 0) guide->addDist = step->GetLink(0)->addDist + step->GetLink(0)->length;
                    if (gd.fill) gd.fill(*guide);
                }
                if (step->GetLinkCount() > 0) {
                    Union(leg->rect, step->rect, !legRect);
                    legRect = true;
                }
                leg->length += step->length;
                leg->duration += step->duration;
            }
            navi::_NE_RouteNode_t dest{};
            dest.type = 1;
            dest.wayPos.pos = end;
            leg->SetDestNode(dest);
            if (legRect) {
                Union(routeRect, leg->rect, !anyRect);
                anyRect = true;
            }
            duration += leg->duration;
        }
        route.rect = routeRect;
        route.length = total;
        route.duration = duration;
        if (calcAddDist) route.CalcAddDist();
    }

private:
    struct LinkDesc {
        std::vector<navi::_NE_Pos_t> pts;
        int roadClass = 2;
        uint32_t attr = 0;
        int outLinks = 0;
        int limit = 0;
        double length = -1;
        std::u16string name;
        bool hasName = false;
    };
    struct GuideDesc {
        uint32_t kind;
        int linkNo;
        int shapeIdx;
        int turn;
        int flags;
        GuideFill fill;
    };
    struct StepDesc {
        std::u16string name;
        std::vector<LinkDesc> links;
        std::vector<GuideDesc> guides;
    };
    struct LegDesc {
        std::vector<StepDesc> steps;
    };

    StepDesc& CurrentStep() {
        if (legs_.empty() || legs_.back().steps.empty()) Step();
        return legs_.back().steps.back();
    }

    RouteBuilder& AddLink(std::vector<navi::_NE_Pos_t> pts) {
        CurrentStep().links.push_back(LinkDesc{});
        CurrentStep().links.back().pts = std::move(pts);
        return *this;
    }

    template <typename F>
    RouteBuilder& Modify(F f) {
        StepDesc& s = CurrentStep();
        if (!s.links.empty()) f(s.links.back());
        return *this;
    }

    RouteBuilder& AddGuide(GuideDesc g) {
        CurrentStep().guides.push_back(std::move(g));
        return *this;
    }

    // Every record of the block starts with link number and shape index;
    // the kinds the guide carries get them.
    static void SetLinkAndShape(navi::CGuideInfo& g, int linkNo, int shapeIdx) {
        navi::_RP_GuideData_t& d = g.data;
        const uint32_t k = d.kind;
        // The records are 4-byte aligned types, so references to them are
        // fine; only their double and position fields must not be pointed at.
        auto set = [&](auto& rec, uint32_t bit) {
            if (k & bit) {
                rec.linkNo = linkNo;
                rec.shapeIdx = shapeIdx;
            }
        };
        set(d.maneuver, navi::kGuideManeuver);
        set(d.pointSpeed, navi::kGuidePointSpeed);
        set(d.speedLimit, navi::kGuideSpeedLimit);
        set(d.sidePoint, navi::kGuideSidePoint);
        set(d.namedPoint, navi::kGuideNamedPoint);
        set(d.specialAttr, navi::kGuideSpecialAttr);
        set(d.namedLink, navi::kGuideNamedLink);
        set(d.pointSubtype, navi::kGuidePointSubtype);
        set(d.poi, navi::kGuidePoi);
        set(d.lane, navi::kGuideLane);
        set(d.serviceArea, navi::kGuideServiceArea);
        set(d.roadName, navi::kGuideRoadName);
        set(d.assistTurn, navi::kGuideAssistTurn);
    }

    static void Union(navi::_NE_Rect_t& into, const navi::_NE_Rect_t& r, bool first) {
        if (first) {
            into = r;
            return;
        }
        if (r.left < into.left) into.left = r.left;
        if (r.top < into.top) into.top = r.top;
        if (r.right > into.right) into.right = r.right;
        if (r.bottom > into.bottom) into.bottom = r.bottom;
    }

    navi::_NE_Pos_t origin_;
    navi::_NE_Pos_t pen_;
    uint32_t mode_ = 1;
    std::vector<LegDesc> legs_;
};

}  // namespace tamor_devkit
