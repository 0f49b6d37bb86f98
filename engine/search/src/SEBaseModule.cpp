/*
 * Gives the three look-ups a null default, so an index module overrides only the kinds of key it
 * can answer.
 */
#include "engine/search/src/SEBaseModule.h"

namespace navi_engine_search {

SEBaseModule::~SEBaseModule() = default;

void* SEPoiIndexBaseModule::OpenHandleById(int) { return nullptr; }
void* SEPoiIndexBaseModule::OpenHandleByName(const char*) { return nullptr; }
void* SEPoiIndexBaseModule::OpenHandleByRect(const navi_engine_search::_NE_Search_Rect_t&, unsigned int) {
    return nullptr;
}

}  // namespace navi_engine_search
