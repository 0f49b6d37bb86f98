#pragma once
// What the data manager's downloads and requests share about HTTP: how
// their clients are set up, the answer's headers they read, and the file a
// download appends to.
#include <string>

#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_data_manager {

// One socket of blockSize bytes, no keep-alive, no relay, no gzip.
void SetUpClient(_tamor_vi::CVHttpClient& client, int blockSize, int timeOutMs);
// The engine's text as GBK bytes (at most limit of them).
std::string GbkText(const _tamor_vi::CVString& s, std::size_t limit = 0xFFFFFFFFu);
// A header of the client's answer as GBK bytes; empty when absent.
std::string ResponseHeader(_tamor_vi::CVHttpClient& client, const char* name);
// "text/html", with or without parameters, in any case: a server's page
// (an error, a captive portal's login) rather than the data asked for.
bool IsHtmlType(const std::string& contentType);
// A decimal length that is the whole text; -1 for anything else.
long long ParseLength(const std::string& s);
// "bytes a-b/total": a, and total (-1 for "*"); false for another form.
bool ParseContentRange(const std::string& value, long long* first, long long* total);
// What a download does with an event of its client (the same rules for the
// data files and the application package).
enum NE_DM_DownloadStep {
    NE_DM_Step_None,    // nothing (a first connect, a notice)
    NE_DM_Step_Data,    // 1002: bytes of the answer
    NE_DM_Step_End,     // 1003: the answer is complete
    NE_DM_Step_Resume,  // ask again from the bytes on disk
    NE_DM_Step_GiveUp,  // the resumes in a row ran out: the download fails
    NE_DM_Step_Fail,    // a bad, refused or withdrawn answer: the download fails
};
// connect holds which of 1000 and 1001 came (a second one means the client
// connected anew); resumes counts the interruptions in a row (1004, 1011,
// 1120) and is cleared when they run out at maxResumes.
NE_DM_DownloadStep ReadDownloadEvent(int eventId, int* connect, int* resumes, int maxResumes);

// Opens a download's file to append to: the existing file, or a new one.
// 1, or 0 when neither works.
int OpenForAppend(_tamor_vi::CVFile& file, const _tamor_vi::CVString& path);

}  // namespace navi_engine_data_manager
