/*
 * Walks a planned route from the outside in and feeds what it finds to the caller's Fingerprint,
 * the only state kept between calls. AddMidRoute takes the intermediate route down to its links'
 * shape points; AddRoute takes the finished route down to links and guide infos, then its turn
 * list. Lists of varying length are preceded by their count, and their elements follow in index
 * order. Two digests can be compared only when the same calls were made in the same order, each
 * starting from a fresh Fingerprint.
 */
#include "testsupport/route/RouteFingerprint.h"

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/route_plan/offline/search/RPMidRoute.h"

namespace tamor_test {

using navi::_NE_Pos_Ex_t;
using navi::_RP_RouteInfoItem_t;
using navi::CGuideInfo;
using navi::CRoute;
using navi::CRouteLeg;
using navi::CRouteStep;
using navi::CRPLink;
using navi::CRPMidLink;
using navi::CRPMidRoute;
using navi::CRPMidSection;

// Neither the route nor a section or link in it may be null, since each is dereferenced straight
// away.
void AddMidRoute(Fingerprint& f, CRPMidRoute* route) {
    f.Add(route->mode);
    // The count keeps the list's boundary in the digest. Without it, a link moved from the end of
    // one section to the start of the next would be harder to tell from one that stayed.
    f.Add(route->sections.GetSize());
    for (int s = 0; s < route->sections.GetSize(); ++s) {
        const CRPMidSection* sec = *route->sections[static_cast<unsigned>(s)];
        f.Add(sec->sectionIndex);
        f.Add(sec->isLast);
        f.Add(sec->mode);
        // Passed by name with sizeof, so these members must stay arrays: a pointer here would put
        // an address into the digest, which differs from run to run.
        f.Bytes(sec->startProjection, sizeof sec->startProjection);
        f.Bytes(sec->endProjection, sizeof sec->endProjection);
        f.Add(sec->links.GetSize());
        for (int k = 0; k < sec->links.GetSize(); ++k) {
            const CRPMidLink& l = **sec->links[static_cast<unsigned>(k)];
            // The list turns every value into an int32_t, so each adds four bytes whatever the
            // width of its member. The digest depends on the order, so moving an entry changes it
            // even when the routes are equal.
            for (int32_t v : {l.sectionIndex,
                              l.linkIndex,
                              l.isLast,
                              l.length,
                              l.direction,
                              l.flag27,
                              l.runningDist,
                              int32_t(l.startShapeIdx),
                              int32_t(l.endShapeIdx),
                              int32_t(l.startOffset),
                              int32_t(l.endOffset),
                              l.nameIndex,
                              l.roadClass,
                              l.attr,
                              l.flag30,
                              l.flag31,
                              l.field8[0],
                              l.field8[1],
                              l.field8[2],
                              l.field8[3],
                              l.speedClass,
                              l.field8Hi,
                              l.speedLimit,
                              int32_t(l.areaIdx[0]),
                              int32_t(l.areaIdx[1]),
                              int32_t(l.districtNo[0]),
                              int32_t(l.districtNo[1]),
                              l.headingIn,
                              l.headingOut,
                              l.leavingCount,
                              l.branchCount,
                              l.routeBranch,
                              l.waiting,
                              l.turnKindPlus1,
                              l.word28,
                              l.secondName[0],
                              l.secondName[1],
                              l.linkProperty,
                              l.branchProperty})
                f.Add(v);
            for (uint32_t v : l.linkId) f.Add(v);
            for (int32_t v : l.plannerWords) f.Add(v);
            f.Add(l.travelTime);
            f.Add(l.shape.GetSize());
            for (int p = 0; p < l.shape.GetSize(); ++p) {
                const _NE_Pos_Ex_t* pt = l.shape[static_cast<unsigned>(p)];
                f.Add(pt->x);
                f.Add(pt->y);
            }
            // The whole records go in, whatever leavingCount and branchCount say, so slots beyond
            // those counts and any padding must also match for two digests to agree.
            f.Bytes(l.leaving, sizeof l.leaving);
            f.Bytes(l.branches, sizeof l.branches);
            f.Bytes(&l.guide, sizeof l.guide);
        }
    }
}

void AddRoute(Fingerprint& f, CRoute* route) {
    f.Add(route->GetLength());
    f.Add(route->duration);
    f.Add(route->GetLegCount());
    for (int l = 0; l < route->GetLegCount(); ++l) {
        const CRouteLeg* leg = route->GetLeg(l);
        // Doubles are hashed bit by bit, with no tolerance: a difference in the last digit changes
        // the digest, and so does 0.0 against -0.0.
        for (double v : {leg->addDist, leg->length, leg->duration}) f.Add(v);
        for (int32_t v : {leg->isLast, leg->endDirection, leg->endDist}) f.Add(v);
        f.Add(leg->GetStepCount());
        for (int s = 0; s < leg->GetStepCount(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<uint32_t>(s));
            for (double v : {step->addDist, step->length, step->duration}) f.Add(v);
            f.Add(step->isLast);
            f.Add(step->GetLinkCount());
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                const CRPLink* link = step->GetLink(static_cast<uint32_t>(k));
                for (double v : {link->length, link->addDist, link->duration}) f.Add(v);
                for (int32_t v : {link->roadClass, link->dirCode, link->speedClass, link->limitSpeed, link->outLinkNum,
                                  link->linkBias, link->roadWidth, link->linkIdx.leg, link->linkIdx.step,
                                  link->linkIdx.link, link->linkIdx.isLast})
                    f.Add(v);
                // Added in their own types, unlike the lists above, so changing the width of
                // either member changes the digest.
                f.Add(link->flags);
                f.Add(link->attr);
                f.Add(link->name.GetLength());
                // Only the characters within the length are read, so two names with the same text
                // digest alike whatever else their storage holds.
                for (int c = 0; c < link->name.GetLength(); ++c) f.Add(link->name.GetAt(c));
                f.Add(link->shapes.GetSize());
                for (int p = 0; p < link->shapes.GetSize(); ++p) {
                    f.Add(link->shapes[p].x);
                    f.Add(link->shapes[p].y);
                }
            }
            f.Add(step->GetGuideInfoCount());
            for (int g = 0; g < step->GetGuideInfoCount(); ++g) {
                const CGuideInfo* gi = step->GetGuideInfo(static_cast<uint32_t>(g));
                for (int32_t v : {gi->legNo, gi->stepNo, gi->guideNo, gi->maneuverFlag}) f.Add(v);
                f.Add(gi->addDist);
                f.Bytes(&gi->data, sizeof gi->data);
            }
        }
    }
    // The turn list as guidance and the interface read it.
    uint32_t items = 0;
    // The count comes back through the reference; starting from zero, a call that leaves it alone
    // adds a zero and skips the loop.
    route->GetRouteInfoCount(items);
    f.Add(items);
    for (uint32_t i = 0; i < items; ++i) {
        _RP_RouteInfoItem_t t;
        route->GetRouteInfoItem(static_cast<int>(i), t);
        for (int32_t v : {t.flags, t.turnCode, t.fastMainRoad, t.addDist, t.length, t.absShapeIdx}) f.Add(v);
        f.Add(t.heading);
        f.Add(t.duration);
        f.Add(t.pos.x);
        f.Add(t.pos.y);
        // The full buffer is hashed, including what follows the end of a shorter name, so the
        // bytes there count as well.
        f.Bytes(t.roadName, sizeof t.roadName);
    }
}

}  // namespace tamor_test
