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
