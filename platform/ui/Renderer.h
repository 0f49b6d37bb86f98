#pragma once
// Draws the screen's windows with OpenGL ES 1.1 into the current context's
// framebuffer: windows by level, views in order with their accumulated
// transform and alpha, backgrounds as quads, content drawn by the views
// once into textures (kept until the view redraws or goes away), scissor
// clipping, and GL content views drawn by their callbacks into framebuffer
// objects of their own and composed in place. Main thread, with the host's
// context current.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace tamor_platform {

class GLContentView;

// Deletes a GL content view's texture, framebuffer and depth buffer (zeros
// are skipped) in the current context.
void ReleaseGLObjects(unsigned texture, unsigned framebuffer, unsigned depth);

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Lays out and draws every window into a framebuffer of the given pixel
    // size, which shows the portrait screen.
    void Render(int pixelWidth, int pixelHeight);
    // The same into a framebuffer that shows the upright picture (a window
    // on the desktop): its pixel size is the upright size at the scale.
    void RenderUpright(int pixelWidth, int pixelHeight);
    // Textures held for view content.
    size_t CachedTextures() const { return cache_.size(); }
    // Whether drawing now would show something else than the last frame
    // drawn (the screen is laid out first): an animation runs, a GL content
    // view draws itself on every frame, or a window, a view's geometry, look
    // or content, or the orientation changed. A screen on the desktop draws
    // only then, so that it costs nothing while nothing changes.
    bool SceneChanged();

    // The framebuffer as the user sees it: RGBA, top row first, turned
    // upright for the interface orientation. From ReadPixels of the context
    // (bottom row first).
    static std::vector<uint8_t> Upright(const std::vector<uint8_t>& glPixels, int width, int height, int orientation,
                                        int* outWidth, int* outHeight);

private:
    struct Entry {
        std::weak_ptr<View> view;
        unsigned texture = 0;
        uint64_t version = 0;
        int width = 0, height = 0, texWidth = 0, texHeight = 0;
    };
    // atRest: the view's ancestors are drawn where their frames say (no
    // animation moves or turns them), so its box on the screen is known.
    void DrawView(View* v, float alpha, const Rect& scissor, bool atRest = true);
    void DrawGLContent(View* v);
    Entry* ContentTexture(View* v);
    void Sweep();
    void SetScissor(const Rect& screenRect);
    void RenderWith(int pixelWidth, int pixelHeight, bool upright);
    // A digest of everything drawing reads; *live when a view draws itself
    // anew on every frame.
    static uint64_t SceneSignature(bool* live);

    std::map<const View*, Entry> cache_;
    double scale_ = 1;
    double screenW_ = 0, screenH_ = 0;
    // The framebuffer in layout points, and the bars beside the screen.
    double frameW_ = 0, frameH_ = 0, barX_ = 0, barY_ = 0;
    int pixelW_ = 0, pixelH_ = 0;
    bool upright_ = false;
    uint64_t drawn_ = 0;  // the scene's signature at the last drawing
};

}  // namespace tamor_platform
