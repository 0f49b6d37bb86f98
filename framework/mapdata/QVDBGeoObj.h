#pragma once
// The geometry objects of a map unit: point labels, polylines, line labels,
// multi-part line labels, polygons, extruded polygons, images, traffic-event
// labels, 3-D polylines, 3-D line labels and street-view vectors. Each reads
// itself from its record inside a unit record (little-endian, never beyond
// the size it is given), copies itself and thins its shape for coarser
// levels.
//
// Points inside a unit are 16-bit values (x, y, z) from the bottom-left
// corner of the unit's bound, in steps of 2^(18 - data level) map units.
#include <cstdint>

#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"

typedef struct cJSON cJSON;

namespace _tamor_framework {

class CQVDBBuffer;

// Object kinds (the kind field of every object and of the sets and layers
// that hold them).
enum : int {
    QV_GEO_MPOINT_LABLE = 3,
    QV_GEO_BARC = 4,
    QV_GEO_BARC_LABLE = 5,
    QV_GEO_MARC_LABLE = 6,
    QV_GEO_BREGION2D = 7,
    QV_GEO_BREGION3D = 8,
    QV_GEO_IMAGE = 9,
    QV_GEO_MEVENT_LABLE = 10,
    QV_GEO_BARC3D = 12,
    QV_GEO_BARC3D_LABLE = 13,
    QV_GEO_STREET_VECTOR = 14,
};

// 1 for the kinds a unit record can hold: 3, 4, 5, 7, 8, 9, 12, 13.
int IsReadableGeoKind(int kind);

// Label texts: a 46-byte field of UTF-16 units that may be filled without a
// terminator, so every use is bounded to its 23 units.
enum { kLableTextUnits = 23, kLableTextBytes = 46 };
// Units before the first zero, at most 23.
int LableTextLength(const unsigned short* text);
// 1 when the two texts hold the same units up to their ends.
int LableTextEqual(const unsigned short* a, const unsigned short* b);
// The text as a string (at most 23 units).
_tamor_vi::CVString LableTextString(const unsigned short* text);

// The root of the map data objects: a virtual destructor only.
class CQVDBBase {
public:
    CQVDBBase() {}
    virtual ~CQVDBBase() {}
};

class CQVDBGeoObj : public CQVDBBase {
public:
    explicit CQVDBGeoObj(uint16_t k) : kind(k), level(255) {}
    ~CQVDBGeoObj() override {}
    CQVDBGeoObj(const CQVDBGeoObj&) = default;
    CQVDBGeoObj& operator=(const CQVDBGeoObj& other) {
        kind = other.kind;
        level = other.level;
        return *this;
    }

    // Reads the object from its record of `size` bytes; the bytes consumed,
    // 0 when the record is invalid (the object is then empty).
    virtual int Read(const unsigned char* data, unsigned int size, int version);
    // Simplifies the shape with a squared distance; buffer is scratch
    // memory. 1 when a thinning ran.
    virtual int Thin(int tolerance, CQVDBBuffer* buffer);

    uint16_t kind;
    // Bit k: visible at the level 7 - k above the lowest level of the unit's
    // level-table row. 255 for a new object.
    uint8_t level;
};

// A point in unit coordinates; serves the point label.
class CQVDBGeoMPoint : public CQVDBGeoObj {
public:
    CQVDBGeoMPoint() : CQVDBGeoObj(QV_GEO_MPOINT_LABLE), x(0), y(0) {}
    // Level byte, int32 x, int32 y: 9 bytes, 0 when fewer.
    int Read(const unsigned char* data, unsigned int size, int version) override;
    void Release();

    int32_t x;
    int32_t y;
};

class CQVDBGeoMPointLable : public CQVDBGeoMPoint {
public:
    enum { kHidden = 255 };
    CQVDBGeoMPointLable();
    CQVDBGeoMPointLable(const CQVDBGeoMPointLable& other) = default;
    CQVDBGeoMPointLable& operator=(const CQVDBGeoMPointLable& other) = default;

    // Records of version 1000 and 2000; the display word or nibble follows
    // the tile quality (CQVDBUrl::GetTileQuality: 1 low density).
    int Read(const unsigned char* data, unsigned int size, int version) override;
    void Release();

    int32_t style;
    int32_t attr2;
    int32_t attr1;
    uint16_t priority;    // higher first in the set's label sort
    uint8_t displayCode;  // kHidden: not displayed
    uint16_t displayValue;
    uint16_t recordVersion;
    unsigned short text[kLableTextUnits];
};

// Points of three int16 (x, y, z), owned, from the engine allocator.
struct QVShortPoints {
    QVShortPoints() : pointCount(0), byteSize(0), points(nullptr) {}
    ~QVShortPoints() { Free(); }
    QVShortPoints(const QVShortPoints& other);
    QVShortPoints& operator=(const QVShortPoints& other);
    // Room for n points (contents undefined): 1, or 0 when it cannot be had.
    int Allocate(int n);
    void Free();
    int Thin(int tolerance, CQVDBBuffer* buffer);

    uint16_t pointCount;
    int32_t byteSize;  // 6 per point
    int16_t* points;
};

class CQVDBGeoBArc : public CQVDBGeoObj {
public:
    CQVDBGeoBArc() : CQVDBGeoObj(QV_GEO_BARC) {}
    // Level byte, then (size - 1) / 4 points of int16 x, y (z = 0); answers
    // 1 + 4n.
    int Read(const unsigned char* data, unsigned int size, int version) override;
    int Thin(int tolerance, CQVDBBuffer* buffer) override;
    // The points without a level byte: n = size / 4, size above 3; 4n.
    int ReadPoints(const unsigned char* data, unsigned int size);
    void Release();

    int GetPointCount() const { return shape.pointCount; }
    const int16_t* GetPoints() const { return shape.points; }

    // A number the drawing side reads (set on street vectors; 0 otherwise).
    int32_t value = 0;
    QVShortPoints shape;
};

class CQVDBGeoBArc3D : public CQVDBGeoObj {
public:
    CQVDBGeoBArc3D() : CQVDBGeoObj(QV_GEO_BARC3D) {}
    // Level byte, then (size - 1) / 6 points of int16 x, y, z whose z is
    // dropped (0); answers size.
    int Read(const unsigned char* data, unsigned int size, int version) override;
    // The same keeping z: the record as a 3-D line label refers to it.
    int ReadKeepingZ(const unsigned char* data, unsigned int size);
    int Thin(int tolerance, CQVDBBuffer* buffer) override;
    void Release();

    int GetPointCount() const { return shape.pointCount; }
    const int16_t* GetPoints() const { return shape.points; }

    QVShortPoints shape;
};

class CQVDBGeoBRegion2D : public CQVDBGeoObj {
public:
    CQVDBGeoBRegion2D() : CQVDBGeoObj(QV_GEO_BREGION2D), height(0) {}
    // As a polyline (z = the height); the ring is closed when its first and
    // last point differ.
    int Read(const unsigned char* data, unsigned int size, int version) override;
    int Thin(int tolerance, CQVDBBuffer* buffer) override;
    void Release();

    int GetPointCount() const { return shape.pointCount; }
    const int16_t* GetPoints() const { return shape.points; }

    int16_t height;
    QVShortPoints shape;

protected:
    explicit CQVDBGeoBRegion2D(uint16_t k) : CQVDBGeoObj(k), height(0) {}
};

class CQVDBGeoBRegion3D : public CQVDBGeoBRegion2D {
public:
    CQVDBGeoBRegion3D() : CQVDBGeoBRegion2D(QV_GEO_BREGION3D) {}
    // int16 height, then a polygon record of size - 2 bytes read whole;
    // every z is the height.
    int Read(const unsigned char* data, unsigned int size, int version) override;
};

class CQVDBGeoImage : public CQVDBGeoObj {
public:
    CQVDBGeoImage();
    ~CQVDBGeoImage() override;
    CQVDBGeoImage(const CQVDBGeoImage& other);
    CQVDBGeoImage& operator=(const CQVDBGeoImage& other);

    // Level byte, int16 x, int16 y, uint32 size word w, then w >> 4 bytes
    // of PNG decoded into pixels.
    int Read(const unsigned char* data, unsigned int size, int version) override;
    int Thin(int, CQVDBBuffer*) override { return 0; }
    // Takes pixels (engine allocator) after releasing the old image: 0 for
    // null pixels or a byte count of 0.
    int SetImage(unsigned char* pixels, int byteCount, int width, int height, int bitsPerPixel);
    // The pixels; null when an output is null.
    unsigned char* GetImage(int* width, int* height, int* bitsPerPixel) const;
    void Release();

    int16_t x;
    int16_t y;
    uint32_t sizeWord;
    unsigned char* pixels;
    int32_t byteCount;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    _tamor_vi::CVString name;
};

class CQVDBGeoMEventLable : public CQVDBGeoObj {
public:
    enum { kKeyBytes = 32 };
    // ReadFromJson's errors, and their texts ("unknown error" for others).
    enum { kErrorField = 3, kErrorDigest = 102 };
    static const char* ErrorText(int error);

    CQVDBGeoMEventLable();
    ~CQVDBGeoMEventLable() override;
    CQVDBGeoMEventLable(const CQVDBGeoMEventLable& other);
    CQVDBGeoMEventLable& operator=(const CQVDBGeoMEventLable& other);

    // Read from JSON only.
    int Read(const unsigned char*, unsigned int, int) override { return 0; }
    // One event item of a reply (texts in GBK, as the replies are converted
    // before parsing): 0, or -1 with error kErrorField (a key missing or of
    // the wrong type, a bad "geo") or kErrorDigest. context1 and context2
    // are set by the caller before.
    int ReadFromJson(const cJSON* item, int& error);
    // Takes a copy of n points (x, y int32 pairs); 0 for n outside 0 to
    // 65535 or memory out.
    int SetPoints(const int32_t* xy, int n);
    void Release();

    int32_t context1;  // prefixes the key
    int32_t context2;
    _tamor_vi::CVString title;
    _tamor_vi::CVString description;
    int32_t x;
    int32_t y;
    uint16_t pointCount;
    int32_t* points;  // x, y per point
    int32_t type;     // -1 when unset
    int32_t style;
    int32_t startTime;
    int32_t endTime;
    char key[kKeyBytes];
};

class CQVDBStreetVector : public CQVDBGeoObj {
public:
    CQVDBStreetVector();
    // Filled by the street-view kind, never read from a unit record.
    int Read(const unsigned char*, unsigned int, int) override { return -1; }
    void Release();

    int32_t value0;
    unsigned short text[kLableTextUnits];
    int32_t value1;
    int32_t value2;
    int32_t value3;
    CQVDBGeoBArc polyline;
    float floatValue;  // -1 when unset
};

// Line labels (kind 5 over polylines, kind 13 over 3-D polylines): a text
// and the polylines it names, which the record refers to elsewhere in the
// same unit record and the second pass (Resolve) reads.
template <class Arc>
class CQVDBGeoLineLable : public CQVDBGeoObj {
public:
    ~CQVDBGeoLineLable() override;
    CQVDBGeoLineLable(const CQVDBGeoLineLable& other);
    CQVDBGeoLineLable& operator=(const CQVDBGeoLineLable& other);

    // Level byte, int16 value, int8 polyline count n, the text, n
    // references of 6 bytes (uint32 offset in the unit record, uint16 size)
    // at the end. Answers size; the references are remembered for Resolve.
    int Read(const unsigned char* data, unsigned int size, int version) override;
    // The second pass: reads the polylines the remembered references name
    // inside the unit record. recordSize, or 0 when there is nothing to do
    // or a reference fails (the label is then released).
    int Resolve(const unsigned char* unitRecord, unsigned int recordSize);
    int Thin(int tolerance, CQVDBBuffer* buffer) override;
    void Release();

    unsigned short text[kLableTextUnits];
    int16_t value;
    int8_t polylineCount;
    const unsigned char* refTable;  // inside the record being read
    int32_t refTableSize;
    _tamor_vi::CVArray<Arc*, Arc*> polylines;
    Arc* polylineBlock;  // counted array, owned

protected:
    explicit CQVDBGeoLineLable(uint16_t k);
};

class CQVDBGeoBArcLable : public CQVDBGeoLineLable<CQVDBGeoBArc> {
public:
    CQVDBGeoBArcLable() : CQVDBGeoLineLable(QV_GEO_BARC_LABLE) {}
};

class CQVDBGeoBArc3DLable : public CQVDBGeoLineLable<CQVDBGeoBArc3D> {
public:
    CQVDBGeoBArc3DLable() : CQVDBGeoLineLable(QV_GEO_BARC3D_LABLE) {}
};

// A line label joined from the polylines of several units (the label
// builder makes it): points in map units.
class CQVDBGeoMArcLable : public CQVDBGeoObj {
public:
    CQVDBGeoMArcLable();
    ~CQVDBGeoMArcLable() override;
    CQVDBGeoMArcLable(const CQVDBGeoMArcLable& other);
    CQVDBGeoMArcLable& operator=(const CQVDBGeoMArcLable& other);

    int Read(const unsigned char*, unsigned int, int) override { return 0; }
    int Thin(int tolerance, CQVDBBuffer* buffer) override;
    // Appends a part (a polyline of kind 4 or 12 and the id of its unit):
    // 0 when either is null.
    int AddPart(CQVDBID* unitId, CQVDBGeoObj* polyline);
    // Joins the parts into one list of map-unit points, consecutive parts
    // sharing their junction point; the parts are then forgotten. 0 when
    // there are no parts or the two part lists differ in length.
    int MergeParts();
    // The number of parts the last MergeParts joined.
    int GetMergedPartCount() const { return mergedParts; }
    void Release();

    unsigned short text[kLableTextUnits];
    uint16_t pointCount;
    int32_t byteSize;  // 12 per point
    int32_t* points;   // x, y, z (0)
    _tamor_vi::CVArray<CQVDBGeoObj*, CQVDBGeoObj*> parts;
    _tamor_vi::CVArray<CQVDBID*, CQVDBID*> partIds;
    int32_t mergedParts;
};

// A unit's 16-bit coordinate in map units: the bound's left (or bottom) +
// 2^(18 - data level) x the value taken as unsigned, in single precision,
// truncated.
int32_t QVUnitToMapX(const CQVDBID& id, int16_t x);
int32_t QVUnitToMapY(const CQVDBID& id, int16_t y);

// Objects made in blocks by their containers: n objects of one kind in one
// counted array. Null for a kind without a class or memory out.
CQVDBGeoObj* QVNewGeoObjects(int kind, int n);
// Object i of such a block.
CQVDBGeoObj* QVGeoObjectAt(CQVDBGeoObj* first, int i);
// Destroys a block made by QVNewGeoObjects (null is fine).
void QVDeleteGeoObjects(CQVDBGeoObj* first);
// Copies src into dst with the kind's own copy; both must be of one kind.
// 1, or 0 for a kind without a class.
int QVCopyGeoObject(CQVDBGeoObj* dst, const CQVDBGeoObj* src);

}  // namespace _tamor_framework
