#pragma once
// The route-plan part of the engine configuration, given to both route
// factories by Init.
#include <cstdint>

#include "engine/guidance/route_plan/RPDefine.h"

namespace navi {

// Called with the configured context and one route-plan result; the record
// need only live for the call.
typedef void (*RPResultCallback)(void* context, _RP_RouteResult_t* result);

class CRPConfig {
public:
    CRPConfig();

    // The host the constructor stores in the online route host: a setting,
    // empty until the engine configuration names the service.
    static const char kDefaultRouteHost[];

    // Stores a host name (with an optional ":port") of at most 67 characters:
    // 1, or 0 with the field unchanged for a longer or missing name.
    int SetRouteHost(const char* host);
    // Stores additional query parameters of at most 255 characters: 1, or 0
    // with the field unchanged.
    int SetAdditionalParams(const char* params);

    int32_t netMode = 1;  // 1 offline, 2 online, 3 both offline first, 4 both online first
    uint32_t profile = 0;                 // offline planning profile
    unsigned short dataRoot[256];         // route data root, zero-terminated
    unsigned short fileNames[34][16];     // route file names by district
    char routeHost[68];
    int32_t navStart = 0;  // the next online request carries "bt=nav" once
    char additionalParams[256];
    // The most bytes of one online route reply, after decoding, that are
    // held; a longer reply fails as out of memory.
    static constexpr uint32_t kDefaultReplyLimitBytes = 32u * 1024 * 1024;
    uint32_t replyLimitBytes = kDefaultReplyLimitBytes;
    RPResultCallback resultCallback = nullptr;
    void* resultContext = nullptr;
};

}  // namespace navi
