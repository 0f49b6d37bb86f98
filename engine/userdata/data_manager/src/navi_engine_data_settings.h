#pragma once
// Settings of the data manager's online side, process-wide like the other
// service addresses: the URL of the data update service (its path
// "/update" included; empty by default, so an unconfigured process sends
// no version check and no download list) and the platform name the
// requests carry as "tt" ("linux" by default). The data file server is the
// start-up record's serverUrl. Read when a data manager starts.
#include <cstddef>
#include <string>

#include "vi/vos/vbase/VString.h"

namespace navi_engine_data_manager {

class CNaviEngineDataSettings {
public:
    // Longest URL the request manager keeps (its record holds 64 bytes).
    static constexpr std::size_t kMaxUrlBytes = 63;
    static constexpr const char* kDefaultPlatformName = "linux";

    // "" or an http:// URL of at most 63 bytes without blanks or control
    // bytes: 1 stored; 0 with the setting unchanged otherwise.
    static int SetUpdateServiceUrl(const std::string& url);
    static std::string UpdateServiceUrl();
    // 1 to 31 printable ASCII bytes other than '"' and '\': 1 stored; 0
    // with the setting unchanged otherwise.
    static int SetPlatformName(const std::string& name);
    static std::string PlatformName();
    // Both back to their defaults.
    static void Reset();

    // Bytes the downloads of this process may still write, all files
    // together: -1 (the default) for no limit. A download that reaches it
    // writes no further byte and holds its request until it is stopped, so
    // a pause lands exactly there.
    static void SetDownloadAllowance(long long bytes);
    // Takes up to want bytes of the allowance: how many may be written.
    static unsigned TakeDownloadBytes(unsigned want);
    // The allowance is set and used up.
    static bool DownloadAllowanceSpent();

    // The check a downloaded file passes before it counts as complete, made
    // by the reader that will use it: the digest the service announces
    // samples large files only, so damage between its samples (a partial
    // file left on disk, say) passes it. type and fileName are the file's
    // "t" and "fn", path where it lies now. 1 accepted; 0 refused, the
    // thread's last failure saying why. The readers live above the engine's
    // data services, so whoever starts a data manager installs them; null
    // (the default) checks size and digest only.
    typedef int (*FileReaderCheck)(int type, const char* fileName, const _tamor_vi::CVString& path);
    static void SetFileReaderCheck(FileReaderCheck check);
    // 1 when no check is installed or the installed one accepts the file.
    static int ReaderAccepts(int type, const char* fileName, const _tamor_vi::CVString& path);
    // The cheaper check of a file found in place, made at every start for
    // every province and before an import is taken in: its reader opens its
    // header. A file whose reader cannot open it is no complete file,
    // whatever its size and versions say. Null (the default): versions and
    // size only.
    static void SetFileHeaderCheck(FileReaderCheck check);
    static int HeaderAccepts(int type, const char* fileName, const _tamor_vi::CVString& path);
};

}  // namespace navi_engine_data_manager
