/*
 * Decodes a unit image held in memory and then reads through the decoded unit, so that an index
 * the decoder let through shows up as a bad read. RPLoadUnitImage takes the nine-byte header
 * apart, inflates or copies the stored bytes into its own buffer and parses that as a calc or a
 * region unit. A unit that parsed goes on to the matching Touch overload. RPMakeUnitImage writes
 * the same header layout, so its output can be fed back to the loader.
 */
#include "engine/guidance/route_plan/offline/data/RPUnitCheck.h"

#include <cstring>

#include "engine/guidance/route_plan/offline/data/RPDBUnits.h"

namespace navi {

namespace {

void Touch(const CRPCalcUnit& u) {
    // Volatile keeps the compiler from dropping reads whose results nobody uses.
    volatile uint32_t sink = 0;
    for (uint32_t i = 0; i < u.NodeCount(); ++i) {
        const _RPDB_CalcNode_t& n = *u.Node(i);
        uint32_t v = 0, id = 0;
        // These loops have no count of their own: each ends when the accessor returns false for k.
        for (uint32_t k = 0; u.TurnEntry(n, k, &v); ++k) sink = sink + v;
        for (uint32_t k = 0; u.InLink(n, k, &v, &id); ++k) sink = sink + u.Link(v)->attr + id;
        for (uint32_t k = 0; u.OutLink(n, k, &v, &id); ++k) sink = sink + u.Link(v)->attr + id;
    }
    for (uint32_t i = 0; i < u.LinkCount(); ++i) {
        // Looks the link up by the low 28 bits of its id, the same width the id base is masked to
        // before Parse.
        int k = u.LinkIndexOfId(u.Link(i)->linkId[0] & 0x0FFFFFFF);
        sink = sink + static_cast<uint32_t>(k);
    }
    (void)sink;
}

void Touch(const CRPRegionUnit& u) {
    volatile uint32_t sink = 0;
    std::vector<std::pair<int32_t, int32_t>> pts;
    for (uint32_t i = 0; i < u.RegionLinkCount(); ++i) {
        const _RPDB_RegionLink_t& r = *u.RegionLink(i);
        u.ShapePoints(r.shapeIndex, &pts);
        sink = sink + static_cast<uint32_t>(pts.size());
        uint32_t base = RPRegionLinkGuideBase(r), present = RPRegionLinkGuidePresence(r);
        if (!base) continue;
        uint32_t below = 0;
        for (int k = 0; k < kRPGuideKindCount; ++k) {
            if (!(present & (1u << k))) continue;
            uint32_t e = 0;
            // base is one-based and the entries of the present kinds lie packed in kind order.
            // With base 5 and kinds 0 and 3 present, kind 0 reads entry 4 and kind 3 reads entry
            // 5. Kind 4 is not followed, but it still takes up an entry and so counts in below.
            if (u.GuideIndexEntry(base + below - 1, &e) && k != 4) {
                const RPGuideIndexEntry entry = RPGuideIndexEntry::Decode(e);
                const uint32_t first = entry.first;
                // first is one-based as well, and 0 means that the entry has no records.
                for (uint32_t j = 0; first && j < entry.count; ++j) {
                    uint32_t at = first - 1 + j;
                    switch (k) {
                        case 0: sink = sink + u.Guide0(at)->toNodeKey; break;
                        case 1: sink = sink + u.Guide1(at)->toNodeKey; break;
                        case 2: sink = sink + u.Guide2(at)->position; break;
                        case 3: sink = sink + u.Guide3(at)->value; break;
                        case 5: sink = sink + u.Guide5(at)->toNodeKey; break;
                        case 6: sink = sink + u.Guide6(at)->toNodeKey; break;
                    }
                }
            }
            ++below;
        }
    }
    for (uint32_t i = 0; i < u.TransitionCount(); ++i) {
        const _RPDB_Transition_t& t = *u.Transition(i);
        uint32_t e = 0;
        for (uint32_t k = 0; k < t.count && u.TransitionEntry(t.firstEntry + k, &e); ++k)
            sink = sink + u.RegionLink(RPTransitionEntry::Decode(e).index)->word4;
    }
    (void)sink;
}

}  // namespace

int RPLoadUnitImage(const unsigned char* data, std::size_t size) {
    // The header takes 1 + 4 + 4 bytes; an image that is nothing but a header passes here with
    // stored at 0.
    if (!data || size < 9) return RPDB_BAD_ARGUMENT;
    bool region = data[0] & 1;
    int flag = (data[0] >> 1) & 1;
    bool deflated = (data[0] >> 2) & 1;
    auto word = [&](int at) {
        return uint32_t(data[at]) | (uint32_t(data[at + 1]) << 8) | (uint32_t(data[at + 2]) << 16) |
               (uint32_t(data[at + 3]) << 24);
    };
    uint32_t base = word(1), unpacked = word(5);
    const unsigned char* unit = data + 9;
    std::size_t stored = size - 9;
    if (stored > 0xFFFFFFFFu || unpacked == 0) return RPDB_FAILED;
    std::vector<unsigned char> buf;
    if (deflated) {
        if (stored > unpacked) return RPDB_FAILED;
        // Tested before the resize, because unpacked comes straight from the header and would
        // otherwise decide the allocation alone.
        if (!RPUnpackedSizePlausible(stored, unpacked)) return RPDB_FAILED;
        buf.resize(unpacked);
        int rc = RPInflateExact(unit, static_cast<uint32_t>(stored), buf.data(), unpacked);
        if (rc != RPDB_OK) return rc;
    } else {
        // Plain: the unit is the first `unpacked` bytes; the rest would lie
        // beyond it in the file.
        buf.assign(unit, unit + stored);
        // Must come before the resize, which would pad a short unit with zeros instead of failing.
        if (buf.size() < unpacked) return RPDB_FAILED;
        buf.resize(unpacked);
    }
    if (region) {
        CRPRegionUnit u;
        int rc = u.Parse(buf.data(), unpacked, flag);
        if (rc == RPDB_OK) Touch(u);
        return rc;
    }
    CRPCalcUnit u;
    int rc = u.Parse(buf.data(), unpacked, flag, base & 0x0FFFFFFF);
    if (rc == RPDB_OK) Touch(u);
    return rc;
}

std::vector<unsigned char> RPMakeUnitImage(bool region, bool littleEndianFlag, bool deflated, uint32_t idBase,
                                           uint32_t unpackedSize, const std::vector<unsigned char>& stored) {
    std::vector<unsigned char> img;
    img.push_back(static_cast<unsigned char>((region ? 1 : 0) | (littleEndianFlag ? 2 : 0) | (deflated ? 4 : 0)));
    for (int i = 0; i < 4; ++i) img.push_back(static_cast<unsigned char>(idBase >> (8 * i)));
    for (int i = 0; i < 4; ++i) img.push_back(static_cast<unsigned char>(unpackedSize >> (8 * i)));
    img.insert(img.end(), stored.begin(), stored.end());
    return img;
}

}  // namespace navi
