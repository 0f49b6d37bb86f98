#pragma once
// CLayerComponent: the component slots every concrete layer shares. The layer
// answers its own class id (and no other) with its CBaseLayer face, counting
// the reference; a class id it does not answer, or no out pointer, gives
// 0x80004001 and changes nothing. Release answers the new count; at 0 the
// layer destroys itself as the type it was made as (T). A layer derived from
// another hands its own class id to the one it derives from.
#include "framework/component/IVInterface.h"
#include "framework/component/VNewComponent.h"
#include "framework/layer/BaseLayer.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

template <class T, class Interface>
class CLayerComponent : public Interface {
public:
    explicit CLayerComponent(const char* classId) : m_classId(classId) {}

    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override {
        if (!out || classId.Compare(m_classId) != 0) return VCOM_NOTIMPL;
        AddRef();
        *out = static_cast<CBaseLayer*>(this);
        return VCOM_OK;
    }
    int AddRef() override { return m_ref.Add(); }
    int Release() override {
        const int r = CVNewComponent<T>::Release(static_cast<T*>(this), m_ref);
        return r < 0 ? 0 : r;
    }

private:
    const char* m_classId;
    CVRefCount m_ref;
};

}  // namespace _tamor_framework
