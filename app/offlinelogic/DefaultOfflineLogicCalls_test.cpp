/*
 * Compares the detached call table with the one that reaches the logic layer, and checks how the
 * table in use is switched. The first test runs the same calls on both tables with null handles;
 * the second changes the process-wide setting and puts it back.
 */
#include "app/offlinelogic/DefaultOfflineLogicCalls.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using navi_engine_data_manager::_NE_DM_DataItem_t;

// A process without the logic layer's handles answers through the detached
// table what the logic layer answers for a null handle: the offline screens
// then see the same failures whether or not the application put the default
// table in place.
TEST(DefaultOfflineLogicCallsTest, DetachedTableAnswersAsTheLogicLayerWithoutHandles) {
    struct Case {
        const char* call;
        std::function<int(const OfflineLogicCalls&)> run;
    };
    // Expected values are not written down: each case is run on both tables and the results must
    // agree.
    const std::vector<Case> cases = {
        {"getDataItemTable",
         [](const OfflineLogicCalls& c) {
             _NE_DM_DataItem_t items[2] = {};
             // Equal to the length of items.
             unsigned count = 2;
             return c.getDataItemTable(nullptr, 5, items, &count);
         }},
        {"downLoadDataRequest", [](const OfflineLogicCalls& c) { return c.downLoadDataRequest(nullptr, 1); }},
        {"downLoadData", [](const OfflineLogicCalls& c) { return c.downLoadData(nullptr, 1); }},
        {"pauseDataDownLoad", [](const OfflineLogicCalls& c) { return c.pauseDataDownLoad(nullptr, 1); }},
        {"removeData", [](const OfflineLogicCalls& c) { return c.removeData(nullptr, 1); }},
        {"updateData", [](const OfflineLogicCalls& c) { return c.updateData(nullptr, 1); }},
        {"renameProvinceData", [](const OfflineLogicCalls& c) { return c.renameProvinceData(nullptr, 1); }},
        {"checkProvinceFolderStatus",
         [](const OfflineLogicCalls& c) { return c.checkProvinceFolderStatus(nullptr, 1); }},
        {"importVmpMapRecord", [](const OfflineLogicCalls& c) { return c.importVmpMapRecord(nullptr); }},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.run(detachedOfflineLogicCalls()), k.run(defaultOfflineLogicCalls())) << k.call;
    // Only the detached getters are checked for null; the default ones depend on whether the
    // process has a CAppMan.
    EXPECT_EQ(detachedOfflineLogicCalls().getDataManagerHandle(), nullptr);
    EXPECT_EQ(detachedOfflineLogicCalls().getMapHandle(), nullptr);
}

TEST(DefaultOfflineLogicCallsTest, TheTablePutInPlaceIsUsedUntilCleared) {
    // Needs a process in which no table has been put in place yet.
    EXPECT_EQ(&offlineLogicCalls(), &detachedOfflineLogicCalls());
    setOfflineLogicCalls(&defaultOfflineLogicCalls());
    EXPECT_EQ(&offlineLogicCalls(), &defaultOfflineLogicCalls());
    // Null brings the detached table back, which also leaves the setting as this test found it.
    setOfflineLogicCalls(nullptr);
    EXPECT_EQ(&offlineLogicCalls(), &detachedOfflineLogicCalls());
}

}  // namespace
