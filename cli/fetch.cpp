// `tamor-navi fetch`: one GET or POST through the engine's own HTTP client,
// printing every event the client reports and writing the body.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Text.h"
#include "vi/com/http/GZipHelper.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/http/VHttpResponse.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VSocket.h"

namespace tamor_cli {

namespace {

using _tamor_vi::CVCMMap;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

// Prints the events and writes the body. Runs on the socket manager's worker.
class FetchObserver : public CVHttpEventObserver {
public:
    FetchObserver(FILE* log, FILE* out, Progress* progress)
        : log_(log),
          out_(out),
          progress_(progress),
          // A small body can decode to any size: the engine's limit holds.
          gunzip_([this](const unsigned char* p, size_t n) { return Write(p, n); },
                  _tamor_vi::GZipHelper::GetMaxDecodedSize()) {}
    // The body goes through the file's writer instead, which keeps a failed
    // write's reason for its commit.
    void WriteThrough(_tamor_vi::CVFileReplacer* file) { file_ = file; }

    int OnHttpEvent(CVHttpClient* client, int id, void* data, int length, const HttpEventRecord*) override {
        std::string line = std::to_string(id) + " " + CVHttpClient::EventName(id);
        if (id == 1001) {
            int status = client->GetResponseCode();
            if (status > 0) line += " " + std::to_string(status);
        }
        // A gzip body comes raw in 1002 and is decoded here as it comes, so
        // that no body is ever held whole.
        bool gzip = client->IsResponseGzip() != 0;
        if (id == 1002 && length > 0) {
            line += ", " + std::to_string(length) + " bytes";
            if (gzip) line += " (gzip)";
            if (data) {
                const auto* bytes = static_cast<const unsigned char*>(data);
                if (!gzip)
                    Write(bytes, static_cast<size_t>(length));
                else if (!damaged_ && !gunzip_.Feed(bytes, static_cast<size_t>(length)))
                    damaged_ = !writeFailed_;
            }
        }
        if (id == 1003 && gzip) {
            if (!damaged_ && !gunzip_.Finish()) damaged_ = true;
            line += tooLarge() ? ", the gzip body decodes to more than the limit"
                    : damaged_ ? ", the gzip body is damaged"
                               : ", " + std::to_string(written_) + " bytes decoded";
        }
        if (id == 1120) {
            CVString name("location"), value;
            if (client->GetResponseHeader(name, value)) line += " to " + ToUtf8(value);
        }
        if (id == 1003) status_ = client->GetResponseCode();
        if (id == CVHttpClient::kEventBadAnswer) overLimit_ = client->GetAnswerOverLimit();
        if (id == 1002 && length > 0) {
            received_ += length;
            // At most one progress line a second.
            const auto now = std::chrono::steady_clock::now();
            if (now - lastSaid_ >= std::chrono::seconds(1)) {
                lastSaid_ = now;
                progress_->Say(std::to_string(received_) + " bytes received");
            }
        }
        std::fprintf(log_, "%s\n", line.c_str());
        std::fflush(log_);
        if (CVHttpClient::IsTerminalEvent(id)) {
            std::lock_guard<std::mutex> g(mutex_);
            terminal_ = id;
            ended_.notify_all();
        }
        return 0;
    }

    // Every request ends with one terminal event (the client's time-out ends
    // one whose server is silent or trickles): no time limit is needed here.
    int WaitForEnd() {
        std::unique_lock<std::mutex> g(mutex_);
        ended_.wait(g, [&] { return terminal_ != 0; });
        const int id = terminal_;
        terminal_ = 0;  // ready for the next request
        return id;
    }
    // A line of its own among the events.
    void Say(const std::string& line) {
        std::fprintf(log_, "%s\n", line.c_str());
        std::fflush(log_);
    }

    long long written() const { return written_; }
    bool damaged() const { return damaged_; }
    bool tooLarge() const { return gunzip_.TooLarge(); }
    bool writeFailed() const { return writeFailed_; }
    int status() const { return status_; }
    int overLimit() const { return overLimit_; }

private:
    bool Write(const unsigned char* p, size_t n) {
        if (file_ ? !file_->Write(p, n) : std::fwrite(p, 1, n, out_) != n) writeFailed_ = true;
        written_ += static_cast<long long>(n);
        return !writeFailed_;
    }

    FILE* log_;
    FILE* out_;
    _tamor_vi::CVFileReplacer* file_ = nullptr;
    Progress* progress_;
    long long received_ = 0;
    std::chrono::steady_clock::time_point lastSaid_{};
    std::mutex mutex_;
    std::condition_variable ended_;
    int terminal_ = 0;
    long long written_ = 0;
    bool writeFailed_ = false;
    int status_ = 0;
    int overLimit_ = 0;  // the bound of the answer's parser that ended it
    _tamor_vi::GZipStream gunzip_;
    bool damaged_ = false;
};

// The client's own time-out, as the engine's clients use it.
constexpr long long kDefaultTimeOutSeconds = 10;

// "A-B" with A <= B, both decimal.
bool ParseRange(const std::string& s, long long* a, long long* b) {
    size_t dash = s.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= s.size()) return false;
    char* end = nullptr;
    *a = std::strtoll(s.c_str(), &end, 10);
    if (end != s.c_str() + dash) return false;
    *b = std::strtoll(s.c_str() + dash + 1, &end, 10);
    if (*end != '\0') return false;
    return *a >= 0 && *b >= *a && *b <= 0x7fffffff;
}

OptionSpec FetchSpec() {
    OptionSpec s("fetch", "fetch an URL with the engine's HTTP client and print its events");
    s.Value("o,output", "FILE", "write the body to FILE (the events then go to standard output)")
        .Value("range", "A-B", "ask for bytes A to B only")
        .Flag("post", "POST the FIELD=VALUE words as a form instead of a GET")
        .Flag("parallel", "fetch in parallel byte ranges over three connections")
        .Flag("progress", "say on standard error how much has come, also when it is not a terminal")
        .Value("timeout", "SECONDS",
               "give up when less than 1 KiB comes (or goes) within SECONDS, besides the steps of the answer's "
               "head, 1 to 3600 (default 10)")
        .Positional("URL [FIELD=VALUE...]",
                    {"URL          http://HOST[:PORT]/PATH (plain HTTP only)", "FIELD=VALUE  form fields of --post"});
    return s;
}

int RunFetch(const Args& a) {
    const OptionSpec spec = FetchSpec();
    const std::vector<std::string>& words = a.Positional();
    if (words.empty()) return UsageError(spec, "no URL given");
    const std::string url = words[0], outPath = a.Get("output"), range = a.Get("range");
    const bool post = a.Has("post"), parallel = a.Has("parallel");
    std::vector<std::pair<std::string, std::string>> fields;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (!post) return UsageError(spec, "unexpected argument " + words[i] + " (form fields go with --post)");
        if (eq == std::string::npos || eq == 0) return UsageError(spec, "a form field is FIELD=VALUE: " + words[i]);
        fields.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
    }
    std::string why;
    if (!CheckHttpUrl(url, nullptr, &why)) {
        std::fprintf(stderr, "tamor-navi fetch: %s\n", why.c_str());
        return 2;
    }
    if (a.Has("output") && outPath.empty()) return UsageError(spec, "-o: the file name is empty");
    long long first = 0, last = 0;
    if (a.Has("range") && !ParseRange(range, &first, &last)) {
        std::fprintf(stderr, "tamor-navi fetch: the range must be A-B with A <= B\n");
        return 2;
    }
    long long timeoutSeconds = kDefaultTimeOutSeconds;
    if (a.Has("timeout") && !ParseInteger(a.Get("timeout"), 1, 3600, &timeoutSeconds))
        return UsageError(spec, "--timeout takes whole seconds from 1 to 3600");
    Progress progress("fetch", a.Has("progress"));

    FILE* out = stdout;
    // The body goes to a file beside the target that replaces it at the end.
    _tamor_vi::CVFileReplacer outFile;
    if (!outPath.empty()) {
        if (!outFile.Begin(outPath)) {
            std::fprintf(stderr, "tamor-navi fetch: %s\n", _tamor_vi::VLastFailure().message);
            return 1;
        }
        out = outFile.Stream();
    }
    // With the body on standard output the events go to standard error.
    FILE* log = out == stdout ? stderr : stdout;

    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi fetch: the base library did not start\n");
        return 1;
    }
    FetchObserver observer(log, out, &progress);
    if (out != stdout) observer.WriteThrough(&outFile);
    // One request to its terminal event: -1 when the client has no slot.
    auto fetchOnce = [&](int slots) {
        // The engine's pooled clients use 3 slots and 20,480-byte blocks.
        CVHttpClient client;
        if (!client.Init(slots, 20480)) return -1;
        client.SetTimeOut(static_cast<int>(timeoutSeconds) * 1000);
        client.AttachHttpEventObserver(&observer);
        client.SetDecodeGzip(0);
        if (a.Has("range")) {
            std::string value = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
            client.AddHeader(CVString("Range"), CVString(value.c_str()));
        }
        for (const auto& f : fields) client.AddPostParam(FromUtf8(f.first), FromUtf8(f.second));
        int started = post ? client.RequestPost(FromUtf8(url), 1) : client.RequestGet(FromUtf8(url), 1, 1);
        // Started after the request has marked network activity, so that the
        // worker does not begin with its idle nap.
        CVHttpClient::StartSocketManager();
        const int end = started ? observer.WaitForEnd() : 0;
        client.UnInit();
        return end;
    };
    int terminal = fetchOnce(parallel ? 3 : 1);
    // A server that ignores "Range" answers the first block with the whole
    // body and 200: the parallel download gives up on it (1008) before a
    // byte is written, and the whole body comes in one plain download
    // instead. A range the user asked for is not replaced by the whole body.
    if (terminal == CVHttpClient::kEventRangeRefused && parallel && !post && !a.Has("range") &&
        observer.written() == 0) {
        observer.Say("the server ignores byte ranges: fetching the whole body over one connection");
        terminal = fetchOnce(1);
    }
    if (terminal < 0) {
        std::fprintf(stderr, "tamor-navi fetch: no connection slot\n");
        return 1;
    }
    progress.Done();
    // Only these answers carry the file: a redirect (301), no content (204),
    // a protocol switch (101) or an error carry something else, or nothing.
    const int status = observer.status();
    const bool theFile = status == 200 || status == 203 || status == 206;
    const bool fetched = terminal == 1003 && theFile && !observer.damaged() && !observer.writeFailed();
    // The file is put in place only when the whole body came: a refused
    // connection, an answer that is not the file or a damaged body leave
    // what was there.
    // (A failed write fails the commit too, which then says why.)
    bool closeFailed = false;
    if (out == stdout)
        closeFailed = std::fflush(out) != 0;
    else if (fetched || observer.writeFailed())
        closeFailed = !outFile.Commit();
    else
        outFile.Abandon();
    const bool replaced = out != stdout && fetched && !closeFailed;
    std::string where;
    if (out != stdout) where = replaced ? " to " + outPath : "; " + outPath + " is left as it was";
    std::fprintf(log, "%s %d, %lld body bytes %s%s\n", terminal == 1003 ? "status" : "ended with",
                 terminal == 1003 ? observer.status() : terminal, observer.written(),
                 out == stdout || replaced ? "written" : "received", where.c_str());
    if (observer.writeFailed() || closeFailed) {
        if (out != stdout)
            std::fprintf(stderr, "tamor-navi fetch: writing the body failed: %s\n", _tamor_vi::VLastFailure().message);
        else
            std::fprintf(stderr, "tamor-navi fetch: writing the body failed\n");
        return 1;
    }
    if (observer.tooLarge()) {
        std::fprintf(stderr, "tamor-navi fetch: the gzip body decodes to more than the limit of %lld bytes%s\n",
                     _tamor_vi::GZipHelper::GetMaxDecodedSize(),
                     out == stdout ? " (the bytes before it are written)" : "");
        return 1;
    }
    if (terminal == CVHttpClient::kEventTimeOut) {
        // A server that trickles a byte now and then is given up as one that
        // is silent: the fetch ends whatever the server does.
        std::fprintf(stderr,
                     "tamor-navi fetch: no progress: less than %d bytes came within %lld s, so the fetch was given "
                     "up (--timeout sets the time)\n",
                     static_cast<int>(_tamor_vi::CVSocket::kProgressBytes), timeoutSeconds);
        return 1;
    }
    if (observer.overLimit()) {
        // Bytes that keep coming count as progress: only the bound ends them.
        std::fprintf(stderr, "tamor-navi fetch: bad answer: %s\n",
                     _tamor_vi::VHttpResponse::OverLimitText(observer.overLimit()));
        return 1;
    }
    const std::string kept = out == stdout ? "" : "; " + outPath + " is left as it was";
    if (terminal == 1003 && !theFile) {
        std::fprintf(stderr, "tamor-navi fetch: the server answered status %d, which is not the file%s\n", status,
                     kept.c_str());
        return 1;
    }
    if (observer.damaged()) {
        std::fprintf(stderr, "tamor-navi fetch: the gzip body is damaged%s\n",
                     out == stdout ? " (the bytes before the damage are written)" : "");
        return 1;
    }
    if (!fetched) {
        // A refused connection, a reply that is no HTTP, a redirect.
        std::fprintf(stderr, "tamor-navi fetch: the request ended with %d %s%s\n", terminal,
                     CVHttpClient::EventName(terminal), kept.c_str());
        return 1;
    }
    return 0;
}

TamorCommand fetchCmd("fetch", FetchSpec, RunFetch);

}  // namespace

}  // namespace tamor_cli
