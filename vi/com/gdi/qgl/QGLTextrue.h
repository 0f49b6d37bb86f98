#pragma once
// Textures of the GL layer: creation from raw pixel blocks (plain and with
// a mip chain), deletion, and drawing one textured fan with alpha blending.
// All of these must run on the thread that owns the current GL context.
//
// Pixel rows are read tightly packed. Bits per pixel: 16 (RGB 5-6-5), 24
// (RGB) or 32 (RGBA); other depths make a texture without an image.

namespace _tamor_vi {

// A texture from width x height pixels: its name, also stored in *name; 0
// (and *name 0) for null pixels or when GL refuses the name or the bind.
// Linear filtering, edges clamped.
unsigned int QGLCreateTexture(unsigned int* name, int width, int height, int bitsPerPixel, const void* pixels);

// The same with the GL internal format, format and type given by the caller.
unsigned int QGLCreateTextureEx(unsigned int* name, int internalFormat, int width, int height, unsigned int format,
                                unsigned int type, const void* pixels);

// A mipmapped texture from a block of width x height pixels that holds the
// whole chain stacked: level 0 in the first height/2 rows, level 1 in the
// next height/4, and so on, each left-aligned in rows of the full width.
// Level i is (width >> i) x (height >> (i + 1)); there are floor(log2
// width) + 1 levels.
unsigned int QGLCreateMipmapTexture(unsigned int* name, int width, int height, int bitsPerPixel,
                                    const void* pixels);

// Deletes a non-zero texture and sets the name to 0.
void QGLDeleteTexture(unsigned int* name);

// Draws count vertices (3 floats each) with their texture coordinates (2
// floats each) as one triangle fan, blended with the given alpha. Leaves
// depth testing off. Nothing for a zero name, pointer or count.
void QGLDrawTextureFan(unsigned int name, const float* vertices, const float* texCoords, int count, float alpha);

}  // namespace _tamor_vi
