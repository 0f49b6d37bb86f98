#include "engine/search/src/WordSegLite.h"

#include <cstring>

#include "engine/search/wordseg-lite/wordseglite.h"
#include "engine/search/wordseg-lite/wordseglite_dict.h"
#include "vi/com/datafile/SELog.h"
#include "vi/com/datafile/SEUtil.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMem.h"

namespace navi_engine_search {

namespace {

constexpr int kFolderMax = 257;

}  // namespace

WordSegLite::~WordSegLite() { UnInit(); }

int WordSegLite::Init(const _tamor_vi::CVString& dataFolder, int mode) {
    // The models are opened by name: the folder's bytes as the file system
    // holds them (UTF-8, a name that is not UTF-8 keeping its bytes), never
    // a GBK form, which would drop what it cannot hold and name another
    // folder.
    char folder[kFolderMax];
    const int need = _tamor_vi::CVCMMap::StringToUtf8(dataFolder, nullptr, 0);
    if (need <= 0 || need >= kFolderMax) return 0;
    _tamor_vi::CVCMMap::StringToUtf8(dataFolder, reinterpret_cast<unsigned char*>(folder), need);
    folder[need] = 0;
    const std::size_t len = static_cast<std::size_t>(need);
    char dictPath[kFolderMax + 32], namePath[kFolderMax + 32], userPath[kFolderMax + 32];
    std::memcpy(dictPath, folder, len);
    std::strcpy(dictPath + len, mode >= 0 ? "dict.model" : "bidict.basic_phrase");
    std::memcpy(namePath, folder, len);
    std::strcpy(namePath + len, "name.model");
    std::memcpy(userPath, folder, len);
    std::strcpy(userPath + len, "userDict.model");
    if (m_model) return 1;
    // The segmenter's lines go through the engine's log at their level.
    wordseglite_set_log([](int level, const char* text) { _tamor_vi::CVLog::Log(level, "%s", text); });
    m_model = wordseglite_load_model(dictPath, namePath, userPath);
    if (!m_model) {
        SE_LOG_ERROR("load model error");
        V_FAIL(0, "%s, %s or %s: the word segmenter's models cannot be read (missing, damaged or cut short)", dictPath,
               namePath, userPath);
        return 0;
    }
    // A damaged dictionary still loads, and then finds no word: every
    // keyword would come to nothing without a word of why.
    const long words = wordseglite_dict_check(m_model->m_pDict);
    if (words <= 0) {
        SE_LOG_ERROR("load model error");
        V_FAIL(0, "%s: %s", dictPath, words < 0 ? "the dictionary is damaged" : "the dictionary holds no word");
        wordseglite_destroy_model(&m_model);
        return 0;
    }
    if (!m_out) m_out = wordseglite_create_out(kMaxWords);
    if (!m_out) {
        SE_LOG_ERROR("allocate failed");
        return 0;
    }
    m_ready = 1;
    return 1;
}

int WordSegLite::UnInit() {
    wordseglite_destroy_model(&m_model);
    wordseglite_destroy_out(&m_out);
    if (m_buffer) VFREE(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_ready = 0;
    return 0;
}

int WordSegLite::GetDataVersion(char* out, unsigned int max) {
    if (!m_model) return 0;
    char module[32];
    const int ok = wordseglite_get_version(m_model, module, sizeof module, out, static_cast<int>(max));
    if (ok) SE_LOG_DEBUG("module version %s, model version %s", module, out);
    return ok;
}

bool WordSegLite::Segment(const char* keyword, WordSegmentArray& out) {
    if (!m_model || !m_out || !keyword) return false;
    const _tamor_vi::CVString text(keyword);
    const int needed = _tamor_vi::CVCMMap::StringToUtf8(text, nullptr, 0);
    if (!m_buffer || m_bufferSize < needed) {
        if (m_buffer) VFREE(m_buffer);
        if (m_bufferSize < needed) m_bufferSize = needed;
        m_buffer = static_cast<char*>(VMALLOC(m_bufferSize + 1));
        if (!m_buffer) {
            m_bufferSize = 0;
            SE_LOG_ERROR("allocate m_pBuffer failed");
            return false;
        }
    }
    const int n = needed > 0
                      ? _tamor_vi::CVCMMap::StringToUtf8(text, reinterpret_cast<unsigned char*>(m_buffer), m_bufferSize)
                      : 0;
    m_buffer[n] = 0;
    if (n >= kMaxWords) {
        SE_LOG_ERROR("keyword of %d bytes: the segmenter cuts fewer than %d", n, kMaxWords);
        return false;
    }
    if (!wordseglite_general_segment(m_model, m_buffer, n, m_out, kSwitches)) {
        SE_LOG_ERROR("Slice word %s failed", keyword);
        return false;
    }
    if (!out.SetSize(m_out->iCount)) return false;
    for (int i = 0; i < m_out->iCount; ++i) {
        WordSegment& w = out[i];
        std::memset(&w, 0, sizeof w);
        const int len = m_out->piLength[i];
        if (len > 127) {
            SE_LOG_ERROR("term too long %d", len);
            continue;
        }
        std::memcpy(w.text, m_buffer + m_out->piOffset[i], static_cast<std::size_t>(len));
        w.text[len] = 0;
        // A Latin word is looked up in upper case; a word that begins with
        // any other byte keeps the case it was written in.
        if (w.text[0] >= 'a' && w.text[0] <= 'z')
            for (int k = 0; k < len; ++k)
                if (w.text[k] >= 'a' && w.text[k] <= 'z') w.text[k] = static_cast<char>(w.text[k] - 'a' + 'A');
        SEUtil::Utf8ToGbk(w.text, w.text, sizeof w.text);
        w.kind = 0;
    }
    return true;
}

}  // namespace navi_engine_search
