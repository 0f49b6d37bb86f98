#include "framework/component/VComponentRegistry.h"

#include "framework/component/QVAutoLock.h"
#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

namespace {

// The table and its lock. Built on first use, so the lock works for a
// caller that comes before UnregisterAll, and never destroyed, so a
// component released during exit still finds it.
struct Table {
    _tamor_vi::CVMutex lock;
    _tamor_vi::CVMapStringToPtr map{10};
    Table() { lock.Create(reinterpret_cast<const unsigned short*>(u"ComponentRegistry_Mutex")); }
};

Table& TheTable() {
    static Table* t = new Table;
    return *t;
}

// Factories are kept in the pointer map as the bits of a pointer.
union FactorySlot {
    VComponentFactory factory;
    void* pointer;
};

}  // namespace

int CVComponentRegistry::UnregisterAll() {
    Table& t = TheTable();
    CQVAutoLock hold(&t.lock);
    t.map.RemoveAll();
    return VCOM_OK;
}

int CVComponentRegistry::Register(const CVString& name, VComponentFactory factory) {
    if (!factory) return VCOM_FAIL;
    Table& t = TheTable();
    CQVAutoLock hold(&t.lock);
    void* existing = nullptr;
    if (t.map.Lookup(name.GetBuffer(), existing)) return VCOM_FAIL;
    FactorySlot slot{};
    slot.factory = factory;
    t.map.SetAt(name.GetBuffer(), slot.pointer);
    return VCOM_OK;
}

int CVComponentRegistry::CreateInstance(const CVString& name, const CVString& classId, void** out) {
    Table& t = TheTable();
    CQVAutoLock hold(&t.lock);
    FactorySlot slot{};
    if (!t.map.Lookup(name.GetBuffer(), slot.pointer) || !slot.pointer) return VCOM_FAIL;
    return slot.factory(classId, out);
}

}  // namespace _tamor_framework
