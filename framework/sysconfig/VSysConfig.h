#pragma once
// CVSysConfig: the map framework's store of application settings, one per
// process. Each setting is one record of a data storage component (SQLite
// engine, created through the registry under
// "tamor_base_datastorage_sqlite_0", which must be registered first): the
// key is the setting's name, the value its bytes (int, unsigned, float: 4
// bytes; short 2; 64-bit 8; all little-endian; a text its UTF-16 units
// without terminator). The vector-map data keeps its running total
// "flaxsave" here. No lock of its own; the storage locks itself.
//
// Init can take in the configuration file of the application's earlier
// version (a 316-byte binary record or a JSON text): its values become
// settings and the file is deleted once they are committed; a file that
// holds neither form is deleted with nothing stored.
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
    // open. A legacy file that is named is taken in once the store is open;
    // how that goes does not change the result.
    int Init(const _tamor_vi::CVString& folder, const _tamor_vi::CVString& name, const _tamor_vi::CVString& mode,
             int memoryCount, int fileCount, int sizeLimit, const _tamor_vi::CVString& legacyFile) override;
    int SetInt(const _tamor_vi::CVString& key, int32_t value) override;
    int GetInt(const _tamor_vi::CVString& key, int32_t& value) override;
    int Save() override;

    // A getter reads a value of another type from its first bytes; a value
    // shorter than the type is not answered (0).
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
    // Replaces the key's record with these bytes.
    int Replace(const _tamor_vi::CVString& key, const void* data, int length);
    // The first `size` bytes of the key's value; 0 when missing or shorter.
    int ReadBytes(const _tamor_vi::CVString& key, void* out, int size);
    // Takes the file in; it is deleted only once all its values are
    // committed, else left, with the reason as the thread's last failure.
    void ImportLegacy(const _tamor_vi::CVString& path);
    // 1 when every value was stored.
    int ImportBinary(const unsigned char* record);
    int ImportJson(const char* text);
    int StoreText(const _tamor_vi::CVString& key, const _tamor_vi::CVString& value);

    CVRefCount m_ref;
    IVDataStorageInterface* m_storage;
};

// The factory of "tamor_map_sysconfig_0": the process-wide instance.
int CreateSysConfigInstance(const _tamor_vi::CVString& classId, void** out);

}  // namespace _tamor_framework
