#pragma once
// A layer for the framework's tests: its data objects hold a number that
// UpdateData fills and Draw shows, and record what the exchange did to them.
#include <atomic>

#include "framework/layer/BaseLayer.h"

namespace tamor_layer_test {

using namespace _tamor_framework;

class CountData : public CBaseLayerData {
public:
    explicit CountData(CBaseLayer* owner, int id) : name(id) { m_pLayer = owner; }
    void TakeOver(CBaseLayerData* previous, CMapStatus*) override {
        tookOverFrom = previous ? static_cast<CountData*>(previous)->name : -1;
    }
    void OnSwappedOut() override {
        ++swappedOut;
        CBaseLayerData::OnSwappedOut();
    }
    void Clear() override {
        value = 0;
        ++cleared;
    }

    const int name;  // which of the three objects
    long value = 0;  // what the update thread filled in
    int tookOverFrom = -2;
    int swappedOut = 0;
    int cleared = 0;
};

class CountLayer : public CBaseLayer {
public:
    CountLayer() : a(this, 0), b(this, 1), c(this, 2) { m_dataControl.SetData(&a, &b, &c); }

    int Draw(CMapStatus& status, int) override {
        int flag = 0;
        drawn = static_cast<CountData*>(m_dataControl.GetDrawData(&status, flag));
        return flag;
    }
    // Refreshes when CheckUpdate asks for it and settles the request.
    int UpdateData(CMapStatus& status) override {
        lastCheck = CheckUpdate(status);
        if (lastCheck == 0 || lastCheck == UPDATE_TYPE_DATA_WAIT) return 0;
        CountData* fill = static_cast<CountData*>(m_dataControl.GetData(CDataControl::kFill));
        fill->Clear();
        fill->value = ++updates;
        m_dataControl.SwapBuffer();
        SetPendingUpdate(0);
        return 1;
    }
    void SetFocus(unsigned long, int, _tamor_vi::CVBundle&) override {}
    int GetNearlyObjID(_tamor_vi::CVBundle&, _tamor_vi::CVPoint&, unsigned long) override { return 0; }
    void ClearData() override {}

    CountData a, b, c;
    CountData* drawn = nullptr;
    int lastCheck = -1;
    long updates = 0;
};

}  // namespace tamor_layer_test
