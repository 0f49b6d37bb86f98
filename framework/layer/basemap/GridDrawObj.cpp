/*
 * Turns one shape layer of a map unit into flat arrays plus draw keys, each key holding a colour
 * and a range of those arrays. BuildGridDrawObj is the way in: it sets the owner, names the
 * buffers if they are used, and picks the builders by layer kind. Thin lines and regions append to
 * the same S3 arrays, so each styled set notes the index count before it starts and makes its key
 * from the growth. Images bypass the arrays and keep their own pixel blocks. The owner must be set
 * before a builder runs, since style lookups go through it, and must outlive the drawable, whose
 * Clear hands names back to it.
 */
#include "framework/layer/basemap/GridDrawObj.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/layer/BaseLayer.h"
#include "framework/layer/basemap/GridDrawStyle.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

namespace {

constexpr int kGeometryGrowth = 1024;
constexpr int kKeyGrowth = 20;
// Indices are 16-bit: a polyline whose indices would pass this is left out
// rather than wrapped onto other geometry.
constexpr int kObjMaxIndexedVertex = 65535;

// The smallest power of two at or above v, computed as the drawing code
// always has: in double precision from the float value.
int PowerOfTwoAbove(int v) {
    // For 300 the logarithm is about 8.23, rounded up to 9, giving 512; 1 gives 0 and so 1. v must
    // be at least 1, as zero or less has no usable logarithm; AddImages checks this before
    // calling.
    const double e = std::ceil(std::log(static_cast<double>(static_cast<float>(v))) / std::log(2.0));
    return static_cast<int>(std::pow(2.0, e));
}

// The names live inside the keys, so they are released before the list is emptied. With no owner
// the keys are simply dropped.
void ReleaseKeys(CBaseLayer* owner, GridDrawKeyArray& keys) {
    if (owner) {
        for (int i = 0; i < keys.GetSize(); ++i) {
            owner->ReleaseTexture(keys[i].textureName);
            owner->ReleaseTexture(keys[i].secondName);
        }
    }
    keys.RemoveAll();
}

// The image key of a unit: street-view description tiles by their column,
// row and name, every other kind by its bound.
CVString ImageKey(const CQVDBID& id) {
    char b[160];
    if (id.kind == QV_KIND_STREET_DES) {
        // The name may fill its array with no terminator, so its length is bounded here and passed
        // as the precision below. The four numbers and their underscores take at most 48
        // characters, which leaves the remaining size positive; a longer name is cut, not overrun.
        const std::size_t n = strnlen(id.name, sizeof id.name);
        const int m = std::snprintf(b, sizeof b, "%d_%d_%d_%d_", id.dataLevel, id.kind, id.column, id.row);
        std::snprintf(b + m, sizeof b - static_cast<std::size_t>(m), "%.*s", static_cast<int>(n), id.name);
    } else {
        std::snprintf(b, sizeof b, "%d_%d_%d_%d_%d_%d", id.dataLevel, id.kind, id.bound.left, id.bound.right,
                      id.bound.top, id.bound.bottom);
    }
    return CVString(b);
}

}  // namespace

void SetKeyColour(tagDrawKey& key, int packed) {
    // Unsigned, so that the shift by 24 brings in zeros even when alpha is 128 or more and the int
    // is negative. 0x80FF0000 gives red 0, green 0, blue 1.0 and alpha 128/255, about 0.5.
    const uint32_t c = static_cast<uint32_t>(packed);
    key.red = static_cast<float>(c & 0xFF) / 255.0f;
    key.green = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    key.blue = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    key.alpha = static_cast<float>(c >> 24) / 255.0f;
}

tagGridImage::~tagGridImage() {
    // Pairs with the VMALLOC in AddImages. Code that frees the block earlier must also null the
    // pointer, or it would be freed twice.
    if (pixels) VFREE(pixels);
}

GridDrawObj::GridDrawObj() : m_kind(-1), m_pOwner(nullptr), m_passState(21) { InitArrays(); }

GridDrawObj::~GridDrawObj() { Clear(); }

void GridDrawObj::InitArrays() {
    m_s3Vertices.SetSize(0, kGeometryGrowth);
    m_s3Indices.SetSize(0, kGeometryGrowth);
    m_wallVertices.SetSize(0, kGeometryGrowth);
    m_wallColours.SetSize(0, kGeometryGrowth);
    m_roadVertices.SetSize(0, kGeometryGrowth);
    m_roadTexCoords.SetSize(0, kGeometryGrowth);
    m_roadIndices.SetSize(0, kGeometryGrowth);
    for (GridDrawKeyArray* k : {&m_houseKeys, &m_areaKeys, &m_lineKeys, &m_roadKeys, &m_casingKeys, &m_overlayKeys})
        k->SetSize(0, kKeyGrowth);
}

// Kind, owner and pass state are kept. A second call finds empty lists and keys, so it releases
// nothing twice.
void GridDrawObj::Clear() {
    m_s3Vertices.RemoveAll();
    m_s3Indices.RemoveAll();
    m_wallVertices.RemoveAll();
    m_wallColours.RemoveAll();
    m_roadVertices.RemoveAll();
    m_roadTexCoords.RemoveAll();
    m_roadIndices.RemoveAll();

    for (int i = 0; i < m_images.GetSize(); ++i) {
        tagGridImage* image = m_images[i];
        if (!image) continue;
        // All images of a layer share one key, yet each made its own AddImageRes call, so each
        // gives back one reference.
        if (m_pOwner) m_pOwner->ReleaseTexture(image->textureKey);
        delete image;
    }
    m_images.RemoveAll();

    ReleaseKeys(m_pOwner, m_areaKeys);
    ReleaseKeys(m_pOwner, m_roadKeys);
    ReleaseKeys(m_pOwner, m_casingKeys);
    ReleaseKeys(m_pOwner, m_houseKeys);
    ReleaseKeys(m_pOwner, m_overlayKeys);
    // Thin-line keys carry no names; they go with the arrays they count.
    m_lineKeys.RemoveAll();

    for (CVString* key : {&m_keyF3, &m_keyTex, &m_keyS3}) {
        // An empty key means MakeBufferKeys did not run, so there is nothing to release under it.
        if (key->IsEmpty()) continue;
        if (m_pOwner) m_pOwner->ReleaseVertexBuffer(*key);
        key->Empty();
    }
}

// The position j keeps apart two layers of the same kind in one unit, whose keys would otherwise
// be equal. The suffix does the same for the three arrays of one drawable.
void GridDrawObj::MakeBufferKeys(const CQVDBID& id, int j) {
    const char* suffixes[3] = {"F3", "Tex", "S3"};
    CVString* keys[3] = {&m_keyF3, &m_keyTex, &m_keyS3};
    for (int k = 0; k < 3; ++k) {
        char b[160];
        std::snprintf(b, sizeof b, "%d_%d_%d_%d_%d_%d_%d_%d_%s", id.requestLevel, id.dataLevel, j, id.kind,
                      id.bound.left, id.bound.right, id.bound.top, id.bound.bottom, suffixes[k]);
        *keys[k] = CVString(b);
    }
}

void GridDrawObj::AddThinLines(const CQVDBID&, CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex) {
    AddThin(layer, dataLevel, styleFileIndex);
}

void GridDrawObj::AddThinLines3D(const CQVDBID&, CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex) {
    AddThin(layer, dataLevel, styleFileIndex);
}

void GridDrawObj::AddThin(CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex) {
    CQVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetObjSets(&sets) : 0;
    for (int s = 0; s < setCount; ++s) {
        CQVDBGeoObjSet* set = sets[s];
        if (!set || set->GetData().GetSize() == 0) continue;
        const tagStyleLine* style = LineStyleOf(m_pOwner, set->GetStyle(), dataLevel, styleFileIndex);
        // Other widths are left to the wide-line builders, which BuildGridDrawObj runs over the
        // same layer.
        if (!style || style->width != 1) continue;
        const int start = m_s3Indices.GetSize();
        CQVDBGeoObjArray& objects = set->GetData();
        for (int i = 0; i < objects.GetSize(); ++i) {
            const short* points = nullptr;
            const int n = PolylineOf(objects[i], &points);
            if (n < 2) continue;
            const int b = m_s3Vertices.GetSize();
            // b + n - 1 is the highest index the line would use: with b = 65000, 536 points end at
            // 65535 and fit, 537 do not. Testing before any vertex is added means a skipped line
            // leaves nothing behind, and a shorter one later may still fit.
            if (b + n - 1 > kObjMaxIndexedVertex) continue;
            for (int k = 0; k < n; ++k) {
                _tamor_vi::_VPointS3 p{points[3 * k], points[3 * k + 1], points[3 * k + 2]};
                m_s3Vertices.Add(p);
            }
            // Each segment gets its own index pair, so separate polylines can share one draw call
            // without being joined. Three points starting at vertex 10 give 10, 11, 11, 12.
            for (int k = 0; k + 1 < n; ++k) {
                m_s3Indices.Add(static_cast<unsigned short>(b + k));
                m_s3Indices.Add(static_cast<unsigned short>(b + k + 1));
            }
        }
        // The range counts indices, not vertices. If every object of the set was skipped, no key
        // is made.
        const int added = m_s3Indices.GetSize() - start;
        if (added == 0) continue;
        tagDrawKey key;
        SetKeyColour(key, style->fillColour);
        key.lineWidth = 1.0f;
        key.first = start;
        key.count = added;
        m_lineKeys.Add(key);
    }
}

void GridDrawObj::AddRegions(const CQVDBID&, CQVDBGeoLayer* layer, int dataLevel, int styleFileIndex) {
    CQVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetObjSets(&sets) : 0;
    for (int s = 0; s < setCount; ++s) {
        CQVDBGeoObjSet* set = sets[s];
        if (!set || set->GetData().GetSize() == 0) continue;
        const tagStyleRecord* r = StyleOf(m_pOwner, set->GetStyle(), dataLevel, kStyleKindArea, styleFileIndex);
        if (!r) continue;
        // The cast relies on the lookup above having asked for the area kind.
        const tagStyleArea* style = static_cast<const tagStyleArea*>(r);
        const int start = m_s3Indices.GetSize();
        CQVDBGeoObjArray& objects = set->GetData();
        for (int i = 0; i < objects.GetSize(); ++i) {
            const short* ring = nullptr;
            const int n = RingOf(objects[i], &ring);
            if (n < 3) continue;
            _tamor_vi::QGLTriangulatePolygon(&m_s3Vertices, &m_s3Indices, ring, n, 0, 1.0f);
        }
        // The triangle count depends on the ring's shape, so the range is measured from what the
        // triangulation appended.
        const int added = m_s3Indices.GetSize() - start;
        if (added == 0) continue;
        tagDrawKey key;
        SetKeyColour(key, style->fillColour);
        key.first = start;
        key.count = added;
        m_areaKeys.Add(key);
    }
}

void GridDrawObj::AddImages(const CQVDBID& id, CQVDBGeoLayer* layer) {
    CQVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetObjSets(&sets) : 0;
    const CVString key = ImageKey(id);
    for (int s = 0; s < setCount; ++s) {
        CQVDBGeoObjSet* set = sets[s];
        if (!set) continue;
        CQVDBGeoObjArray& objects = set->GetData();
        for (int i = 0; i < objects.GetSize(); ++i) {
            if (!objects[i] || objects[i]->kind != QV_GEO_IMAGE) continue;
            const CQVDBGeoImage* object = static_cast<const CQVDBGeoImage*>(objects[i]);
            int width = 0, height = 0, bpp = 0;
            const unsigned char* pixels = object->GetImage(&width, &height, &bpp);
            // Sizes must be positive for the power-of-two step, and pixels must be whole bytes for
            // the row copies.
            if (!pixels || width <= 0 || height <= 0 || bpp <= 0 || bpp % 8 != 0) continue;
            const int texWidth = PowerOfTwoAbove(width), texHeight = PowerOfTwoAbove(height);
            // Multiplied in 64 bits, since 32768 x 32768 at 4 bytes is already past the int range;
            // such an image is skipped. A 300 x 200 image at 32 bits becomes 512 x 256, or 524288
            // bytes.
            const long long bytes = static_cast<long long>(texWidth) * texHeight * (bpp / 8);
            if (bytes > 0x7FFFFFFF) continue;
            tagGridImage* image = new (std::nothrow) tagGridImage;
            if (!image) continue;
            image->pixels = static_cast<unsigned char*>(VMALLOC(bytes));
            if (!image->pixels) {
                // pixels is null here, so the destructor frees no block.
                delete image;
                continue;
            }
            const std::size_t row = static_cast<std::size_t>(width) * (bpp / 8);
            // With equal sizes source and target rows have the same length, so one copy does.
            // Otherwise rows go one by one: at 300 wide and 4 bytes, row y moves from offset 1200
            // * y to 2048 * y.
            if (texWidth == width && texHeight == height) {
                std::memcpy(image->pixels, pixels, static_cast<std::size_t>(bytes));
            } else {
                // Filtering samples past the image's edge: what lies there
                // must be transparent, not left-over memory.
                std::memset(image->pixels, 0, static_cast<std::size_t>(bytes));
                const std::size_t stride = static_cast<std::size_t>(texWidth) * (bpp / 8);
                for (int y = 0; y < height; ++y) std::memcpy(image->pixels + stride * y, pixels + row * y, row);
            }
            image->width = width;
            image->height = height;
            image->texWidth = texWidth;
            image->texHeight = texHeight;
            image->bitsPerPixel = bpp;
            image->x = object->x;
            image->y = object->y;
            image->textureKey = key;
            if (m_pOwner) {
                // The texture map records sizes only; the GL thread uploads
                // from the image's own block.
                tagImageRes sizes;
                sizes.width = width;
                sizes.height = height;
                sizes.texWidth = texWidth;
                sizes.texHeight = texHeight;
                sizes.bitsPerPixel = bpp;
                m_pOwner->AddImageRes(key, &sizes);
            }
            // From here the array owns the image, and Clear deletes it.
            m_images.Add(image);
        }
    }
}

void BuildGridDrawObj(GridDrawObj* obj, CBaseLayer* owner, const CQVDBID& id, CQVDBGeoLayer* layer, int j,
                      int styleFileIndex, int useBuffers) {
    // A null layer leaves the drawable untouched, with its kind still as constructed.
    if (!obj || !layer) return;
    obj->m_pOwner = owner;
    obj->m_kind = layer->kind;
    // Nothing is cleared first: builders append and the keys are overwritten, so the drawable
    // should be new or cleared.
    if (useBuffers) obj->MakeBufferKeys(id, j);
    const int level = id.queryLevel;
    switch (layer->kind) {
        case QV_GEO_BARC:
            // Both builders read the whole layer and split it by style width, so one layer can
            // yield thin and wide lines together.
            obj->AddThinLines(id, layer, level, styleFileIndex);
            if (useBuffers)
                obj->AddArcsStrip(id, layer, level, j, styleFileIndex);
            else
                obj->AddArcs(id, layer, level, j, styleFileIndex);
            break;
        case QV_GEO_BREGION2D:
            obj->AddRegions(id, layer, level, styleFileIndex);
            break;
        case QV_GEO_BREGION3D:
            obj->AddHouses(layer, level, styleFileIndex);
            break;
        case QV_GEO_IMAGE:
            obj->AddImages(id, layer);
            break;
        case QV_GEO_BARC3D:
            obj->AddThinLines3D(id, layer, level, styleFileIndex);
            if (useBuffers)
                obj->AddArcs3DStrip(id, layer, level, j, styleFileIndex);
            else
                obj->AddArcs3D(id, layer, level, j, styleFileIndex);
            break;
        default:  // street vectors: an empty drawable keeps the positions aligned
            break;
    }
}

}  // namespace _tamor_framework
