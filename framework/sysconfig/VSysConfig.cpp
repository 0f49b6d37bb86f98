#include "framework/sysconfig/VSysConfig.h"

#include "framework/component/VComponentRegistry.h"
#include "framework/component/VSharedComponent.h"
#include "framework/storage/VDataStorage.h"

namespace _tamor_framework {

using _tamor_vi::CVString;

CVSysConfig::CVSysConfig() : m_storage(nullptr) {
    void* out = nullptr;
    if (CVComponentRegistry::CreateInstance(CVString(kDataStorageSqliteName), CVString(kDataStorageSqliteClassId),
                                            &out) == VCOM_OK)
        m_storage = static_cast<IVDataStorageInterface*>(out);
}

CVSysConfig::~CVSysConfig() {
    if (m_storage) m_storage->Release();
    m_storage = nullptr;
}

int CVSysConfig::AnswersTo(const CVString& classId) { return classId.Compare(kSysConfigClassId) == 0; }

int CVSysConfig::QueryInterface(const CVString& classId, void** out) {
    if (!out || !AnswersTo(classId)) return VCOM_NOTIMPL;
    AddRef();
    *out = static_cast<IVSysConfigInterface*>(this);
    return VCOM_OK;
}

int CVSysConfig::Release() { return CVSharedComponent<CVSysConfig>::Release(this, m_ref); }

int CVSysConfig::AddRef() { return m_ref.Add(); }

int CVSysConfig::Init(const CVString& folder, const CVString& name, const CVString& mode, int memoryCount,
                      int fileCount, int sizeLimit, const CVString&) {
    if (folder.IsEmpty() || !m_storage) return 0;
    return m_storage->Init(folder, name, mode, memoryCount, fileCount, sizeLimit) ? 1 : 0;
}

int CVSysConfig::SetInt(const CVString& key, int32_t value) {
    if (!m_storage) return 0;
    // One record per setting: the old value goes first.
    if (m_storage->Exists(key)) m_storage->Remove(key);
    return m_storage->PutInt(key, value);
}

int CVSysConfig::GetInt(const CVString& key, int32_t& value) { return m_storage ? m_storage->GetInt(key, value) : 0; }

int CVSysConfig::Save() { return m_storage ? m_storage->Commit() : 0; }

int CVSysConfig::SetUInt(const CVString&, uint32_t) { return 0; }
int CVSysConfig::SetString(const CVString&, const CVString&) { return 0; }
int CVSysConfig::SetShort(const CVString&, int16_t) { return 0; }
int CVSysConfig::SetFloat(const CVString&, float) { return 0; }
int CVSysConfig::SetInt64(const CVString&, int64_t) { return 0; }
int CVSysConfig::SetBinary(const CVString&, const void*, int) { return 0; }
int CVSysConfig::GetUInt(const CVString&, uint32_t&) { return 0; }
int CVSysConfig::GetString(const CVString&, CVString&) { return 0; }
int CVSysConfig::GetShort(const CVString&, int16_t&) { return 0; }
int CVSysConfig::GetFloat(const CVString&, float&) { return 0; }
int CVSysConfig::GetInt64(const CVString&, int64_t&) { return 0; }
int CVSysConfig::GetBinary(const CVString&, void*& data, int& length) {
    data = nullptr;
    length = 0;
    return 0;
}
int CVSysConfig::ResetDefaults() { return 0; }

int CreateSysConfigInstance(const CVString& classId, void** out) {
    return CVSharedComponent<CVSysConfig>::Create(classId, out);
}

}  // namespace _tamor_framework
