/*
 * Holds the GL names of the shared textures in one atomic slot per enum value. The map control's
 * side stores a name after loading, and layers and diagnostics read it from their own threads
 * without a lock. Getters and setter pass through one range check.
 */
#include "framework/mapcontrol/SharedTextures.h"

#include <atomic>

namespace _tamor_framework {

namespace {
// Written by the GL thread, read by layers on the GL thread and by
// diagnostics elsewhere.
std::atomic<unsigned int> g_textures[SHARED_TEXTURE_COUNT];
// Indexed by ESharedTexture, so the order must follow the enum.
constexpr const char* kFiles[SHARED_TEXTURE_COUNT] = {"background_grid.png", "roadhat.png", "road.png", "roadhalo.png",
                                                      "roadhalohat.png"};
bool Valid(ESharedTexture which) { return which >= 0 && which < SHARED_TEXTURE_COUNT; }
}  // namespace

const char* SharedTextureFile(ESharedTexture which) { return Valid(which) ? kFiles[which] : ""; }

// An index out of range reads as 0, the same answer as a texture not loaded.
unsigned int GetSharedTexture(ESharedTexture which) { return Valid(which) ? g_textures[which].load() : 0; }
unsigned int GetBackgroundGridTexture() { return GetSharedTexture(SHARED_TEXTURE_BACKGROUND_GRID); }
unsigned int GetRoadHatTexture() { return GetSharedTexture(SHARED_TEXTURE_ROAD_HAT); }
unsigned int GetRoadTexture() { return GetSharedTexture(SHARED_TEXTURE_ROAD); }
unsigned int GetRoadHaloTexture() { return GetSharedTexture(SHARED_TEXTURE_ROAD_HALO); }
unsigned int GetRoadHaloHatTexture() { return GetSharedTexture(SHARED_TEXTURE_ROAD_HALO_HAT); }

void SetSharedTexture(ESharedTexture which, unsigned int glName) {
    if (Valid(which)) g_textures[which].store(glName);
}

}  // namespace _tamor_framework
