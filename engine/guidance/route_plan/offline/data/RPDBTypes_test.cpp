/*
 * Checks that the packed words of the route data keep their bit layout, so that what the encoders
 * write is what the decoders and accessors read. Most tests hand a table of hand-written masks to
 * one shared template, which drives Encode and Decode of each word struct through a reference to
 * one field at a time. The masks are literals, not computed from the RPField constants, so a wrong
 * shift or width in a struct cannot cancel itself out. The last two tests check the reader
 * accessors on whole encoded words and the flag word of the search items.
 */
#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/guidance/route_plan/offline/data/RPSearchRecords.h"

namespace navi {
namespace {

// One field of a packed word: where it is in the struct, and the word that
// holds only this field with every one of its bits set (the layout as the
// route data format gives it, written out by hand).
template <class W>
struct FieldCase {
    const char* name;
    // Returns a reference so that one accessor both sets the field before Encode and reads it
    // after Decode. The lambdas in the tables capture nothing, which is what lets them convert to
    // this plain function pointer.
    uint32_t& (*field)(W&);
    // Must be one unbroken run of set bits and never 0: the shift and the largest value are both
    // derived from it.
    uint32_t word;
};

// Each field round-trips alone at its largest value and at 1, keeps to its
// own bits when given more than it can hold, and decodes from a word with
// every bit set.
template <class W>
void CheckFields(const std::vector<FieldCase<W>>& cases) {
    for (const FieldCase<W>& c : cases) {
        SCOPED_TRACE(c.name);
        // The lowest set bit gives the field's shift. For 0x7FFF0000 the loop stops at 16 and the
        // largest value becomes 0x7FFF; a zero word would never end the loop properly.
        uint32_t shift = 0;
        while (!((c.word >> shift) & 1)) ++shift;
        const uint32_t largest = c.word >> shift;

        // The empty braces zero the other fields, so each encoded word below can only hold bits of
        // the field under test.
        W f{};
        c.field(f) = largest;
        EXPECT_EQ(f.Encode(), c.word);
        // The value 1 must land on the field's lowest bit, which pins the shift separately from
        // the width.
        c.field(f) = 1;
        EXPECT_EQ(f.Encode(), 1u << shift);
        c.field(f) = 0xFFFFFFFFu;
        EXPECT_EQ(f.Encode(), c.word) << "a value too large spills into the neighbouring fields";

        // Decode fills the struct by member order in most words, so two swapped entries there
        // would show up as this field reading back wrong.
        W d = W::Decode(c.word);
        EXPECT_EQ(c.field(d), largest);
        EXPECT_EQ(d.Encode(), c.word) << "the other fields decode as 0";
        // With the neighbours all ones too, Get has to mask after shifting: firstTurn must come
        // out as 0xFFFF, not as the whole word.
        W all = W::Decode(0xFFFFFFFFu);
        EXPECT_EQ(c.field(all), largest);
    }
}

TEST(RPDBTypes, NodeWords) {
    // field, where it is, the word with the field all ones
    CheckFields<RPNodeTurnWord>({
        {"firstTurn", [](RPNodeTurnWord& w) -> uint32_t& { return w.firstTurn; }, 0x0000FFFFu},
        {"firstTransition", [](RPNodeTurnWord& w) -> uint32_t& { return w.firstTransition; }, 0x7FFF0000u},
    });
    // Bit 15 belongs to no field, so the transition count stops at 127 while the turn count
    // reaches 255.
    CheckFields<RPNodeCounts>({
        {"turns", [](RPNodeCounts& w) -> uint32_t& { return w.turns; }, 0x000000FFu},
        {"transitions", [](RPNodeCounts& w) -> uint32_t& { return w.transitions; }, 0x00007F00u},
        {"in", [](RPNodeCounts& w) -> uint32_t& { return w.in; }, 0x003F0000u},
        {"flag22", [](RPNodeCounts& w) -> uint32_t& { return w.flag22; }, 0x00400000u},
        {"flag23", [](RPNodeCounts& w) -> uint32_t& { return w.flag23; }, 0x00800000u},
        {"out", [](RPNodeCounts& w) -> uint32_t& { return w.out; }, 0x3F000000u},
        {"through", [](RPNodeCounts& w) -> uint32_t& { return w.through; }, 0x40000000u},
        {"flag31", [](RPNodeCounts& w) -> uint32_t& { return w.flag31; }, 0x80000000u},
    });
}

TEST(RPDBTypes, LinkWords) {
    // field, where it is, the word with the field all ones
    CheckFields<RPLinkAttr>({
        {"toll", [](RPLinkAttr& w) -> uint32_t& { return w.toll; }, 0x00000001u},
        {"direction", [](RPLinkAttr& w) -> uint32_t& { return w.direction; }, 0x00000006u},
        {"roadClass", [](RPLinkAttr& w) -> uint32_t& { return w.roadClass; }, 0x00000038u},
        {"speedColumn", [](RPLinkAttr& w) -> uint32_t& { return w.speedColumn; }, 0x000001C0u},
        {"kind", [](RPLinkAttr& w) -> uint32_t& { return w.kind; }, 0x00001E00u},
        {"flag14", [](RPLinkAttr& w) -> uint32_t& { return w.flag14; }, 0x00004000u},
        {"length", [](RPLinkAttr& w) -> uint32_t& { return w.length; }, 0xFFFF0000u},
    });
    // Six bits hold 0 to 63, enough for bearings in tens of degrees (0 to 36). Bits 12-14 and
    // 16-27 are in no field.
    CheckFields<RPLinkBearing>({
        {"start", [](RPLinkBearing& w) -> uint32_t& { return w.start; }, 0x0000003Fu},
        {"end", [](RPLinkBearing& w) -> uint32_t& { return w.end; }, 0x00000FC0u},
        {"history", [](RPLinkBearing& w) -> uint32_t& { return w.history; }, 0x00008000u},
        {"historyLow", [](RPLinkBearing& w) -> uint32_t& { return w.historyLow; }, 0x30000000u},
        {"historyHigh", [](RPLinkBearing& w) -> uint32_t& { return w.historyHigh; }, 0xC0000000u},
    });
    // The two positions are 6 bits wide like the in- and out-counts of a node, so a position can
    // address each link of a full list.
    CheckFields<RPTurnEntry>({
        {"kind", [](RPTurnEntry& w) -> uint32_t& { return w.kind; }, 0x0000000Fu},
        {"inPos", [](RPTurnEntry& w) -> uint32_t& { return w.inPos; }, 0x000003F0u},
        {"outPos", [](RPTurnEntry& w) -> uint32_t& { return w.outPos; }, 0x0000FC00u},
        {"value", [](RPTurnEntry& w) -> uint32_t& { return w.value; }, 0xFFFF0000u},
    });
    // The 31-bit index is the widest field here; together with the direction bit it uses up the
    // whole word.
    CheckFields<RPTransitionEntry>({
        {"index", [](RPTransitionEntry& w) -> uint32_t& { return w.index; }, 0x7FFFFFFFu},
        {"forward", [](RPTransitionEntry& w) -> uint32_t& { return w.forward; }, 0x80000000u},
    });
    CheckFields<RPNameEntry>({
        {"length", [](RPNameEntry& w) -> uint32_t& { return w.length; }, 0x000000FFu},
        {"start", [](RPNameEntry& w) -> uint32_t& { return w.start; }, 0xFFFFFF00u},
    });
}

TEST(RPDBTypes, RegionLinkWords) {
    // field, where it is, the word with the field all ones
    CheckFields<RPRegionWord4>({
        {"roadClass", [](RPRegionWord4& w) -> uint32_t& { return w.roadClass; }, 0x0000000Fu},
        {"attr", [](RPRegionWord4& w) -> uint32_t& { return w.attr; }, 0x3FFFFFF0u},
        {"flag30", [](RPRegionWord4& w) -> uint32_t& { return w.flag30; }, 0x40000000u},
        {"flag31", [](RPRegionWord4& w) -> uint32_t& { return w.flag31; }, 0x80000000u},
    });
    // The named pair indexes are used for the last two pairs, so this also pins which pair holds
    // the size class and which the direction.
    CheckFields<RPRegionWord8>({
        {"pair 0", [](RPRegionWord8& w) -> uint32_t& { return w.pair[0]; }, 0x00000003u},
        {"pair 1", [](RPRegionWord8& w) -> uint32_t& { return w.pair[1]; }, 0x0000000Cu},
        {"size class", [](RPRegionWord8& w) -> uint32_t& { return w.pair[RPRegionWord8::kSizeClassPair]; },
         0x00000030u},
        {"direction", [](RPRegionWord8& w) -> uint32_t& { return w.pair[RPRegionWord8::kDirectionPair]; }, 0x000000C0u},
        {"speedClass", [](RPRegionWord8& w) -> uint32_t& { return w.speedClass; }, 0x00000F00u},
        {"high", [](RPRegionWord8& w) -> uint32_t& { return w.high; }, 0x0000F000u},
        {"startDistrict", [](RPRegionWord8& w) -> uint32_t& { return w.startDistrict; }, 0x003F0000u},
        {"endDistrict", [](RPRegionWord8& w) -> uint32_t& { return w.endDistrict; }, 0x0FC00000u},
        {"unattached", [](RPRegionWord8& w) -> uint32_t& { return w.unattached; }, 0x10000000u},
    });
    CheckFields<RPRegionWord12>({
        {"startArea", [](RPRegionWord12& w) -> uint32_t& { return w.startArea; }, 0x000001FFu},
        {"endArea", [](RPRegionWord12& w) -> uint32_t& { return w.endArea; }, 0x0003FE00u},
        {"startHeading", [](RPRegionWord12& w) -> uint32_t& { return w.startHeading; }, 0x07FC0000u},
        {"forwardLimit", [](RPRegionWord12& w) -> uint32_t& { return w.forwardLimit; }, 0xF8000000u},
    });
    // The length has 15 bits here, at most 32767 m, against 16 bits in the calc link's attribute
    // word.
    CheckFields<RPRegionWord16>({
        {"length", [](RPRegionWord16& w) -> uint32_t& { return w.length; }, 0x00007FFFu},
        {"endHeading", [](RPRegionWord16& w) -> uint32_t& { return w.endHeading; }, 0x00FF8000u},
        {"backwardLimit", [](RPRegionWord16& w) -> uint32_t& { return w.backwardLimit; }, 0x1F000000u},
    });
    // Presence has seven bits, one for each of the kRPGuideKindCount guide kinds.
    CheckFields<RPGuideWord>({
        {"base", [](RPGuideWord& w) -> uint32_t& { return w.base; }, 0x001FFFFFu},
        {"presence", [](RPGuideWord& w) -> uint32_t& { return w.presence; }, 0x0FE00000u},
        {"forwardProperty", [](RPGuideWord& w) -> uint32_t& { return w.forwardProperty; }, 0x30000000u},
        {"backwardProperty", [](RPGuideWord& w) -> uint32_t& { return w.backwardProperty; }, 0xC0000000u},
    });
}

TEST(RPDBTypes, GuideWords) {
    // field, where it is, the word with the field all ones
    CheckFields<RPGuideIndexEntry>({
        {"count", [](RPGuideIndexEntry& w) -> uint32_t& { return w.count; }, 0x0000000Fu},
        {"first", [](RPGuideIndexEntry& w) -> uint32_t& { return w.first; }, 0x0000FFF0u},
    });
    CheckFields<RPGuideNameEntry>({
        {"name", [](RPGuideNameEntry& w) -> uint32_t& { return w.name; }, 0x0000FFFFu},
        {"flag", [](RPGuideNameEntry& w) -> uint32_t& { return w.flag; }, 0x00010000u},
        {"value", [](RPGuideNameEntry& w) -> uint32_t& { return w.value; }, 0x000E0000u},
    });
    // Encode returns a single byte here and in RPGuide2Type; the comparisons in CheckFields still
    // work because the masks fit in a byte.
    CheckFields<RPSideLanes>({
        {"low", [](RPSideLanes& w) -> uint32_t& { return w.low; }, 0x03u},
        {"high", [](RPSideLanes& w) -> uint32_t& { return w.high; }, 0x0Cu},
    });
    CheckFields<RPGuide2Type>({
        {"type", [](RPGuide2Type& w) -> uint32_t& { return w.type; }, 0x0Fu},
        {"mark", [](RPGuide2Type& w) -> uint32_t& { return w.mark; }, 0x10u},
    });
    // The position byte: links ahead below, direction in the top bit.
    EXPECT_EQ(RPGuidePosition(0x7F, 0), 0x7F);
    EXPECT_EQ(RPGuidePosition(0, 1), 0x80);
    // Both arguments are cut to their fields: 0xFF becomes 0x7F and 3 becomes 1, giving 0x7F |
    // 0x80.
    EXPECT_EQ(RPGuidePosition(0xFF, 3), 0xFF);
    EXPECT_EQ(RPGuideLinksAhead(RPGuidePosition(5, 1)), 5u);
    EXPECT_EQ(RPGuideDirection(RPGuidePosition(5, 1)), 1u);
}

// The accessors the readers use see what the writer's encoders put.
TEST(RPDBTypes, AccessorsReadTheEncodedWords) {
    _RPDB_CalcNode_t n{};
    // The values follow member order and encode to 0xC5440203. Flag 23 is 0 next to a set flag 22,
    // so an accessor off by one bit would be noticed.
    n.counts = RPNodeCounts{3, 2, 4, 1, 0, 5, 1, 1}.Encode();
    // The node stores word 16 as two halves. The encoded word is 0x12340007, and its upper half is
    // what firstTransition holds.
    n.firstTransition = static_cast<uint16_t>(RPNodeTurnWord{7, 0x1234}.Encode() >> 16);
    EXPECT_EQ(RPNodeTurnCount(n), 3u);
    EXPECT_EQ(RPNodeTransitionCount(n), 2u);
    EXPECT_EQ(RPNodeInCount(n), 4u);
    EXPECT_EQ(RPNodeOutCount(n), 5u);
    EXPECT_TRUE(RPNodeFlag22(n));
    EXPECT_FALSE(RPNodeFlag23(n));
    EXPECT_TRUE(RPNodeIsThrough(n));
    EXPECT_TRUE(RPNodeFlag31(n));
    EXPECT_EQ(RPNodeFirstTransition(n), 0x1234u);

    _RPDB_CalcLink_t l{};
    // A length of 40000 needs the top bit of the word, so it would come back wrong if the field
    // were narrower or read as signed.
    l.attr = RPLinkAttr{1, 2, 5, 6, 9, 0, 40000}.Encode();
    EXPECT_EQ(RPLinkDirection(l), 2u);
    EXPECT_EQ(RPLinkRoadClass(l), 5u);
    EXPECT_EQ(RPLinkSpeedColumn(l), 6u);
    EXPECT_EQ(RPLinkKind(l), 9u);
    EXPECT_EQ(RPLinkLength(l), 40000u);

    const uint32_t turn = RPTurnEntry{2, 17, 33, 50}.Encode();
    EXPECT_EQ(RPTurnKind(turn), 2u);
    EXPECT_EQ(RPTurnInPos(turn), 17u);
    EXPECT_EQ(RPTurnOutPos(turn), 33u);
    EXPECT_EQ(RPTurnValue(turn), 50u);

    _RPDB_RegionLink_t r{};
    // The attribute is given in shifted-down form: bit 12 here is bit 16 of the word, and the
    // class must still read as 6.
    r.word4 = RPRegionWord4{6, 1u << 12, 0, 0}.Encode();
    // 359 is odd and so sets bit 15, directly above the length; without the mask the length would
    // not read as 30000.
    r.word16 = RPRegionWord16{30000, 359, 0}.Encode();
    // 0x45 marks kinds 0, 2 and 6 as present.
    r.guide = RPGuideWord{1234, 0x45, 0, 0}.Encode();
    EXPECT_EQ(RPRegionLinkClass(r), 6u);
    EXPECT_EQ(RPRegionLinkLength(r), 30000u);
    EXPECT_EQ(RPRegionLinkGuideBase(r), 1234u);
    EXPECT_EQ(RPRegionLinkGuidePresence(r), 0x45u);
}

// The search items' flags: the fields at their bits, the turn kind kept
// less one in the top three bits, and the split between what the link and
// what the node says.
TEST(RPDBTypes, SearchItemFlags) {
    EXPECT_EQ(kRPItemFirstTransition.Put(0x7FFF), 0x0003FFF8u);
    EXPECT_EQ(kRPItemTransitionCount.Put(0x7F), 0x01FC0000u);
    EXPECT_EQ(kRPItemDirection.Put(3), 0x06000000u);
    // The two masks are exact complements, so every flag bit comes from either the link or the
    // node and from no more than one of them. The direction lies in the link's part, the
    // transition fields in the node's.
    EXPECT_EQ(kRPItemLinkBits, 0xF6000001u);
    EXPECT_EQ(kRPItemNodeBits, 0x09FFFFFEu);
    // Storing the kind less one lets three bits hold 1 to 8; kind 8 is kept as 7.
    for (int kind = 1; kind <= 8; ++kind) {
        const uint32_t flags = RPItemWithTurnKind(0x1FFFFFFFu, kind);
        EXPECT_EQ(RPItemTurnKind(flags), kind);
        EXPECT_EQ(flags & 0x1FFFFFFFu, 0x1FFFFFFFu) << "the other bits stay";
    }
    // Starts with the kind bits all set: kind 1 is stored as 0, so the old kind must be cleared
    // first, as merely OR-ing in the new one would leave 0xFFFFFFFF.
    EXPECT_EQ(RPItemWithTurnKind(0xFFFFFFFFu, 1), 0x1FFFFFFFu);
}

}  // namespace
}  // namespace navi
