#pragma once
// The containers of loaded map data: an entity (one unit: its id and geo
// layers) holds layers, a layer holds object sets, a set holds geometry
// objects of one kind and style; an entity set is a query's answer. Also the
// reader of the binary unit record an entity is read from:
//
//   uint8 layer count L
//   L layer headers: int16 set count, int8 object kind
//   a set header per set of every layer, in order: int32 style, int32 offset
//   the set data at those offsets, each reaching to the next offset (the
//   last to the end): uint16 object count n, n uint16 object sizes, the n
//   objects back to back
//
// Containers own what they create (in blocks: one for a whole record or
// copy, one per element added later); pointers appended without a copy stay
// their creator's. Readers check every offset and size against the record
// before use and answer 0, leaving the container empty, on malformed input.
#include <cstdint>

#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBID.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VRect.h"

namespace _tamor_framework {

class CQVDBBuffer;

typedef _tamor_vi::CVArray<CQVDBGeoObj*, CQVDBGeoObj*> CQVDBGeoObjArray;

class CQVDBGeoObjSet : public CQVDBBase {
public:
    CQVDBGeoObjSet();
    ~CQVDBGeoObjSet() override;
    CQVDBGeoObjSet(const CQVDBGeoObjSet& other);
    // Releases, takes kind and style and copies every object, in order.
    CQVDBGeoObjSet& operator=(const CQVDBGeoObjSet& other);

    // Releases the objects and sets the kind; 1.
    int Init(int kind);
    // Reads set data into this set (its kind set before): the bytes
    // consumed (2 for a set without objects), or 0 with the set empty. Point
    // labels that are not displayed stay out of the object array; every
    // point label gets the set's style.
    int Read(const unsigned char* data, unsigned int size, int version);
    int GetStyle() const { return style; }
    CQVDBGeoObjArray& GetData() { return objects; }
    // Appends a copy of obj made with its own kind's copy: 0 for null or a
    // kind without a class.
    int AddClone(const CQVDBGeoObj* obj);
    // Appends the pointer (stays its creator's): 0 for null.
    int AddGeoObjPtr(CQVDBGeoObj* obj);
    void Release();
    // From the last object to the first: an object whose level byte has no
    // bit of mask becomes null; the others but images are thinned with
    // tolerance (a squared distance) when it is at least 1.
    int FilterByLevel(int mask, int tolerance, CQVDBBuffer* buffer);
    // Point-label sets: drops the nulls and sorts by priority, highest
    // first. Other kinds: nothing. 1.
    int SortLabels();

    int32_t kind;  // -1: not set
    int32_t style;
    CQVDBGeoObjArray objects;

private:
    CQVDBGeoObjArray m_blocks;  // first objects of the owned blocks
};

typedef _tamor_vi::CVArray<CQVDBGeoObjSet*, CQVDBGeoObjSet*> CQVDBGeoObjSetArray;

class CQVDBGeoLayer : public CQVDBBase {
public:
    CQVDBGeoLayer();
    ~CQVDBGeoLayer() override;
    CQVDBGeoLayer(const CQVDBGeoLayer& other);
    CQVDBGeoLayer& operator=(const CQVDBGeoLayer& other);

    // One 3-byte layer header: int16 set count, int8 kind (3, 4, 5, 7, 8, 9,
    // 12 or 13); makes that many empty sets of the kind. 3, or 0.
    int ReadHeader(const unsigned char* data, unsigned int size);
    // The number of sets, and when not 0 the set array through out.
    int GetObjSets(CQVDBGeoObjSet*** out);
    CQVDBGeoObjSetArray& GetData() { return sets; }
    // A clone of obj (or obj itself) into the first set of that kind and
    // style, made when missing. 0 for null.
    int AddGeoObj(int kind, int style, const CQVDBGeoObj* obj);
    int AddGeoObjPtr(int kind, int style, CQVDBGeoObj* obj);
    // Appends a copy of a whole set.
    int AddObjSet(const CQVDBGeoObjSet& set);
    // Point-label layers: the objects of set (referenced, nulls skipped)
    // into the layer's first set, made when missing. 0 for other kinds.
    int AddPointLabels(const CQVDBGeoObjSet* set);
    void Release();
    int FilterByLevel(int mask, int tolerance, CQVDBBuffer* buffer);
    int SortLabels();

    int32_t kind;      // -1: not set
    int32_t setCount;  // as the record announced it
    CQVDBGeoObjSetArray sets;

private:
    CQVDBGeoObjSet* NewSet(int kind, int style);
    CQVDBGeoObjSet* FindSet(int kind, int style);

    CQVDBGeoObjSetArray m_blocks;  // counted arrays of owned sets
};

typedef _tamor_vi::CVArray<CQVDBGeoLayer*, CQVDBGeoLayer*> CQVDBGeoLayerArray;

class CQVDBEntiy : public CQVDBBase {
public:
    CQVDBEntiy();
    ~CQVDBEntiy() override;
    CQVDBEntiy(const CQVDBEntiy&) = delete;
    CQVDBEntiy& operator=(const CQVDBEntiy&) = delete;

    // Reads a unit record, replacing the layers (the id stays): size, or 0
    // with no layers. Line labels are resolved against the whole record;
    // one whose references fail stays released and the record is still
    // read.
    int Read(const unsigned char* data, unsigned int size, int version);
    int SetID(const CQVDBID& id);
    const CQVDBID& GetID() const { return id; }
    CQVDBID& GetID() { return id; }
    // Set for a unit that exists without content: then it has no layers.
    void SetEmptyMark(int mark) { emptyMark = mark; }
    int GetEmptyMark() const { return emptyMark; }
    // Appends a copy of the layer; 1.
    int AddGeoLayer(const CQVDBGeoLayer& layer);
    CQVDBGeoLayerArray& GetGeoLayers() { return layers; }
    int GetGeoLayerCount() const { return layers.GetSize(); }
    // Appends the layers of kinds 4, 7, 8, 9, 12, 14 (shapes) or 4, 12
    // (polylines) to out; the size of out.
    int GetShapeLayers(CQVDBGeoLayerArray& out);
    int GetArcLayers(CQVDBGeoLayerArray& out);
    // The first layer of a label kind (3, 5, 6, 10, 13): 1, or 0.
    int GetLabelLayer(int kind, CQVDBGeoLayer** out);
    // Its number of sets, and the set array through out when not 0.
    int GetObjSetsOfLayer(int kind, CQVDBGeoObjSet*** out);
    // The level-of-detail pass for the id's levels (buffer: scratch); 0 for
    // a null buffer.
    int FilterByLevel(CQVDBBuffer* buffer);
    int SortLabels();
    // Layers and empty mark released, the id cleared.
    void Release();

    CQVDBID id;
    int32_t emptyMark;
    CQVDBGeoLayerArray layers;

private:
    void ReleaseLayers();
    CQVDBGeoLayerArray m_blocks;
};

typedef _tamor_vi::CVArray<CQVDBEntiy*, CQVDBEntiy*> CQVDBEntiyArray;

// The level-of-detail values of an id: the level bit mask (bit 7 - query
// level + the row's lowest level, 0 outside 0 to 7) and the squared
// thinning tolerance (2^(data level - query level) truncated, squared; 0
// above the data level).
int QVLevelMask(const CQVDBID& id);
int QVLevelTolerance(const CQVDBID& id);

class CQVDBEntiySet {
public:
    CQVDBEntiySet();
    virtual ~CQVDBEntiySet();
    CQVDBEntiySet(const CQVDBEntiySet&) = delete;
    CQVDBEntiySet& operator=(const CQVDBEntiySet&) = delete;

    void Release();
    // 1 when the bound is not empty.
    int IsValid() const;
    // Unites the entity's bound and appends it (a reference): 0 for null or
    // an entity whose bound is empty.
    int Attach(CQVDBEntiy* entity);
    int UnionBound(const _tamor_vi::CVRect& rect);
    int SetLevel(uint16_t l) {
        level = l;
        return 1;
    }
    uint16_t GetLevel() const { return level; }
    CQVDBEntiyArray& GetData() { return entities; }

    uint16_t level;
    _tamor_vi::CVRect bound;
    CQVDBEntiyArray entities;
};

}  // namespace _tamor_framework
