#pragma once
// A stand-in layer whose refreshes can be watched: UpdateData asks the
// update decision and, when it asks for a refresh, fills a number (the count
// of refreshes) and the status into the fill object and swaps it in; Draw
// takes it over as a frame does. The data objects record what the exchange
// did to them. Used by the layer framework's tests and by map-animate.
#include "framework/layer/BaseLayer.h"

namespace tamor_devkit {

using _tamor_framework::CBaseLayer;
using _tamor_framework::CBaseLayerData;
using _tamor_framework::CDataControl;
using _tamor_framework::CMapStatus;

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
        filledFor = CMapStatus();
        ++cleared;
    }

    const int name;  // which of the three objects
    long value = 0;  // what the update thread filled in
    CMapStatus filledFor;
    int tookOverFrom = -2;
    int swappedOut = 0;
    int cleared = 0;
};

class CountLayer : public CBaseLayer {
public:
    CountLayer() : a(this, 0), b(this, 1), c(this, 2) { m_dataControl.SetData(&a, &b, &c); }
    CountLayer(unsigned flags, unsigned long intervalMs) : CountLayer() { SetDataUpdataType(flags, intervalMs); }

    int Draw(CMapStatus& status, int) override {
        int flag = 0;
        drawn = static_cast<CountData*>(m_dataControl.GetDrawData(&status, flag));
        return flag;
    }
    // Refreshes when CheckUpdate asks for it and settles the request.
    int UpdateData(CMapStatus& status) override {
        lastCheck = CheckUpdate(status);
        if (lastCheck == _tamor_framework::UPDATE_TYPE_NONE || lastCheck == _tamor_framework::UPDATE_TYPE_DATA_WAIT)
            return 0;
        CountData* fill = static_cast<CountData*>(m_dataControl.GetData(CDataControl::kFill));
        fill->Clear();
        fill->value = ++updates;
        fill->filledFor = status;
        m_dataControl.SwapBuffer();
        SetPendingUpdate(0);
        return 1;
    }
    void SetFocus(unsigned long, int, _tamor_vi::CVBundle&) override {}
    int GetNearlyObjID(_tamor_vi::CVBundle&, _tamor_vi::CVPoint&, unsigned long) override { return 0; }
    void ClearData() override {}

    CountData a, b, c;
    CountData* drawn = nullptr;
    int lastCheck = -1;  // what CheckUpdate answered last
    long updates = 0;
};

}  // namespace tamor_devkit
