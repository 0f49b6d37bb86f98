#pragma once
// CVComponentRegistry: the process-wide table from instance name (such as
// "tamor_base_httpclientpool_0") to factory. A caller asks for an instance
// name together with a class id (such as "tamor_base_httpclientpool_control")
// and receives a reference-counted interface pointer. The registry never
// owns the components it creates.
//
// Factory contract (every factory):
//   1. out null: 0x80004001, nothing built.
//   2. Non-layer factories check the class id first: an id they do not
//      build gives 0x80004001 with *out untouched. Layer factories build the
//      layer first and let its query decide.
//   3. A new object per call, or the process-wide one (CVSharedComponent).
//   4. QueryInterface with the class id: on 0, *out holds the object with
//      one reference for the caller.
//   5. Otherwise the new object is destroyed, *out set to null and the
//      query's code returned.
#include "framework/component/IVInterface.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

// A factory: builds (or hands out) the component for classId into *out.
typedef int (*VComponentFactory)(const _tamor_vi::CVString& classId, void** out);

class CVComponentRegistry {
public:
    // Removes every entry; 0.
    static int UnregisterAll();
    // 0 when stored; 0x8000FFFF when the name is already there (the first
    // factory stays) or the factory is null.
    static int Register(const _tamor_vi::CVString& name, VComponentFactory factory);
    // The factory's result; 0x8000FFFF with *out untouched for an unknown
    // name. The factory runs under the registry's lock, which is recursive,
    // so a factory may itself use the registry.
    static int CreateInstance(const _tamor_vi::CVString& name, const _tamor_vi::CVString& classId, void** out);
};

}  // namespace _tamor_framework
