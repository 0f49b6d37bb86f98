#include "vi/vos/vsi/VMsg.h"

#include <atomic>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_vi {

namespace {

const char kMsgModule[] = "vi/vos/vsi/VMsg";

struct VMsgRegistry {
    EnvPostMsg poster;
    CVArray<_VMsgCmdIDObserverPair_t, _VMsgCmdIDObserverPair_t&> entries;
    CVMutex lock;
};

// Created once and never freed: messages may still be in the main queue
// when everything else is torn down.
std::atomic<VMsgRegistry*> g_registry{nullptr};

VMsgRegistry* Registry() { return g_registry.load(std::memory_order_acquire); }

// Index of the registration {observer, msgId}, or -1. Under the lock.
int IndexOf(const VMsgRegistry& r, CVMsgObserver* observer, unsigned int msgId) {
    for (int i = 0; i < r.entries.GetSize(); ++i)
        if (r.entries[i].observer == observer && r.entries[i].msgId == msgId) return i;
    return -1;
}

class Locked {
public:
    explicit Locked(CVMutex& m) : m_(m) { m_.Lock(-1); }
    ~Locked() { m_.Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CVMutex& m_;
};

}  // namespace

int EnvPostMsg::PostMessage(unsigned int msgId, unsigned int param1, int param2) {
    _MsgParam_t value{msgId, param1, param2};
    EnvPostMsg* self = this;
    tamor_platform::MainQueue::Async([self, value] { self->onUserCommand(value); });
    return 1;
}

int EnvPostMsg::onUserCommand(const _MsgParam_t& value) {
    if (value.msgId > CVMsg::kLastReservedId) CVMsg::DispatchMessage(value.msgId, value.param1, value.param2);
    return 0;
}

int CVMsg::Init() {
    if (Registry()) return 1;
    VMsgRegistry* r = VNew(VMsgRegistry, 1);
    if (!r) return 0;
    static const char16_t kName[] = u"VMsgMutex";
    r->lock.Create(reinterpret_cast<const unsigned short*>(kName));
    VMsgRegistry* expected = nullptr;
    if (!g_registry.compare_exchange_strong(expected, r, std::memory_order_acq_rel)) VDelete(r);  // lost a race
    return 1;
}

int CVMsg::PostMessage(unsigned int msgId, unsigned int param1, int param2) {
    VMsgRegistry* r = Registry();
    if (!r) {
        VReportError(CVString("Error: not initialized"), kMsgModule);
        return 0;
    }
    if (msgId <= kLastReservedId) {
        VReportError(CVString("Error: invalid paramters"), kMsgModule);
        return 0;
    }
    return r->poster.PostMessage(msgId, param1, param2);
}

int CVMsg::AttachMsgObserver(unsigned int msgId, CVMsgObserver* observer) {
    VMsgRegistry* r = Registry();
    if (!r || !observer || msgId <= kLastReservedId) return 0;
    Locked g(r->lock);
    if (IndexOf(*r, observer, msgId) >= 0) return 0;
    _VMsgCmdIDObserverPair_t pair{observer, msgId};
    r->entries.Add(pair);
    return 1;
}

int CVMsg::DetachMsgObserver(unsigned int msgId, CVMsgObserver* observer) {
    VMsgRegistry* r = Registry();
    if (!r || !observer || msgId <= kLastReservedId) return 0;
    Locked g(r->lock);
    int i = IndexOf(*r, observer, msgId);
    if (i < 0) return 0;
    r->entries.RemoveAt(i);
    return 1;
}

int CVMsg::DetachAllMsgObserver(CVMsgObserver* observer) {
    VMsgRegistry* r = Registry();
    if (!r || !observer) return 0;
    Locked g(r->lock);
    int removed = 0;
    for (int i = r->entries.GetSize() - 1; i >= 0; --i) {
        if (r->entries[i].observer == observer) {
            r->entries.RemoveAt(i);
            ++removed;
        }
    }
    return removed ? 1 : 0;
}

int CVMsg::DispatchMessage(unsigned int msgId, unsigned int param1, int param2) {
    VMsgRegistry* r = Registry();
    if (!r || msgId <= kLastReservedId) return 0;
    Locked g(r->lock);
    // The observers of this id as registered now. An observer may attach or
    // detach from inside Update (the lock is recursive), so each one is
    // checked to be still registered before it is called; one added during
    // the walk waits for the next message.
    std::vector<CVMsgObserver*> walk;
    for (int i = 0; i < r->entries.GetSize(); ++i)
        if (r->entries[i].msgId == msgId && r->entries[i].observer) walk.push_back(r->entries[i].observer);
    int called = 0;
    for (CVMsgObserver* o : walk) {
        if (IndexOf(*r, o, msgId) < 0) continue;
        called = 1;
        if (o->Update(msgId, param1, param2) != 0) break;
    }
    return called;
}

}  // namespace _tamor_vi
