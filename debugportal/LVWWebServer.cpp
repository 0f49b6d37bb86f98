/*
 * Serves the debug portal over libmicrohttpd on the loopback address. The library calls Answer on
 * a connection's thread; it decodes the query, finds the token and passes plain strings to Handle,
 * which checks them and goes on to ServeApi or ServeFile, and the Reply that comes back becomes a
 * library response. Beside this, a watch thread keeps a deadline per connection and refuses
 * requests that arrive too slowly. mutex_ guards the daemon pointer and the values start takes,
 * watchMutex_ the connection table and its timeout. start brings up the watch before the daemon,
 * and stop ends it before the daemon's threads are joined.
 */
#include "debugportal/LVWWebServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/device/Device.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/file/RegularFile.h"
#include "platform/net/HttpRefusal.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace lvw {

using namespace tamor_platform;

const char* PortalErrorText(int code) {
    switch (code) {
        case kServiceEmpty:
            return "serivce cannot be empty.";
        case kServiceNotFound:
            return "serivce can not be found.";
        case kServiceNotAvailable:
            return "serivce is not available.";
    }
    return "unknown error.";
}

namespace {

// The request's escapes are decoded by us, where a NUL or a malformed
// escape can be refused instead of cutting the text short.
size_t KeepEscapes(void* /*cls*/, MHD_Connection* /*c*/, char* s) { return std::strlen(s); }

// Called once per query argument; a name without "=" has a null value, kept here as an empty
// string. The pairs are still escaped, and MHD_YES asks for the next one.
MHD_Result CollectQuery(void* cls, MHD_ValueKind /*kind*/, const char* key, const char* value) {
    auto* raw = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    raw->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// An empty token matches nothing, so a server that has no token yet refuses the request. Comparing
// the lengths first also keeps given[i] in range in the loop.
bool SameToken(const std::string& given, const std::string& token) {
    // Every byte is compared, so the time taken tells nothing.
    if (given.size() != token.size() || token.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

// Makes 32 lowercase hex digits from 16 random bytes, the high half of a byte first, so 0xaf gives
// "af". *out is changed only once all the bytes are there.
bool RandomToken(std::string* out) {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop
        // goes on from got until the array is full.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    out->clear();
    for (unsigned char b : bytes) {
        out->push_back(hex[b >> 4]);
        out->push_back(hex[b & 15]);
    }
    return true;
}

// The extension is matched as written, so "A.PNG" is sent as plain bytes. A dot in a folder name
// does no harm: "v1.2/readme" yields "2/readme", which matches nothing and falls through to the
// last line.
const char* ContentTypeOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "js") return "application/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "png") return "image/png";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// The last path component as a URL names it ("/api/" names "api").
std::string LastPathComponent(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    // For "/api/info/" end is 9 after the trailing slash is cut, the slash before the name is at
    // 4, and the result is the four characters from 5, "info". A path of slashes alone brings end
    // down to 0 and gives an empty name.
    const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return end > begin ? path.substr(begin, end - begin) : std::string();
}

LVWWebServer::Reply Status(unsigned status) {
    LVWWebServer::Reply r;
    r.status = status;
    return r;
}

MHD_Result Answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char* /*version*/,
                  const char* /*upload*/, size_t* /*uploadSize*/, void** /*state*/) {
    auto* server = static_cast<LVWWebServer*>(cls);
    // Refused as too slow while its last bytes came: that answer stands.
    if (!server->RequestWhole(c)) return MHD_NO;
    // Everything is decided from the headers at the first call: a body is
    // never read.
    std::vector<std::pair<std::string, std::string>> raw;
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &CollectQuery, &raw);
    std::map<std::string, std::string> query;
    bool queryOk = true;
    for (const auto& [k, v] : raw) {
        std::string key, value;
        if (!UrlDecode(k, true, &key) || !UrlDecode(v, true, &value)) {
            // The bad pair is dropped but the walk goes on, so a token in another pair is still
            // found and Handle can answer 400 instead of 403.
            queryOk = false;
            continue;
        }
        query.emplace(key, value);  // the first of repeated names counts
    }
    // A header that is present wins over the query, even when it is empty; the query's token is
    // looked at only without one.
    const char* header = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Portal-Token");
    std::string token = header ? header : "";
    if (!header) {
        auto it = query.find("token");
        if (it != query.end()) token = it->second;
    }
    LVWWebServer::Reply reply = server->Handle(url ? url : "", method ? method : "", token, query, queryOk);
    MHD_Response* response = nullptr;
    if (reply.fd >= 0) {
        // From here the response owns the descriptor and closes it when it is destroyed; only when
        // none was created must it be closed by hand.
        response = MHD_create_response_from_fd64(reply.fileSize, reply.fd);
        if (!response) close(reply.fd);
    } else {
        // The body belongs to reply, which is gone when this function returns, while the library
        // may still be sending; hence the copy.
        response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    if (!reply.contentType.empty()) MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
    // HTTP wants a 405 to name the methods that are allowed, so this list must match the check in
    // Handle.
    if (reply.status == 405) MHD_add_response_header(response, "Allow", "GET, HEAD");
    if (reply.status == 200) MHD_add_response_header(response, "Cache-Control", "max-age=0");
    const MHD_Result r = MHD_queue_response(c, reply.status, response);
    // Gives up only our own reference; a queued response is kept by the connection until it has
    // been sent.
    MHD_destroy_response(response);
    return r;
}

void OnConnection(void* cls, MHD_Connection* c, void** /*socketContext*/, MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<LVWWebServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        server->ConnectionOpened(c);
    } else {
        server->ConnectionClosed(c);
    }
}

// The library calls this when a request is over, however it ended. A connection that is kept alive
// gets the deadline for its next request here.
void OnCompleted(void* cls, MHD_Connection* c, void** /*state*/, MHD_RequestTerminationCode /*code*/) {
    static_cast<LVWWebServer*>(cls)->AnswerEnded(c);
}

}  // namespace

// Each escape is decoded once: "%41" becomes 4 * 16 + 1 = 65, "A", and "%2B" in a query stays a
// plus, since the space rule sees only a raw '+'. On false, *out holds what was decoded so far and
// must not be used.
bool UrlDecode(const std::string& in, bool query, std::string* out) {
    out->clear();
    out->reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char ch = in[i];
        if (ch == '%') {
            // Both digits must be there: in "%41" i + 2 is 2 and the size 3, while "%4" has size 2
            // and is refused.
            if (i + 2 >= in.size()) return false;
            auto hexValue = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            ch = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (query && ch == '+') {
            ch = ' ';
        }
        // Tested after decoding, so "%00" is caught as well as a raw NUL.
        if (ch == '\0') return false;
        out->push_back(ch);
    }
    return true;
}

// Expects a path that is already decoded; an escaped ".." would pass as an ordinary name. "/"
// gives "index.html" and "/docs/" gives "docs/index.html". *relative is set only on success.
bool SafeWebPath(const std::string& path, std::string* relative) {
    if (path.empty() || path[0] != '/') return false;
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
    std::string rel = path.substr(1);
    // A folder's index, "/" included.
    if (rel.empty() || rel.back() == '/') rel += "index.html";
    size_t start = 0;
    // Walks the parts between slashes. With "a/b" start goes 0, 2, 4 and the loop ends, as 4 is
    // past the size of 3; the last part is thus checked like the others.
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(start, end - start);
        // An empty part would make the rest absolute ("//etc/passwd").
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    *relative = rel;
    return true;
}

LVWWebServer::LVWWebServer() = default;

// The server's threads hold a pointer to this object, so they are joined before its members go.
LVWWebServer::~LVWWebServer() { stop(); }

void LVWWebServer::setPort(uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = port;
}

void LVWWebServer::setToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    givenToken_ = token;
}

void LVWWebServer::setWebFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    givenWebFolder_ = folder;
}

void LVWWebServer::setRequestTimeout(unsigned ms) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    // Applies to deadlines set from now on; those already running keep their time. A 0 becomes 1
    // ms.
    requestTimeoutMs_ = ms > 0 ? ms : 1;
}

void LVWWebServer::ConnectionOpened(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    // Without a descriptor there is nothing to send a refusal on, so the connection is not
    // watched, and RequestWhole lets its requests through.
    if (!info) return;
    std::lock_guard<std::mutex> lock(watchMutex_);
    Waiting& w = waiting_[c];
    w.fd = info->connect_fd;
    w.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(requestTimeoutMs_);
    // The watch may be asleep with no deadline at all, or with a later one, and must work out its
    // next wake-up again.
    watchChanged_.notify_all();
}

// Settles who answers, under the lock the watch also holds. If the watch was first, refused is set
// and the caller must send nothing; otherwise answering is set and the watch leaves the connection
// alone until AnswerEnded, however long the answer takes.
bool LVWWebServer::RequestWhole(MHD_Connection* c) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    auto it = waiting_.find(c);
    if (it == waiting_.end()) return true;
    if (it->second.refused) return false;
    it->second.answering = true;
    return true;
}

void LVWWebServer::AnswerEnded(MHD_Connection* c) {
    std::lock_guard<std::mutex> lock(watchMutex_);
    auto it = waiting_.find(c);
    if (it == waiting_.end()) return;
    it->second.answering = false;
    // A kept-alive connection has a full timeout again for its next request. The deadline is
    // renewed under the same lock that clears answering, so the watch cannot see the old, expired
    // one.
    it->second.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(requestTimeoutMs_);
    watchChanged_.notify_all();
}

void LVWWebServer::ConnectionClosed(MHD_Connection* c) {
    // The server closes the socket only after this: the watch never
    // touches a descriptor that may be another's by then.
    std::lock_guard<std::mutex> lock(watchMutex_);
    waiting_.erase(c);
}

// Runs on watch_ and holds the lock except while it waits. Each round refuses what is overdue and
// finds the nearest deadline left: with 3 s and 7 s to go it sleeps 3 s, unless a notify comes
// sooner. A spurious wake-up costs just another round.
void LVWWebServer::WatchRequests() {
    std::unique_lock<std::mutex> lock(watchMutex_);
    while (watching_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto& [c, w] : waiting_) {
            if (w.answering || w.refused) continue;
            if (w.deadline > now) {
                next = std::min(next, w.deadline);
                continue;
            }
            // The connection's thread only reads while no answer is due, so
            // this refusal is the one answer it gets; the shutdown ends its
            // read and the server closes the connection.
            w.refused = true;
            tamor_platform::SendHttpRefusal(w.fd, "408 Request Timeout");
            ::shutdown(w.fd, SHUT_RDWR);
        }
        // No deadline is pending, so only a notify from a new connection, an ended answer or
        // StopWatch can bring work.
        if (next == std::chrono::steady_clock::time_point::max()) {
            watchChanged_.wait(lock);
        } else {
            watchChanged_.wait_until(lock, next);
        }
    }
}

void LVWWebServer::StopWatch() {
    {
        // The flag changes under the lock, so the watch cannot miss the notify between testing it
        // and going to sleep. The lock must be free again before the join, because the watch needs
        // it to leave its wait.
        std::lock_guard<std::mutex> lock(watchMutex_);
        watching_ = false;
        watchChanged_.notify_all();
    }
    if (watch_.joinable()) watch_.join();
}

bool LVWWebServer::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return daemon_ != nullptr;
}

uint16_t LVWWebServer::port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boundPort_;
}

std::string LVWWebServer::token() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return token_;
}

std::string LVWWebServer::webFolder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return webFolder_;
}

std::string LVWWebServer::bannerText() const { return "LVW: http://127.0.0.1:" + std::to_string(port()); }

// Asks the socket itself instead of repeating the settings, so the text shows where the server
// really listens. Any failure gives an empty string.
std::string LVWWebServer::boundAddress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!daemon_) return {};
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_LISTEN_FD);
    if (!info) return {};
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(info->listen_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return {};
    char ip[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

bool LVWWebServer::start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second start changes nothing: settings made since then wait until the server has been
        // stopped.
        if (daemon_) return true;
        if (givenToken_.empty()) {
            if (!RandomToken(&token_)) {
                std::fprintf(stderr, "LVW: no random access token: %s\n", std::strerror(errno));
                return false;
            }
        } else {
            token_ = givenToken_;
        }
        // The default is joined to the package directory with no separator added, so that
        // directory has to end in a slash.
        webFolder_ =
            givenWebFolder_.empty() ? Device::AppPackageDirectory() + "LVWBundle.bundle/Website" : givenWebFolder_;
        // Cleared before the daemon is up, as requests may come in the moment it listens.
        WebServiceBaseController::SetStopping(false);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another interface
        {
            std::lock_guard<std::mutex> watch(watchMutex_);
            // Set before the thread exists; otherwise WatchRequests could find it false and return
            // at once.
            watching_ = true;
        }
        watch_ = std::thread([this] { WatchRequests(); });
        // The socket address takes the place of the port argument and keeps the listener on
        // loopback. The options are an untyped list closed by MHD_OPTION_END: the unescape and the
        // two notify options each take a function and its argument, so a value left out would
        // shift all that follow.
        daemon_ = MHD_start_daemon(
            MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC, port_, nullptr, nullptr,
            &Answer, this, MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,
            MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutS, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerAddress, MHD_OPTION_NOTIFY_CONNECTION, &OnConnection,
            this, MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, this, MHD_OPTION_END);
        if (!daemon_) {
            // Saved first, since joining the watch may change errno.
            const int e = errno;
            StopWatch();
            std::fprintf(stderr, "LVW: cannot listen on 127.0.0.1:%u: %s\n", static_cast<unsigned>(port_),
                         std::strerror(e));
            return false;
        }
        // With port 0 the system picks a free port, which only the socket knows; the configured
        // number stands if it cannot be asked.
        boundPort_ = port_;
        if (const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_LISTEN_FD)) {
            sockaddr_in a{};
            socklen_t len = sizeof a;
            if (getsockname(info->listen_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
                boundPort_ = ntohs(a.sin_port);
        }
    }
    // mutex_ has been released by now, and must be: ShowBanner reads the port through port(),
    // which locks it again. Views belong to the main thread, so other threads queue the call.
    if (MainQueue::IsMainThread()) {
        ShowBanner();
    } else {
        MainQueue::Async([this] { ShowBanner(); });
    }
    return true;
}

// The pointer is taken out under the lock, so a repeated stop finds null and returns. The lock is
// not held while the daemon stops: connection threads still call token() and webFolder(), and
// joining them with mutex_ held would deadlock.
void LVWWebServer::stop() {
    MHD_Daemon* d = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        d = daemon_;
        daemon_ = nullptr;
    }
    if (!d) return;
    // Long polls and waits for the main thread end now; then every
    // connection's thread is joined.
    WebServiceBaseController::SetStopping(true);
    StopWatch();
    MHD_stop_daemon(d);
    // Cleared only after the join, so no request still running can miss the stop.
    WebServiceBaseController::SetStopping(false);
    std::lock_guard<std::mutex> lock(mutex_);
    boundPort_ = 0;
}

// Without a key window or a root view there is nothing to show it on, and the server runs without
// a banner.
void LVWWebServer::ShowBanner() {
    Window* w = Screen::Main().keyWindow();
    if (!w || !w->rootViewController()) return;
    View& root = *w->rootViewController()->view();
    auto banner = std::make_shared<View>(Rect(0, 20, 320, 20));
    banner->SetAutoresizingMask(kFlexibleWidth);
    banner->SetBackgroundColor(Color::Black());
    auto label = std::make_shared<Label>(Rect(0, 0, 320, 18), bannerText());
    label->SetBackgroundColor(Color::Clear());
    label->SetTextColor(Color::White());
    label->SetFont("", 12);
    label->SetAlignment(TextAlignment::Center);
    banner->AddSubview(label);
    root.AddSubview(banner);
    // The timers hold only a weak pointer, so a banner whose view tree has gone is not kept alive,
    // and the callbacks then do nothing.
    std::weak_ptr<View> weak = banner;
    MainQueue::AsyncAfter(kBannerShownMs, [weak] {
        auto b = weak.lock();
        if (!b) return;
        View::Animate(
            kBannerFadeMs, [&] { b->SetAlpha(0); },
            [weak](bool) {
                if (auto gone = weak.lock()) gone->RemoveFromSuperview();
            });
    });
}

// A null result has two meanings: with *error set the service was not found or not named, and with
// *error still 0 the service itself gave no answer. ServeApi tells them apart.
JsonPtr LVWWebServer::parseRequest(const PortalRequest& request, int* error) {
    *error = 0;
    const std::string name = LastPathComponent(request.path);
    if (name.empty()) {
        *error = kServiceEmpty;
        return nullptr;
    }
    std::unique_ptr<WebServiceBaseController> service = WebServiceBaseController::ForService(name);
    if (!service) {
        *error = kServiceNotFound;
        return nullptr;
    }
    return service->handleRequest(request);
}

LVWWebServer::Reply LVWWebServer::Handle(const std::string& url, const std::string& method, const std::string& token,
                                         const std::map<std::string, std::string>& query, bool queryOk) {
    // The token comes first, so a request without it gets the same 403 whatever its method, path
    // or query.
    if (!SameToken(token, this->token())) return Status(403);
    // The server leaves out the body of a HEAD answer.
    if (method != "GET" && method != "HEAD") return Status(405);
    std::string path;
    // The path is decoded with query off, so a '+' in a file name stays a plus. From here on only
    // the decoded form is used, and it is not decoded again.
    if (!queryOk || !UrlDecode(url, false, &path)) return Status(400);
    // Only the prefix with its closing slash counts: "/api" alone is looked up as a file.
    if (path.rfind("/api/", 0) == 0) {
        PortalRequest request;
        request.path = path;
        request.query = query;
        return ServeApi(request);
    }
    return ServeFile(path);
}

// Dispatch errors are still sent with status 200; the client has to read "state" in the envelope
// to tell them from a result.
LVWWebServer::Reply LVWWebServer::ServeApi(const PortalRequest& request) {
    int error = 0;
    JsonPtr result = parseRequest(request, &error);
    JsonPtr envelope(cJSON_CreateObject());
    if (result) {
        cJSON_AddStringToObject(envelope.get(), "state", "success");
        // The envelope takes over the result and frees it with itself, hence release; a plain get
        // would free it twice.
        cJSON_AddItemToObject(envelope.get(), "data", result.release());
    } else if (error != 0) {
        cJSON_AddStringToObject(envelope.get(), "state", "error");
        cJSON_AddNumberToObject(envelope.get(), "code", error);
        cJSON_AddStringToObject(envelope.get(), "message", PortalErrorText(error));
    } else {
        return Status(500);  // the service could not answer (the server stops, the main thread is stuck)
    }
    Reply r;
    r.body = JsonText(envelope.get());
    // An envelope that could not be turned into text would otherwise go out as an empty success.
    if (r.body.empty()) return Status(500);
    r.contentType = "application/json";
    return r;
}

LVWWebServer::Reply LVWWebServer::ServeFile(const std::string& path) {
    std::string relative;
    if (!SafeWebPath(path, &relative)) return Status(400);
    // Opened beneath the folder without following a link: a link, even one
    // swapped in for a sub-folder while requests run, leads nowhere.
    BeneathFailure failure = BeneathFailure::kNone;
    std::string why;
    const int fd = OpenFileBeneath(webFolder(), relative, &failure, &why);
    if (fd < 0) return Status(404);
    struct stat st {};
    // Nobody else owns the descriptor yet, so this way out has to close it.
    if (fstat(fd, &st) != 0) {
        close(fd);
        return Status(404);
    }
    Reply r;
    // Ownership goes with the Reply: its receiver must send or close the descriptor, as Answer
    // does.
    r.fd = fd;
    r.fileSize = static_cast<uint64_t>(st.st_size);
    r.contentType = ContentTypeOf(relative);
    return r;
}

}  // namespace lvw
