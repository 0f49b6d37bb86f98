#pragma once
// The junction-picture renderer: CNaviGridMapIF is what the map drawing
// holds; CNaviGridMap loads a background and an arrow picture through the
// reader, pads them to power-of-two textures and draws the pair over each
// other in a rectangle. Two independent pairs. Textures belong to the GL
// context current on the thread that loads and draws them.
#include <cstdint>

#include "engine/navi_grid_map/src/navi_grid_map_data.h"
#include "vi/vos/vbase/VString.h"

class CNaviGridMapIF {
public:
    virtual int DrawPair1(int x, int y, int width, int height) = 0;
    virtual int LoadPair1(const char* background, const char* arrow) = 0;
    virtual int ReleasePair1() = 0;
    virtual int DrawPair2(int x, int y, int width, int height) = 0;
    virtual int LoadPair2(const char* background, const char* arrow) = 0;
    virtual int ReleasePair2() = 0;
    virtual int Reserved() = 0;
    virtual ~CNaviGridMapIF() = default;

    // A renderer reading its packages from resPath (ending with "/"; GBK
    // bytes, or the engine's string, which holds any file name); null when
    // it cannot be allocated.
    static CNaviGridMapIF* Create(const char* resPath);
    static CNaviGridMapIF* Create(const _tamor_vi::CVString& resPath);
    static void Release(CNaviGridMapIF* map);
};

// One loaded picture: pixels in rows of texWidth * bpp / 8 bytes, texHeight
// rows, the picture in the top-left width x height.
struct _NGM_Picture_t {
    char name[64];
    int32_t width;
    int32_t height;
    int32_t texWidth;
    int32_t texHeight;
    int32_t bpp;
    unsigned char* pixels;  // engine allocator
};

class CNaviGridMap : public CNaviGridMapIF {
public:
    CNaviGridMap();
    ~CNaviGridMap() override;

    void Init(const _tamor_vi::CVString& resPath);

    int DrawPair1(int x, int y, int width, int height) override;
    int LoadPair1(const char* background, const char* arrow) override;
    int ReleasePair1() override;
    int DrawPair2(int x, int y, int width, int height) override;
    int LoadPair2(const char* background, const char* arrow) override;
    int ReleasePair2() override;
    int Reserved() override { return 1; }

    // The picture loader: 1 when the record has pixels afterwards.
    int RenderExpandMap(_NGM_Picture_t& picture, int kind);

    // What a pair holds (for tests and tools).
    const _NGM_Picture_t& GetBackground(int pair) const { return pair == 2 ? m_back2 : m_back1; }
    const _NGM_Picture_t& GetArrow(int pair) const { return pair == 2 ? m_arrow2 : m_arrow1; }
    unsigned int GetBackgroundTexture(int pair) const { return pair == 2 ? m_backTex2 : m_backTex1; }
    unsigned int GetArrowTexture(int pair) const { return pair == 2 ? m_arrowTex2 : m_arrowTex1; }
    const CNaviGridMapData* GetReader() const { return m_reader; }

private:
    struct Pair {
        unsigned int& backTex;
        unsigned int& arrowTex;
        _NGM_Picture_t& back;
        _NGM_Picture_t& arrow;
    };
    Pair PairOf(int n);
    int Load(Pair p, const char* background, const char* arrow);
    int Draw(Pair p, int x, int y, int width, int height);
    int ReleasePair(Pair p);
    static void ClearPicture(_NGM_Picture_t& picture);

    _tamor_vi::CVString m_resPath;
    CNaviGridMapData* m_reader;
    unsigned int m_backTex1;
    unsigned int m_arrowTex1;
    _NGM_Picture_t m_back1;
    _NGM_Picture_t m_arrow1;
    unsigned int m_backTex2;
    unsigned int m_arrowTex2;
    _NGM_Picture_t m_back2;
    _NGM_Picture_t m_arrow2;
};
