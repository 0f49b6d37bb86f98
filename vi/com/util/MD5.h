#pragma once
// MD5 digest of a byte buffer as lower-case hexadecimal text. Download
// checks compare it with the sums the data server publishes, and digests
// serve as keys, so there is exactly one textual form.

namespace _tamor_vi {

class MD5 {
public:
    MD5() {}
    virtual ~MD5() {}

    // Writes the 32 hex digits and a zero byte to out (33 bytes). Writes
    // nothing when out or data is null or len is not positive.
    void HexDigest(char* out, const char* data, int len);
};

}  // namespace _tamor_vi
