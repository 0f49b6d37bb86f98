#pragma once
// A stand-in for the information services of the About and feedback pages,
// served by the loopback server. Both take their fields in the query string
// of a POST (or GET):
//   "/lookup?&id=ID" (the store's version lookup) is answered with
//     {"results":[{"version":V}]}, or {"results":[]} without a version;
//   "/mis/reactor/suggest?&FIELDS" (the feedback service) with {"errno":N}
//     or a reply text of the caller's.
// Any other path is answered 404. Every request is reported with its path
// and its decoded fields.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "devkit/net/LoopbackHttpServer.h"

namespace tamor_devkit {

struct InfoRequest {
    std::string path;
    std::map<std::string, std::string> fields;  // decoded
    int status = 0;
    // {"path":...,"fields":{...},"status":N} on one line.
    std::string Json() const;
};

// The path and the decoded fields of a request target ("+" is a space,
// "%XX" a byte; empty pairs skipped).
void ParseQueryTarget(const std::string& target, std::string* path, std::map<std::string, std::string>* fields);

class StandInInfoService {
public:
    void SetVersion(const std::string& version) { version_ = version; }
    void SetErrno(int n) { errno_ = n; }
    // Sent as the feedback service's whole answer instead of {"errno":N}.
    void SetReply(const std::string& text) {
        reply_ = text;
        hasReply_ = true;
    }
    // Called for each request on the server's thread.
    void SetLogger(std::function<void(const InfoRequest&)> logger) { logger_ = std::move(logger); }
    void Attach(LoopbackHttpServer& server);
    HttpReply Answer(const ReceivedRequest& request);

private:
    std::mutex mutex_;
    std::string version_, reply_;
    bool hasReply_ = false;
    int errno_ = 0;
    std::function<void(const InfoRequest&)> logger_;
};

}  // namespace tamor_devkit
