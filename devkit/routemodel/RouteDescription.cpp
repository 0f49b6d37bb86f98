/*
 * Turns a JSON description of a route into a navi::CRoute by walking the cJSON tree and replaying
 * it as calls on a RouteBuilder. Legs, steps and links go straight to the builder. The contents of
 * guide records are looked up in offset tables, checked, and kept as raw byte writes that a
 * callback copies into the guide-data block while the route is built. The first thing that does
 * not fit stops the reading, and its place in the document and the reason are passed back.
 * ReadRouteDescription adds only the loading of a file in front of ParseRouteDescription.
 */
#include "devkit/routemodel/RouteDescription.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileCheck.h"
#include "vi/vos/vsi/VMem.h"

namespace tamor_devkit {

namespace {

using navi::_RP_GuideData_t;

// How a member of a record is stored.
enum class FieldType { I32, U32, I16, F64, Pos, Units, Bytes, Graphs };

// One settable member of a record. The type decides both which JSON value is accepted and how many
// bytes are written at the offset, so it has to match the real C++ type of the member.
struct Field {
    const char* name;
    std::size_t offset;  // within its record
    FieldType type;
    int capacity;  // units or bytes of texts, entries of lists
};

// One record of the guide-data block. A field's place in the block is the record's offset plus the
// field's own; the two are added in FieldValue.
struct Record {
    const char* name;
    std::size_t offset;  // within the guide-data block
    std::vector<Field> fields;
};

// The member's C++ name, turned into text by the preprocessor, is also its name in the JSON.
// Renaming a member of an engine struct therefore changes which descriptions are accepted. The
// capacity is 0 for types that do not use it.
#define F(rec, member, type, cap) \
    Field { #member, offsetof(rec, member), FieldType::type, cap }

// Built on the first call and shared by later ones. Reader::Guide compares the record names here
// with the members of a guide, so a record must not be called "kind", "link" or "shape": those are
// taken before the table is searched.
const std::vector<Record>& Records() {
    using namespace navi;
    static const std::vector<Record> records = {
        {"maneuver",
         offsetof(_RP_GuideData_t, maneuver),
         {F(_RP_GuideManeuver_t, linkNo, I32, 0), F(_RP_GuideManeuver_t, shapeIdx, I32, 0),
          F(_RP_GuideManeuver_t, flags, I32, 0), F(_RP_GuideManeuver_t, virtualLinkLen, F64, 0),
          F(_RP_GuideManeuver_t, turnCode, I32, 0), F(_RP_GuideManeuver_t, endDirection, I32, 0),
          F(_RP_GuideManeuver_t, endDist, I32, 0), F(_RP_GuideManeuver_t, virtualLinkCount, I32, 0),
          F(_RP_GuideManeuver_t, mainSide, I32, 0), F(_RP_GuideManeuver_t, reserved0, I32, 0),
          F(_RP_GuideManeuver_t, ring, I32, 0), F(_RP_GuideManeuver_t, outDist, I32, 0),
          F(_RP_GuideManeuver_t, graphs, Graphs, 3), F(_RP_GuideManeuver_t, graphCount, I32, 0),
          F(_RP_GuideManeuver_t, junctionName, Units, 32), F(_RP_GuideManeuver_t, directionName, Units, 32),
          F(_RP_GuideManeuver_t, destText, Units, 128), F(_RP_GuideManeuver_t, reserved1, I32, 0),
          F(_RP_GuideManeuver_t, dirValue, I32, 0)}},
        {"pointSpeed",
         offsetof(_RP_GuideData_t, pointSpeed),
         {F(_RP_GuidePointSpeed_t, linkNo, I32, 0), F(_RP_GuidePointSpeed_t, shapeIdx, I32, 0),
          F(_RP_GuidePointSpeed_t, offset, I32, 0), F(_RP_GuidePointSpeed_t, subtype, I32, 0),
          F(_RP_GuidePointSpeed_t, speed, I32, 0), F(_RP_GuidePointSpeed_t, pos, Pos, 0)}},
        {"speedLimit",
         offsetof(_RP_GuideData_t, speedLimit),
         {F(_RP_GuideSpeedLimit_t, linkNo, I32, 0), F(_RP_GuideSpeedLimit_t, shapeIdx, I32, 0),
          F(_RP_GuideSpeedLimit_t, speed, I32, 0), F(_RP_GuideSpeedLimit_t, linkCount, I32, 0),
          F(_RP_GuideSpeedLimit_t, coveredLen, F64, 0)}},
        {"sidePoint",
         offsetof(_RP_GuideData_t, sidePoint),
         {F(_RP_GuideSidePoint_t, linkNo, I32, 0), F(_RP_GuideSidePoint_t, shapeIdx, I32, 0),
          F(_RP_GuideSidePoint_t, side, I32, 0)}},
        {"namedPoint",
         offsetof(_RP_GuideData_t, namedPoint),
         {F(_RP_GuideNamedPoint_t, linkNo, I32, 0), F(_RP_GuideNamedPoint_t, shapeIdx, I32, 0),
          F(_RP_GuideNamedPoint_t, name, Units, 32), F(_RP_GuideNamedPoint_t, pos, Pos, 0)}},
        {"specialAttr",
         offsetof(_RP_GuideData_t, specialAttr),
         {F(_RP_GuideSpecialAttr_t, linkNo, I32, 0), F(_RP_GuideSpecialAttr_t, shapeIdx, I32, 0),
          F(_RP_GuideSpecialAttr_t, attr, I32, 0), F(_RP_GuideSpecialAttr_t, linkCount, I32, 0),
          F(_RP_GuideSpecialAttr_t, coveredLen, F64, 0)}},
        {"namedLink",
         offsetof(_RP_GuideData_t, namedLink),
         {F(_RP_GuideNamedLink_t, linkNo, I32, 0), F(_RP_GuideNamedLink_t, shapeIdx, I32, 0),
          F(_RP_GuideNamedLink_t, name, Units, 32)}},
        {"pointSubtype",
         offsetof(_RP_GuideData_t, pointSubtype),
         {F(_RP_GuidePointSubtype_t, linkNo, I32, 0), F(_RP_GuidePointSubtype_t, shapeIdx, I32, 0),
          F(_RP_GuidePointSubtype_t, subtype, I32, 0), F(_RP_GuidePointSubtype_t, value, I32, 0)}},
        {"poi",
         offsetof(_RP_GuideData_t, poi),
         {F(_RP_GuidePoi_t, linkNo, I32, 0), F(_RP_GuidePoi_t, shapeIdx, I32, 0), F(_RP_GuidePoi_t, pos, Pos, 0),
          F(_RP_GuidePoi_t, name, Units, 32), F(_RP_GuidePoi_t, identifier, Bytes, 32),
          F(_RP_GuidePoi_t, distance, I32, 0), F(_RP_GuidePoi_t, sideFlag, I32, 0)}},
        {"lane",
         offsetof(_RP_GuideData_t, lane),
         {F(_RP_GuideLane_t, linkNo, I32, 0), F(_RP_GuideLane_t, shapeIdx, I32, 0),
          F(_RP_GuideLane_t, laneCount, I32, 0), F(_RP_GuideLane_t, laneBitsHigh, U32, 0),
          F(_RP_GuideLane_t, laneBitsLow, U32, 0), F(_RP_GuideLane_t, laneTurn, I32, 0),
          F(_RP_GuideLane_t, laneAttr, I16, 0), F(_RP_GuideLane_t, lanesLeft, I32, 0),
          F(_RP_GuideLane_t, lanesRight, I32, 0)}},
        {"serviceArea",
         offsetof(_RP_GuideData_t, serviceArea),
         {F(_RP_GuideServiceArea_t, linkNo, I32, 0), F(_RP_GuideServiceArea_t, shapeIdx, I32, 0),
          F(_RP_GuideServiceArea_t, name, Units, 32), F(_RP_GuideServiceArea_t, pos, Pos, 0),
          F(_RP_GuideServiceArea_t, distance, I32, 0)}},
        {"roadName",
         offsetof(_RP_GuideData_t, roadName),
         {F(_RP_GuideRoadName_t, linkNo, I32, 0), F(_RP_GuideRoadName_t, shapeIdx, I32, 0),
          F(_RP_GuideRoadName_t, name, Units, 32), F(_RP_GuideRoadName_t, reserved, I32, 0),
          F(_RP_GuideRoadName_t, distToNext, U32, 0)}},
        {"assistTurn",
         offsetof(_RP_GuideData_t, assistTurn),
         {F(_RP_GuideAssistTurn_t, linkNo, I32, 0), F(_RP_GuideAssistTurn_t, shapeIdx, I32, 0),
          F(_RP_GuideAssistTurn_t, turn, I32, 0), F(_RP_GuideAssistTurn_t, flag, I32, 0)}},
    };
    return records;
}

// The members of one entry of the maneuver record's graphs list. Their offsets count from the
// start of that entry, not of the record, so the same table serves all three entries.
const std::vector<Field>& GraphFields() {
    using navi::_RP_GuideGraph_t;
    static const std::vector<Field> fields = {
        F(_RP_GuideGraph_t, type, I32, 0), F(_RP_GuideGraph_t, district, Bytes, 32),
        F(_RP_GuideGraph_t, pattern, Bytes, 36), F(_RP_GuideGraph_t, arrow, Bytes, 36)};
    return fields;
}

#undef F

// One write into the guide-data block, applied after the builder has set
// the records' link and shape.
struct Write {
    // Counted from the start of the whole block, with the record's and the field's offsets already
    // added.
    std::size_t offset;
    std::vector<unsigned char> bytes;
};

// Walks the cJSON tree. Each method gets the path of its value as `where`, extended on the way
// down, so that an error names a place such as legs[0][1].links[2].limit. A method that returns
// false has already reported why, and its caller just returns too; a half-filled builder is
// dropped with the failed call.
class Reader {
public:
    explicit Reader(std::string* error) : m_error(error) {}

    // The result is false in every case, so that a check can report and leave in one statement. A
    // later call overwrites the earlier message, which Guide uses to put a clearer one in place.
    bool Fail(const std::string& where, const std::string& why) {
        if (m_error) *m_error = where + ": " + why;
        return false;
    }

    // JSON numbers arrive as doubles, so 3.0 passes as 3 and 3.5 is refused. The limits are
    // doubles too; the 32-bit bounds used by the callers are exact in that type.
    bool Integer(const cJSON* v, const std::string& where, double min, double max, long long* out) {
        if (!cJSON_IsNumber(v) || !std::isfinite(v->valuedouble) || std::floor(v->valuedouble) != v->valuedouble)
            return Fail(where, "expected a whole number");
        // Must come before the cast: converting a double that does not fit into long long is
        // undefined behaviour.
        if (v->valuedouble < min || v->valuedouble > max) return Fail(where, "out of range");
        *out = static_cast<long long>(v->valuedouble);
        return true;
    }

    // The limit applies to both signs: with 180, values from -180 to 180 pass, the ends included.
    bool Number(const cJSON* v, const std::string& where, double limit, double* out) {
        if (!cJSON_IsNumber(v) || !std::isfinite(v->valuedouble)) return Fail(where, "expected a number");
        if (std::fabs(v->valuedouble) > limit) return Fail(where, "out of range");
        *out = v->valuedouble;
        return true;
    }

    // The second number is read only when the first was good, so after a failure *a may already be
    // changed while *b is not.
    bool Pair(const cJSON* v, const std::string& where, double limit, double* a, double* b) {
        if (!cJSON_IsArray(v) || cJSON_GetArraySize(v) != 2) return Fail(where, "expected a pair of numbers");
        return Number(cJSON_GetArrayItem(v, 0), where + "[0]", limit, a) &&
               Number(cJSON_GetArrayItem(v, 1), where + "[1]", limit, b);
    }

    bool String(const cJSON* v, const std::string& where, std::string* out) {
        if (!cJSON_IsString(v) || !v->valuestring) return Fail(where, "expected a text");
        *out = v->valuestring;
        return true;
    }

    // Stores the bytes of value as they lie in memory. The size written is that of T, so the
    // callers cast to the exact type of the member first; a long long passed as it is would run
    // over the four bytes behind an int32_t.
    template <typename T>
    static void Put(std::vector<Write>& writes, std::size_t offset, T value) {
        Write w{offset, std::vector<unsigned char>(sizeof value)};
        std::memcpy(w.bytes.data(), &value, sizeof value);
        writes.push_back(std::move(w));
    }

    // Checks v against the field's type and appends the bytes for it. Nothing touches a route yet.
    // base is the record's offset in the block, or that of a list entry when Members is reached
    // through a Graphs field.
    bool FieldValue(const Field& f, const cJSON* v, const std::string& where, std::size_t base,
                    std::vector<Write>& writes) {
        const std::size_t at = base + f.offset;
        long long i = 0;
        double d = 0, e = 0;
        std::string s;
        switch (f.type) {
            case FieldType::I32:
                if (!Integer(v, where, -2147483648.0, 2147483647.0, &i)) return false;
                Put(writes, at, static_cast<int32_t>(i));
                return true;
            case FieldType::U32:
                if (!Integer(v, where, 0, 4294967295.0, &i)) return false;
                Put(writes, at, static_cast<uint32_t>(i));
                return true;
            case FieldType::I16:
                if (!Integer(v, where, -32768, 32767, &i)) return false;
                Put(writes, at, static_cast<int16_t>(i));
                return true;
            case FieldType::F64:
                if (!Number(v, where, 1e12, &d)) return false;
                Put(writes, at, d);
                return true;
            // Two writes, the second right behind the first: this relies on a position being two
            // doubles side by side, in the order of the JSON pair.
            case FieldType::Pos:
                if (!Pair(v, where, 1e7, &d, &e)) return false;
                Put(writes, at, d);
                Put(writes, at + sizeof(double), e);
                return true;
            case FieldType::Units: {
                if (!String(v, where, &s)) return false;
                std::u16string u = Utf16(s.c_str());
                // One unit is kept for the terminating zero, so a capacity of 32 takes 31. Units
                // are counted, not characters: a character above U+FFFF becomes a surrogate pair
                // and uses two.
                if (static_cast<int>(u.size()) > f.capacity - 1)
                    return Fail(where, "longer than " + std::to_string(f.capacity - 1) + " characters");
                // The write covers the whole field, 64 bytes for 32 units, so everything behind
                // the text is zero, the terminator included.
                Write w{at, std::vector<unsigned char>(static_cast<std::size_t>(f.capacity) * 2, 0)};
                std::memcpy(w.bytes.data(), u.data(), u.size() * 2);
                writes.push_back(std::move(w));
                return true;
            }
            case FieldType::Bytes: {
                if (!String(v, where, &s)) return false;
                // The converted length is taken to include a terminating zero, hence len - 1
                // below. The bytes are copied into a string before the buffer is released. When
                // the conversion yields nothing, the field is written as all zeros.
                int len = 0;
                char* gbk = _tamor_vi::CVCMMap::Utf8ToGbk(reinterpret_cast<const unsigned char*>(s.data()),
                                                          static_cast<int>(s.size()), &len);
                const std::string bytes = gbk && len > 0 ? std::string(gbk, static_cast<std::size_t>(len - 1)) : "";
                VDelete(gbk);
                // The limit counts GBK bytes after the conversion, not characters. A Chinese
                // character takes two, so a capacity of 32 holds 15 of them and one ASCII
                // character.
                if (static_cast<int>(bytes.size()) > f.capacity - 1)
                    return Fail(where, "longer than " + std::to_string(f.capacity - 1) + " bytes");
                Write w{at, std::vector<unsigned char>(static_cast<std::size_t>(f.capacity), 0)};
                std::memcpy(w.bytes.data(), bytes.data(), bytes.size());
                writes.push_back(std::move(w));
                return true;
            }
            case FieldType::Graphs: {
                if (!cJSON_IsArray(v)) return Fail(where, "expected a list");
                const int n = cJSON_GetArraySize(v);
                // A longer list would write past the array into the members behind it. A shorter
                // one leaves the remaining entries alone, and graphCount is not derived from the
                // list: the description sets it as a member of its own.
                if (n > f.capacity) return Fail(where, "more than " + std::to_string(f.capacity) + " entries");
                for (int k = 0; k < n; ++k) {
                    // Entry k starts k graph sizes behind the list, so the offsets from
                    // GraphFields are added to a different base for each entry.
                    const std::size_t entry = at + static_cast<std::size_t>(k) * sizeof(navi::_RP_GuideGraph_t);
                    // FieldValue and Members call each other here. It ends one level down, since
                    // GraphFields has no field of type Graphs.
                    if (!Members(cJSON_GetArrayItem(v, k), where + "[" + std::to_string(k) + "]", GraphFields(), entry,
                                 writes))
                        return false;
                }
                return true;
            }
        }
        // Each case above returns by itself; this satisfies the compiler for a value outside the
        // enumeration.
        return false;
    }

    // Goes by the members the JSON object has, not by the table, so members left out produce no
    // write and keep what the builder gave them. A member given twice is written twice, and the
    // later one wins because the writes are applied in order.
    bool Members(const cJSON* obj, const std::string& where, const std::vector<Field>& fields, std::size_t base,
                 std::vector<Write>& writes) {
        if (!cJSON_IsObject(obj)) return Fail(where, "expected an object");
        for (const cJSON* m = obj->child; m; m = m->next) {
            const Field* f = nullptr;
            for (const Field& c : fields)
                if (m->string && std::strcmp(c.name, m->string) == 0) f = &c;
            // Unknown names are errors so that a misspelt member cannot pass as one left out.
            if (!f) return Fail(where, std::string("unknown member \"") + (m->string ? m->string : "") + "\"");
            if (!FieldValue(*f, m, where + "." + f->name, base, writes)) return false;
        }
        return true;
    }

    // linkPoints holds the number of shape points of each link of the step, in order. It must not
    // be empty, because the default link is its last entry; Step sees to that by refusing a step
    // without links.
    bool Guide(const cJSON* g, const std::string& where, const std::vector<int>& linkPoints, RouteBuilder& b) {
        if (!cJSON_IsObject(g)) return Fail(where, "expected an object");
        // -1 stands for "not given". For the link it is resolved below; for the shape it is handed
        // on, and the builder takes it as the link's last point.
        long long kind = 0, link = -1, shape = -1;
        std::vector<Write> writes;
        bool hasKind = false;
        for (const cJSON* m = g->child; m; m = m->next) {
            const std::string name = m->string ? m->string : "";
            const std::string at = where + "." + name;
            if (name == "kind") {
                // A bit mask: the builder writes link and shape into the records whose bits are
                // set. It is not compared with the records that the guide lists.
                if (!Integer(m, at, 0, 4294967295.0, &kind)) return false;
                hasKind = true;
            } else if (name == "link") {
                // Integer's own message is replaced by one that tells the valid range. In a step
                // with two links, 0 and 1 pass, while 2 and a text both report "the step has 2
                // links".
                if (!Integer(m, at, 0, static_cast<double>(linkPoints.size()) - 1, &link))
                    return Fail(at, "the step has " + std::to_string(linkPoints.size()) + " links");
            } else if (name == "shape") {
                // Only keeps the value within an int. The real bound depends on the link, which
                // may come later in the object, so it is checked after the loop.
                if (!Integer(m, at, 0, 1e9, &shape)) return false;
            } else {
                const Record* rec = nullptr;
                for (const Record& r : Records())
                    if (name == r.name) rec = &r;
                if (!rec) return Fail(where, "unknown member \"" + name + "\"");
                if (!Members(m, at, rec->fields, rec->offset, writes)) return false;
            }
        }
        if (!hasKind) return Fail(where, "\"kind\" is needed");
        const int linkNo = link >= 0 ? static_cast<int>(link) : static_cast<int>(linkPoints.size()) - 1;
        // A link with two moves has three points, so 2 is the highest index. An omitted shape is
        // -1 and passes.
        if (shape >= linkPoints[static_cast<std::size_t>(linkNo)])
            return Fail(where + ".shape",
                        "the link has " + std::to_string(linkPoints[static_cast<std::size_t>(linkNo)]) + " points");
        // The writes are captured by copy because the builder keeps the function and calls it in
        // Build, when this local vector is gone. By then the builder has set link, shape and, for
        // a manoeuvre, turn code and flags to 0, so values from the description win, even a linkNo
        // given inside a record. Copying bytes also avoids asking for the alignment of a double in
        // the block.
        b.Guide(static_cast<uint32_t>(kind), linkNo, static_cast<int>(shape), [writes](navi::CGuideInfo& info) {
            unsigned char* block = reinterpret_cast<unsigned char*>(info.GetGuideData());
            for (const Write& w : writes) std::memcpy(block + w.offset, w.bytes.data(), w.bytes.size());
        });
        return true;
    }

    // Adds one link and reports its number of shape points in *points, which Step collects for
    // checking the guides.
    bool Link(const cJSON* l, const std::string& where, RouteBuilder& b, int* points) {
        if (!cJSON_IsObject(l)) return Fail(where, "expected an object");
        std::vector<Move> moves;
        // Fetched by name ahead of the loop, because the link has to exist before its other
        // members are read: the builder's modifiers act on the last link added, which would
        // otherwise be the previous one.
        const cJSON* mv = cJSON_GetObjectItemCaseSensitive(l, "moves");
        if (mv) {
            if (!cJSON_IsArray(mv)) return Fail(where + ".moves", "expected a list of [east, north]");
            int k = 0;
            for (const cJSON* p = mv->child; p; p = p->next, ++k) {
                Move m{};
                if (!Pair(p, where + ".moves[" + std::to_string(k) + "]", 1e7, &m.east, &m.north)) return false;
                moves.push_back(m);
            }
        }
        // Without moves this is a one-point link at the pen. The builder puts the pen's position
        // in front of the moves, hence the one added to the count.
        b.Link(moves);
        *points = static_cast<int>(moves.size()) + 1;
        for (const cJSON* m = l->child; m; m = m->next) {
            const std::string name = m->string ? m->string : "";
            const std::string at = where + "." + name;
            long long v = 0;
            std::string s;
            if (name == "moves") continue;
            if (name == "class") {
                if (!Integer(m, at, -1, 255, &v)) return false;
                b.Class(static_cast<int>(v));
            } else if (name == "attr") {
                if (!Integer(m, at, 0, 4294967295.0, &v)) return false;
                b.Attr(static_cast<uint32_t>(v));
            } else if (name == "out") {
                if (!Integer(m, at, 0, 1000, &v)) return false;
                b.Out(static_cast<int>(v));
            } else if (name == "limit") {
                if (!Integer(m, at, 0, 1000, &v)) return false;
                b.Limit(static_cast<int>(v));
            } else if (name == "name") {
                if (!String(m, at, &s)) return false;
                // Even an empty name counts as the link's own and replaces the step's name for
                // this link.
                b.Name(s.c_str());
            } else {
                return Fail(where, "unknown member \"" + name + "\"");
            }
        }
        return true;
    }

    // Reads name, links and guides in this order, whatever their order in the JSON: the links
    // belong to the step opened by b.Step, and the guides are checked against the links' point
    // counts.
    bool Step(const cJSON* st, const std::string& where, RouteBuilder& b) {
        if (!cJSON_IsObject(st)) return Fail(where, "expected an object");
        std::string name;
        const cJSON* n = cJSON_GetObjectItemCaseSensitive(st, "name");
        if (n && !String(n, where + ".name", &name)) return false;
        b.Step(name.c_str());
        const cJSON* links = cJSON_GetObjectItemCaseSensitive(st, "links");
        if (!cJSON_IsArray(links) || cJSON_GetArraySize(links) < 1)
            return Fail(where + ".links", "expected a list of at least one link");
        std::vector<int> points;
        int k = 0;
        for (const cJSON* l = links->child; l; l = l->next, ++k) {
            int count = 0;
            if (!Link(l, where + ".links[" + std::to_string(k) + "]", b, &count)) return false;
            points.push_back(count);
        }
        const cJSON* guides = cJSON_GetObjectItemCaseSensitive(st, "guides");
        if (guides) {
            if (!cJSON_IsArray(guides)) return Fail(where + ".guides", "expected a list");
            k = 0;
            for (const cJSON* g = guides->child; g; g = g->next, ++k)
                if (!Guide(g, where + ".guides[" + std::to_string(k) + "]", points, b)) return false;
        }
        // Runs last, so a mistake inside a link or guide is reported before an unknown member of
        // the step.
        for (const cJSON* m = st->child; m; m = m->next) {
            const std::string member = m->string ? m->string : "";
            if (member != "name" && member != "links" && member != "guides")
                return Fail(where, "unknown member \"" + member + "\"");
        }
        return true;
    }

    // Checks the outer object, feeds the legs to a builder and builds. Returns null after any
    // failure, with the message set.
    RoutePtr Route(const cJSON* root) {
        if (!cJSON_IsObject(root)) {
            Fail("route", "expected a JSON object");
            return nullptr;
        }
        double lon = 0, lat = 0;
        const cJSON* origin = cJSON_GetObjectItemCaseSensitive(root, "origin");
        if (!origin) {
            Fail("origin", "is needed");
            return nullptr;
        }
        if (!Pair(origin, "origin", 180, &lon, &lat)) return nullptr;
        // Pair has one limit for both numbers, so the latitude needs a narrower check: [10, 95]
        // passes the pair and fails here.
        if (std::fabs(lat) > 90) {
            Fail("origin[1]", "out of range");
            return nullptr;
        }
        const cJSON* legs = cJSON_GetObjectItemCaseSensitive(root, "legs");
        if (!cJSON_IsArray(legs) || cJSON_GetArraySize(legs) < 1) {
            Fail("legs", "expected a list of at least one leg");
            return nullptr;
        }
        for (const cJSON* m = root->child; m; m = m->next) {
            const std::string member = m->string ? m->string : "";
            if (member != "origin" && member != "legs") {
                Fail("route", "unknown member \"" + member + "\"");
                return nullptr;
            }
        }
        RouteBuilder b(lon, lat);
        int l = 0;
        for (const cJSON* leg = legs->child; leg; leg = leg->next, ++l) {
            const std::string where = "legs[" + std::to_string(l) + "]";
            // A leg is a plain list of steps, without an object around it, so the path of a step
            // is just two indices, as in legs[0][1].
            if (!cJSON_IsArray(leg) || cJSON_GetArraySize(leg) < 1) {
                Fail(where, "expected a list of at least one step");
                return nullptr;
            }
            // Needed for each leg: the builder opens one by itself only when there is none, so
            // without this call all steps would end up in the first leg.
            b.Leg();
            int s = 0;
            for (const cJSON* st = leg->child; st; st = st->next, ++s)
                if (!Step(st, where + "[" + std::to_string(s) + "]", b)) return nullptr;
        }
        // The guides' writes are applied inside this call, and CalcAddDist follows them, so
        // distances from the start are computed by the route and not taken from the description.
        RoutePtr route = b.Build();
        if (!route) Fail("route", "out of memory");
        return route;
    }

private:
    // Borrowed from the caller and may be null, in which case failures are still returned but
    // without a text.
    std::string* m_error;
};

}  // namespace

// The caller owns the route returned. On success *error is left as it was, so the result, not the
// text, tells whether it worked.
RoutePtr ParseRouteDescription(const char* text, std::size_t size, std::string* error) {
    if (!text) {
        if (error) *error = "route: no text";
        return nullptr;
    }
    cJSON* root = cJSON_ParseWithLength(text, size);
    if (!root) {
        // cJSON keeps the place of the last parse error in global state, so it is read here before
        // anything else is parsed. It points into text, and the difference is the byte offset.
        if (error)
            *error = "route: not JSON (near byte " +
                     std::to_string(cJSON_GetErrorPtr() ? cJSON_GetErrorPtr() - text : 0) + ")";
        return nullptr;
    }
    Reader reader(error);
    RoutePtr route = reader.Route(root);
    // The tree can go once the route is built: names, numbers and record bytes have been copied
    // out of it.
    cJSON_Delete(root);
    return route;
}

RoutePtr ReadRouteDescription(const std::string& path, std::string* error) {
    std::string text;
    // 64u << 20 is 67108864 bytes. The failure is looked up right after the call, and exceeding
    // the limit gets a message of its own instead of the general one.
    if (!_tamor_vi::VReadWholeFileUpTo(path, &text, 64u << 20)) {
        if (error)
            *error = _tamor_vi::VLastFailure().code == EFBIG ? path + ": larger than 64 MB"
                                                             : std::string(_tamor_vi::VLastFailure().message);
        return nullptr;
    }
    // Collected in a local text even if the caller passed no error, so that the path can be put in
    // front, as in "route.json: legs: expected a list of at least one leg".
    std::string why;
    RoutePtr route = ParseRouteDescription(text.data(), text.size(), &why);
    if (!route && error) *error = path + ": " + why;
    return route;
}

}  // namespace tamor_devkit
