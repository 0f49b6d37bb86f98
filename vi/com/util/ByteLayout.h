#pragma once
// Field-by-field access to binary layouts (files, wire formats) with explicit
// widths and byte order. Readers never run past their block: a read beyond
// the end yields 0 and makes the reader fail for good, so a parser can read a
// whole record and check Ok() once. No struct is ever cast over bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace _tamor_vi {

enum class VByteOrder { Little, Big };

// Order of the machine we run on.
inline VByteOrder VHostByteOrder() {
    const uint16_t probe = 1;
    unsigned char b;
    std::memcpy(&b, &probe, 1);
    return b ? VByteOrder::Little : VByteOrder::Big;
}

// One load of a field of 2, 4 or 8 bytes at p, swapped when the data's order
// is not the machine's (swap = its order != VHostByteOrder()).
inline uint16_t VLoadU16(const unsigned char* p, bool swap) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return swap ? __builtin_bswap16(v) : v;
}
inline uint32_t VLoadU32(const unsigned char* p, bool swap) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}
inline uint64_t VLoadU64(const unsigned char* p, bool swap) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return swap ? __builtin_bswap64(v) : v;
}

// True when [offset, offset + count * width) lies inside a block of `size`
// bytes, without overflowing on hostile values.
inline bool VRangeFits(uint64_t offset, uint64_t count, uint64_t width, uint64_t size) {
    if (offset > size) return false;
    if (width != 0 && count > (size - offset) / width) return false;
    return true;
}

class CVByteReader {
public:
    CVByteReader(const void* data, std::size_t size, VByteOrder order = VByteOrder::Little)
        : p_(static_cast<const unsigned char*>(data)), size_(data ? size : 0), order_(order) {}

    bool Ok() const { return ok_; }
    std::size_t Pos() const { return pos_; }
    std::size_t Size() const { return size_; }
    std::size_t Remaining() const { return ok_ ? size_ - pos_ : 0; }
    VByteOrder Order() const { return order_; }

    bool Seek(std::size_t pos) {
        if (pos > size_) return ok_ = false;
        pos_ = pos;
        return ok_;
    }
    bool Skip(std::size_t n) {
        if (!Has(n)) return ok_ = false;
        pos_ += n;
        return true;
    }

    uint8_t U8() { return static_cast<uint8_t>(Take(1, order_)); }
    int8_t S8() { return static_cast<int8_t>(U8()); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2, order_)); }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() { return static_cast<uint32_t>(Take(4, order_)); }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint64_t U64() { return Take(8, order_); }
    // Fields a format keeps in the writing machine's order whatever the
    // block's own order says.
    uint16_t U16Host() { return static_cast<uint16_t>(Take(2, VHostByteOrder())); }
    uint32_t U32Host() { return static_cast<uint32_t>(Take(4, VHostByteOrder())); }

    bool Bytes(void* out, std::size_t n) {
        if (!Has(n)) {
            ok_ = false;
            if (out && n) std::memset(out, 0, n);
            return false;
        }
        if (n) std::memcpy(out, p_ + pos_, n);
        pos_ += n;
        return true;
    }

    // Positional reads that leave the cursor alone.
    uint32_t U32At(std::size_t pos) {
        std::size_t keep = pos_;
        if (!Seek(pos)) return 0;
        uint32_t v = U32();
        pos_ = keep;
        return v;
    }
    uint16_t U16At(std::size_t pos) {
        std::size_t keep = pos_;
        if (!Seek(pos)) return 0;
        uint16_t v = U16();
        pos_ = keep;
        return v;
    }

private:
    bool Has(std::size_t n) const { return ok_ && n <= size_ - pos_; }
    uint64_t Take(int width, VByteOrder order) {
        if (!Has(static_cast<std::size_t>(width))) {
            ok_ = false;
            return 0;
        }
        const unsigned char* b = p_ + pos_;
        pos_ += static_cast<std::size_t>(width);
        // One load, swapped when the data's order is not the machine's:
        // route data units are read this way field by field.
        const bool swap = order != VHostByteOrder();
        switch (width) {
            case 1:
                return b[0];
            case 2:
                return VLoadU16(b, swap);
            case 4:
                return VLoadU32(b, swap);
            case 8:
                return VLoadU64(b, swap);
            default: {
                uint64_t v = 0;
                if (order == VByteOrder::Little) {
                    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[i];
                } else {
                    for (int i = 0; i < width; ++i) v = (v << 8) | b[i];
                }
                return v;
            }
        }
    }

    const unsigned char* p_;
    std::size_t size_;
    std::size_t pos_ = 0;
    VByteOrder order_;
    bool ok_ = true;
};

class CVByteWriter {
public:
    explicit CVByteWriter(VByteOrder order = VByteOrder::Little) : order_(order) {}

    VByteOrder Order() const { return order_; }
    std::size_t Pos() const { return buf_.size(); }
    const std::vector<unsigned char>& Data() const { return buf_; }
    std::vector<unsigned char>& Data() { return buf_; }
    std::vector<unsigned char> Take() { return std::move(buf_); }

    void U8(uint8_t v) { buf_.push_back(v); }
    void S8(int8_t v) { U8(static_cast<uint8_t>(v)); }
    void U16(uint16_t v) { Put(v, 2, order_); }
    void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v) { Put(v, 4, order_); }
    void S32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v) { Put(v, 8, order_); }
    void U16Host(uint16_t v) { Put(v, 2, VHostByteOrder()); }
    void U32Host(uint32_t v) { Put(v, 4, VHostByteOrder()); }
    void Bytes(const void* p, std::size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        buf_.insert(buf_.end(), b, b + n);
    }
    void Zeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }
    // Zero-padded fixed text field of n bytes (always zero-terminated).
    void FixedText(const std::string& s, std::size_t n) {
        std::size_t k = s.size() < n ? s.size() : (n ? n - 1 : 0);
        Bytes(s.data(), k);
        Zeros(n - k);
    }

    // Overwrites a field written earlier (offsets known only later).
    void PatchU32(std::size_t pos, uint32_t v) { Patch(pos, v, 4, order_); }
    void PatchU16(std::size_t pos, uint16_t v) { Patch(pos, v, 2, order_); }

private:
    void Put(uint64_t v, int width, VByteOrder order) {
        std::size_t at = buf_.size();
        buf_.resize(at + static_cast<std::size_t>(width));
        Patch(at, v, width, order);
    }
    void Patch(std::size_t pos, uint64_t v, int width, VByteOrder order) {
        if (pos + static_cast<std::size_t>(width) > buf_.size()) return;
        for (int i = 0; i < width; ++i) {
            int shift = order == VByteOrder::Little ? 8 * i : 8 * (width - 1 - i);
            buf_[pos + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> shift);
        }
    }

    std::vector<unsigned char> buf_;
    VByteOrder order_;
};

}  // namespace _tamor_vi
