#include "framework/layer/DataControl.h"

#include "framework/layer/BaseLayer.h"

namespace _tamor_framework {

void CBaseLayerData::OnSwappedOut() {
    if (m_pLayer) m_pLayer->ReleaseUnusedTextures();
}

CDataControl::CDataControl() : m_pDrawn(nullptr), m_pReady(nullptr), m_pFill(nullptr), m_newData(0) {
    m_mutex.Create(nullptr);
}

CDataControl::~CDataControl() {
    m_pDrawn = m_pReady = m_pFill = nullptr;
    m_newData.store(0);
}

void CDataControl::SetData(CBaseLayerData* drawn, CBaseLayerData* ready, CBaseLayerData* fill) {
    m_mutex.Lock();
    m_pDrawn = drawn;
    m_pReady = ready;
    m_pFill = fill;
    m_mutex.Unlock();
}

CBaseLayerData* CDataControl::GetData(int index) const {
    switch (index) {
        case kDrawn:
            return m_pDrawn;
        case kReady:
            return m_pReady;
        case kFill:
            return m_pFill;
        default:
            return nullptr;
    }
}

void CDataControl::SwapBuffer() {
    if (!m_mutex.Lock()) return;
    // Without a fill object the layer fills the ready one in place: nothing
    // to swap, only the flag to raise.
    if (m_pFill) {
        CBaseLayerData* filled = m_pFill;
        m_pFill = m_pReady;
        m_pReady = filled;
    }
    // Raised while the lock is held: raised after it, a take-over that ran
    // in between would lower nothing and the next frame would swap the old
    // data back in.
    m_newData.store(1);
    m_mutex.Unlock();
}

CBaseLayerData* CDataControl::GetDrawData(CMapStatus* status, int& flag) {
    TakeOverNewData(status, flag);
    flag = m_newData.load();
    return m_pDrawn;
}

void CDataControl::TakeOverNewData(CMapStatus* status, int blocking) {
    if (m_newData.load() && blocking) {
        if (m_mutex.Lock()) {
            if (m_newData.load()) TakeOver(status);
            m_mutex.Unlock();
        }
    }
    // One try: a frame never waits for the update thread.
    if (m_newData.load() && m_mutex.Lock(0)) {
        if (m_newData.load()) TakeOver(status);
        m_mutex.Unlock();
    }
}

void CDataControl::TakeOver(CMapStatus* status) {
    CBaseLayerData* old = m_pDrawn;
    if (m_pReady) {
        m_pReady->TakeOver(old, status);
        m_pDrawn = m_pReady;
        m_pReady = old;
        if (old) old->OnSwappedOut();
    }
    m_newData.store(0);
}

}  // namespace _tamor_framework
