// Multi-part geometry and its text form.
#include "vi/com/util/ComplexPt.h"

#include <cstring>

#include "vi/com/util/SpatialUtil.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

// Each part is a heap copy in the engine allocator's counted-array form.
template <typename Array>
Array* CopyOf(const Array& src) {
    // The caller owns the result, which is null when the allocation fails.
    Array* copy = VNew(Array, 1);
    if (copy) copy->Copy(src);
    return copy;
}

// The list takes over the copy only once Add has succeeded. When Add reports a negative index
// nothing else points to the copy, so it is freed here.
template <typename Array>
int AppendCopy(CVArray<Array*, Array*>& parts, const Array* points) {
    if (!points) return 0;
    Array* copy = CopyOf(*points);
    if (!copy) return 0;
    if (parts.Add(copy) < 0) {
        VDelete(copy);
        return 0;
    }
    return 1;
}

// The list holds bare pointers, so each array has to be deleted before RemoveAll drops the
// pointers to it.
template <typename Array>
void FreeAll(CVArray<Array*, Array*>& parts) {
    for (int i = 0; i < parts.GetSize(); ++i) VDelete(parts[i]);
    parts.RemoveAll();
}

}  // namespace

// --- CComplexPt -------------------------------------------------------------

CComplexPt::CComplexPt() : type(TYPE_UNSET), bound{0, 0, 0, 0} {}

// AddPart stores a copy, so the local array may go out of scope here.
CComplexPt::CComplexPt(int x, int y) : type(TYPE_POINT), bound{x, y, x, y} {
    CVPointArray one;
    _VPoint p{x, y};
    one.Add(p);
    AddPart(&one);
}

// Parts are copied one by one. Sharing the pointers would make both destructors free the same
// arrays.
CComplexPt::CComplexPt(const CComplexPt& other) : type(other.type), bound{0, 0, 0, 0} {
    std::memcpy(bound, other.bound, sizeof bound);
    for (int i = 0; i < other.parts.GetSize(); ++i) AddPart(other.parts[i]);
}

// The self-assignment test has to come before FreeParts, or the source's parts would be gone
// before they could be copied.
CComplexPt& CComplexPt::operator=(const CComplexPt& other) {
    if (this == &other) return *this;
    FreeParts();
    type = other.type;
    std::memcpy(bound, other.bound, sizeof bound);
    for (int i = 0; i < other.parts.GetSize(); ++i) AddPart(other.parts[i]);
    return *this;
}

CComplexPt::~CComplexPt() { FreeParts(); }

void CComplexPt::FreeParts() { FreeAll(parts); }

void CComplexPt::Clean() {
    FreeParts();
    type = TYPE_UNSET;
    std::memset(bound, 0, sizeof bound);
}

int CComplexPt::AddPart(const CVPointArray* points) { return AppendCopy(parts, points); }

// The array still belongs to the geometry: a caller may change its points but must not delete it,
// and the pointer dies with Clean, an assignment or the destructor.
CVPointArray* CComplexPt::GetPart(int i) const { return (i >= 0 && i < parts.GetSize()) ? parts[i] : nullptr; }

int CComplexPt::GetPartSize() const { return parts.GetSize(); }

int CComplexPt::GetPartPointCount(int i) const {
    const CVPointArray* part = GetPart(i);
    return part ? part->GetSize() : 0;
}

_VPoint CComplexPt::GetPoint(int part, int i) const {
    const CVPointArray* p = GetPart(part);
    if (!p || i < 0 || i >= p->GetSize()) return _VPoint{0, 0};
    return (*p)[i];
}

// The corners are stored as given, with no ordering or check against the points.
void CComplexPt::SetBound(int x1, int y1, int x2, int y2) {
    bound[0] = x1;
    bound[1] = y1;
    bound[2] = x2;
    bound[3] = y2;
}

// Cleans first, so a refused text never leaves the old geometry behind. The text is then cut at
// its "|" characters: one piece is a point, three are a line or area, and other counts give 0.
int CComplexPt::InitFromString(const CVString& text) {
    Clean();
    char* gbk = vwcstogbk(text.GetBuffer());
    if (!gbk) return 0;

    // Pieces run from the start, or from just after a "|".
    const char* pieces[3] = {gbk, nullptr, nullptr};
    // Only three starts are stored, but the count runs on, so a text of four pieces is told apart
    // from one of three and refused.
    int count = 1;
    for (const char* p = gbk; *p; ++p) {
        if (*p != '|') continue;
        if (count < 3) pieces[count] = p + 1;
        ++count;
    }

    int result = 0;
    _VPoint a{0, 0}, b{0, 0};
    // For an empty text gbk[0] is the closing zero, and testing it first keeps gbk + 1 from
    // pointing beyond the text.
    if (count == 1) {
        // A point: the 13 characters after the piece's first.
        if (gbk[0] && CSpatialUtil::DecodeAbsPoint(gbk + 1, a) == 0) {
            CVPointArray one;
            one.Add(a);
            AddPart(&one);
            type = TYPE_POINT;
            result = 1;
        }
    } else if (count == 3) {
        // Two bound pieces of 16 bytes each (with their "|"), then the parts.
        const bool shaped = pieces[1] - pieces[0] == 16 || pieces[2] - pieces[1] == 16;
        if (shaped && CSpatialUtil::DecodeAbsPoint(pieces[0] + 1, a) == 0 &&
            CSpatialUtil::DecodeAbsPoint(pieces[1] + 1, b) == 0) {
            // The box is taken from the text as it stands. The result of DecodeParts is passed on
            // unchanged, which is how a parts text that is too short comes out as -1 and not 0.
            SetBound(a.x, a.y, b.x, b.y);
            type = CSpatialUtil::TypeOfPartsText(pieces[2]);
            result = CSpatialUtil::DecodeParts(pieces[2], this);
        }
    }
    // The pieces point into this buffer, so it can be freed only after the last decoding.
    VFREE(gbk);
    return result;
}

int CComplexPt::ToString(CVString& out) const {
    if (type == TYPE_POINT) {
        if (parts.GetSize() != 1 || parts[0]->GetSize() != 1) return -2;
        // The casts to unsigned carry negative coordinates as their 32-bit pattern: -1 is written
        // as 0xFFFFFFFF and read back as -1.
        const _VPoint p = (*parts[0])[0];
        CVString text(".");
        CSpatialUtil::EncodeAbsPoint(static_cast<unsigned>(p.x), static_cast<unsigned>(p.y), text);
        text += ";";
        out = text;
        return out.GetLength();
    }
    if (type == TYPE_LINE || type == TYPE_AREA) {
        if (parts.GetSize() == 0) return -3;
        // The parts are encoded first and the text is put together in a local string, so a failure
        // leaves out as it was.
        CVString partsText;
        if (CSpatialUtil::EncodeParts(this, partsText) < 0) return -4;
        CVString text(".");
        CSpatialUtil::EncodeAbsPoint(static_cast<unsigned>(bound[0]), static_cast<unsigned>(bound[1]), text);
        // A bound piece is ".", "=", 12 digits and ";", 15 characters, and 16 with its "|".
        // InitFromString measures that distance.
        text += ";|.";
        CSpatialUtil::EncodeAbsPoint(static_cast<unsigned>(bound[2]), static_cast<unsigned>(bound[3]), text);
        text += ";|";
        text += partsText;
        out = text;
        return out.GetLength();
    }
    return -5;
}

// --- CComplexPt3D -----------------------------------------------------------

CComplexPt3D::CComplexPt3D() : type(CComplexPt::TYPE_UNSET), bound{0, 0, 0, 0} {}

CComplexPt3D::CComplexPt3D(const CComplexPt3D& other) : type(other.type), bound{0, 0, 0, 0} {
    std::memcpy(bound, other.bound, sizeof bound);
    for (int i = 0; i < other.parts.GetSize(); ++i) AddPart(other.parts[i]);
}

CComplexPt3D& CComplexPt3D::operator=(const CComplexPt3D& other) {
    if (this == &other) return *this;
    FreeParts();
    type = other.type;
    std::memcpy(bound, other.bound, sizeof bound);
    for (int i = 0; i < other.parts.GetSize(); ++i) AddPart(other.parts[i]);
    return *this;
}

// Needs no self-assignment test, since the source is of another class. SetSize comes before the
// loop because the points are stored by index into elements that must already exist.
CComplexPt3D& CComplexPt3D::operator=(const CComplexPt& other) {
    FreeParts();
    type = other.GetType();
    const CVRect b = other.GetBound();
    bound[0] = b.left;
    bound[1] = b.top;
    bound[2] = b.right;
    bound[3] = b.bottom;
    for (int i = 0; i < other.GetPartSize(); ++i) {
        const CVPointArray* src = other.GetPart(i);
        CVPoint3Array part;
        part.SetSize(src->GetSize());
        for (int k = 0; k < src->GetSize(); ++k) part[k] = _VPoint3{(*src)[k].x / 100, (*src)[k].y / 100, 0};
        AddPart(&part);
    }
    return *this;
}

CComplexPt3D::~CComplexPt3D() { FreeParts(); }

void CComplexPt3D::FreeParts() { FreeAll(parts); }

void CComplexPt3D::Clean() {
    FreeParts();
    type = CComplexPt::TYPE_UNSET;
    std::memset(bound, 0, sizeof bound);
}

int CComplexPt3D::AddPart(const CVPoint3Array* points) { return AppendCopy(parts, points); }

CVPoint3Array* CComplexPt3D::GetPart(int i) const { return (i >= 0 && i < parts.GetSize()) ? parts[i] : nullptr; }

int CComplexPt3D::GetPartSize() const { return parts.GetSize(); }

}  // namespace _tamor_vi
