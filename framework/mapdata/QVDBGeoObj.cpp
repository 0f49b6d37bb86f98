/*
 * Decodes the point, line, polygon and image records of a map unit into objects, and copies, thins
 * and releases them. The record readers clear the object first, check the size, and answer the
 * bytes consumed, or 0 on refusal. Line labels take two steps: Read remembers where a reference
 * table lies in the caller's buffer, and Resolve later loads the polylines it names, so that
 * buffer must stay in place between them. Multi-part labels gather polylines by AddPart and join
 * them in MergeParts. The last functions pick the real class from an object's kind to make, index,
 * delete and copy blocks.
 */
#include "framework/mapdata/QVDBGeoObj.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/QVGeoSimplify.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VOSPng.h"

namespace _tamor_framework {

using _tamor_vi::CVByteReader;

namespace {

// Readers answer the bytes they consumed as an int.
constexpr unsigned int kMaxRecord = INT_MAX;
// A point count is 16 bits wide.
constexpr unsigned int kMaxPoints = 65535;

// A text field from up to 46 record bytes, UTF-16 little-endian, the rest
// of the field zero.
void TextFromBytes(const unsigned char* p, std::size_t n, unsigned short* out) {
    // Cleared first because the loop ORs bytes into the units. Even positions give the low half
    // and odd ones the high half, so 41 00 42 gives 0x0041, 0x0042; a lone last byte leaves its
    // high half zero.
    std::memset(out, 0, kLableTextBytes);
    if (n > kLableTextBytes) n = kLableTextBytes;
    for (std::size_t i = 0; i < n; ++i) out[i / 2] |= static_cast<unsigned short>(p[i] << (8 * (i % 2)));
}

}  // namespace

// Answers 0 for three kinds that WithKind can still allocate and copy: QV_GEO_MARC_LABLE,
// QV_GEO_MEVENT_LABLE and QV_GEO_STREET_VECTOR. A new kind has to be considered in both switches.
int IsReadableGeoKind(int kind) {
    switch (kind) {
        case QV_GEO_MPOINT_LABLE:
        case QV_GEO_BARC:
        case QV_GEO_BARC_LABLE:
        case QV_GEO_BREGION2D:
        case QV_GEO_BREGION3D:
        case QV_GEO_IMAGE:
        case QV_GEO_BARC3D:
        case QV_GEO_BARC3D_LABLE:
            return 1;
        default:
            return 0;
    }
}

// Counts units up to the first zero or the end of the field, since a full field carries no
// terminator. Null counts as empty.
int LableTextLength(const unsigned short* text) {
    if (!text) return 0;
    int n = 0;
    while (n < kLableTextUnits && text[n]) ++n;
    return n;
}

// Compares only the units before the terminator, so leftovers after it do not matter, and null
// equals an empty text. The n == 0 test keeps a null pointer away from memcmp.
int LableTextEqual(const unsigned short* a, const unsigned short* b) {
    const int n = LableTextLength(a);
    if (n != LableTextLength(b)) return 0;
    return n == 0 || std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(unsigned short)) == 0;
}

_tamor_vi::CVString LableTextString(const unsigned short* text) {
    unsigned short units[kLableTextUnits + 1] = {};
    const int n = LableTextLength(text);
    if (n) std::memcpy(units, text, static_cast<std::size_t>(n) * sizeof(unsigned short));
    return _tamor_vi::CVString(units);
}

// ------------------------------------------------------------------ base

int CQVDBGeoObj::Read(const unsigned char*, unsigned int, int) { return 0; }
int CQVDBGeoObj::Thin(int, CQVDBBuffer*) { return 0; }

// ----------------------------------------------------------- point label

int CQVDBGeoMPoint::Read(const unsigned char* data, unsigned int size, int) {
    Release();
    if (!data || size < 9) return 0;
    CVByteReader r(data, size);
    level = r.U8();
    x = r.S32();
    y = r.S32();
    return 9;
}

void CQVDBGeoMPoint::Release() {
    level = 255;
    x = y = 0;
}

CQVDBGeoMPointLable::CQVDBGeoMPointLable()
    : style(0), attr2(0), attr1(0), priority(0), displayCode(kHidden), displayValue(0), recordVersion(0), text() {}

// Reads the 9-byte point, then a layout chosen by version: fixed fields up to byte 23 for 2000 and
// up to byte 20 for 1000, with the text in all that remains. Another version or a shorter record
// clears the object again and answers 0, so a half-read point is not left behind.
int CQVDBGeoMPointLable::Read(const unsigned char* data, unsigned int size, int version) {
    Release();
    if (!data || size <= 8 || size > kMaxRecord) return 0;
    if (CQVDBGeoMPoint::Read(data, size, version) != 9) return 0;
    CVByteReader r(data, size);
    r.Skip(9);
    const bool lowDensity = CQVDBUrl::GetTileQuality() == 1;
    unsigned int textAt = 0;
    if (version == 2000 && size >= 23) {
        attr1 = r.S32();
        attr2 = r.S32();
        priority = r.U16();
        const uint16_t low = r.U16(), high = r.U16();
        const uint16_t word = lowDensity ? low : high;
        // The top bit marks the word as in use: 0x8005 gives displayCode 0 and displayValue 5,
        // while 0x0005 leaves the label at kHidden.
        if (word & 0x8000) {
            displayCode = 0;
            displayValue = word & 0x7FFF;
        }
        textAt = 23;
    } else if (version == 1000 && size >= 20) {
        attr1 = r.S32();
        attr2 = r.S32();
        priority = r.U16();
        const uint8_t b = r.U8();
        const uint8_t nibble = lowDensity ? (b & 0x0F) : (b >> 4);
        // The same idea in four bits: for b = 0xA3 the high half 0xA has bit 3 set and gives code
        // 2, while the low half 0x3 leaves kHidden.
        if (nibble & 0x08) displayCode = nibble & 0x07;
        textAt = 20;
    } else {
        Release();
        return 0;
    }
    recordVersion = static_cast<uint16_t>(version);
    // A text that would fill the field keeps 44 bytes and a terminator.
    const std::size_t n = size - textAt;
    TextFromBytes(data + textAt, n < kLableTextBytes ? n : kLableTextBytes - 2, text);
    return static_cast<int>(size);
}

void CQVDBGeoMPointLable::Release() {
    CQVDBGeoMPoint::Release();
    style = attr2 = attr1 = 0;
    priority = 0;
    displayCode = kHidden;
    displayValue = 0;
    recordVersion = 0;
    std::memset(text, 0, sizeof text);
}

// ----------------------------------------------------------- point lists

QVShortPoints::QVShortPoints(const QVShortPoints& other) : QVShortPoints() { *this = other; }

// Deep copy. If the allocation fails, the list is left empty rather than half filled, so
// pointCount and points agree.
QVShortPoints& QVShortPoints::operator=(const QVShortPoints& other) {
    if (this == &other) return *this;
    Free();
    if (other.points && other.pointCount && Allocate(other.pointCount)) {
        std::memcpy(points, other.points, static_cast<std::size_t>(other.pointCount) * 6);
        pointCount = other.pointCount;
        byteSize = other.byteSize;
    }
    return *this;
}

// Makes room for n points of three int16, 6 bytes each, and leaves pointCount at 0 until the
// caller has filled them. Zero points succeed with points still null, so callers must not take
// null for failure.
int QVShortPoints::Allocate(int n) {
    Free();
    if (n < 0 || static_cast<unsigned int>(n) > kMaxPoints) return 0;
    if (n == 0) return 1;
    points = static_cast<int16_t*>(VMALLOC(static_cast<std::size_t>(n) * 6));
    return points != nullptr;
}

void QVShortPoints::Free() {
    VFREE(points);
    points = nullptr;
    pointCount = 0;
    byteSize = 0;
}

int QVShortPoints::Thin(int tolerance, CQVDBBuffer* buffer) {
    int count = pointCount, bytes = byteSize;
    if (!CQVGeoSimplify::ThinShortPoints(points, bytes, count, tolerance, buffer)) return 0;
    pointCount = static_cast<uint16_t>(count);
    byteSize = bytes;
    return 1;
}

namespace {

// n points of int16 x, y (z = 0) into shape, which has room for them.
void ReadXY(CVByteReader& r, unsigned int n, QVShortPoints& shape, int16_t z) {
    for (unsigned int i = 0; i < n; ++i) {
        shape.points[i * 3] = r.S16();
        shape.points[i * 3 + 1] = r.S16();
        shape.points[i * 3 + 2] = z;
    }
    shape.pointCount = static_cast<uint16_t>(n);
    shape.byteSize = static_cast<int32_t>(n * 6);
}

}  // namespace

// -------------------------------------------------------------- polyline

int CQVDBGeoBArc::Read(const unsigned char* data, unsigned int size, int) {
    Release();
    if (!data || size < 1) return 0;
    // The point count is derived from the size: 12 bytes give (12 - 1) / 4 = 2 points and an
    // answer of 9, so up to three trailing bytes show up as a shortfall. Resolve treats that
    // shortfall as an error.
    const unsigned int n = (size - 1) / 4;
    if (n > kMaxPoints || !shape.Allocate(static_cast<int>(n))) return 0;
    CVByteReader r(data, size);
    level = r.U8();
    ReadXY(r, n, shape, 0);
    return static_cast<int>(1 + 4 * n);
}

// The same coordinates without the leading level byte, so level stays at 255. Ten bytes give 2
// points and an answer of 8.
int CQVDBGeoBArc::ReadPoints(const unsigned char* data, unsigned int size) {
    Release();
    if (!data || size <= 3) return 0;
    const unsigned int n = size / 4;
    if (n > kMaxPoints || !shape.Allocate(static_cast<int>(n))) return 0;
    CVByteReader r(data, size);
    ReadXY(r, n, shape, 0);
    return static_cast<int>(4 * n);
}

int CQVDBGeoBArc::Thin(int tolerance, CQVDBBuffer* buffer) { return shape.Thin(tolerance, buffer); }

void CQVDBGeoBArc::Release() {
    level = 255;
    shape.Free();
}

// ----------------------------------------------------------- 3-D polyline

int CQVDBGeoBArc3D::Read(const unsigned char* data, unsigned int size, int) {
    // Flat use of a 3-D polyline: z is read and then cleared. Line labels go through ReadKeepingZ
    // directly to keep it.
    const int read = ReadKeepingZ(data, size);
    for (int i = 0; i < shape.pointCount; ++i) shape.points[i * 3 + 2] = 0;
    return read;
}

int CQVDBGeoBArc3D::ReadKeepingZ(const unsigned char* data, unsigned int size) {
    Release();
    if (!data || size < 1 || size > kMaxRecord) return 0;
    const unsigned int n = (size - 1) / 6;
    if (n > kMaxPoints || !shape.Allocate(static_cast<int>(n))) return 0;
    CVByteReader r(data, size);
    level = r.U8();
    for (unsigned int i = 0; i < n * 3; ++i) shape.points[i] = r.S16();
    shape.pointCount = static_cast<uint16_t>(n);
    shape.byteSize = static_cast<int32_t>(n * 6);
    // Answers the whole size even when (size - 1) / 6 leaves a remainder, unlike the 2-D polyline.
    // Callers comparing the answer with the size accept such padding here.
    return static_cast<int>(size);
}

int CQVDBGeoBArc3D::Thin(int tolerance, CQVDBBuffer* buffer) { return shape.Thin(tolerance, buffer); }

void CQVDBGeoBArc3D::Release() {
    level = 255;
    shape.Free();
}

// --------------------------------------------------------------- polygons

int CQVDBGeoBRegion2D::Read(const unsigned char* data, unsigned int size, int) {
    Release();
    if (!data || size < 1) return 0;
    const unsigned int n = (size - 1) / 4;
    // One more point for closing the ring.
    if (n + 1 > kMaxPoints || !shape.Allocate(static_cast<int>(n + 1))) return 0;
    CVByteReader r(data, size);
    level = r.U8();
    ReadXY(r, n, shape, height);
    if (n > 0) {
        const int16_t* first = shape.points;
        const int16_t* last = shape.points + (n - 1) * 3;
        // An open ring gets its first point again at the end: three distinct points are stored as
        // 4 with byteSize 24. One point, or a ring already closed, has equal ends and stays as it
        // is. The added point is not in the record, so it does not count in the answer.
        if (first[0] != last[0] || first[1] != last[1]) {
            std::memcpy(shape.points + n * 3, first, 6);
            shape.pointCount = static_cast<uint16_t>(n + 1);
            shape.byteSize = static_cast<int32_t>((n + 1) * 6);
        }
    }
    return static_cast<int>(1 + 4 * n);
}

int CQVDBGeoBRegion2D::Thin(int tolerance, CQVDBBuffer* buffer) { return shape.Thin(tolerance, buffer); }

void CQVDBGeoBRegion2D::Release() {
    level = 255;
    height = 0;
    shape.Free();
}

int CQVDBGeoBRegion3D::Read(const unsigned char* data, unsigned int size, int version) {
    Release();
    if (!data || size <= 1 || size > kMaxRecord) return 0;
    CVByteReader r(data, size);
    const int16_t h = r.S16();
    // The polygon after the 2-byte height must use up its bytes exactly: 15 bytes are height,
    // level and three points, while 16 are refused.
    if (CQVDBGeoBRegion2D::Read(data + 2, size - 2, version) != static_cast<int>(size - 2)) {
        Release();
        return 0;
    }
    // Set after the inner Read, whose Release would have cleared it. The loop also covers the
    // closing point, which puts the whole ring at h.
    height = h;
    for (int i = 0; i < shape.pointCount; ++i) shape.points[i * 3 + 2] = h;
    return static_cast<int>(size);
}

// ------------------------------------------------------------------ image

CQVDBGeoImage::CQVDBGeoImage()
    : CQVDBGeoObj(QV_GEO_IMAGE),
      x(0),
      y(0),
      sizeWord(0),
      pixels(nullptr),
      byteCount(0),
      width(0),
      height(0),
      bitsPerPixel(0) {}

CQVDBGeoImage::~CQVDBGeoImage() { Release(); }

// Starts from the default constructor so that the Release inside the assignment finds a null pixel
// pointer to free rather than a random one.
CQVDBGeoImage::CQVDBGeoImage(const CQVDBGeoImage& other) : CQVDBGeoImage() { *this = other; }

CQVDBGeoImage& CQVDBGeoImage::operator=(const CQVDBGeoImage& other) {
    if (this == &other) return *this;
    Release();
    CQVDBGeoObj::operator=(other);
    x = other.x;
    y = other.y;
    sizeWord = other.sizeWord;
    // Size and depth are copied only together with the pixels, so an image whose allocation failed
    // does not claim dimensions it cannot back.
    if (other.pixels && other.byteCount > 0) {
        pixels = static_cast<unsigned char*>(VMALLOC(other.byteCount));
        if (pixels) {
            std::memcpy(pixels, other.pixels, static_cast<std::size_t>(other.byteCount));
            byteCount = other.byteCount;
            width = other.width;
            height = other.height;
            bitsPerPixel = other.bitsPerPixel;
        }
    }
    name = other.name;
    return *this;
}

int CQVDBGeoImage::Read(const unsigned char* data, unsigned int size, int) {
    Release();
    if (!data || size < 9) return 0;
    CVByteReader r(data, size);
    const uint8_t lv = r.U8();
    const int16_t px = r.S16(), py = r.S16();
    const uint32_t w = r.U32();
    // The upper 28 bits give the PNG length: 0x640 means 100 bytes and a record of 109. The low
    // four bits take no part in the length but stay in sizeWord.
    const uint64_t pngBytes = w >> 4;
    if (9 + pngBytes > size || 9 + pngBytes > kMaxRecord || pngBytes == 0) return 0;
    int n = static_cast<int>(pngBytes), iw = 0, ih = 0, bpp = 0;
    unsigned char* decoded = _tamor_vi::VOSPngDecode(data + 9, &n, &iw, &ih, &bpp);
    if (!decoded) return 0;
    level = lv;
    x = px;
    y = py;
    sizeWord = w;
    pixels = decoded;
    byteCount = n;
    width = iw;
    height = ih;
    bitsPerPixel = bpp;
    return static_cast<int>(9 + pngBytes);
}

// Takes over newPixels: this object frees it with VFREE later, so it must come from VMALLOC. On an
// answer of 0 nothing has changed and the caller still owns the buffer.
int CQVDBGeoImage::SetImage(unsigned char* newPixels, int newByteCount, int newWidth, int newHeight, int bpp) {
    if (!newPixels || newByteCount == 0) return 0;
    VFREE(pixels);
    pixels = newPixels;
    byteCount = newByteCount;
    width = newWidth;
    height = newHeight;
    bitsPerPixel = bpp;
    return 1;
}

// Lends the pixels, which this object goes on owning and frees in Release. A null output pointer
// gives null and writes nothing.
unsigned char* CQVDBGeoImage::GetImage(int* outWidth, int* outHeight, int* outBpp) const {
    if (!outWidth || !outHeight || !outBpp) return nullptr;
    *outWidth = width;
    *outHeight = height;
    *outBpp = bitsPerPixel;
    return pixels;
}

void CQVDBGeoImage::Release() {
    VFREE(pixels);
    pixels = nullptr;
    level = 255;
    x = y = 0;
    sizeWord = 0;
    byteCount = width = height = bitsPerPixel = 0;
    name.Empty();
}

// --------------------------------------------------------- street vector

CQVDBStreetVector::CQVDBStreetVector()
    : CQVDBGeoObj(QV_GEO_STREET_VECTOR), value0(0), text(), value1(0), value2(0), value3(0), floatValue(-1.0f) {}

void CQVDBStreetVector::Release() {
    level = 255;
    value0 = value1 = value2 = value3 = 0;
    std::memset(text, 0, sizeof text);
    polyline.Release();
    floatValue = -1.0f;
}

// ------------------------------------------------------------ line labels

namespace {

// The polyline a line label refers to, read as the label's kind reads it:
// 3-D polylines keep their z here.
int ReadReferenced(CQVDBGeoBArc& arc, const unsigned char* data, unsigned int size) { return arc.Read(data, size, 0); }
int ReadReferenced(CQVDBGeoBArc3D& arc, const unsigned char* data, unsigned int size) {
    return arc.ReadKeepingZ(data, size);
}

}  // namespace

template <class Arc>
CQVDBGeoLineLable<Arc>::CQVDBGeoLineLable(uint16_t k)
    : CQVDBGeoObj(k), text(), value(0), polylineCount(0), refTable(nullptr), refTableSize(0), polylineBlock(nullptr) {}

template <class Arc>
CQVDBGeoLineLable<Arc>::~CQVDBGeoLineLable() {
    Release();
}

template <class Arc>
CQVDBGeoLineLable<Arc>::CQVDBGeoLineLable(const CQVDBGeoLineLable& other) : CQVDBGeoLineLable(other.kind) {
    *this = other;
}

template <class Arc>
CQVDBGeoLineLable<Arc>& CQVDBGeoLineLable<Arc>::operator=(const CQVDBGeoLineLable& other) {
    if (this == &other) return *this;
    Release();
    CQVDBGeoObj::operator=(other);
    std::memcpy(text, other.text, sizeof text);
    value = other.value;
    polylineCount = other.polylineCount;
    // The reference table stays where it is: copied as a position.
    refTable = other.refTable;
    refTableSize = other.refTableSize;
    const int n = other.polylines.GetSize();
    if (n > 0) {
        // The copy gets its own block of polylines, and its pointer list refers into that block,
        // not into other's. A null entry in other becomes a default polyline.
        polylineBlock = VNew(Arc, n);
        if (polylineBlock) {
            for (int i = 0; i < n; ++i) {
                if (other.polylines[i]) polylineBlock[i] = *other.polylines[i];
                polylines.Add(&polylineBlock[i]);
            }
        }
    }
    return *this;
}

// Record layout: level, a 16-bit value, a signed polyline count, the text, then 6 bytes of
// reference for each polyline. The text length is what remains: 30 bytes with a count of 2 give 30
// - 4 - 12 = 14 text bytes, and the table starts at byte 18. A negative remainder means the table
// cannot fit, and the read is refused.
template <class Arc>
int CQVDBGeoLineLable<Arc>::Read(const unsigned char* data, unsigned int size, int) {
    Release();
    if (!data || size < 4 || size > kMaxRecord) return 0;
    CVByteReader r(data, size);
    const uint8_t lv = r.U8();
    const int16_t v = r.S16();
    const int8_t n = r.S8();
    if (n < 0) {
        // A count byte of 128 or more: no polylines, and the text is what
        // follows the count.
        level = lv;
        value = v;
        polylineCount = n;
        TextFromBytes(data + 4, size - 4, text);
        return static_cast<int>(size);
    }
    const long long textBytes = static_cast<long long>(size) - 4 - 6LL * n;
    if (textBytes < 0) return 0;
    level = lv;
    value = v;
    polylineCount = n;
    TextFromBytes(data + 4, static_cast<std::size_t>(textBytes), text);
    if (n > 0) {
        // Points into the caller's record; nothing is copied, so the record must stay where it is
        // until Resolve.
        refTable = data + 4 + textBytes;
        refTableSize = 6 * n;
    }
    return static_cast<int>(size);
}

// Loads the referenced polylines once; a second call, or a label without references, answers 0 and
// changes nothing. A failure past that point clears the whole label, text included, so no partly
// resolved label remains. unitRecord must be the start of the buffer that the label's own record
// lies in, because the offsets count from it.
template <class Arc>
int CQVDBGeoLineLable<Arc>::Resolve(const unsigned char* unitRecord, unsigned int recordSize) {
    if (polylines.GetSize() > 0 || polylineCount <= 0 || !refTable) return 0;
    // The remembered table must lie inside the record it is resolved in.
    const auto at = reinterpret_cast<std::uintptr_t>(refTable);
    const auto start = reinterpret_cast<std::uintptr_t>(unitRecord);
    const int n = polylineCount;
    // Compared as integers, since ordering pointers into different buffers has no guaranteed
    // result. Subtracting only after at < start is ruled out keeps the distance from wrapping.
    if (!unitRecord || recordSize > kMaxRecord || at < start || at - start > recordSize ||
        recordSize - (at - start) < static_cast<std::uintptr_t>(refTableSize) || refTableSize != 6 * n) {
        Release();
        return 0;
    }
    polylineBlock = VNew(Arc, n);
    if (!polylineBlock) {
        Release();
        return 0;
    }
    CVByteReader table(refTable, static_cast<std::size_t>(refTableSize));
    for (int i = 0; i < n; ++i) {
        const uint32_t offset = table.U32();
        const uint16_t size = table.U16();
        // An entry is a 4-byte offset and a 2-byte size. The sum is taken in 64 bits so that an
        // offset near 2^32 cannot wrap into range, and the polyline's reader must answer exactly
        // the size given.
        if (static_cast<uint64_t>(offset) + size > recordSize || size == 0 ||
            ReadReferenced(polylineBlock[i], unitRecord + offset, size) != size) {
            Release();
            return 0;
        }
        polylines.Add(&polylineBlock[i]);
    }
    refTable = nullptr;
    refTableSize = 0;
    return static_cast<int>(recordSize);
}

template <class Arc>
int CQVDBGeoLineLable<Arc>::Thin(int tolerance, CQVDBBuffer* buffer) {
    int ran = 0;
    for (int i = 0; i < polylines.GetSize(); ++i)
        if (polylines[i] && polylines[i]->Thin(tolerance, buffer)) ran = 1;
    return ran;
}

template <class Arc>
void CQVDBGeoLineLable<Arc>::Release() {
    // The list goes first because its entries point into the block deleted next.
    polylines.RemoveAll();
    VDelete(polylineBlock);
    polylineBlock = nullptr;
    level = 255;
    std::memset(text, 0, sizeof text);
    value = 0;
    polylineCount = 0;
    refTable = nullptr;
    refTableSize = 0;
}

// The member bodies stand in this source file only, so the template is instantiated here for its
// two uses; a label over another polyline class needs its own line.
template class CQVDBGeoLineLable<CQVDBGeoBArc>;
template class CQVDBGeoLineLable<CQVDBGeoBArc3D>;

// ------------------------------------------------------ multi-part label

namespace {

// A unit's 16-bit coordinate in map units: start + 2^(18 - data level) x v,
// in single precision, v taken as unsigned, truncated. Coordinates west or
// south of the origin stay negative rather than wrapping.
int32_t ToMapUnits(int start, int dataLevel, int16_t v) {
    // Level 18 is scale 1 and each level less doubles it: start 1000 at level 16 with v = 10 gives
    // 1000 + 4 x 10 = 1040. The limits on shift keep a stray level from overflowing the float.
    int shift = 18 - dataLevel;
    if (shift > 30) shift = 30;
    if (shift < -30) shift = -30;
    const float value =
        static_cast<float>(start) + std::ldexp(1.0f, shift) * static_cast<float>(static_cast<uint16_t>(v));
    // Converting a float outside the int range is undefined in C++, so such values are pinned to
    // the limits first.
    if (!(value > -2147483648.0f)) return INT32_MIN;
    if (!(value < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(value);
}

const QVShortPoints* ArcShape(const CQVDBGeoObj* obj) {
    if (!obj) return nullptr;
    if (obj->kind == QV_GEO_BARC) return &static_cast<const CQVDBGeoBArc*>(obj)->shape;
    if (obj->kind == QV_GEO_BARC3D) return &static_cast<const CQVDBGeoBArc3D*>(obj)->shape;
    return nullptr;
}

}  // namespace

int32_t QVUnitToMapX(const CQVDBID& id, int16_t x) { return ToMapUnits(id.bound.left, id.dataLevel, x); }
int32_t QVUnitToMapY(const CQVDBID& id, int16_t y) { return ToMapUnits(id.bound.bottom, id.dataLevel, y); }

CQVDBGeoMArcLable::CQVDBGeoMArcLable()
    : CQVDBGeoObj(QV_GEO_MARC_LABLE), text(), pointCount(0), byteSize(0), points(nullptr), mergedParts(0) {}

CQVDBGeoMArcLable::~CQVDBGeoMArcLable() { Release(); }

CQVDBGeoMArcLable::CQVDBGeoMArcLable(const CQVDBGeoMArcLable& other) : CQVDBGeoMArcLable() { *this = other; }

CQVDBGeoMArcLable& CQVDBGeoMArcLable::operator=(const CQVDBGeoMArcLable& other) {
    if (this == &other) return *this;
    Release();
    CQVDBGeoObj::operator=(other);
    std::memcpy(text, other.text, sizeof text);
    if (other.points && other.pointCount) {
        points = static_cast<int32_t*>(VMALLOC(static_cast<std::size_t>(other.pointCount) * 12));
        if (points) {
            std::memcpy(points, other.points, static_cast<std::size_t>(other.pointCount) * 12);
            pointCount = other.pointCount;
            byteSize = other.byteSize;
        }
    }
    parts.Copy(other.parts);
    partIds.Copy(other.partIds);
    mergedParts = other.mergedParts;
    return *this;
}

int CQVDBGeoMArcLable::Thin(int tolerance, CQVDBBuffer* buffer) {
    int count = pointCount, bytes = byteSize;
    if (!CQVGeoSimplify::ThinIntPoints(points, bytes, count, tolerance, buffer)) return 0;
    pointCount = static_cast<uint16_t>(count);
    byteSize = bytes;
    return 1;
}

// Borrows both pointers, which must stay valid until MergeParts has run. Adding to both lists
// together keeps entry i of one matching entry i of the other.
int CQVDBGeoMArcLable::AddPart(CQVDBID* unitId, CQVDBGeoObj* polyline) {
    if (!unitId || !polyline) return 0;
    parts.Add(polyline);
    partIds.Add(unitId);
    return 1;
}

int CQVDBGeoMArcLable::MergeParts() {
    const int n = parts.GetSize();
    if (n == 0 || n != partIds.GetSize()) return 0;
    // Room for every point; a chain of many long parts is cut where the
    // 16-bit point count ends.
    unsigned long long total = 0;
    // This sum counts shared joints twice, so the block has room to spare: parts of 3 and 4 points
    // reserve 7 and fill 6.
    for (int i = 0; i < n; ++i)
        if (const QVShortPoints* s = ArcShape(parts[i])) total += s->pointCount;
    if (total > kMaxPoints) total = kMaxPoints;
    VFREE(points);
    points = nullptr;
    pointCount = 0;
    byteSize = 0;
    if (total > 0) {
        points = static_cast<int32_t*>(VMALLOC(static_cast<std::size_t>(total) * 12));
        if (!points) total = 0;
    }
    unsigned long long written = 0;
    for (int i = 0; i < n; ++i) {
        const QVShortPoints* s = ArcShape(parts[i]);
        const CQVDBID* id = partIds[i];
        if (!s || !id || s->pointCount == 0) continue;
        // A later part starts where the one before ended: its first point
        // takes the place of that end.
        unsigned long long at = written > 0 ? written - 1 : 0;
        // A part that does not fit is left out whole, and so is everything after it, which keeps
        // the line unbroken. A failed allocation set total to 0 and ends the loop here too.
        if (at + s->pointCount > total) break;
        for (int j = 0; j < s->pointCount; ++j, ++at) {
            points[at * 3] = QVUnitToMapX(*id, s->points[j * 3]);
            points[at * 3 + 1] = QVUnitToMapY(*id, s->points[j * 3 + 1]);
            points[at * 3 + 2] = 0;
        }
        written = at;
    }
    pointCount = static_cast<uint16_t>(written);
    byteSize = static_cast<int32_t>(written * 12);
    if (written == 0) {
        VFREE(points);
        points = nullptr;
    }
    // Counts the parts handed in, skipped ones included. With the lists emptied below, another
    // call answers 0 and keeps the merged points.
    mergedParts = n;
    parts.RemoveAll();
    partIds.RemoveAll();
    return 1;
}

void CQVDBGeoMArcLable::Release() {
    VFREE(points);
    points = nullptr;
    level = 255;
    std::memset(text, 0, sizeof text);
    pointCount = 0;
    byteSize = 0;
    parts.RemoveAll();
    partIds.RemoveAll();
    mergedParts = 0;
}

// ------------------------------------------------------- blocks by kind

namespace {

// Calls f with a null pointer of the kind's class; false for a kind
// without one.
template <class F>
bool WithKind(int kind, F&& f) {
    // The pointer is not followed; its type alone tells a generic lambda which class to use. A
    // class missing here cannot be allocated, indexed, deleted or copied by the functions below.
    switch (kind) {
        case QV_GEO_MPOINT_LABLE:
            f(static_cast<CQVDBGeoMPointLable*>(nullptr));
            return true;
        case QV_GEO_BARC:
            f(static_cast<CQVDBGeoBArc*>(nullptr));
            return true;
        case QV_GEO_BARC_LABLE:
            f(static_cast<CQVDBGeoBArcLable*>(nullptr));
            return true;
        case QV_GEO_MARC_LABLE:
            f(static_cast<CQVDBGeoMArcLable*>(nullptr));
            return true;
        case QV_GEO_BREGION2D:
            f(static_cast<CQVDBGeoBRegion2D*>(nullptr));
            return true;
        case QV_GEO_BREGION3D:
            f(static_cast<CQVDBGeoBRegion3D*>(nullptr));
            return true;
        case QV_GEO_IMAGE:
            f(static_cast<CQVDBGeoImage*>(nullptr));
            return true;
        case QV_GEO_MEVENT_LABLE:
            f(static_cast<CQVDBGeoMEventLable*>(nullptr));
            return true;
        case QV_GEO_BARC3D:
            f(static_cast<CQVDBGeoBArc3D*>(nullptr));
            return true;
        case QV_GEO_BARC3D_LABLE:
            f(static_cast<CQVDBGeoBArc3DLable*>(nullptr));
            return true;
        case QV_GEO_STREET_VECTOR:
            f(static_cast<CQVDBStreetVector*>(nullptr));
            return true;
        default:
            return false;
    }
}

}  // namespace

// Returns the first of n objects made as one block, or null for an unknown kind. The block is
// indexed by QVGeoObjectAt and freed by QVDeleteGeoObjects, not through the base pointer.
CQVDBGeoObj* QVNewGeoObjects(int kind, int n) {
    CQVDBGeoObj* first = nullptr;
    WithKind(kind, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        first = VNew(T, n);
    });
    return first;
}

CQVDBGeoObj* QVGeoObjectAt(CQVDBGeoObj* first, int i) {
    CQVDBGeoObj* at = nullptr;
    if (!first) return nullptr;
    WithKind(first->kind, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        // The step must be the size of the real class; adding i to a base pointer would step by
        // the base's size. i is not checked against the block's length, so the caller keeps it in
        // range.
        at = static_cast<T*>(first) + i;
    });
    return at;
}

// Takes the class from the first object's kind, so first must be the pointer QVNewGeoObjects gave
// and its kind must be unchanged.
void QVDeleteGeoObjects(CQVDBGeoObj* first) {
    if (!first) return;
    WithKind(first->kind, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        VDelete(static_cast<T*>(first));
    });
}

// Assigns through the real class, so owned points and pixels are copied too instead of just the
// base part. Different kinds are refused because both casts rely on one kind.
int QVCopyGeoObject(CQVDBGeoObj* dst, const CQVDBGeoObj* src) {
    if (!dst || !src || dst->kind != src->kind) return 0;
    return WithKind(src->kind, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        *static_cast<T*>(dst) = *static_cast<const T*>(src);
    });
}

}  // namespace _tamor_framework
