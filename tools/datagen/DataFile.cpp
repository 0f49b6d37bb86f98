/*
 * Passes the write to CVFileReplacer and, on failure, copies the thread's last failure message out
 * for callers wanting it.
 */
#include "tools/datagen/DataFile.h"

#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace tamor_datagen {

bool WriteDataFile(const std::string& path, const void* data, std::size_t size, std::string* why) {
    if (_tamor_vi::CVFileReplacer::WriteWhole(path, data, size)) return true;
    if (why) *why = _tamor_vi::VLastFailure().message;
    return false;
}

}  // namespace tamor_datagen
