#include "vi/vos/VOS.h"

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMsg.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_vi {

namespace {

// Created on first use under the language's own once-guard, so no two
// first calls can race to create it, whatever runs before main.
CVMutex& StartLock() {
    struct Holder {
        CVMutex mutex;
        Holder() {
            static const char16_t kName[] = u"vos_lock";
            mutex.Create(reinterpret_cast<const unsigned short*>(kName));
        }
    };
    static Holder h;
    return h.mutex;
}
int g_initCount = 0;

}  // namespace

int VOSInit() {
    // Held through the first start-up: a concurrent caller returns only once
    // the library is really ready.
    StartLock().Lock(-1);
    int count = ++g_initCount;
    int ok = 1;
    if (count == 1) ok = CVCMMap::LoadCodePageTables() && CVMsg::Init() ? 1 : 0;
    StartLock().Unlock();
    return ok;
}

}  // namespace _tamor_vi
