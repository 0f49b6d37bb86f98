#pragma once
// A stand-in for the data update service and the data file server, served
// by the loopback server from a package tree that `datamgr packages`
// (tools/datagen DataPackageWriter) wrote:
//
//   POST /update      the form field "query" holds the request's JSON.
//                     A version check ("ty" 1) is answered with an update
//                     for each listed province whose version ("t") is older
//                     than the package's pending update, and with the
//                     application package when the request's "vc" is below
//                     its code version. A download list ("ty" 2) is answered
//                     with the province's base files, "u0" pointing back at
//                     this service's file server. Unknown provinces get "en" 1.
//   GET /navi-vok/... the files of the tree (only those packages.json
//                     lists), with "Range" answered by 206.
//
// Tests script faults per target: an HTML page, a server error, an answer
// cut or gone silent after some bytes, a file cut at its middle, a reset
// connection, or a file whose bytes are wrong (same size, another MD5).
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devkit/net/LoopbackHttpServer.h"
#include "tools/datagen/DataPackageWriter.h"

namespace tamor_devkit {

enum class DataFault {
    kHtml,        // 200 with "text/html" (a captive portal's login page)
    kError,       // 500
    kCut,         // the answer ends (connection closed) after `after` bytes, head included
    kSilent,      // the answer stops after `after` bytes and the connection stays open
    kReset,       // the connection is reset before anything is answered
    kWrongBytes,  // the file with one byte changed: same size, another MD5
    kCutHalf,     // a file's answer ends (connection closed) at its middle: a resume from there gets the head only
};
const char* DataFaultName(DataFault fault);

class StandInDataService {
public:
    StandInDataService() = default;
    StandInDataService(const StandInDataService&) = delete;
    StandInDataService& operator=(const StandInDataService&) = delete;

    // Reads packagesDir/packages.json; false with the reason.
    bool Load(const std::string& packagesDir, std::string* error);
    // Installs the service as the server's handler; the URLs it hands out
    // point at this server.
    void Attach(LoopbackHttpServer& server);
    HttpReply Answer(const ReceivedRequest& request);

    // "http://127.0.0.1:PORT": + "/update" is the update service, +
    // "/navi-vok/" the data file server.
    std::string BaseUrl() const;
    std::string UpdateUrl() const { return BaseUrl() + "/update"; }
    std::string FileServerUrl() const { return BaseUrl() + "/navi-vok/"; }

    // The next `times` requests whose target ends with `target` ("/update",
    // or a file's path below the file server such as "p1/base/bj.rp") get
    // the fault; times -1: every one until cleared.
    void AddFault(const std::string& target, DataFault fault, int times = 1, std::size_t after = 0);
    // The same for every request of the data file server ("/navi-vok/...").
    void AddFileFault(DataFault fault, int times = -1);
    void ClearFaults();

    // File bodies go out at about this many KiB a second, in pieces every
    // 100 ms (0: at once), so that a download's progress can be watched.
    void SetRate(int kibPerSecond);

    // Called for every request answered, with the status sent.
    using Logger = std::function<void(const ReceivedRequest& request, int status)>;
    void SetLogger(Logger logger);

    // The decoded "query" texts received, in order: the last kKeptQueries,
    // each cut to its first kKeptQueryBytes bytes.
    enum : std::size_t { kKeptQueries = 64, kKeptQueryBytes = 64 * 1024 };
    std::vector<std::string> Queries() const;
    int answered() const;
    const tamor_datagen::DataPackages& packages() const { return packages_; }
    // The bytes the server serves for a path below the file server; false
    // when it lists none or its file is not there (a link counts as not
    // there), or (with the thread's last failure saying why) when its file
    // cannot be read.
    bool FileBytes(const std::string& path, std::string* out) const;

private:
    HttpReply AnswerUpdate(const ReceivedRequest& request);
    HttpReply AnswerFile(const std::string& path);
    // The listed file opened beneath the tree; null when it is not listed or
    // not there, or (*broken, with the thread's last failure saying why)
    // cannot be read.
    std::shared_ptr<const ReplyFile> OpenFile(const std::string& path, bool* broken) const;
    std::string CheckReply(const std::string& query);
    std::string ListReply(const std::string& query);

    std::string dir_;
    tamor_datagen::DataPackages packages_;
    std::set<std::string> files_;  // the listed paths below the file server, also below dir_
    int port_ = 0;

    struct Rule {
        std::string target;
        bool anyFile;  // every file request, whatever its target
        DataFault fault;
        int times;
        std::size_t after;
    };
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::deque<std::string> queries_;
    Logger logger_;
    int answered_ = 0;
    int rate_ = 0;
};

}  // namespace tamor_devkit
