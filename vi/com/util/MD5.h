#pragma once
// MD5 digest of a byte buffer as lower-case hexadecimal text. Download
// checks compare it with the sums the data server publishes, and digests
// serve as keys, so there is exactly one textual form.

#include <cstdint>

namespace _tamor_vi {

class MD5 {
public:
    MD5() { Reset(); }
    virtual ~MD5() {}

    // Writes the 32 hex digits and a zero byte to out (33 bytes). Writes
    // nothing when out or data is null or len is not positive. Leaves the
    // running digest below alone.
    void HexDigest(char* out, const char* data, int len);

    // The running digest: bytes handed over piece by piece (a reply as it
    // arrives) digest to the same text as the whole buffer at once, without
    // reading any byte twice.
    void Reset();
    // Nothing for a null pointer or a length that is not positive.
    void Update(const void* data, int len);
    // The digest of everything updated since the last Reset, as 32 hex
    // digits and a zero byte; further updates go on from where they were.
    void HexDigestSoFar(char* out) const;
    // Bytes updated since the last Reset.
    uint64_t Length() const { return (uint64_t{m_count[1]} << 32 | m_count[0]) >> 3; }

private:
    uint32_t m_state[4];
    uint32_t m_count[2];
    unsigned char m_buffer[64];
};

}  // namespace _tamor_vi
