#pragma once
// CVSysConfig: the map framework's store of application settings, one per
// process. Each setting is one record of a data storage component (SQLite
// engine, created through the registry under
// "tamor_base_datastorage_sqlite_0", which must be registered first): the
// key is the setting's name, the value its bytes (int: 4 bytes,
// little-endian). The vector-map data keeps its running total "flaxsave"
// here. No lock of its own; the caches under the storage lock themselves.
#include "framework/component/IVInterface.h"
#include "framework/sysconfig/IVSysConfigInterface.h"

namespace _tamor_framework {

class IVDataStorageInterface;

constexpr const char* kSysConfigName = "tamor_map_sysconfig_0";
constexpr const char* kSysConfigClassId = "tamor_map_sysconfig_engine";

class CVSysConfig : public IVSysConfigInterface {
public:
    // Obtains the storage from the registry; without one every operation
    // from Init on answers 0.
    CVSysConfig();
    // Releases the storage.
    ~CVSysConfig() override;
    CVSysConfig(const CVSysConfig&) = delete;
    CVSysConfig& operator=(const CVSysConfig&) = delete;

    static int AnswersTo(const _tamor_vi::CVString& classId);

    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override;
    int AddRef() override;

    // 0 for an empty folder, without storage, or when the storage does not
    // open. The legacy configuration file is not taken in yet.
    int Init(const _tamor_vi::CVString& folder, const _tamor_vi::CVString& name, const _tamor_vi::CVString& mode,
             int memoryCount, int fileCount, int sizeLimit, const _tamor_vi::CVString& legacyFile) override;
    int SetInt(const _tamor_vi::CVString& key, int32_t value) override;
    int GetInt(const _tamor_vi::CVString& key, int32_t& value) override;
    int Save() override;

    // The settings of the other types, the defaults and the import of an
    // earlier version's file are not built yet: these answer 0.
    int SetUInt(const _tamor_vi::CVString& key, uint32_t value) override;
    int SetString(const _tamor_vi::CVString& key, const _tamor_vi::CVString& value) override;
    int SetShort(const _tamor_vi::CVString& key, int16_t value) override;
    int SetFloat(const _tamor_vi::CVString& key, float value) override;
    int SetInt64(const _tamor_vi::CVString& key, int64_t value) override;
    int SetBinary(const _tamor_vi::CVString& key, const void* data, int length) override;
    int GetUInt(const _tamor_vi::CVString& key, uint32_t& value) override;
    int GetString(const _tamor_vi::CVString& key, _tamor_vi::CVString& value) override;
    int GetShort(const _tamor_vi::CVString& key, int16_t& value) override;
    int GetFloat(const _tamor_vi::CVString& key, float& value) override;
    int GetInt64(const _tamor_vi::CVString& key, int64_t& value) override;
    int GetBinary(const _tamor_vi::CVString& key, void*& data, int& length) override;
    int ResetDefaults() override;

private:
    CVRefCount m_ref;
    IVDataStorageInterface* m_storage;
};

// The factory of "tamor_map_sysconfig_0": the process-wide instance.
int CreateSysConfigInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
