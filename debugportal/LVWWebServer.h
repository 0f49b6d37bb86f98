#pragma once
// The portal's web server over libmicrohttpd: the web folder's files under
// "/" and the JSON API under "/api/", on 127.0.0.1 only, one thread per
// connection up to a cap. Every request must carry the access token (query
// "token" or header "X-Portal-Token"); without it the answer is 403 with no
// body.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "debugportal/PortalJson.h"
#include "debugportal/WebServiceBaseController.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace lvw {

// Errors of the API's dispatch, answered in the JSON envelope.
enum PortalError {
    kServiceEmpty = 100,
    kServiceNotFound = 101,
    kServiceNotAvailable = 102,
};
const char* PortalErrorText(int code);

class LVWWebServer {
public:
    static constexpr uint16_t kDefaultPort = 8080;
    // Each connection has a thread of its own, so these bound the threads
    // too. A connection beyond the total waits to be accepted; one beyond its
    // address's share is closed at once.
    static constexpr unsigned kMaxConnections = 32;
    static constexpr unsigned kMaxConnectionsPerAddress = 8;
    // A connection quiet this long is closed, whether it has sent nothing,
    // part of a request or is kept alive after an answer. A request's own
    // wait (a long poll) is not the client's quiet and is not cut.
    static constexpr unsigned kIdleTimeoutS = 5;
    // A request must be whole this long after its connection opened or its
    // last answer ended, else it is answered 408 and the connection closed:
    // a client that trickles a byte now and then (each one restarts the
    // idle time) holds its place no longer than this.
    static constexpr unsigned kDefaultRequestTimeoutMs = 10000;

    LVWWebServer();
    ~LVWWebServer();
    LVWWebServer(const LVWWebServer&) = delete;
    LVWWebServer& operator=(const LVWWebServer&) = delete;

    // Settings, taken at the next start: the port (0: any free one), the
    // access token (empty: a new random one at each start) and the web
    // folder (empty: "LVWBundle.bundle/Website" of the application package).
    void setPort(uint16_t port);
    void setToken(const std::string& token);
    void setWebFolder(const std::string& folder);
    // How long a request may take to come whole (kDefaultRequestTimeoutMs
    // unless set); taken at once.
    void setRequestTimeout(unsigned ms);

    // Shows the address banner on the key window's root view (main thread)
    // and listens on 127.0.0.1; false when the port cannot be had.
    bool start();
    // Stops listening and joins every thread of the server.
    void stop();
    bool running() const;
    // The port and token in use while running.
    uint16_t port() const;
    std::string token() const;
    std::string webFolder() const;

    // The result of the service the request names, or null with *error set
    // to a PortalError.
    JsonPtr parseRequest(const PortalRequest& request, int* error);
    // The address the listening socket is bound to ("127.0.0.1:PORT");
    // empty when not running.
    std::string boundAddress() const;

    // The banner's text, "LVW: http://127.0.0.1:<port>".
    std::string bannerText() const;
    static constexpr uint64_t kBannerShownMs = 20000;
    static constexpr uint64_t kBannerFadeMs = 300;

    // One request, from the server's thread: the HTTP status and body.
    struct Reply {
        unsigned status = 200;
        std::string body;
        std::string contentType;
        int fd = -1;  // a file to send instead of the body
        uint64_t fileSize = 0;
    };
    Reply Handle(const std::string& url, const std::string& method, const std::string& token,
                 const std::map<std::string, std::string>& query, bool queryOk);

    // The request watch, from the server's threads: a connection opened,
    // a request whole (false when it was already refused as too slow), an
    // answer ended, a connection closed.
    void ConnectionOpened(MHD_Connection* c);
    bool RequestWhole(MHD_Connection* c);
    void AnswerEnded(MHD_Connection* c);
    void ConnectionClosed(MHD_Connection* c);

private:
    Reply ServeApi(const PortalRequest& request);
    Reply ServeFile(const std::string& path);
    void ShowBanner();
    void WatchRequests();
    void StopWatch();

    // A connection whose request is not whole yet (or is being answered).
    struct Waiting {
        int fd = -1;
        std::chrono::steady_clock::time_point deadline;
        bool answering = false;
        bool refused = false;
    };
    std::mutex watchMutex_;
    std::condition_variable watchChanged_;
    std::map<MHD_Connection*, Waiting> waiting_;
    bool watching_ = false;
    std::thread watch_;
    unsigned requestTimeoutMs_ = kDefaultRequestTimeoutMs;

    mutable std::mutex mutex_;
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = kDefaultPort, boundPort_ = 0;
    std::string token_, givenToken_, webFolder_, givenWebFolder_;
};

// The path with its %XX escapes decoded; false for a malformed escape or a
// NUL. Query values also turn '+' into a space.
bool UrlDecode(const std::string& in, bool query, std::string* out);
// Whether a decoded request path may name a file below the web folder: no
// "..", no absolute part, no NUL or backslash. Sets the relative path.
bool SafeWebPath(const std::string& path, std::string* relative);

}  // namespace lvw
