/*
 * Zeroes the guide-data block, the one member without an in-class initialiser.
 */
#include "engine/guidance/route_plan/GuideInfo.h"

#include <cstring>

namespace navi {

CGuideInfo::CGuideInfo() { std::memset(static_cast<void*>(&data), 0, sizeof(data)); }

}  // namespace navi
