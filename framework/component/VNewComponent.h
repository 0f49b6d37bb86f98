#pragma once
// CVNewComponent<T>: the factory and the last Release of a component built
// anew for every call (steps 1 to 5 of the factory contract in
// VComponentRegistry.h); CVSharedComponent is the same for a component that
// exists once per process.
//
// T provides: a default constructor; a query that adds a reference (its
// QueryInterface unless the factory names another); a public destructor
// (objects come from the engine allocator as one-element arrays). A T with
// `static int AnswersTo(const CVString&)` is a non-layer component: a class
// id it does not answer gives 0x80004001 before anything is built. A layer
// has none and its query decides.
#include <utility>

#include "framework/component/IVInterface.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

template <class T>
class CVNewComponent {
public:
    // A new T, readied by prepare(T&) (zero: it cannot be used) and asked
    // for classId by query(T&, classId, out). When either refuses, the
    // object is destroyed, *out is null and the code returned (0x8000FFFF
    // for a refused prepare, the query's own code otherwise).
    template <class Prepare, class Query>
    static int Create(const _tamor_vi::CVString& classId, void** out, Prepare&& prepare, Query&& query) {
        if (!out) return VCOM_NOTIMPL;
        if (!Answers<T>(classId, 0)) return VCOM_NOTIMPL;
        T* object = VNew(T, 1);
        int r = object ? VCOM_OK : VCOM_FAIL;
        if (r == VCOM_OK && !prepare(*object)) r = VCOM_FAIL;
        if (r == VCOM_OK) r = query(*object, classId, out);
        if (r != VCOM_OK) {
            if (object) VDelete(object);
            *out = nullptr;
        }
        return r;
    }
    template <class Prepare>
    static int Create(const _tamor_vi::CVString& classId, void** out, Prepare&& prepare) {
        return Create(classId, out, std::forward<Prepare>(prepare),
                      [](T& object, const _tamor_vi::CVString& id, void** o) { return object.QueryInterface(id, o); });
    }
    static int Create(const _tamor_vi::CVString& classId, void** out) {
        return Create(classId, out, [](T&) { return 1; });
    }

    // Drops one reference of self and answers the new count; the last one
    // destroys it. A count already at 0 answers -1 and destroys nothing.
    static int Release(T* self, CVRefCount& count) {
        const int r = count.Drop();
        if (r == 0) VDelete(self);
        return r;
    }

private:
    template <class U>
    static auto Answers(const _tamor_vi::CVString& classId, int) -> decltype(U::AnswersTo(classId)) {
        return U::AnswersTo(classId);
    }
    template <class U>
    static int Answers(const _tamor_vi::CVString&, long) {
        return 1;
    }
};

}  // namespace _tamor_framework
