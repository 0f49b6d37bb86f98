#pragma once
// The GBK range tables in their stored layout, generated at build time by
// tools/cmmapgen from the C library's CP936 converter.

namespace _tamor_vi {

extern const unsigned char kVCMMapMMBlob[];  // GBK code -> UTF-16 unit
extern const int kVCMMapMMBlobSize;
extern const unsigned char kVCMMapWMBlob[];  // UTF-16 unit -> GBK code
extern const int kVCMMapWMBlobSize;

}  // namespace _tamor_vi
