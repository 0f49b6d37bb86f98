#pragma once
// The root of every component interface, and the result codes of the
// component model: 0 success, 0x8000FFFF unknown or taken name (and any
// other failure), 0x80004001 class id not supported.
#include <atomic>

#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

enum : int {
    VCOM_OK = 0,
    VCOM_FAIL = static_cast<int>(0x8000FFFFu),
    VCOM_NOTIMPL = static_cast<int>(0x80004001u),
};

// The words of a component result code; "unknown result code" for others.
const char* VComResultText(int code);

class IVInterface {
public:
    // 0 and the component in *out (one more reference) when it answers to
    // classId; otherwise 0x80004001 and *out untouched.
    virtual int QueryInterface(const _tamor_vi::CVString& classId, void** out) = 0;
    // Drops one reference and answers the new count; the last one destroys
    // the component. At count 0 it answers -1 and destroys nothing.
    virtual int Release() = 0;
    // Adds one reference and answers the new count.
    virtual int AddRef() = 0;

protected:
    // Components are destroyed by their last Release, never from outside.
    virtual ~IVInterface() {}
};

// A component's reference count. Components are handed between threads, so
// the count is atomic.
class CVRefCount {
public:
    int Add() { return ++m_count; }
    // The new count; a count already at 0 stays 0 and -1 is answered, so a
    // Release too many cannot drive it negative and destroy nothing twice.
    int Drop() {
        int c = m_count.load();
        while (c > 0 && !m_count.compare_exchange_weak(c, c - 1)) {
        }
        return c > 0 ? c - 1 : -1;
    }
    int Get() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
};

}  // namespace _tamor_framework
