/*
 * Gives names to the strings under which the model leaves values for the panels, which read them
 * back when told to redraw. Both sides include the same constants, so a key is renamed in one
 * place, but a new string for a key kept across runs no longer finds the value saved under the old
 * one. The store has no fixed defaults of its own here: the reader passes the fallback with each
 * read, and it decides what a missing key means.
 */
#pragma once
// The guidance page's keys of the global store that the model writes and
// the panels read. Hidden flags are the strings "0"/"1" or booleans; the
// store's typed getters read both.

// Following states and the user's zoom, kept across runs.
inline constexpr const char* kQNaviLastStatus = "q_navi_last_status";
// Compared with the 3D state when leaving the overview or browsing; a missing value also means 3D,
// and another value means 2D.
inline constexpr const char* kQNaviStatusBeforeViewAll = "q_navi_status_before_viewall";
inline constexpr const char* kQNaviUserMapLevel = "q_navi_user_maplevel";
// Set at every start.
inline constexpr const char* kQNaviCallBackToMap = "q_navi_call_back_to_map";
// A step from 1 to 3, read as 1 when missing. The speed button cycles it and sends the engine the
// matching change, so writing it alone would leave the two out of step.
inline constexpr const char* kQNaviSpeedControlType = "q_navi_speed_control_type";
// True after the driver paused by button or drag. A pause caused by the application going inactive
// does not set it, which is how the return knows whether to resume.
inline constexpr const char* kQNaviDemoUserPause = "q_navi_demonavi_user_pause_navi";
inline constexpr const char* kQNaviHudMirror = "q_navi_hud_mirror_status";
// Changed together with kQNaviArViewHidden when the driver switches between the two views: opening
// one writes false for it and true for the other.
inline constexpr const char* kQNaviHudViewHidden = "q_navi_hud_view_hidden";
inline constexpr const char* kQNaviArViewHidden = "q_navi_ar_view_hidden";

// Hidden flags of the panels.
inline constexpr const char* kQNaviZoomHidden = "q_navi_zoom_in_out_view_hidden";
inline constexpr const char* kQNaviItsHidden = "q_navi_its_control_hidden";
inline constexpr const char* kQNaviSpeedControlHidden = "q_navi_speed_control_hidden";
inline constexpr const char* kQNaviBottomButtonHidden = "q_navi_bottom_button_hidden";
inline constexpr const char* kQNaviBottomViewHidden = "q_navi_bottom_view_hidden";
inline constexpr const char* kQNaviCarButtonHidden = "q_navi_carbutton_view_hidden";
inline constexpr const char* kQNaviHudButtonHidden = "q_navi_hudbutton_view_hidden";
// The button handlers write it as a string and read it as a boolean with true as the fallback, so
// a menu never opened counts as hidden.
inline constexpr const char* kQNaviMenuHidden = "q_navi_menu_view_hidden";
inline constexpr const char* kQNaviRoadConditionHidden = "q_navi_roadcondition_view_hidden";
inline constexpr const char* kQNaviMapScaleHidden = "q_navi_map_scale_view_hidden";
inline constexpr const char* kQNaviSummaryHidden = "q_navi_summary_view_hidden";
inline constexpr const char* kQNaviTurnHidden = "q_navi_turn_around_hidden";
inline constexpr const char* kQNaviTurnProgressHidden = "q_navi_turnaround_progress_view_hidden";
inline constexpr const char* kQNaviExtendTipsHidden = "q_navi_extend_tips_hidden";
// Read with true as the fallback. Closing the view from the right bottom button writes this and
// kQNaviExpandSetToHidden together, before the refresh.
inline constexpr const char* kQNaviExpandHidden = "q_navi_expand_road_view_hidden";
inline constexpr const char* kQNaviNoticeHidden = "q_navi_notice_tips_view_hidden";
inline constexpr const char* kQNaviMbNoticeHidden = "q_navi_mb_notice_tips_view_hidden";

// The notice tip and the modal notice.
inline constexpr const char* kQNaviNoticeLoading = "q_navi_notice_tips_view_loading";
inline constexpr const char* kQNaviNoticeText = "q_navi_notice_tips_view_text";
inline constexpr const char* kQNaviMbNoticeLoading = "q_navi_mb_notice_tips_view_loading";
inline constexpr const char* kQNaviMbNoticeText = "q_navi_mb_notice_tips_view_text";
inline constexpr const char* kQNaviMbNoticeCloseHidden = "q_navi_mb_notice_tips_view_close_button_hidden";

// The route summary.
inline constexpr const char* kQNaviSummaryDistance = "q_navi_summary_distance";
inline constexpr const char* kQNaviSummaryTime = "q_navi_summary_time";
inline constexpr const char* kQNaviSummaryAddress = "q_navi_summary_address";

// The turn panel, the remaining route and the road.
inline constexpr const char* kQNaviTurnTitle = "q_navi_turn_around_title";
inline constexpr const char* kQNaviTurnIcon = "q_navi_turn_around_icon";
inline constexpr const char* kQNaviTurnStartDistance = "q_navi_turn_around_START_distance";
// Not to be mixed up with kQNaviRemainDistance just below, whose string shares the same prefix.
// Keys match letter for letter, so the capitals in START and REST count.
inline constexpr const char* kQNaviTurnRestDistance = "q_navi_turn_around_REST_distance";
inline constexpr const char* kQNaviRemainDistance = "q_navi_turn_around_remain_distance";
inline constexpr const char* kQNaviRemainTime = "q_navi_turn_around_remain_time";
inline constexpr const char* kQNaviCurrentAddress = "q_navi_current_address";

// The junction view and direction board.
inline constexpr const char* kQNaviExpandSetToHidden = "q_navi_expand_settohidden";
inline constexpr const char* kQNaviExpandDirectBoard = "q_navi_expand_directboard";
inline constexpr const char* kQNaviExpandBaseId = "q_navi_expand_baseid";
inline constexpr const char* kQNaviExpandRoadIconId = "q_navi_expand_roadiconid";
inline constexpr const char* kQNaviExpandMaxProcess = "q_navi_expand_maxprocess";
inline constexpr const char* kQNaviExpandDistance = "q_navi_expand_distance";
inline constexpr const char* kQNaviExpandProcessValue = "q_navi_expand_processValue";
inline constexpr const char* kQNaviExpandHeight = "q_navi_expand_height";

// Warning signs and the head-up display's direction.
inline constexpr const char* kQNaviExtendTipsArray = "q_navi_extend_tips_array";
inline constexpr const char* kQNaviHudCarDirection = "q_navi_hud_car_direction";

// Tip texts.
inline constexpr const char* kQNaviArrivedText = "已到达目的地";
inline constexpr const char* kQNaviGpsAcquiringText = "正在获取GPS...";
inline constexpr const char* kQNaviGpsWeakText = "GPS信号弱";
inline constexpr const char* kQNaviPlanFailedText = "路径规划失败";
inline constexpr const char* kQNaviReplanFailedText = "偏航规划失败";
