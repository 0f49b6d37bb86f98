#pragma once
// The route-plan part of the engine configuration, given to both route
// factories by Init.
#include <cstdint>
#include <string>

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
    // The process's setting of that host: every configuration made from
    // now on starts with it (an engine made later plans through it), and
    // the screens ask it whether there is a service to plan through at all.
    // 1, or 0 with the setting unchanged for a longer or missing name.
    static int SetDefaultRouteHost(const char* host);
    // The setting in force (kDefaultRouteHost until set).
    static std::string DefaultRouteHost();

    // Stores a host name (with an optional ":port" and an optional base path
    // the requests' paths follow) of at most 67 characters:
    // 1, or 0 with the field unchanged for a longer or missing name.
    int SetRouteHost(const char* host);
    // Stores additional query parameters of at most 255 characters: 1, or 0
    // with the field unchanged.
    int SetAdditionalParams(const char* params);

    // Largest online route reply taken, in bytes (a setting). A longer
    // reply is refused as a failed reply, kReplyTooLargeStatus; a reply that
    // is no route reply at all has kMalformedReplyStatus.
    static constexpr int32_t kDefaultMaxReplyBytes = 32 * 1024 * 1024;
    static constexpr uint32_t kReplyTooLargeStatus = kRouteStatusNetwork;
    static constexpr uint32_t kMalformedReplyStatus = kRouteStatusBadJson;

    int32_t netMode = 1;  // 1 offline, 2 online, 3 both offline first, 4 both online first
    uint32_t profile = 0;                 // offline planning profile
    unsigned short dataRoot[256];         // route data root, zero-terminated
    unsigned short fileNames[kRPDistrictSlots][16];  // route file names by district
    char routeHost[68];
    int32_t navStart = 0;  // the next online request carries "bt=nav" once
    char additionalParams[256];
    RPResultCallback resultCallback = nullptr;
    void* resultContext = nullptr;
    int32_t maxReplyBytes = kDefaultMaxReplyBytes;
};

}  // namespace navi
