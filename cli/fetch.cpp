// `tamor-navi fetch`: one GET or POST through the engine's own HTTP client,
// printing every event the client reports and writing the body.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

namespace tamor_cli {

namespace {

using _tamor_vi::CVCMMap;
using _tamor_vi::CVHttpClient;
using _tamor_vi::CVString;

CVString FromUtf8(const std::string& s) {
    CVString out;
    CVCMMap::Utf8ToString(out, reinterpret_cast<const unsigned char*>(s.c_str()), static_cast<int>(s.size()));
    return out;
}

std::string ToUtf8(const CVString& s) {
    int n = CVCMMap::StringToUtf8(s, nullptr, 0);
    if (n <= 0) return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(n) + 1, 0);
    CVCMMap::StringToUtf8(s, bytes.data(), n + 1);
    return reinterpret_cast<const char*>(bytes.data());
}

// Prints the events and writes the body. Runs on the socket manager's worker.
class FetchObserver : public CVHttpEventObserver {
public:
    FetchObserver(FILE* log, FILE* out) : log_(log), out_(out) {}

    int OnHttpEvent(CVHttpClient* client, int id, void* data, int length, const HttpEventRecord*) override {
        std::string line = std::to_string(id) + " " + CVHttpClient::EventName(id);
        if (id == 1001) {
            int status = client->GetResponseCode();
            if (status > 0) line += " " + std::to_string(status);
        }
        // A gzip body comes raw in 1002 (progress only) and decoded in 1003.
        bool gzip = client->IsResponseGzip() != 0;
        if (id == 1002 || id == 1003) {
            if (id == 1002 || length > 0) line += ", " + std::to_string(length) + " bytes";
            if (id == 1002 && gzip) line += " (gzip)";
            bool body = (id == 1002 && !gzip) || (id == 1003 && gzip);
            if (body && data && length > 0) {
                if (std::fwrite(data, 1, static_cast<size_t>(length), out_) != static_cast<size_t>(length))
                    writeFailed_ = true;
                written_ += length;
            }
        }
        if (id == 1120) {
            CVString name("location"), value;
            if (client->GetResponseHeader(name, value)) line += " to " + ToUtf8(value);
        }
        if (id == 1003) status_ = client->GetResponseCode();
        std::fprintf(log_, "%s\n", line.c_str());
        std::fflush(log_);
        if (CVHttpClient::IsTerminalEvent(id)) {
            std::lock_guard<std::mutex> g(mutex_);
            terminal_ = id;
            ended_.notify_all();
        }
        return 0;
    }

    // Every request ends with one terminal event: no time limit is needed here.
    int WaitForEnd() {
        std::unique_lock<std::mutex> g(mutex_);
        ended_.wait(g, [&] { return terminal_ != 0; });
        return terminal_;
    }

    long long written() const { return written_; }
    bool writeFailed() const { return writeFailed_; }
    int status() const { return status_; }

private:
    FILE* log_;
    FILE* out_;
    std::mutex mutex_;
    std::condition_variable ended_;
    int terminal_ = 0;
    long long written_ = 0;
    bool writeFailed_ = false;
    int status_ = 0;
};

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

int Usage() {
    std::fprintf(stderr,
                 "usage: tamor-navi fetch URL [-o FILE] [--range A-B] [--post FIELD=VALUE ...] [--parallel]\n");
    return 2;
}

int RunFetch(const std::vector<std::string>& args) {
    std::string url, outPath, range;
    std::vector<std::pair<std::string, std::string>> fields;
    bool post = false, parallel = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" && i + 1 < args.size()) {
            outPath = args[++i];
        } else if (a == "--range" && i + 1 < args.size()) {
            range = args[++i];
        } else if (a == "--post") {
            post = true;
            // Every following FIELD=VALUE belongs to the form.
            while (i + 1 < args.size() && args[i + 1].find('=') != std::string::npos && args[i + 1][0] != '-') {
                const std::string& f = args[++i];
                size_t eq = f.find('=');
                if (eq == 0) return Usage();
                fields.emplace_back(f.substr(0, eq), f.substr(eq + 1));
            }
        } else if (a == "--parallel") {
            parallel = true;
        } else if (!a.empty() && a[0] != '-' && url.empty()) {
            url = a;
        } else {
            return Usage();
        }
    }
    if (url.empty()) return Usage();
    long long first = 0, last = 0;
    if (!range.empty() && !ParseRange(range, &first, &last)) {
        std::fprintf(stderr, "tamor-navi fetch: the range must be A-B with A <= B\n");
        return 2;
    }

    FILE* out = stdout;
    if (!outPath.empty()) {
        out = std::fopen(outPath.c_str(), "wb");
        if (!out) {
            std::fprintf(stderr, "tamor-navi fetch: cannot write %s\n", outPath.c_str());
            return 1;
        }
    }
    // With the body on standard output the events go to standard error.
    FILE* log = out == stdout ? stderr : stdout;

    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi fetch: the base library did not start\n");
        if (out != stdout) std::fclose(out);
        return 1;
    }
    FetchObserver observer(log, out);
    int terminal = 0;
    {
        // The engine's pooled clients use 3 slots and 20,480-byte blocks.
        CVHttpClient client;
        if (!client.Init(parallel ? 3 : 1, 20480)) {
            std::fprintf(stderr, "tamor-navi fetch: no connection slot\n");
            if (out != stdout) std::fclose(out);
            return 1;
        }
        client.AttachHttpEventObserver(&observer);
        if (!range.empty()) {
            std::string value = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
            client.AddHeader(CVString("Range"), CVString(value.c_str()));
        }
        for (const auto& f : fields) client.AddPostParam(FromUtf8(f.first), FromUtf8(f.second));
        int started = post ? client.RequestPost(FromUtf8(url), 1) : client.RequestGet(FromUtf8(url), 1, 1);
        // Started after the request has marked network activity, so that the
        // worker does not begin with its idle nap.
        CVHttpClient::StartSocketManager();
        if (started) terminal = observer.WaitForEnd();
        client.UnInit();
    }
    bool closeFailed = out != stdout ? std::fclose(out) != 0 : std::fflush(out) != 0;
    std::fprintf(log, "%s %d, %lld body bytes written%s%s\n", terminal == 1003 ? "status" : "ended with",
                 terminal == 1003 ? observer.status() : terminal, observer.written(),
                 outPath.empty() ? "" : " to ", outPath.c_str());
    if (observer.writeFailed() || closeFailed) {
        std::fprintf(stderr, "tamor-navi fetch: writing the body failed\n");
        return 1;
    }
    return terminal == 1003 && observer.status() < 400 ? 0 : 1;
}

TamorCommand fetchCmd("fetch", "fetch URL [-o FILE] [--range A-B] [--post FIELD=VALUE ...] [--parallel]",
                      "fetch a URL with the engine's HTTP client and print its events", RunFetch);

}  // namespace

}  // namespace tamor_cli
