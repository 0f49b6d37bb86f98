#pragma once
// CVSharedComponent<T>: the factory and the last Release of a component that
// exists once per process (steps 1 to 5 of the factory contract in
// VComponentRegistry.h). Building the instance and destroying it on its
// last Release happen under one lock, so a caller on another thread never
// receives an instance that is being destroyed.
//
// T provides: a default constructor; `static int AnswersTo(const CVString&)`
// (non-zero for the class ids it answers to); a QueryInterface that adds a
// reference; a Release that calls CVSharedComponent<T>::Release with its
// count; a public destructor (objects come from the engine allocator as
// one-element arrays).
#include <mutex>

#include "framework/component/IVInterface.h"
#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

template <class T>
class CVSharedComponent {
public:
    static int Create(const _tamor_vi::CVString& classId, void** out) {
        return Create(classId, out, [](T&) {});
    }
    // As Create; prepare(T&) readies an instance this call builds.
    template <class Prepare>
    static int Create(const _tamor_vi::CVString& classId, void** out, Prepare&& prepare) {
        if (!out) return VCOM_NOTIMPL;
        if (!T::AnswersTo(classId)) return VCOM_NOTIMPL;
        std::lock_guard<std::recursive_mutex> hold(Lock());
        const bool fresh = Slot() == nullptr;
        T* instance = Obtain(prepare);
        if (!instance) {
            *out = nullptr;
            return VCOM_FAIL;
        }
        int r = instance->QueryInterface(classId, out);
        if (r != VCOM_OK) {
            // Only an instance nobody holds yet may go.
            if (fresh) {
                VDelete(instance);
                Slot() = nullptr;
            }
            *out = nullptr;
        }
        return r;
    }

    // The process-wide instance, built and readied by prepare(T&) when none
    // lives; no reference is taken. The instance is in place before prepare
    // runs, so that what prepare calls finds it.
    template <class Prepare>
    static T* Obtain(Prepare&& prepare) {
        std::lock_guard<std::recursive_mutex> hold(Lock());
        T*& instance = Slot();
        if (!instance) {
            instance = VNew(T, 1);
            if (instance) prepare(*instance);
        }
        return instance;
    }

    // Drops one reference of self; the last one destroys it and clears the
    // process-wide pointer, so that the next Create builds a fresh instance.
    static int Release(T* self, CVRefCount& count) {
        std::lock_guard<std::recursive_mutex> hold(Lock());
        int r = count.Drop();
        if (r == 0) {
            if (Slot() == self) Slot() = nullptr;
            VDelete(self);
        }
        return r;
    }

    // The process-wide instance, or null while none lives.
    static T* Instance() {
        std::lock_guard<std::recursive_mutex> hold(Lock());
        return Slot();
    }

private:
    static T*& Slot() {
        static T* instance = nullptr;
        return instance;
    }
    // Never destroyed: a component released during exit still finds it.
    static std::recursive_mutex& Lock() {
        static std::recursive_mutex* lock = new std::recursive_mutex;
        return *lock;
    }
};

}  // namespace _tamor_framework
