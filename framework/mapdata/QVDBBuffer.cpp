#include "framework/mapdata/QVDBBuffer.h"

#include <climits>
#include <cstring>

#include "vi/vos/vsi/VMem.h"

namespace _tamor_framework {

namespace {
// The allocator takes an int.
constexpr unsigned long long kMaxBlock = INT_MAX;
}  // namespace

int CQVDBBuffer::Allocate(unsigned int n) {
    if (n > kMaxBlock) return 0;
    if (data && capacity >= n) {
        length = 0;
        return 1;
    }
    Release();
    if (n == 0) return 1;
    data = static_cast<unsigned char*>(VMALLOC(n));
    if (!data) return 0;
    capacity = n;
    return 1;
}

unsigned char* CQVDBBuffer::Reserve(unsigned int n) { return Allocate(n) ? data : nullptr; }

unsigned char* CQVDBBuffer::GetAppendBuffer(unsigned int n, unsigned int extra) {
    if (n == 0) return nullptr;
    // A length beyond the capacity (set wrongly by a caller) would make the
    // room below point outside the block.
    if (length > capacity) return nullptr;
    if (data && capacity - length >= n) return data + length;
    unsigned long long want = static_cast<unsigned long long>(length) + n + extra;
    if (want > kMaxBlock) return nullptr;
    auto* block = static_cast<unsigned char*>(VMALLOC(want));
    if (!block) return nullptr;
    if (data && length) std::memcpy(block, data, length);
    VFREE(data);
    data = block;
    capacity = static_cast<unsigned int>(want);
    return data + length;
}

void CQVDBBuffer::Release() {
    VFREE(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}

}  // namespace _tamor_framework
