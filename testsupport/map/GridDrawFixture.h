#pragma once
// Fixtures of the base-map builders: a style engine that answers from a
// table, layers made from point lists, and the owner layer. Test code only.
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "devkit/map/StandInLayer.h"
#include "framework/layer/basemap/GridDrawObj.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/style/IVStyleInterface.h"

namespace tamor_test {

using namespace _tamor_framework;

// An ASCII name as a std::string.
inline std::string Ascii(const _tamor_vi::CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

// Style records by (style id, kind), the same at every level and file;
// textures load with the sizes given per name (others fail to load).
class TableStyle : public IVStyleInterface {
public:
    void Put(int id, std::unique_ptr<tagStyleRecord> r) {
        const int kind = r->kind;
        records[{id, kind}] = std::move(r);
    }
    tagStyleLine* Line(int id) {
        auto* r = new tagStyleLine;
        Put(id, std::unique_ptr<tagStyleRecord>(r));
        return r;
    }
    tagStyleArea3D* House(int id) {
        auto* r = new tagStyleArea3D;
        Put(id, std::unique_ptr<tagStyleRecord>(r));
        return r;
    }
    tagStyleTexture* Texture(int id, const char* name) {
        auto* r = new tagStyleTexture;
        r->name = _tamor_vi::CVString(name);
        Put(id, std::unique_ptr<tagStyleRecord>(r));
        return r;
    }

    int QueryInterface(const _tamor_vi::CVString&, void**) override { return 0x80004001; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    int LoadResPack(const _tamor_vi::CVString&) override { return 1; }
    int LoadStyle(const _tamor_vi::CVString&, int, int, float) override { return 1; }
    int SwitchStyle() override { return 0; }
    void ReleaseStyle() override {}
    tagStyleRecord* GetStyle(int id, unsigned, int kind, unsigned) override {
        auto it = records.find({id, kind});
        return it == records.end() ? nullptr : it->second.get();
    }
    tagStyleColor GetBackColor(int) override { return {0, 0, 0, 0}; }
    int GetSatEmptyMap(unsigned char**, int*) override { return 0; }
    void GetTextureSize(unsigned w, unsigned h, unsigned* ow, unsigned* oh) override { *ow = w, *oh = h; }
    int LoadImageRes(tagStyleIcon* r) override {
        if (!r) return 0;
        auto it = imageSizes.find(Ascii(r->name));
        if (it == imageSizes.end()) return 0;
        r->image.width = r->image.texWidth = it->second.first;
        r->image.height = r->image.texHeight = it->second.second;
        return 1;
    }
    int LoadBitmapRes(tagStyleIcon*) override { return 0; }
    int LoadExtStyle() override { return 1; }
    void ReleaseExtStyle() override {}
    tagStyleIcon* GetPointImage(int) override { return nullptr; }
    tagLineStyle* GetLineStyle(int) override { return nullptr; }
    tagSurfaceStyle* GetSurfaceStyle(int) override { return nullptr; }
    tagTextStyle* GetTextStyle(int) override { return nullptr; }

    std::map<std::pair<int, int>, std::unique_ptr<tagStyleRecord>> records;
    // Image width and height by name.
    std::map<std::string, std::pair<int, int>> imageSizes;
};

// A layer of one kind; Add appends a set of one style with the given
// shapes (x, y, z per point).
struct ShapeLayer {
    explicit ShapeLayer(int k) { layer.kind = k; }
    ShapeLayer& Add(int style, const std::vector<std::vector<short>>& shapes) {
        CQVDBGeoObjSet set;
        set.Init(layer.kind);
        set.style = style;
        for (const std::vector<short>& pts : shapes) {
            std::unique_ptr<CQVDBGeoObj> o(QVObject(layer.kind, pts));
            set.AddClone(o.get());
        }
        layer.AddObjSet(set);
        return *this;
    }
    static CQVDBGeoObj* QVObject(int kind, const std::vector<short>& pts) {
        const int n = static_cast<int>(pts.size() / 3);
        QVShortPoints* shape = nullptr;
        CQVDBGeoObj* o = nullptr;
        if (kind == QV_GEO_BARC) {
            auto* a = new CQVDBGeoBArc;
            shape = &a->shape, o = a;
        } else if (kind == QV_GEO_BARC3D) {
            auto* a = new CQVDBGeoBArc3D;
            shape = &a->shape, o = a;
        } else if (kind == QV_GEO_BREGION3D) {
            auto* a = new CQVDBGeoBRegion3D;
            a->height = n ? pts[2] : 0;
            shape = &a->shape, o = a;
        } else {
            auto* a = new CQVDBGeoBRegion2D;
            shape = &a->shape, o = a;
        }
        shape->Allocate(n);
        shape->pointCount = static_cast<uint16_t>(n);
        shape->byteSize = 6 * n;
        for (std::size_t i = 0; i < pts.size(); ++i) shape->points[i] = pts[i];
        return o;
    }
    CQVDBGeoLayer layer;
};

// A vector-map unit id whose tile coordinates are pixels at coordinate
// level 18, asked at a data level.
inline CQVDBID UnitAt(int dataLevel) {
    CQVDBID id;
    id.kind = QV_KIND_VMAP;
    id.dataLevel = 18;
    id.queryLevel = static_cast<int8_t>(dataLevel);
    id.requestLevel = static_cast<int8_t>(dataLevel);
    id.bound = _tamor_vi::CVRect(1000, 3000, 2000, 2000);
    return id;
}

// The owner of the drawables under test, with a table style engine.
struct Owner {
    Owner() { layer.m_pStyle = &style; }
    // References held on a texture (0 when none).
    int Refs(const char* name) {
        tagTextureRecord* r = layer.GetTexture(_tamor_vi::CVString(name));
        return r ? r->refCount : 0;
    }
    TableStyle style;
    tamor_devkit::CountLayer layer;
};

}  // namespace tamor_test
