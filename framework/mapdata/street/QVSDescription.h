#pragma once
// The panorama description of the street-view kind (data kind 65537): the
// record CQVSDescription read from one description object of the service
// (its id, position, headings and neighbours), and the street vectors built
// from its neighbours for drawing (object kind 14, one two-point polyline
// from the panorama towards each neighbour).
//
// Descriptions are outside input: a key holding another JSON type than the
// one read counts as absent, numbers are clamped to the int range before
// the division by 100, and a neighbour that does not fit the 16-bit
// polyline is left out rather than wrapped.
#include <cstdint>

#include "framework/mapdata/QVDBGeoObj.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VBundle.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

// The bus message of map-data events the street-view kind posts.
constexpr unsigned int kQVSDMapDataMessage = 65289;

// The value under key when it has the type read; another type counts as
// absent.
const CVBundleValue* QVSBundleTyped(const _tamor_vi::CVBundle& b, const char* key, int type);

// One neighbour of a panorama.
struct tagTopo {
    tagTopo() : TopoDir(-1.0f), X(0), Y(0), Z(0) {}

    _tamor_vi::CVString rname;
    _tamor_vi::CVString TopoID;
    _tamor_vi::CVString TopoType;
    float TopoDir;  // degrees; -1 when the description gives none
    int32_t X;      // map units (the description's hundredths / 100)
    int32_t Y;
    int32_t Z;
};

class CQVSDescription : public CQVDBBase {
public:
    CQVSDescription();
    ~CQVSDescription() override;
    CQVSDescription(const CQVSDescription&) = default;
    CQVSDescription& operator=(const CQVSDescription&) = default;

    // Fills the record from a bundle made of one description object: 1, or
    // 0 when it carries a non-zero "error" (kept in error, everything else
    // empty).
    int Parse(const _tamor_vi::CVBundle& bundle);
    // Every field empty, headings and position 0.
    void Reset();

    float NorthDir;
    float MoveDir;
    _tamor_vi::CVString ID;
    _tamor_vi::CVArray<tagTopo> Topo;
    _tamor_vi::CVString Type;
    _tamor_vi::CVString Version;
    int32_t X;
    int32_t Y;
    int32_t Z;
    _tamor_vi::CVString rname;
    int32_t error;
};

// NorthDir x 100 as the integer the tile ids carry, truncated; clamped to
// the int range (NaN gives 0).
int QVSDHeading(float degrees);
// A panorama id as the 64-byte GBK name of a tile id: 1, or 0 (out all
// zero) for an empty id or one of 64 bytes or more, which would lose its
// terminator.
int QVSDPanoramaName(const _tamor_vi::CVString& id, char (&out)[64]);

// The fixed numbers of a panorama's street vectors; the side that draws
// kind-14 objects reads them.
enum {
    kQVSDVectorHeader = 10604,
    kQVSDVectorValue1 = 10602,
    kQVSDVectorValue2 = 10605,
    kQVSDVectorValue3 = 10606,
    kQVSDVectorLine = 10501,
};

// The street vectors of one description: count vectors created together in
// one block and destroyed together.
class CQVSDDataVectorElement {
public:
    CQVSDDataVectorElement();
    virtual ~CQVSDDataVectorElement();
    CQVSDDataVectorElement(const CQVSDDataVectorElement&) = delete;
    CQVSDDataVectorElement& operator=(const CQVSDDataVectorElement&) = delete;

    // 0 with one vector per neighbour that fits; -1 (nothing held) without
    // neighbours, when none fits or when memory is out.
    int Build(const CQVSDescription& description);
    void Release();

    uint16_t count;
    _tamor_vi::CVArray<CQVDBStreetVector*> vectors;  // into block

private:
    CQVDBStreetVector* block;
};

class CQVSDDataVectorEntity {
public:
    CQVSDDataVectorEntity();
    virtual ~CQVSDDataVectorEntity();
    CQVSDDataVectorEntity(const CQVSDDataVectorEntity&) = delete;
    CQVSDDataVectorEntity& operator=(const CQVSDDataVectorEntity&) = delete;

    // 0 when the entity holds the element built from the description, -1
    // (nothing held) when the element could not be built.
    int Build(const CQVSDescription& description);
    void Release();

    _tamor_vi::CVRect bound;
    _tamor_vi::CVArray<CQVSDDataVectorElement*> elements;

private:
    CQVSDDataVectorElement* element;
};

}  // namespace _tamor_framework
