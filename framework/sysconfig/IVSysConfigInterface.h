#pragma once
// IVSysConfigInterface: the system configuration component (instance name
// "tamor_map_sysconfig_0", class id "tamor_map_sysconfig_engine"): named
// settings of a few fixed types kept in a data storage. All operations from
// Init on answer 1 on success and 0 on failure. The slots keep this order.
#include <cstdint>

#include "framework/component/IVInterface.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_framework {

class IVSysConfigInterface : public IVInterface {
public:
    // Opens the settings' store (see CVDataStorage::Init); legacyFile names
    // a configuration file of an earlier version to take in, once.
    virtual int Init(const _tamor_vi::CVString& folder, const _tamor_vi::CVString& name,
                     const _tamor_vi::CVString& mode, int memoryCount, int fileCount, int sizeLimit,
                     const _tamor_vi::CVString& legacyFile) = 0;
    // Setters replace a stored value of the same key.
    virtual int SetInt(const _tamor_vi::CVString& key, int32_t value) = 0;
    virtual int SetUInt(const _tamor_vi::CVString& key, uint32_t value) = 0;
    virtual int SetString(const _tamor_vi::CVString& key, const _tamor_vi::CVString& value) = 0;
    virtual int SetShort(const _tamor_vi::CVString& key, int16_t value) = 0;
    virtual int SetFloat(const _tamor_vi::CVString& key, float value) = 0;
    virtual int SetInt64(const _tamor_vi::CVString& key, int64_t value) = 0;
    virtual int SetBinary(const _tamor_vi::CVString& key, const void* data, int length) = 0;
    virtual int GetInt(const _tamor_vi::CVString& key, int32_t& value) = 0;
    virtual int GetUInt(const _tamor_vi::CVString& key, uint32_t& value) = 0;
    virtual int GetString(const _tamor_vi::CVString& key, _tamor_vi::CVString& value) = 0;
    virtual int GetShort(const _tamor_vi::CVString& key, int16_t& value) = 0;
    virtual int GetFloat(const _tamor_vi::CVString& key, float& value) = 0;
    virtual int GetInt64(const _tamor_vi::CVString& key, int64_t& value) = 0;
    // A new buffer (the caller frees it with the engine allocator).
    virtual int GetBinary(const _tamor_vi::CVString& key, void*& data, int& length) = 0;
    // Writes the default settings.
    virtual int ResetDefaults() = 0;
    // Commits the store's pending writes.
    virtual int Save() = 0;

protected:
    ~IVSysConfigInterface() override {}
};

}  // namespace _tamor_framework
