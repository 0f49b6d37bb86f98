/*
 * Collects usage records in a memory buffer and turns each full or flushed buffer into one
 * compressed file. SetChannel, or the first AddLog, builds a buffer that starts with the head;
 * AddLog then appends each record with a comma behind it. When the next record does not fit,
 * CloseAndSaveLocked completes the JSON document and Save compresses, names and writes it. Init
 * must come first, because without a capacity no buffer is made.
 */
#include "engine/userdata/statistics/navi_engine_log_writer.h"

#include <cJSON.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "engine/guidance/util/NaviPlatform.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_settings.h"
#include "vi/com/util/MD5.h"
#include "vi/com/util/SpatialUtil.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VSysInfo.h"

namespace navi_engine_statistics {

using _tamor_vi::CVString;

namespace {

// A text as a JSON string: quoted and escaped.
std::string Quoted(const std::string& s) {
    // When cJSON runs out of memory the result is an empty JSON string, so the head stays valid
    // JSON.
    cJSON* item = cJSON_CreateString(s.c_str());
    char* text = item ? cJSON_PrintUnformatted(item) : nullptr;
    std::string out = text ? text : "\"\"";
    cJSON_free(text);
    cJSON_Delete(item);
    return out;
}

std::string Utf8(const CVString& s) { return navi::NWideToUtf8(s.GetBuffer()); }

// Unlocks in its destructor, so the early failure returns in the methods below need no unlock of
// their own.
class Hold {
public:
    explicit Hold(CNMutex& m) : m_(m) { m_.Lock(); }
    ~Hold() { m_.Unlock(); }

private:
    CNMutex& m_;
};

}  // namespace

CNaviEngineLogWriter::CNaviEngineLogWriter() {
    m_bufferLock.Create(nullptr);
    m_fileLock.Create(nullptr);
}

CNaviEngineLogWriter::~CNaviEngineLogWriter() {
    // Records still in the buffer are not saved here; a caller that wants them calls Flush first.
    Hold hold(m_bufferLock);
    ReleaseBufferLocked();
}

int CNaviEngineLogWriter::Init(const CVString& folder, int capacity, const CNaviEngineStatisticsConfig& config) {
    Hold hold(m_bufferLock);
    m_config = config;
    m_folder = folder;
    m_folderUtf8 = Utf8(folder);
    // Zero until the folder is known to exist, so a failed Init leaves a writer that makes no
    // buffer.
    m_capacity = 0;
    if (!_tamor_vi::CVFile::IsDirectoryExist(folder.GetBuffer()) &&
        !_tamor_vi::CVFile::CreateDirectory(folder.GetBuffer()))
        return V_FAIL(2, "%s: the log folder cannot be made%s", m_folderUtf8.c_str(),
                      _tamor_vi::VNotAFolderText(m_folderUtf8).c_str());
    m_capacity = capacity > kMinCapacity ? capacity : kMinCapacity;
    return 1;
}

// Each text starts as the configured fallback and is replaced only when the system call succeeds
// with a non-empty answer.
std::string CNaviEngineLogWriter::BuildHead() {
    CVString text;
    std::string version = m_config.fallbackVersion, model = m_config.fallbackModel,
                osVersion = m_config.fallbackOsVersion;
    if (_tamor_vi::CVSysInfo::GetAppVersion(text) && !text.IsEmpty()) version = Utf8(text);
    if (_tamor_vi::CVSysInfo::GetDeviceModel(text) && !text.IsEmpty()) model = Utf8(text);
    if (_tamor_vi::CVSysInfo::GetOSVersion(text) && !text.IsEmpty()) osVersion = Utf8(text);
    int width = 0, height = 0;
    // Width and height fall back together, so a real width is never paired with a configured
    // height.
    if (!_tamor_vi::CVSysInfo::GetScreenPixelSize(&width, &height) || width <= 0 || height <= 0) {
        width = m_config.fallbackWidth;
        height = m_config.fallbackHeight;
    }
    // The installation's id stays the same from file to file (the upload
    // form carries the same one).
    std::string deviceId = navi::NGetInstallationId();
    if (deviceId.empty()) deviceId = m_config.fallbackDeviceId;
    const std::string os = navi_engine_data_manager::CNaviEngineDataSettings::PlatformName();

    // The text values go through Quoted, so a quote or backslash in a model name cannot break the
    // document. The head ends inside the open "log" array, which lets records follow directly.
    std::string head = "{\"head\":{";
    head += "\"sv\":" + Quoted(version);
    head += ",\"sw\":" + std::to_string(width);
    head += ",\"os\":" + Quoted(os);
    head += ",\"im\":" + Quoted(deviceId);
    head += ",\"pd\":" + Quoted(m_config.product);
    head += ",\"ch\":" + Quoted(m_channel);
    head += ",\"sh\":" + std::to_string(height);
    head += ",\"mb\":" + Quoted(model);
    head += ",\"ov\":" + Quoted(osVersion);
    head += ",\"ver\":\"2\" },\"log\":[";
    return head;
}

// The old buffer goes first, so after any failure m_buffer is null and the next AddLog tries to
// make one again.
int CNaviEngineLogWriter::NewBufferLocked() {
    ReleaseBufferLocked();
    // No capacity: Init found no folder to write to.
    if (m_capacity <= 0)
        return V_FAIL(2, "%s: the log folder cannot be made%s", m_folderUtf8.c_str(),
                      _tamor_vi::VNotAFolderText(m_folderUtf8).c_str());
    const std::string head = BuildHead();
    // The extra byte stays zero and ends the text even when a cut head fills the whole capacity.
    m_buffer = static_cast<char*>(VMALLOC(m_capacity + 1));
    if (!m_buffer) return 2;
    std::memset(m_buffer, 0, m_capacity + 1);
    // A head that leaves no room for a record refuses every record (AddLog's
    // length check), so it is cut rather than written past the buffer.
    const int n = static_cast<int>(head.size()) < m_capacity ? static_cast<int>(head.size()) : m_capacity;
    std::memcpy(m_buffer, head.data(), n);
    // The uncut length is kept on purpose: it is what makes AddLog's length check fail for a head
    // that was cut.
    m_headLength = static_cast<int>(head.size());
    m_used = n;
    m_records = 0;
    return 1;
}

void CNaviEngineLogWriter::ReleaseBufferLocked() {
    if (m_buffer) VFREE(m_buffer);
    m_buffer = nullptr;
    m_used = m_records = m_headLength = 0;
}

// The channel is part of the head, so a change needs a new buffer. Call Flush before it to keep
// the records collected so far.
int CNaviEngineLogWriter::SetChannel(const char* channel) {
    Hold hold(m_bufferLock);
    m_channel = channel && *channel ? channel : kDefaultChannel;
    return NewBufferLocked();
}

int CNaviEngineLogWriter::AddLog(const char* text) {
    if (!text) return 2;
    {
        Hold hold(m_bufferLock);
        if (!m_buffer) {
            // This also happens after a Flush, which frees the buffer: a caller with its own
            // channel has to set it again.
            m_channel = kDefaultChannel;
            if (NewBufferLocked() != 1) return 2;
        }
    }
    // The parsed tree only proves that the text is JSON; the caller's text is stored as it came.
    // Parsing runs between the two locks so that other threads need not wait for it, and since a
    // Flush may free the buffer meanwhile, the pointer is tested again below.
    cJSON* parsed = cJSON_Parse(text);
    if (!parsed) return V_FAIL(2, "%s", "not a JSON text");
    cJSON_Delete(parsed);
    // As a long long it keeps the sums below from overflowing an int.
    const long long length = static_cast<long long>(std::strlen(text));
    Hold hold(m_bufferLock);
    if (!m_buffer) return 2;
    // The record, its "," and the closing "}" could never fit behind the head.
    if (m_headLength + length + 2 > m_capacity)
        return V_FAIL(2, "a record of %lld bytes does not fit a log file of %d", length, m_capacity);
    // With a capacity of 3072 and 3000 bytes used, a record of 70 still fits: the comma brings
    // m_used to 3071 and the "}" would be byte 3072. A record of 71 saves the buffer first. Since
    // the record would fit behind the head alone, the buffer holds at least one record here, as
    // CloseAndSaveLocked needs.
    if (m_used + length + 2 > m_capacity) {
        if (CloseAndSaveLocked() != 1) return 2;
        if (NewBufferLocked() != 1) return 2;
    }
    std::memcpy(m_buffer + m_used, text, static_cast<size_t>(length));
    m_buffer[m_used + length] = ',';
    m_used += static_cast<int>(length) + 1;
    ++m_records;
    return 1;
}

int CNaviEngineLogWriter::Flush() {
    Hold hold(m_bufferLock);
    // A record takes at least two bytes with its comma, so a difference of one or less means there
    // is none.
    if (!m_buffer || m_used - m_headLength <= 1) return 1;
    if (CloseAndSaveLocked() != 1) return 2;
    ReleaseBufferLocked();
    return 1;
}

int CNaviEngineLogWriter::CloseAndSaveLocked() {
    // "r1,r2," becomes "r1,r2]}"; the buffer holds capacity + 1 bytes and a
    // record was only taken when its "," and this "}" fit.
    m_buffer[m_used - 1] = ']';
    m_buffer[m_used] = '}';
    // Closing leaves m_used alone, so the + 1 counts the "}" and undoing it only means restoring
    // two bytes.
    const int r = Save(m_buffer, m_used + 1);
    if (r != 1) {
        // Taken back: the records stay, a later save tries again.
        m_buffer[m_used - 1] = ',';
        m_buffer[m_used] = 0;
    }
    return r;
}

int CNaviEngineLogWriter::Save(const char* text, int length) {
    Hold hold(m_fileLock);
    if (m_failSaves) return V_FAIL(2, "%s: saving is switched off", m_folderUtf8.c_str());
    // Room for the worst case: a document that does not shrink is still
    // written rather than refused.
    uLongf packed = compressBound(static_cast<uLong>(length));
    std::vector<unsigned char> out(packed);
    // On success packed changes from the buffer's size to the compressed size, which is the length
    // to use from here on.
    if (compress2(out.data(), &packed, reinterpret_cast<const Bytef*>(text), static_cast<uLong>(length),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return V_FAIL(2, "%s: the log cannot be compressed", m_folderUtf8.c_str());
    const int p = static_cast<int>(_tamor_vi::VGetTickCount() % CNaviEngineStatisticsConfig::kAlphabetSize);
    const std::string name = MakeFileName(out.data(), static_cast<int>(packed), p, m_config.alphabet, m_config.key);
    if (name.empty()) return V_FAIL(2, "%s: no name for a log file", m_folderUtf8.c_str());
    // No separator is added, so the folder given to Init must end in one.
    const std::string path = m_folderUtf8 + name + ".dat";
    // Beside the name first: a full disk leaves no empty or half file that
    // an upload would later send, and a FIFO or device there is refused.
    if (!_tamor_vi::CVFileReplacer::WriteWhole(path, out.data(), packed)) {
        const std::string why = _tamor_vi::VLastFailure().message;
        return V_FAIL(2, "%s", why.c_str());
    }
    m_written.push_back(path);
    return 1;
}

// The MD5 of the data, as 32 hex digits, becomes 44 Base64 characters. Each is moved along the
// alphabet by p plus a character code from the key's digest, and the character at p is appended as
// the 45th. With p = 2, x = 10 and k = 97 the sum is 109, and 109 % 66 picks position 43.
std::string CNaviEngineLogWriter::MakeFileName(const unsigned char* data, int length, int p,
                                               const std::string& alphabet, const std::string& key) {
    const int n = CNaviEngineStatisticsConfig::kAlphabetSize;
    if (!data || length <= 0 || p < 0 || p >= n || static_cast<int>(alphabet.size()) != n) return std::string();
    _tamor_vi::MD5 md5;
    char digest[33] = {}, keyDigest[33] = {};
    md5.HexDigest(digest, reinterpret_cast<const char*>(data), length);
    const std::string keyText = key + alphabet[p];
    md5.HexDigest(keyDigest, keyText.data(), static_cast<int>(keyText.size()));
    if (std::strlen(digest) != 32 || std::strlen(keyDigest) != 32) return std::string();
    char b64[64] = {};
    if (_tamor_vi::CSpatialUtil::Base64Encode(b64, sizeof b64, digest) != 44) return std::string();
    std::string name;
    for (int i = 0; i < 44; ++i) {
        const size_t at = alphabet.find(b64[i]);
        // A Base64 character outside the alphabet counts as n, which the modulo treats like
        // position 0.
        const int x = at == std::string::npos ? n : static_cast<int>(at);
        const int k = static_cast<unsigned char>(keyDigest[i % 32]);
        name += alphabet[(p + x + k) % n];
    }
    name += alphabet[p];
    return name;
}

std::vector<std::string> CNaviEngineLogWriter::TakeWrittenFiles() {
    Hold hold(m_fileLock);
    std::vector<std::string> out;
    // Swapping under the lock hands out each path once and leaves the list empty for later saves.
    out.swap(m_written);
    return out;
}

int CNaviEngineLogWriter::UsedLength() {
    Hold hold(m_bufferLock);
    return m_used;
}
int CNaviEngineLogWriter::HeadLength() {
    Hold hold(m_bufferLock);
    return m_headLength;
}
int CNaviEngineLogWriter::RecordCount() {
    Hold hold(m_bufferLock);
    return m_records;
}

}  // namespace navi_engine_statistics
