/*
 * Checks that a reported state reaches just the call centres alive at that moment, and that a
 * handler can destroy the centre that is calling it.
 */
#include "platform/telephony/CallCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using tamor_platform::CallCenter;
using tamor_platform::CallState;

TEST(CallCenter, ReportedStatesReachTheLiveCentresOnly) {
    std::vector<CallState> a, b;
    auto first = std::make_unique<CallCenter>();
    first->SetCallEventHandler([&](CallState s) { a.push_back(s); });
    {
        CallCenter second;
        second.SetCallEventHandler([&](CallState s) { b.push_back(s); });
        CallCenter::ReportCallState(CallState::Incoming);
    }
    CallCenter::ReportCallState(CallState::Connected);
    first.reset();
    CallCenter::ReportCallState(CallState::Disconnected);
    EXPECT_EQ(a, (std::vector<CallState>{CallState::Incoming, CallState::Connected}));
    EXPECT_EQ(b, (std::vector<CallState>{CallState::Incoming}));
}

TEST(CallCenter, AHandlerMayEndItsOwnCentre) {
    auto centre = std::make_unique<CallCenter>();
    int calls = 0;
    centre->SetCallEventHandler([&](CallState) {
        ++calls;
        // The destructor runs inside the handler's own call and would never return if it waited
        // for that call.
        centre.reset();
    });
    CallCenter::ReportCallState(CallState::Dialing);
    // No centre is left for the second report, so the count stays at 1.
    CallCenter::ReportCallState(CallState::Dialing);
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(tamor_platform::CallStateText(CallState::Dialing), "dialing");
}

}  // namespace
