#pragma once
// The one table of engine message ids: what the engine and the logic layer
// post on the message bus, which ids the application manager attaches
// itself for (in its order), and the notification each of them becomes.
// The application manager's Update reads it; the ids it does not list reach
// no page.
#include <cstddef>

#include "vi/vos/vsi/VMsg.h"

namespace navi {

enum : unsigned {
    NL_MSG_BASEMAP_ENGINE = 39,
    NL_MSG_MAP_LEVEL_CHANGED = 4097,
    NL_MSG_GUIDE_STATUS = 4098,
    NL_MSG_ROUTE_PLAN_RESULT = 4099,
    NL_MSG_SIMPLE_GUIDE = 4100,
    NL_MSG_JUNCTION_SHOW = 4101,
    NL_MSG_JUNCTION_UPDATE = 4102,
    NL_MSG_JUNCTION_HIDE = 4103,
    NL_MSG_ASSISTANT_SHOW = 4104,
    NL_MSG_ASSISTANT_UPDATE = 4105,
    NL_MSG_ASSISTANT_HIDE = 4106,
    NL_MSG_REMAIN_INFO = 4107,
    NL_MSG_ROAD_NAME = 4108,
    NL_MSG_DIRECTION_BOARD_SHOW = 4109,
    NL_MSG_DIRECTION_BOARD_UPDATE = 4110,
    NL_MSG_DIRECTION_BOARD_HIDE = 4111,
    NL_MSG_GUIDE_RESERVED_4112 = 4112,
    NL_MSG_GUIDE_RESERVED_4113 = 4113,
    NL_MSG_GUIDE_RESERVED_4114 = 4114,
    NL_MSG_OPERATION_DONE = 4115,
    NL_MSG_GPS_STATE = 4116,
    NL_MSG_ROUTE_PLAN_RESULT_LOCATE = 4117,
    // Data-manager events (their codes 0 to 20, below).
    NL_MSG_DM_PROGRESS = 4118,
    NL_MSG_DM_DOWNLOAD_FAILED = 4119,
    NL_MSG_DM_FINISHED = 4120,
    NL_MSG_DM_STARTED = 4121,
    NL_MSG_DM_MD5_ERROR = 4122,
    NL_MSG_DM_TEMP_REMOVED = 4123,
    NL_MSG_DM_UPDATE_PROGRESS = 4124,
    NL_MSG_DM_UPDATE_FINISHED = 4125,
    NL_MSG_DM_UPDATE_STARTED = 4126,
    NL_MSG_DM_APP_PROGRESS = 4127,
    NL_MSG_DM_APP_NET_ERROR = 4131,
    NL_MSG_DM_CHECK_VER_DONE = 4132,
    NL_MSG_DM_CHECK_VER_FAILED = 4134,
    NL_MSG_DM_LIST_DONE = 4135,
    NL_MSG_DM_LIST_NO_MEMORY = 4136,
    NL_MSG_DM_LIST_FAILED = 4137,
    NL_MSG_MAPDATA_EVENT = 4138,
    NL_MSG_MAP_REQUEST_START = 4197,
    NL_MSG_MAP_REQUEST_END = 4198,
    NL_MSG_UPDATE_MAPVIEW = 7001,
};

// The application manager attaches itself for these ids, in this order.
constexpr unsigned kAppManMessageIds[] = {
    4135, 4136, 4137, 4118, 4119, 4120, 4121, 4122, 4126, 4124, 4125, 4097, 4098, 4099, 4100, 4101, 4102, 4103,
    4104, 4105, 4106, 4107, 4108, 4109, 4110, 4111, 4112, 4114, 4115, 4116, 4117, 7001, 39,   4197, 4198,
};
constexpr std::size_t kAppManMessageCount = sizeof kAppManMessageIds / sizeof kAppManMessageIds[0];

// Ids that are posted (or reserved) but that nobody attaches for.
constexpr unsigned kUnsubscribedMessageIds[] = {
    512, 514, 4000, 4113, 4123, 4127, 4128, 4129, 4130, 4131, 4132, 4133, 4134, 4138, 65289,
};

// Notification names.
constexpr const char kNotificationBasemapEngine[] = "q_notification_basemap_engine";
constexpr const char kNotificationUpdateUI[] = "Notification_QNavi_UpdateUI";
constexpr const char kNotificationDownload[] = "Notification_QNavi_Download";
constexpr const char kNotificationMapRequest[] = "Notification_Map_Request";
constexpr const char kNotificationUpdateMapview[] = "Notification_QNavi_UpdateMapview";

// The notification an id becomes; null for an id nobody attaches for.
constexpr const char* NL_MessageNotificationName(unsigned id) {
    if (id == 39) return kNotificationBasemapEngine;
    if (id >= 4097 && id <= 4117) return id == 4113 ? nullptr : kNotificationUpdateUI;
    if ((id >= 4118 && id <= 4122) || (id >= 4124 && id <= 4126) || (id >= 4135 && id <= 4137))
        return kNotificationDownload;
    if (id == 4197 || id == 4198) return kNotificationMapRequest;
    if (id == 7001) return kNotificationUpdateMapview;
    return nullptr;
}

// The message of a data-manager event: 0 for code 4 and codes outside 0
// to 20 (nothing is posted for them).
constexpr unsigned NL_DataManagerEventMessage(int code) {
    if (code < 0 || code > 20 || code == 4) return 0;
    switch (code) {
        case 0:
            return 4118;
        case 1:
            return 4119;
        case 2:
            return 4120;
        case 3:
            return 4121;
        case 14:
            return 4122;
        case 13:
            return 4123;
        default:
            break;
    }
    if (code >= 5 && code <= 12) return 4124 + static_cast<unsigned>(code - 5);  // 5..7 update, 8..12 package
    return 4132 + static_cast<unsigned>(code - 15);                              // 15..17 check, 18..20 list
}

// The message sink every sub-system is given: posts the three integers on
// the message bus for the main thread. 0, or -1 for a null context or
// message.
int NL_PostMessage(void* context, _tamor_vi::_MsgParam_t* message);
using NL_PostMessage_Fn = int (*)(void* context, _tamor_vi::_MsgParam_t* message);

}  // namespace navi
