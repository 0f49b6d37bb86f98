#pragma once
// The five textures every road and background layer shares, loaded once per
// GL context by the map control's frame from the style's resource pack.
// Layers read the GL names here; 0 means not (yet) loaded.
namespace _tamor_framework {

enum ESharedTexture : int {
    SHARED_TEXTURE_BACKGROUND_GRID = 0,  // "background_grid.png"
    SHARED_TEXTURE_ROAD_HAT = 1,         // "roadhat.png"
    SHARED_TEXTURE_ROAD = 2,             // "road.png"
    SHARED_TEXTURE_ROAD_HALO = 3,        // "roadhalo.png"
    SHARED_TEXTURE_ROAD_HALO_HAT = 4,    // "roadhalohat.png"
    SHARED_TEXTURE_COUNT = 5,
};

// The pack entry of a shared texture.
const char* SharedTextureFile(ESharedTexture which);

unsigned int GetSharedTexture(ESharedTexture which);
unsigned int GetBackgroundGridTexture();
unsigned int GetRoadHatTexture();
unsigned int GetRoadTexture();
unsigned int GetRoadHaloTexture();
unsigned int GetRoadHaloHatTexture();

// The map control's side: set after loading, 0 to forget.
void SetSharedTexture(ESharedTexture which, unsigned int glName);

}  // namespace _tamor_framework
