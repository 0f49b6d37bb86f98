/*
 * Reads a panorama record out of a bundle and turns its neighbours into street vectors for
 * drawing. Values pass through QVSBundleTyped, so a missing or mistyped key leaves the field at
 * the default set by Reset or the tagTopo constructor. CQVSDescription::Parse has to fill the
 * record before CQVSDDataVectorEntity::Build, whose single element walks Topo and measures offsets
 * from X and Y. Both Build methods drop the old result first and hold nothing after a failure.
 */
#include "framework/mapdata/street/QVSDescription.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "vi/vos/vbase/VCMMap.h"

namespace _tamor_framework {

using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// The type is compared before anyone touches data: ReadString and Parse cast v->data to a string
// or an array on the strength of this check alone.
const CVBundleValue* QVSBundleTyped(const CVBundle& b, const char* key, int type) {
    void* p = nullptr;
    const CVString k(key);
    if (!b.Lookup(k.GetBuffer(), p) || !p) return nullptr;
    const auto* v = static_cast<const CVBundleValue*>(p);
    return v->type == type ? v : nullptr;
}

namespace {

void ReadString(const CVBundle& b, const char* key, CVString& out) {
    if (const CVBundleValue* v = QVSBundleTyped(b, key, CVBundleValue::kString))
        out = *static_cast<const CVString*>(v->data);
}

void ReadFloat(const CVBundle& b, const char* key, float& out) {
    if (QVSBundleTyped(b, key, CVBundleValue::kNumber)) {
        // Beyond the float range the heading would be infinite and every
        // later integer conversion undefined.
        const double d = b.GetDouble(CVString(key));
        // The limit lies below the largest float, about 3.4e38, so the cast cannot overflow. A
        // value such as 1e39 leaves the default in place, 0 for NorthDir and -1 for TopoDir.
        if (std::isfinite(d) && std::fabs(d) <= 3.0e38) out = static_cast<float>(d);
    }
}

// Hundredths of a map unit to map units, the value first clamped to int.
void ReadCoordinate(const CVBundle& b, const char* key, int32_t& out) {
    // The division truncates towards zero: 12345 gives 123 and -150 gives -1.
    if (QVSBundleTyped(b, key, CVBundleValue::kNumber)) out = b.GetInt(CVString(key)) / 100;
}

}  // namespace

int QVSDHeading(float degrees) {
    const double v = static_cast<double>(degrees) * 100.0;
    // Only NaN differs from itself. It has to be caught first, as both range checks below are
    // false for it and the cast would be undefined.
    if (!(v == v)) return 0;
    if (v <= INT32_MIN) return INT32_MIN;
    if (v >= INT32_MAX) return INT32_MAX;
    return static_cast<int>(v);
}

int QVSDPanoramaName(const CVString& id, char (&out)[64]) {
    std::memset(out, 0, sizeof out);
    if (id.IsEmpty()) return 0;
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, id.GetBuffer(), id.GetLength(), nullptr, 0);
    // The first call only measures. At most 63 bytes are accepted, so the last zero of the cleared
    // buffer stays as terminator: 31 two-byte characters (62 bytes) fit, 32 (64 bytes) do not.
    if (n < 1 || n >= static_cast<int>(sizeof out)) return 0;
    _tamor_vi::CVCMMap::WideCharToMultiByte(0, id.GetBuffer(), id.GetLength(), reinterpret_cast<unsigned char*>(out),
                                            n);
    return 1;
}

// ------------------------------------------------------------- description

CQVSDescription::CQVSDescription() : NorthDir(0), MoveDir(0), X(0), Y(0), Z(0), error(0) { Topo.SetSize(0, 16); }

CQVSDescription::~CQVSDescription() {}

void CQVSDescription::Reset() {
    NorthDir = 0;
    MoveDir = 0;
    ID.Empty();
    Topo.SetSize(0, 16);
    Type.Empty();
    Version.Empty();
    X = Y = Z = 0;
    rname.Empty();
    error = 0;
}

int CQVSDescription::Parse(const CVBundle& bundle) {
    Reset();
    if (QVSBundleTyped(bundle, "error", CVBundleValue::kNumber)) {
        error = bundle.GetInt(CVString("error"));
        if (error != 0) return 0;
    }
    ReadFloat(bundle, "NorthDir", NorthDir);
    ReadFloat(bundle, "MoveDir", MoveDir);
    ReadString(bundle, "ID", ID);
    ReadString(bundle, "Type", Type);
    ReadString(bundle, "Version", Version);
    ReadCoordinate(bundle, "X", X);
    ReadCoordinate(bundle, "Y", Y);
    ReadCoordinate(bundle, "Z", Z);
    ReadString(bundle, "rname", rname);
    if (const CVBundleValue* v = QVSBundleTyped(bundle, "Topo", CVBundleValue::kBundleArray)) {
        const auto& list = *static_cast<const _tamor_vi::CVArray<CVBundle, CVBundle&>*>(v->data);
        for (int i = 0; i < list.GetSize(); ++i) {
            const CVBundle& e = list[i];
            // Made anew for each entry, so that a missing key gives the default and not the value
            // of the neighbour before.
            tagTopo topo;
            ReadString(e, "TopoID", topo.TopoID);
            ReadString(e, "TopoType", topo.TopoType);
            ReadString(e, "rname", topo.rname);
            ReadCoordinate(e, "X", topo.X);
            ReadCoordinate(e, "Y", topo.Y);
            ReadCoordinate(e, "Z", topo.Z);
            ReadFloat(e, "TopoDir", topo.TopoDir);
            Topo.Add(topo);
        }
    }
    return 1;
}

// ---------------------------------------------------------- street vectors

CQVSDDataVectorElement::CQVSDDataVectorElement() : count(0), block(nullptr) { vectors.SetSize(0, 16); }

CQVSDDataVectorElement::~CQVSDDataVectorElement() { Release(); }

void CQVSDDataVectorElement::Release() {
    // The list points into block, so it is emptied before the block goes.
    vectors.RemoveAll();
    delete[] block;
    block = nullptr;
    count = 0;
}

int CQVSDDataVectorElement::Build(const CQVSDescription& d) {
    Release();
    const int n = d.Topo.GetSize();
    // The upper limit is what the 16-bit count can hold.
    if (n < 1 || n > 0xFFFF) return -1;
    block = new (std::nothrow) CQVDBStreetVector[static_cast<std::size_t>(n)];
    if (!block) return -1;
    for (int i = 0; i < n; ++i) {
        const tagTopo& t = d.Topo[i];
        // Widened first, because the difference of two 32-bit coordinates can overflow 32 bits.
        const int64_t dx = static_cast<int64_t>(t.X) - d.X;
        const int64_t dy = static_cast<int64_t>(t.Y) - d.Y;
        // A neighbour the 16-bit polyline cannot reach is left out: a
        // wrapped offset would point the other way.
        if (dx < INT16_MIN || dx > INT16_MAX || dy < INT16_MIN || dy > INT16_MAX) continue;
        // Indexed by count, not i, so a skipped neighbour leaves no gap. The block is sized for
        // all neighbours up front and never moves, which keeps the pointers in vectors valid.
        CQVDBStreetVector& v = block[count];
        const int16_t xy[4] = {0, 0, static_cast<int16_t>(dx), static_cast<int16_t>(dy)};
        unsigned char bytes[8];
        for (int k = 0; k < 4; ++k) {
            // Low byte first: an offset of -2 is 0xFFFE and is written as FE FF.
            bytes[2 * k] = static_cast<unsigned char>(static_cast<uint16_t>(xy[k]) & 0xFF);
            bytes[2 * k + 1] = static_cast<unsigned char>(static_cast<uint16_t>(xy[k]) >> 8);
        }
        if (v.polyline.ReadPoints(bytes, sizeof bytes) != 8) {
            Release();
            return -1;
        }
        v.kind = QV_GEO_STREET_VECTOR;
        // The name keeps a terminating zero within its 23 units.
        std::memset(v.text, 0, sizeof v.text);
        const int units = t.rname.GetLength() < kLableTextUnits - 1 ? t.rname.GetLength() : kLableTextUnits - 1;
        if (units > 0)
            std::memcpy(v.text, t.rname.GetBuffer(), static_cast<std::size_t>(units) * sizeof(unsigned short));
        v.floatValue = t.TopoDir;
        v.value0 = kQVSDVectorHeader;
        v.value1 = kQVSDVectorValue1;
        v.value2 = kQVSDVectorValue2;
        v.value3 = kQVSDVectorValue3;
        v.polyline.value = kQVSDVectorLine;
        vectors.Add(&v);
        ++count;
    }
    if (count == 0) {
        Release();
        return -1;
    }
    return 0;
}

// ------------------------------------------------------------------ entity

CQVSDDataVectorEntity::CQVSDDataVectorEntity() : bound(0, 0, 0, 0), element(nullptr) { elements.SetSize(0, 16); }

CQVSDDataVectorEntity::~CQVSDDataVectorEntity() { Release(); }

void CQVSDDataVectorEntity::Release() {
    // The list and element point to the same object; it is deleted once, through element.
    elements.RemoveAll();
    delete element;
    element = nullptr;
}

int CQVSDDataVectorEntity::Build(const CQVSDescription& description) {
    Release();
    element = new (std::nothrow) CQVSDDataVectorElement();
    if (!element) return -1;
    elements.Add(element);
    if (element->Build(description) != 0) {
        Release();
        return -1;
    }
    return 0;
}

}  // namespace _tamor_framework
