#pragma once
// For the application's tests: a statistics library that keeps the events
// logged, in order, each as its id, or with labels as "id label" ("-" when
// it has none). Durations and page views are not kept.
#include <optional>
#include <string>
#include <vector>

#include "app/common/QNaviStatisticsManager.h"

namespace tamor_test {

template <bool kWithLabels>
class EventRecordingStat : public TamorMobStatIF {
public:
    std::vector<std::string> events;
    void setEnableExceptionLog(bool) override {}
    void setChannelId(const std::string&) override {}
    void startWithAppId(const std::string&) override {}
    void setErrorWithTag(const std::string&) override {}
    void logEvent(const std::string& id, const std::optional<std::string>& label) override {
        events.push_back(kWithLabels ? id + " " + label.value_or("-") : id);
    }
    void logEventWithDurationTime(const std::string&, const std::optional<std::string>&, unsigned long) override {}
    void pageviewStartWithName(const std::string&) override {}
    void pageviewEndWithName(const std::string&) override {}
};

using RecordingStat = EventRecordingStat<false>;
using LabelledRecordingStat = EventRecordingStat<true>;

}  // namespace tamor_test
