/*
 * Turns a model of layers, sets and objects into one byte record and can then spoil a copy of it
 * in chosen ways. Encoding runs in stages that depend on each other: objects are encoded first
 * because their sizes fix the layout, the layout gives every block and object an offset, the
 * offsets are patched into the line labels, and only then is the record written in the order the
 * layout assumed. The positions noted on the way in EncodedUnit are what the damage code uses to
 * find the bytes it changes.
 */
#include "tools/datagen/MapUnitWriter.h"

#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "vi/com/util/ByteLayout.h"

namespace tamor_datagen {

using _tamor_vi::CVByteWriter;

namespace {

// Neither branch writes a length, so the end of the text follows only from the object's size and,
// in a line label, from its reference count.
void PutText(CVByteWriter& w, const UnitObject& o) {
    if (!o.textBytes.empty()) {
        w.Bytes(o.textBytes.data(), o.textBytes.size());
        return;
    }
    for (unsigned short u : navi::RPUtf8ToUtf16(o.text)) w.U16(u);
}

void PutXY(CVByteWriter& w, const std::vector<UnitPoint>& points) {
    for (const UnitPoint& p : points) {
        w.S16(p.x);
        w.S16(p.y);
    }
}

// Only these kinds carry a reference table, so this test decides which objects get offsets patched
// in and which layers are searched for a reference to damage.
bool IsLineLabel(int kind) { return kind == 5 || kind == 13; }

// Overwrites four bytes in place, lowest first: 0x01020304 becomes 04 03 02 01. It never grows the
// buffer, so at + 3 must already lie inside it.
void Patch32(UnitBytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void Patch16(UnitBytes& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

// Coordinates are narrowed to 16 bits without a check, so callers keep them within -32768 to
// 32767. z stays 0, which gives a kind 12 line made here zero in every third value.
UnitObject UnitLine(const std::vector<std::pair<int, int>>& xy, uint8_t level, int kind) {
    UnitObject o;
    o.kind = kind;
    o.level = level;
    for (auto p : xy) {
        UnitPoint u;
        u.x = static_cast<int16_t>(p.first);
        u.y = static_cast<int16_t>(p.second);
        o.points.push_back(u);
    }
    return o;
}

// No point count is stored; it follows from the record's size. Three points take 1 + 3 * 6 = 19
// bytes with z and 1 + 3 * 4 = 13 without.
UnitBytes EncodePolylineRecord(uint8_t level, const std::vector<UnitPoint>& points, bool threeD) {
    CVByteWriter w;
    w.U8(level);
    for (const UnitPoint& p : points) {
        w.S16(p.x);
        w.S16(p.y);
        if (threeD) w.S16(p.z);
    }
    return w.Take();
}

UnitBytes EncodeUnitObject(const UnitObject& o, int labelVersion) {
    // Raw bytes win over the kind and all other fields. The reference pass in EncodeUnitRecord
    // skips such objects for the same reason.
    if (!o.raw.empty()) return o.raw;
    CVByteWriter w;
    switch (o.kind) {
        case 3:
            w.U8(o.level);
            w.S32(o.x);
            w.S32(o.y);
            w.S32(o.attr1);
            w.S32(o.attr2);
            w.U16(o.priority);
            // The version moves the start of the text: after 19 common bytes come four display
            // bytes for 2000, so text begins at byte 23, or one for any other value, so it begins
            // at byte 20.
            if (labelVersion == 2000) {
                w.U16(o.displayLow);
                w.U16(o.displayHigh);
            } else {
                w.U8(o.displayByte);
            }
            PutText(w, o);
            break;
        case 4:
        case 7:
            w.U8(o.level);
            PutXY(w, o.points);
            break;
        case 8:
            w.S16(o.height);
            w.U8(o.level);
            PutXY(w, o.points);
            break;
        case 9:
            w.U8(o.level);
            w.S16(static_cast<int16_t>(o.x));
            w.S16(static_cast<int16_t>(o.y));
            // The low four bits are free for sizeLow because the length is shifted above them: 300
            // bytes with sizeLow 5 give 300 * 16 + 5 = 4805.
            w.U32(static_cast<uint32_t>(o.png.size() << 4) | (o.sizeLow & 0x0F));
            w.Bytes(o.png.data(), o.png.size());
            break;
        case 12:
            return EncodePolylineRecord(o.level, o.points, true);
        case 5:
        case 13:
            w.U8(o.level);
            w.S16(o.value);
            // The count is a signed byte, hence the limit of 127 references that EncodeUnitRecord
            // enforces.
            w.S8(static_cast<int8_t>(o.refs.size()));
            PutText(w, o);
            // Reserves six zero bytes per reference, four for the offset and two for the size, so
            // the object has its final size before any offset is known. The table must stay last,
            // since EncodeUnitRecord finds it by counting back from the end.
            for (std::size_t i = 0; i < o.refs.size(); ++i) {
                w.U32(0);
                w.U16(0);
            }
            break;
        default:
            w.U8(o.level);
            break;
    }
    return w.Take();
}

// On failure out->bytes stays empty, but blocks and objects may already be partly filled, so
// callers must go by the return value. The message is dropped when why is null.
bool EncodeUnitRecord(const UnitRecordModel& m, int labelVersion, EncodedUnit* out, std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (!out) return fail("no output");
    *out = EncodedUnit();
    if (m.layers.size() > 255) return fail("more than 255 layers");

    // Objects first: their sizes fix the layout.
    std::vector<std::vector<std::vector<UnitBytes>>> encoded(m.layers.size());
    std::size_t setCount = 0;
    for (std::size_t l = 0; l < m.layers.size(); ++l) {
        // Each limit here matches the width of the field written later: a signed 16-bit set count,
        // and unsigned 16-bit object counts and object sizes.
        if (m.layers[l].sets.size() > 32767) return fail("a layer of more than 32767 sets");
        setCount += m.layers[l].sets.size();
        encoded[l].resize(m.layers[l].sets.size());
        for (std::size_t s = 0; s < m.layers[l].sets.size(); ++s) {
            const UnitSet& set = m.layers[l].sets[s];
            if (set.objects.size() > 65535) return fail("a set of more than 65535 objects");
            for (const UnitObject& o : set.objects) {
                encoded[l][s].push_back(EncodeUnitObject(o, labelVersion));
                if (encoded[l][s].back().size() > 65535) return fail("an object of more than 65535 bytes");
                if (IsLineLabel(o.kind) && o.refs.size() > 127) return fail("a line label of more than 127 polylines");
            }
        }
    }

    // Layout: counts, layer headers, set headers, blocks, set data.
    uint64_t pos = 1 + 3 * m.layers.size() + 8 * setCount;
    // The blocks start right after a count byte, 3 bytes per layer and 8 per set. Two layers with
    // three sets in all give 1 + 6 + 24 = 31.
    for (const UnitBytes& b : m.blocks) {
        out->blocks.push_back({static_cast<std::size_t>(pos), b.size()});
        pos += b.size();
    }
    out->objects.resize(m.layers.size());
    std::vector<uint64_t> setOffsets;
    for (std::size_t l = 0; l < m.layers.size(); ++l) {
        out->objects[l].resize(encoded[l].size());
        for (std::size_t s = 0; s < encoded[l].size(); ++s) {
            setOffsets.push_back(pos);
            // A set's data opens with a 2-byte object count and a 2-byte size per object. For a
            // set at 31 with objects of 9 and 13 bytes, the objects lie at 37 and 46 and the next
            // set at 59.
            pos += 2 + 2 * encoded[l][s].size();
            for (const UnitBytes& ob : encoded[l][s]) {
                out->objects[l][s].push_back({static_cast<std::size_t>(pos), ob.size()});
                pos += ob.size();
            }
        }
    }
    // Offsets are stored in 32 bits; pos is 64 bits wide so that the excess can be seen before
    // they are narrowed.
    if (pos > 0xFFFFFFFFull) return fail("a record over 4 GB");

    // The references, now that every object has its place.
    for (std::size_t l = 0; l < m.layers.size(); ++l) {
        for (std::size_t s = 0; s < m.layers[l].sets.size(); ++s) {
            for (std::size_t i = 0; i < m.layers[l].sets[s].objects.size(); ++i) {
                const UnitObject& o = m.layers[l].sets[s].objects[i];
                // An object given as raw bytes need not end in a table, so patching it would
                // overwrite its own content.
                if (!IsLineLabel(o.kind) || !o.raw.empty() || o.refs.empty()) continue;
                UnitBytes& bytes = encoded[l][s][i];
                const std::size_t table = bytes.size() - 6 * o.refs.size();
                for (std::size_t k = 0; k < o.refs.size(); ++k) {
                    const UnitRef& r = o.refs[k];
                    uint64_t at = 0, size = 0;
                    // A raw reference takes precedence over a block, and a block over an object.
                    // Raw values are written as given, with no check that they lie inside the
                    // record.
                    if (r.raw) {
                        at = r.offset;
                        size = r.size;
                    } else if (r.block >= 0) {
                        if (static_cast<std::size_t>(r.block) >= out->blocks.size()) return fail("no such block");
                        at = out->blocks[r.block].first;
                        size = out->blocks[r.block].second;
                    } else {
                        if (r.layer < 0 || static_cast<std::size_t>(r.layer) >= out->objects.size() || r.set < 0 ||
                            static_cast<std::size_t>(r.set) >= out->objects[r.layer].size() || r.object < 0 ||
                            static_cast<std::size_t>(r.object) >= out->objects[r.layer][r.set].size())
                            return fail("a reference to no object");
                        at = out->objects[r.layer][r.set][r.object].first;
                        size = out->objects[r.layer][r.set][r.object].second;
                    }
                    // Objects passed this limit when they were encoded and a raw size is 16 bits
                    // already, so this catches large blocks, whose size is not limited elsewhere.
                    if (size > 65535) return fail("a referenced block over 65535 bytes");
                    Patch32(bytes, table + 6 * k, static_cast<uint32_t>(at));
                    Patch16(bytes, table + 6 * k + 4, static_cast<uint16_t>(size));
                }
            }
        }
    }

    // From here the order must mirror the layout pass exactly; a field added in one place only
    // would make every stored offset after it wrong.
    CVByteWriter w;
    w.U8(static_cast<uint8_t>(m.layers.size()));
    for (const UnitLayer& layer : m.layers) {
        w.S16(static_cast<int16_t>(layer.sets.size()));
        w.S8(static_cast<int8_t>(layer.kind));
    }
    // k runs over all sets of all layers, in the same order in which setOffsets was filled.
    std::size_t k = 0;
    for (const UnitLayer& layer : m.layers) {
        for (const UnitSet& set : layer.sets) {
            // Marks the style field; the set's offset follows 4 bytes later, which is where
            // DamageUnitRecord patches it.
            out->setHeaders.push_back(w.Pos());
            w.S32(set.style);
            w.U32(static_cast<uint32_t>(setOffsets[k++]));
        }
    }
    for (const UnitBytes& b : m.blocks) w.Bytes(b.data(), b.size());
    for (std::size_t l = 0; l < m.layers.size(); ++l) {
        for (std::size_t s = 0; s < encoded[l].size(); ++s) {
            out->setData.push_back(w.Pos());
            w.U16(static_cast<uint16_t>(encoded[l][s].size()));
            for (const UnitBytes& ob : encoded[l][s]) w.U16(static_cast<uint16_t>(ob.size()));
            // All sizes come before the first object's bytes, hence two loops over the same
            // objects.
            for (const UnitBytes& ob : encoded[l][s]) w.Bytes(ob.data(), ob.size());
        }
    }
    out->bytes = w.Take();
    return true;
}

// Works on a copy and leaves e as it was. The positions in e are used without being checked
// against e.bytes, so both must come from the same successful EncodeUnitRecord call.
UnitBytes DamageUnitRecord(const EncodedUnit& e, UnitDamage d) {
    UnitBytes b = e.bytes;
    const std::size_t size = b.size();
    switch (d) {
        case UnitDamage::HeaderKind6:
        case UnitDamage::HeaderKind10:
        case UnitDamage::HeaderKind14:
            // Byte 0 is the layer count, bytes 1 and 2 the first layer's set count and byte 3 its
            // kind, so without a layer there is no kind to change.
            if (size < 4 || b[0] == 0) return {};
            b[3] = d == UnitDamage::HeaderKind6 ? 6 : d == UnitDamage::HeaderKind10 ? 10 : 14;
            return b;
        case UnitDamage::OffsetsDecreasing: {
            if (e.setHeaders.size() < 2 || e.setData[0] == 0) return {};
            // With the first set at 31, the second header now says 30; the set data itself does
            // not move.
            Patch32(b, e.setHeaders[1] + 4, static_cast<uint32_t>(e.setData[0] - 1));
            return b;
        }
        case UnitDamage::OffsetBeyondRecord:
            if (e.setHeaders.empty()) return {};
            Patch32(b, e.setHeaders.back() + 4, static_cast<uint32_t>(size + 1));
            return b;
        case UnitDamage::SetSpanLonger:
            if (e.setHeaders.empty()) return {};
            // No set stores its end, so a spare byte at the end of the record falls to the last
            // set, beyond what its object sizes add up to.
            b.push_back(0);
            return b;
        case UnitDamage::ObjectSizeLarger:
        case UnitDamage::ObjectSizeSmaller:
            for (std::size_t at : e.setData) {
                const unsigned n = b[at] | (b[at + 1] << 8);
                // An empty set has no size entry; the bytes at + 2 would belong to whatever
                // follows it.
                if (n == 0) continue;
                const unsigned s = b[at + 2] | (b[at + 3] << 8);
                Patch16(b, at + 2, static_cast<uint16_t>(d == UnitDamage::ObjectSizeLarger ? s + 1 : s - 1));
                return b;
            }
            return {};
        case UnitDamage::CutInSetHeaders:
            if (e.setHeaders.empty()) return {};
            // Keeps the first set's style and drops its offset and all that follows. With one
            // layer the first header is at 4, so 8 bytes remain.
            b.resize(e.setHeaders[0] + 4);
            return b;
        case UnitDamage::ReferenceOutside:
            for (std::size_t l = 0; l < e.objects.size(); ++l) {
                const int kind = static_cast<int8_t>(b[1 + 3 * l + 2]);
                if (!IsLineLabel(kind)) continue;
                for (const auto& set : e.objects[l]) {
                    for (const auto& obj : set) {
                        // The reference count follows the level byte and the 2-byte value. An
                        // object too short for 4 bytes plus its table is passed over, as raw bytes
                        // can be.
                        const int n = static_cast<int8_t>(b[obj.first + 3]);
                        if (n <= 0 || obj.second < 4 + 6u * n) continue;
                        const std::size_t table = obj.first + obj.second - 6 * n;
                        const unsigned refSize = b[table + 4] | (b[table + 5] << 8);
                        // The reference keeps its size and ends one byte past the record: in 200
                        // bytes, a reference of 20 gets offset 181 and ends at 201.
                        Patch32(b, table, static_cast<uint32_t>(size - refSize + 1));
                        return b;
                    }
                }
            }
            return {};
    }
    return {};
}

const char* UnitDamageName(UnitDamage d) {
    switch (d) {
        case UnitDamage::HeaderKind6:
            return "layer kind 6";
        case UnitDamage::HeaderKind10:
            return "layer kind 10";
        case UnitDamage::HeaderKind14:
            return "layer kind 14";
        case UnitDamage::OffsetsDecreasing:
            return "decreasing set offsets";
        case UnitDamage::OffsetBeyondRecord:
            return "set offset beyond the record";
        case UnitDamage::SetSpanLonger:
            return "last set span longer than its objects";
        case UnitDamage::ObjectSizeLarger:
            return "object size larger than written";
        case UnitDamage::ObjectSizeSmaller:
            return "object size smaller than written";
        case UnitDamage::CutInSetHeaders:
            return "cut inside the set headers";
        case UnitDamage::ReferenceOutside:
            return "label reference beyond the record";
    }
    return "?";
}

// The list is kept by hand. A new UnitDamage value needs an entry here and a case in both switches
// above, which otherwise yield no bytes and the name "?".
std::vector<UnitDamage> AllUnitDamages() {
    return {UnitDamage::HeaderKind6,       UnitDamage::HeaderKind10,       UnitDamage::HeaderKind14,
            UnitDamage::OffsetsDecreasing, UnitDamage::OffsetBeyondRecord, UnitDamage::SetSpanLonger,
            UnitDamage::ObjectSizeLarger,  UnitDamage::ObjectSizeSmaller,  UnitDamage::CutInSetHeaders,
            UnitDamage::ReferenceOutside};
}

}  // namespace tamor_datagen
