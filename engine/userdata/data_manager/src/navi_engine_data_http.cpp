/*
 * Turns an HTTP client's answer into values a download can act on: header text becomes GBK bytes
 * and then numbers, and client events become the next step to take. Nothing is kept here between
 * calls; the connection bits and the count of interruptions belong to the caller, who passes them
 * in again with each event.
 */
#include "engine/userdata/data_manager/src/navi_engine_data_http.h"

#include <cstdlib>

#include "vi/vos/vbase/VCMMap.h"

namespace navi_engine_data_manager {

void SetUpClient(_tamor_vi::CVHttpClient& client, int blockSize, int timeOutMs) {
    client.Init(1, blockSize);
    client.SetUseGzip(0);
    client.SetKeepAlive(0);
    client.SetTimeOut(timeOutMs);
    client.SetUseRelay(0);
}

std::string GbkText(const _tamor_vi::CVString& s, std::size_t limit) {
    if (s.IsEmpty()) return std::string();
    // The first call has no output buffer and only asks for the size; the second one fills a
    // buffer of that size.
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(), nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    const int w = _tamor_vi::CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(),
                                                          reinterpret_cast<unsigned char*>(&out[0]), n);
    out.resize(w > 0 ? static_cast<std::size_t>(w) : 0);
    if (out.size() > limit) out.resize(limit);
    return out;
}

std::string ResponseHeader(_tamor_vi::CVHttpClient& client, const char* name) {
    _tamor_vi::CVString n(name), v;
    if (!client.GetResponseHeader(n, v)) return std::string();
    return GbkText(v, 1023);
}

bool IsHtmlType(const std::string& contentType) {
    std::string t;
    // Without a ";" find gives npos and substr takes the whole text. "Text/HTML; charset=gbk" ends
    // as "text/html".
    for (char c : contentType.substr(0, contentType.find(';')))
        if (c != ' ' && c != '\t') t.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return t == "text/html";
}

long long ParseLength(const std::string& s) {
    // Twelve digits at most keep atoll far from overflow, and the digit test also refuses signs
    // and blanks.
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoll(s.c_str());
}

bool ParseContentRange(const std::string& value, long long* first, long long* total) {
    if (value.compare(0, 6, "bytes ") != 0) return false;
    const char* s = value.c_str() + 6;
    char* end = nullptr;
    *first = std::strtoll(s, &end, 10);
    if (end == s || *end != '-') return false;
    const std::size_t slash = value.find('/');
    if (slash == std::string::npos) return false;
    const std::string t = value.substr(slash + 1);
    *total = t == "*" || t.empty() ? -1 : ParseLength(t);
    return true;
}

NE_DM_DownloadStep ReadDownloadEvent(int eventId, int* connect, int* resumes, int maxResumes) {
    using _tamor_vi::CVHttpClient;
    switch (eventId) {
        case CVHttpClient::kEventConnected:
        case CVHttpClient::kEventStatus: {
            const int bit = eventId == CVHttpClient::kEventConnected ? 1 : 2;
            // The bit is set already, so this event came before. The bits are not cleared here;
            // that is left to the caller.
            if (*connect & bit) return NE_DM_Step_Resume;
            *connect |= bit;
            return NE_DM_Step_None;
        }
        case CVHttpClient::kEventData:
            return NE_DM_Step_Data;
        case CVHttpClient::kEventComplete:
            return NE_DM_Step_End;
        case CVHttpClient::kEventNetworkFailure:
        case CVHttpClient::kEventTimeOut:
        case CVHttpClient::kEventRedirect:
            // With maxResumes 3, the first two interruptions resume and the third gives up. Data
            // events do not reset the count here.
            if (++*resumes < maxResumes) return NE_DM_Step_Resume;
            *resumes = 0;
            return NE_DM_Step_GiveUp;
        case CVHttpClient::kEventBadAnswer:
        case CVHttpClient::kEventOutOfMemory:
        case CVHttpClient::kEventRangeRefused:
        case CVHttpClient::kEventCheckCodeMismatch:
        case CVHttpClient::kEventCancelled:
            return NE_DM_Step_Fail;
        default:  // 1100 is a notice of the client
            return NE_DM_Step_None;
    }
}

int OpenForAppend(_tamor_vi::CVFile& file, const _tamor_vi::CVString& path) {
    // kCreate comes into play only after the plain open has failed.
    if (file.Open(path, _tamor_vi::CVFile::kReadWrite)) return 1;
    return file.Open(path, _tamor_vi::CVFile::kCreate | _tamor_vi::CVFile::kReadWrite);
}

}  // namespace navi_engine_data_manager
