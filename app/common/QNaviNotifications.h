#pragma once
// Names of the application's own notifications (platform/ui's centre).

// The application's life cycle, posted by the shell without object or
// user information.
inline constexpr const char* kQNaviNotificationDidEnterBackground = "qnavi_NotificationDidEnterBackground";
inline constexpr const char* kQNaviNotificationDidEnterForeground = "qnavi_NotificationDidEnterForeground";

// The text-to-speech manager: a prompt played to its end; the speech kit
// reported an error.
inline constexpr const char* kPlayTTSSuccessful = "KPlayTTSSuccessful";
inline constexpr const char* kPlayTTSError = "KPlayTTSError";

// The map location manager: a good fix arrived; the access to the location
// was denied; another failure. The object is its last location (a
// tamor_platform::LocationFix, valid while the observers run), or null.
inline constexpr const char* kQNotificationLocationSuccess = "q_notification_location_success";
inline constexpr const char* kQNotificationLocationUseClose = "q_notification_location_use_close";
inline constexpr const char* kQNotificationLocationFail = "q_notification_location_fail";
