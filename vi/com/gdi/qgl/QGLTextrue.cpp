// Texture creation, deletion and fan drawing over OpenGL ES 1.1.
#include "vi/com/gdi/qgl/QGLTextrue.h"

#include <GLES/gl.h>

#include <cstring>

#include "vi/vos/vsi/VMem.h"

namespace _tamor_vi {

namespace {

// GL format and type of a pixel depth; false for depths without an image.
bool FormatOf(int bitsPerPixel, GLenum& format, GLenum& type) {
    switch (bitsPerPixel) {
        case 16:
            format = GL_RGB;
            type = GL_UNSIGNED_SHORT_5_6_5;
            return true;
        case 24:
            format = GL_RGB;
            type = GL_UNSIGNED_BYTE;
            return true;
        case 32:
            format = GL_RGBA;
            type = GL_UNSIGNED_BYTE;
            return true;
        default:
            return false;
    }
}

// A new texture bound to GL_TEXTURE_2D with its filters and wrap modes; 0
// when GL gives no name or the bind fails (the name is not deleted then).
GLuint NewBoundTexture(GLint minFilter) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (tex == 0) {
        glGetError();
        return 0;
    }
    glBindTexture(GL_TEXTURE_2D, tex);
    if (glGetError() != GL_NO_ERROR) return 0;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return tex;
}

// Rows are tightly packed; GL's default row alignment of 4 would read
// 24-bit and 16-bit rows of other widths past their end.
class TightRows {
public:
    // Saves the alignment in force and sets 1 for the life of the object: a 3-pixel 24-bit row is
    // 9 bytes, which alignment 4 would step as 12.
    TightRows() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TightRows() { glPixelStorei(GL_UNPACK_ALIGNMENT, old_); }
    TightRows(const TightRows&) = delete;
    TightRows& operator=(const TightRows&) = delete;

private:
    GLint old_ = 4;
};

}  // namespace

unsigned int QGLCreateTextureEx(unsigned int* name, int internalFormat, int width, int height, unsigned int format,
                                unsigned int type, const void* pixels) {
    if (name) *name = 0;
    if (!name || !pixels) return 0;
    const GLuint tex = NewBoundTexture(GL_LINEAR);
    if (!tex) return 0;
    TightRows rows;
    // GL copies the pixels during this call, so the caller may free them once it returns.
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, pixels);
    *name = tex;
    return tex;
}

unsigned int QGLCreateTexture(unsigned int* name, int width, int height, int bitsPerPixel, const void* pixels) {
    if (name) *name = 0;
    if (!name || !pixels) return 0;
    const GLuint tex = NewBoundTexture(GL_LINEAR);
    if (!tex) return 0;
    GLenum format, type;
    if (FormatOf(bitsPerPixel, format, type)) {
        TightRows rows;
        // OpenGL ES 1.1 wants the internal format to equal the pixel format, so the same value
        // goes in both places.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, type, pixels);
    }
    *name = tex;
    return tex;
}

unsigned int QGLCreateMipmapTexture(unsigned int* name, int width, int height, int bitsPerPixel,
                                    const void* pixels) {
    if (name) *name = 0;
    if (!name || !pixels || width <= 0 || height <= 0 || bitsPerPixel <= 0) return 0;
    // 16, 24 and 32 bits give 2, 3 and 4 bytes; a depth under 8 gives 0, which the test for zero
    // scratchBytes turns away.
    const size_t bytesPerPixel = static_cast<size_t>(bitsPerPixel) / 8;
    const size_t scratchBytes = static_cast<size_t>(width) * bytesPerPixel * static_cast<size_t>(height);
    if (scratchBytes == 0 || scratchBytes > 0x7fffffff) return 0;
    unsigned char* scratch = static_cast<unsigned char*>(VMALLOC(scratchBytes));
    if (!scratch) return 0;
    // The texture comes after the allocation, so a failed VMALLOC leaves no GL name behind.
    const GLuint tex = NewBoundTexture(GL_LINEAR_MIPMAP_LINEAR);
    if (!tex) {
        VFREE(scratch);
        return 0;
    }
    GLenum format, type;
    if (FormatOf(bitsPerPixel, format, type)) {
        TightRows rows;
        int levels = 0;
        // The width alone sets the number of levels: 64 gives 64, 32, 16, 8, 4, 2 and 1, so seven.
        for (int w = width; w > 0; w >>= 1) ++levels;
        const unsigned char* src = static_cast<const unsigned char*>(pixels);
        const size_t blockRow = static_cast<size_t>(width) * bytesPerPixel;
        size_t firstRow = 0;
        for (int level = 0; level < levels; ++level) {
            const int lw = width >> level;
            // The extra shift is there because level 0 has only the first half of the block's
            // rows: a height of 128 gives 64, 32, 16 and so on.
            const int lh = height >> (level + 1);
            const size_t rowBytes = static_cast<size_t>(lw) * bytesPerPixel;
            // OpenGL ES 1.1 has no setting for a source stride, so the rows are packed first:
            // level 1 of a 64-pixel 32-bit block takes 128 bytes from each 256-byte row.
            for (int r = 0; r < lh; ++r)
                std::memcpy(scratch + static_cast<size_t>(r) * rowBytes, src + (firstRow + r) * blockRow, rowBytes);
            glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(format), lw, lh, 0, format, type, scratch);
            // For a height of 128 the levels after the first start at rows 64, 96, 112 and so on.
            firstRow += static_cast<size_t>(lh);
        }
    }
    VFREE(scratch);
    *name = tex;
    return tex;
}

void QGLDeleteTexture(unsigned int* name) {
    if (!name || *name == 0) return;
    const GLuint tex = *name;
    glDeleteTextures(1, &tex);
    *name = 0;
}

void QGLDrawTextureFan(unsigned int name, const float* vertices, const float* texCoords, int count, float alpha) {
    if (name == 0 || !vertices || !texCoords || count == 0) return;
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The current colour tints the texture under GL's default environment. An alpha of exactly 1
    // sets no colour and so relies on opaque white being current, which the reset after a tinted
    // draw keeps up.
    const bool tinted = alpha != 1.0f;
    if (tinted) glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, name);
    // Stride 0 means packed floats. GL reads both arrays at glDrawArrays, so they must live until
    // then, and no buffer may be bound to GL_ARRAY_BUFFER, or the pointers would count as offsets.
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    if (tinted) glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace _tamor_vi
