/*
 * Turns named background and arrow pictures into textures and draws one over the other, for two
 * pairs that share one reader. A load clears the pair's records, fetches and decodes each PNG,
 * pads it to power-of-two sides and uploads it; drawing then needs only the texture ids and the
 * stored sizes. The numbered public methods just select a pair through PairOf and hand it to the
 * shared code. Load a pair before drawing it, and release it before the map is destroyed.
 */
#include "engine/navi_grid_map/src/navi_grid_map.h"

#include <cstring>
#include <initializer_list>

#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "vi/com/gdi/qgl/QGLTextrue.h"
#include "vi/vos/vsi/VOSPng.h"

namespace {

constexpr int kNameBytes = 63;

// Smallest power of two not below v: 480 gives 512, 512 stays 512, and 1 or less gives 1. It stops
// at 1 << 30 because one more shift would overflow int.
int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Same length and the same first bytes, at most 63.
bool SameName(const char* loaded, const char* wanted) {
    const size_t a = strnlen(loaded, kNameBytes);
    // Looks one byte further than a stored name can reach: a wanted name of 64 bytes or more
    // measures 64 and so never equals a stored name that was cut to 63.
    const size_t b = strnlen(wanted, kNameBytes + 1);
    return a == b && std::memcmp(loaded, wanted, a) == 0;
}

void CopyName(char* dst, const char* src) {
    std::memset(dst, 0, kNameBytes + 1);
    std::memcpy(dst, src, strnlen(src, kNameBytes));
}

}  // namespace

CNaviGridMapIF* CNaviGridMapIF::Create(const char* resPath) {
    return Create(_tamor_vi::CVString(resPath ? resPath : ""));
}

CNaviGridMapIF* CNaviGridMapIF::Create(const _tamor_vi::CVString& resPath) {
    CNaviGridMap* map = NNew(CNaviGridMap, 1);
    if (!map) {
        NLog(5, "%s", "Navi Grid Map --- No Enough Memory!");
        return nullptr;
    }
    // A map whose reader could not be allocated is still returned; its loads then fail in
    // RenderExpandMap.
    map->Init(resPath);
    return map;
}

void CNaviGridMapIF::Release(CNaviGridMapIF* map) {
    if (!map) {
        NLog(5, "%s", "Navi Grid Map --- Invalid Param!");
        return;
    }
    NDelete(static_cast<CNaviGridMap*>(map));
}

CNaviGridMap::CNaviGridMap() : m_reader(nullptr), m_backTex1(0), m_arrowTex1(0), m_backTex2(0), m_arrowTex2(0) {
    std::memset(&m_back1, 0, sizeof m_back1);
    std::memset(&m_arrow1, 0, sizeof m_arrow1);
    std::memset(&m_back2, 0, sizeof m_back2);
    std::memset(&m_arrow2, 0, sizeof m_arrow2);
}

// Frees the reader and the pixels only. Textures are not deleted here, so release both pairs
// first, while their GL context is current.
CNaviGridMap::~CNaviGridMap() {
    NDelete(m_reader);
    ClearPicture(m_back1);
    ClearPicture(m_arrow1);
    ClearPicture(m_back2);
    ClearPicture(m_arrow2);
}

void CNaviGridMap::Init(const _tamor_vi::CVString& resPath) {
    m_resPath = resPath;
    NLog(5, "%s", "CNaviGridMap::Init");
    m_reader = NNew(CNaviGridMapData, 1);
    if (!m_reader) {
        NLog(5, "%s", "Navi Grid Map Data --- No Enough Memory!");
        return;
    }
    m_reader->SetResPath(resPath);
}

void CNaviGridMap::ClearPicture(_NGM_Picture_t& picture) {
    NFree(picture.pixels);
    std::memset(&picture, 0, sizeof picture);
}

// Pair holds references, so it can be passed by value while Load and ReleasePair still change the
// members. Any n other than 2 selects the first pair.
CNaviGridMap::Pair CNaviGridMap::PairOf(int n) {
    if (n == 2) return Pair{m_backTex2, m_arrowTex2, m_back2, m_arrow2};
    return Pair{m_backTex1, m_arrowTex1, m_back1, m_arrow1};
}

int CNaviGridMap::RenderExpandMap(_NGM_Picture_t& picture, int kind) {
    if (picture.pixels) return 1;
    void* data = nullptr;
    int size = 0;
    if (!m_reader || !m_reader->GetResourceData(picture.name, kind, &data, &size)) {
        NLog(5, "%s", "Navi Grid Map RenderExpandMap --- Get Resource Data Failed!");
        return 0;
    }
    _tamor_vi::VOSPngImage image{nullptr, 0};
    int bytes = size, w = 0, h = 0, bpp = 0;
    _tamor_vi::VOSPngDecodeImage(&image, static_cast<const unsigned char*>(data), &bytes, &w, &h, &bpp);
    CNaviGridMapData::FreeResourceData(data);
    // The copies below rely on these sizes, so the buffer must hold exactly w x h pixels of 3 or 4
    // bytes. The product is taken in long long because it can exceed int.
    if (!image.buffer || w < 1 || h < 1 || (bpp != 24 && bpp != 32) ||
        static_cast<long long>(w) * h * (bpp / 8) != image.size) {
        _tamor_vi::VOSPngFreeImage(&image);
        return 0;
    }
    const int tw = NextPowerOfTwo(w), th = NextPowerOfTwo(h);
    const long long padded = static_cast<long long>(tw) * th * (bpp / 8);
    if (padded > 0x7fffffffLL) {
        _tamor_vi::VOSPngFreeImage(&image);
        return 0;
    }
    unsigned char* plain = static_cast<unsigned char*>(NMALLOC(image.size));
    if (!plain) {
        _tamor_vi::VOSPngFreeImage(&image);
        return 0;
    }
    std::memcpy(plain, image.buffer, static_cast<size_t>(image.size));
    _tamor_vi::VOSPngFreeImage(&image);
    if (IsPowerOfTwo(w) && IsPowerOfTwo(h)) {
        picture.pixels = plain;
    } else {
        unsigned char* block = static_cast<unsigned char*>(NMALLOC(padded));
        if (!block) {
            NFree(plain);
            return 0;
        }
        // Rows are spread to the texture's stride: a 480 x 300 picture at 24 bits goes into a 512
        // x 512 block, its rows of 1440 bytes starting 1536 bytes apart.
        const size_t row = static_cast<size_t>(w) * static_cast<size_t>(bpp / 8);
        const size_t texRow = static_cast<size_t>(tw) * static_cast<size_t>(bpp / 8);
        for (int r = 0; r < h; ++r) std::memcpy(block + texRow * static_cast<size_t>(r), plain + row * r, row);
        NFree(plain);
        picture.pixels = block;
    }
    picture.width = w;
    picture.height = h;
    picture.texWidth = tw;
    picture.texHeight = th;
    picture.bpp = bpp;
    return picture.pixels ? 1 : 0;
}

int CNaviGridMap::Load(Pair p, const char* background, const char* arrow) {
    if (!background || !arrow) return 0;
    if (p.backTex && p.arrowTex && SameName(p.back.name, background) && SameName(p.arrow.name, arrow)) return 1;
    // The pixels of an earlier pair are not kept (its textures stay the
    // caller's to release).
    ClearPicture(p.back);
    // Clearing must come before the names are copied, as it wipes them too, and before
    // RenderExpandMap, which takes pixels still present as already loaded.
    ClearPicture(p.arrow);
    CopyName(p.back.name, background);
    CopyName(p.arrow.name, arrow);
    // Both pictures are decoded before either is uploaded, so a failure of the second never leaves
    // a pair with only one new texture.
    if (!RenderExpandMap(p.back, 1) || !RenderExpandMap(p.arrow, 2)) {
        ReleasePair(p);
        return 0;
    }
    _tamor_vi::QGLCreateTexture(&p.backTex, p.back.texWidth, p.back.texHeight, p.back.bpp, p.back.pixels);
    _tamor_vi::QGLCreateTexture(&p.arrowTex, p.arrow.texWidth, p.arrow.texHeight, p.arrow.bpp, p.arrow.pixels);
    return 1;
}

int CNaviGridMap::Draw(Pair p, int x, int y, int width, int height) {
    if (!p.backTex || !p.arrowTex) return 0;
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(x + width), y1 = static_cast<float>(y + height);
    const float v[] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    for (const _NGM_Picture_t* pic : {&p.back, &p.arrow}) {
        // The part of the texture that the picture fills, which keeps the padding out of view: 480
        // of 512 gives 0.9375.
        const float u = pic->texWidth ? static_cast<float>(pic->width) / static_cast<float>(pic->texWidth) : 0;
        const float t = pic->texHeight ? static_cast<float>(pic->height) / static_cast<float>(pic->texHeight) : 0;
        // The picture's top row (v 0) at the rectangle's edge at y + height.
        const float tc[] = {0, t, u, t, u, 0, 0, 0};
        _tamor_vi::QGLDrawTextureFan(pic == &p.back ? p.backTex : p.arrowTex, v, tc, 4, 1.0f);
    }
    return 1;
}

int CNaviGridMap::ReleasePair(Pair p) {
    _tamor_vi::QGLDeleteTexture(&p.backTex);
    _tamor_vi::QGLDeleteTexture(&p.arrowTex);
    // Zero ids make Draw return 0 and keep Load from reusing the pair by name.
    p.backTex = 0;
    p.arrowTex = 0;
    ClearPicture(p.back);
    ClearPicture(p.arrow);
    return 1;
}

int CNaviGridMap::DrawPair1(int x, int y, int width, int height) { return Draw(PairOf(1), x, y, width, height); }
int CNaviGridMap::LoadPair1(const char* background, const char* arrow) { return Load(PairOf(1), background, arrow); }
int CNaviGridMap::ReleasePair1() { return ReleasePair(PairOf(1)); }
int CNaviGridMap::DrawPair2(int x, int y, int width, int height) { return Draw(PairOf(2), x, y, width, height); }
int CNaviGridMap::LoadPair2(const char* background, const char* arrow) { return Load(PairOf(2), background, arrow); }
int CNaviGridMap::ReleasePair2() { return ReleasePair(PairOf(2)); }
