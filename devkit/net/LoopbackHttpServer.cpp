#include "devkit/net/LoopbackHttpServer.h"

#include "devkit/net/Gzip.h"
#include "platform/net/HttpRefusal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tamor_devkit {

namespace {

// Changes ASCII letters only and does not depend on the locale, which suits header names; other
// bytes pass unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

const char* Phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Parses a non-negative decimal that fits a long long; false otherwise.
bool ParseCount(const std::string& s, long long& out) {
    // Eighteen digits give at most 999999999999999999, which a long long holds, so the loop below
    // cannot overflow. On failure out keeps its old value.
    if (s.empty() || s.size() > 18) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// "bytes=a-b" or "bytes=a-" against a resource of total bytes.
bool ParseRange(const std::string& value, long long total, long long& first, long long& last) {
    std::string v = Trim(value);
    if (v.compare(0, 6, "bytes=") != 0) return false;
    v = v.substr(6);
    size_t dash = v.find('-');
    if (dash == std::string::npos) return false;
    // A suffix range such as "bytes=-5" has no first count and fails here; buildAnswer then sends
    // the whole resource.
    if (!ParseCount(v.substr(0, dash), first)) return false;
    std::string rest = v.substr(dash + 1);
    if (rest.empty()) {
        last = total - 1;
    } else if (!ParseCount(rest, last) || last < first) {
        return false;
    }
    // With total 10, "bytes=2-99" gives 2 to 9. A first position at or past the end still returns
    // true, because the caller has to answer that case with 416.
    if (last > total - 1) last = total - 1;
    return true;
}

// Returns the percent-decoded value of the first parameter with this name, or an empty string when
// there is none. A second '?' separates parameters just as '&' does, and '+' is kept as it is.
std::string QueryParam(const std::string& target, const std::string& name) {
    size_t q = target.find('?');
    while (q != std::string::npos) {
        size_t start = q + 1;
        size_t end = target.find_first_of("&?", start);
        std::string pair = target.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            std::string enc = pair.substr(name.size() + 1), dec;
            for (size_t i = 0; i < enc.size(); ++i) {
                // Two characters must follow the percent sign: "%2D" becomes "-", while the sign
                // in "a%4" is copied as it stands.
                if (enc[i] == '%' && i + 2 < enc.size()) {
                    dec.push_back(static_cast<char>(std::strtol(enc.substr(i + 1, 2).c_str(), nullptr, 16)));
                    i += 2;
                } else {
                    dec.push_back(enc[i]);
                }
            }
            return dec;
        }
        q = end;
    }
    return {};
}

// The largest request head taken (request line, headers and the empty line).
constexpr size_t kHeadLimit = 64 * 1024;
// The largest request body taken.
constexpr long long kBodyLimit = 64LL * 1024 * 1024;
// The bytes of a body written to the connection at once: a file is read
// in pieces of this size.
constexpr size_t kWritePiece = 64 * 1024;
// What alterAt changes its byte by.
constexpr unsigned char kAlteredBits = 0x5A;
// How long the accept loop waits after accept failed for want of a
// descriptor or memory: the connection stays queued, and trying again at
// once would only spin.
constexpr int kAcceptBackOffMs = 100;

using SteadyClock = std::chrono::steady_clock;

// recv once something comes within idleMs and before the deadline; 0 (an
// end) when nothing does, with *late set when the deadline ended the wait.
ssize_t RecvWithin(int fd, char* buf, size_t n, int idleMs, SteadyClock::time_point deadline, bool* late) {
    for (;;) {
        // Worked out anew on each round, so a wait interrupted by a signal does not move the
        // deadline.
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) {
            *late = true;
            return 0;
        }
        pollfd p{fd, POLLIN, 0};
        // Taking the smaller value also keeps the cast in range when the deadline is
        // time_point::max().
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(idleMs, left)));
        if (r < 0 && errno == EINTR) continue;
        // Tells which limit ran out: with idleMs 5000 and 1200 ms left, the poll ended at the
        // deadline; with 8000 ms left it was only the idle time, and late is not set.
        if (r == 0 && left <= idleMs) *late = true;
        if (r <= 0) return 0;
        const ssize_t got = ::recv(fd, buf, n, 0);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

// Answers a refused request and reads what the client still sends for a
// moment: closing with unread bytes would reset the connection and could
// take the answer with it.
void Refuse(int fd, const char* statusLine) {
    tamor_platform::SendHttpRefusal(fd, statusLine);
    ::shutdown(fd, SHUT_WR);
    char scratch[4096];
    // Ends at the client's close, after 200 ms of silence or after 1 MiB, so a client that keeps
    // sending cannot hold the thread here.
    for (size_t dropped = 0; dropped < (1u << 20);) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) break;
        ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
        if (n <= 0) break;
        dropped += static_cast<size_t>(n);
    }
}

// A method is a token: letters, digits and a few marks, nothing else.
bool IsToken(const std::string& s) {
    if (s.empty()) return false;
    // strchr also finds the terminating null of its string, so a null byte has to be ruled out
    // before the call.
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && (c == '\0' || !std::strchr("!#$%&'*+-.^_`|~", c)))
            return false;
    return true;
}

// "Connection: close" among the request's connection options.
bool AsksToClose(const ReceivedRequest& r) {
    std::string v = Lower(r.header("Connection"));
    size_t at = 0;
    // Compares whole list items: "keep-alive, Close" is lowered and split into "keep-alive" and
    // "close", and the second matches, whereas "closed" would not.
    while (at <= v.size()) {
        size_t comma = v.find(',', at);
        if (Trim(v.substr(at, comma == std::string::npos ? std::string::npos : comma - at)) == "close") return true;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return false;
}

bool SendAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Returns a bound socket that does not listen yet, or -1 with errno set. port is both input and
// output: 0 lets the kernel pick a free port, and the number in use is written back.
int BindLoopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;  // for the caller's message
        ::close(fd);
        errno = e;
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

// Makes bytes readable without ambiguity: a newline becomes \x0a, and a real backslash is doubled
// so that it cannot be taken for such an escape.
std::string PrintableRequestText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters for bytes from 0x80 up: as a negative char, 0xe9 would be widened
    // and print as more than two digits.
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Takes over the descriptor, which the destructor closes. The size is read once here, so a file
// that grows later is still served at its first length.
ReplyFile::ReplyFile(int fd) : fd_(fd) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<long long>(st.st_size);
}

ReplyFile::~ReplyFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Appends to out rather than replacing it. pread leaves the descriptor's own position alone, so
// several connections can read one file at the same time.
bool ReplyFile::Read(long long offset, size_t n, std::string* out) const {
    const size_t start = out->size();
    out->resize(start + n);
    size_t got = 0;
    while (got < n) {
        const ssize_t r =
            ::pread(fd_, &(*out)[start + got], n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        // An error or the end of the file: the bytes read so far stay in out, the unused room is
        // cut off, and the caller learns that the piece is short.
        if (r <= 0) {
            out->resize(start + got);
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

// Presents head and body as one run of bytes, so that writeAnswer can cut or pace an answer
// without knowing where the body comes from. The shared pointer keeps the file open until the
// answer has gone out.
struct LoopbackHttpServer::AnswerBytes {
    std::string text;  // the head, and the body unless a file holds it
    std::shared_ptr<const ReplyFile> file;
    long long fileFirst = 0, fileCount = 0;
    long long alterAt = -1;  // the file's byte that goes out changed

    size_t size() const { return text.size() + static_cast<size_t>(fileCount); }
    // Appends the answer's n bytes at `at` to out; false when the file
    // cannot give them.
    bool Piece(size_t at, size_t n, std::string* out) const {
        // A piece may span the head and the file. With 100 bytes of text and fileFirst 50,
        // Piece(90, 30) takes 10 bytes of text, then 20 bytes from file offset 50.
        if (at < text.size()) {
            const size_t k = std::min(n, text.size() - at);
            out->append(text, at, k);
            at += k;
            n -= k;
        }
        if (n == 0) return true;
        const long long offset = fileFirst + static_cast<long long>(at - text.size());
        const size_t before = out->size();
        if (!file || !file->Read(offset, n, out)) return false;
        // alterAt is a position in the file, not in the answer. If this piece starts at file
        // offset 50, alterAt 55 changes the sixth byte just read.
        if (alterAt >= offset && alterAt < offset + static_cast<long long>(n)) {
            char& b = (*out)[before + static_cast<size_t>(alterAt - offset)];
            b = static_cast<char>(b ^ kAlteredBits);
        }
        return true;
    }
};

HttpReply HttpReply::Ok(std::string body, HeaderList headers) {
    return Status(200, std::move(body), std::move(headers));
}

HttpReply HttpReply::Status(int status, std::string body, HeaderList headers) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// Gives the first header with this name, ignoring case. An absent header and one with an empty
// value both return an empty string; hasHeader tells them apart.
std::string ReceivedRequest::header(const std::string& name) const {
    std::string key = Lower(name);
    for (const auto& h : headers)
        if (Lower(h.first) == key) return h.second;
    return {};
}

bool ReceivedRequest::hasHeader(const std::string& name) const {
    std::string key = Lower(name);
    for (const auto& h : headers)
        if (Lower(h.first) == key) return true;
    return false;
}

LoopbackHttpServer::LoopbackHttpServer(uint16_t port) : port_(port) {
    default_ = HttpReply::Status(404, "no script\n");
    // BindLoopback may replace port_ with the number the kernel chose, and the failure message
    // should name the port that was asked for.
    const uint16_t asked = port_;
    listenFd_ = BindLoopback(port_);
    // The steps stop at the first failure, so errno belongs to that step. It is saved at once
    // because the close below may change it.
    if (listenFd_ < 0 || ::listen(listenFd_, 64) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        const int e = errno;
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        error_ = e != 0 ? e : EIO;
        failure_ = "cannot listen on 127.0.0.1 port " + std::to_string(asked) + ": " + std::strerror(error_);
        return;
    }
    // Started last, when the socket, the pipe and the default reply that the thread uses are in
    // place.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

std::string LoopbackHttpServer::url(const std::string& path) const {
    std::string p = path.empty() || path[0] != '/' ? "/" + path : path;
    return "http://127.0.0.1:" + std::to_string(port_) + p;
}

void LoopbackHttpServer::enqueue(HttpReply reply) {
    std::lock_guard<std::mutex> g(mutex_);
    script_.push_back(std::move(reply));
}

void LoopbackHttpServer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> g(mutex_);
    handler_ = std::move(handler);
}

void LoopbackHttpServer::setDefault(HttpReply reply) {
    std::lock_guard<std::mutex> g(mutex_);
    default_ = std::move(reply);
}

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> g(mutex_);
    return std::vector<ReceivedRequest>(requests_.begin(), requests_.end());
}

// Counts requests received since the start, including those that setKeptRequests has caused to be
// dropped from the list.
size_t LoopbackHttpServer::requestCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

// Drops the oldest requests first; 0 keeps none, while requestCount goes on counting.
void LoopbackHttpServer::setKeptRequests(size_t n) {
    std::lock_guard<std::mutex> g(mutex_);
    keptRequests_ = n;
    while (requests_.size() > keptRequests_) requests_.pop_front();
}

void LoopbackHttpServer::setMaxConnections(int n) {
    std::lock_guard<std::mutex> g(mutex_);
    maxConnections_ = std::max(1, n);
}

// readRequest takes the value when it begins, so a change applies from a connection's next request
// and not to a wait already under way.
void LoopbackHttpServer::setIdleTimeout(int ms) {
    std::lock_guard<std::mutex> g(mutex_);
    idleTimeoutMs_ = std::max(1, ms);
}

int LoopbackHttpServer::connectionCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return accepted_;
}

int LoopbackHttpServer::openConnections() const {
    std::lock_guard<std::mutex> g(mutex_);
    return open_;
}

// Returns at once if the count is already reached, and false on a timeout. serve counts a request
// before it picks the reply, so true does not mean that the answer has been sent.
bool LoopbackHttpServer::waitForRequests(size_t n, int maxWaitMs) const {
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, std::chrono::milliseconds(maxWaitMs), [&] { return received_ >= n; });
}

// Connections turned away with 503 at the limit are not counted in accepted_.
bool LoopbackHttpServer::waitForConnections(int n, int maxWaitMs) const {
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, std::chrono::milliseconds(maxWaitMs), [&] { return accepted_ >= n; });
}

// Tests for equality because open_ goes down as well as up; 0 waits until the open connections are
// gone.
bool LoopbackHttpServer::waitForOpenConnections(int n, int maxWaitMs) const {
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, std::chrono::milliseconds(maxWaitMs), [&] { return open_ == n; });
}

void LoopbackHttpServer::closeConnections() {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& c : connections_) {
        // Shut down but not closed: this wakes a thread blocked on the socket, while the
        // descriptor number stays taken until that thread gives it up in releaseFd.
        if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
        c.kicked = true;
    }
    changed_.notify_all();
}

// Ends the threads in a fixed order and then closes the descriptors they use. A handler must not
// call this, since it runs on a connection thread, which would then be joining itself.
void LoopbackHttpServer::stop() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Only the first call does the work; the destructor's call after an explicit stop returns
        // here.
        if (stopping_) return;
        stopping_ = true;
        changed_.notify_all();
    }
    char b = 1;
    if (::write(wakePipe_[1], &b, 1) < 0) {
        // The accept loop also ends when the listening socket is shut down.
        ::shutdown(listenFd_, SHUT_RDWR);
    }
    // Joined before the connections are shut down, so that none can be added after the list has
    // been walked.
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        // The lock is dropped again before the joins: a connection thread needs the mutex in
        // releaseFd and could not finish while it is held here.
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& c : connections_)
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    // Only this thread removes connections once the accept loop has ended.
    for (auto& c : connections_)
        if (c.thread.joinable()) c.thread.join();
    connections_.clear();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
}

// Finished connections are moved out under the lock and joined outside it. Their threads set done
// as the last step under that same lock, so the joins are short.
void LoopbackHttpServer::reapFinished() {
    std::list<Connection> finished;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            // Taken before the splice, which moves the node to the other list; stepping on from it
            // afterwards would walk the wrong list.
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), connections_, it);
            it = next;
        }
    }
    for (auto& c : finished)
        if (c.thread.joinable()) c.thread.join();
}

void LoopbackHttpServer::acceptLoop() {
    for (;;) {
        // The pipe is watched along with the socket so that stop can end a wait that has no time
        // limit.
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (p[1].revents & POLLIN)) return;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (stopping_) return;
        }
        if (!(p[0].revents & POLLIN)) {
            if (p[0].revents) return;  // the listening socket is gone
            continue;
        }
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            // An interrupted call or a client that has already gone is tried again at once; other
            // errors wait first, and a stop during that wait ends the loop.
            if (e != EINTR && e != EAGAIN && e != ECONNABORTED && !backOff(kAcceptBackOffMs)) return;
            continue;
        }
        // Has to come before the lock below, because it takes the same mutex itself. Ended
        // connections therefore stay in the list until the next accept or stop.
        reapFinished();
        std::lock_guard<std::mutex> g(mutex_);
        // Refused on this thread, without a list entry, so neither the open nor the accepted count
        // changes.
        if (open_ >= maxConnections_) {
            tamor_platform::SendHttpRefusal(fd, "503 Service Unavailable");
            ::close(fd);
            continue;
        }
        connections_.emplace_back();
        // The pointer stays valid while other connections come and go, because a std::list does
        // not move its nodes.
        Connection* c = &connections_.back();
        c->fd = fd;
        c->serial = ++accepted_;
        ++open_;
        changed_.notify_all();
        c->thread = std::thread([this, c] { serve(c); });
    }
}

// Waits up to ms and returns true when accepting should go on. The pipe's byte is not read, so
// stop's signal stays visible to a later poll.
bool LoopbackHttpServer::backOff(int ms) {
    pollfd p{wakePipe_[0], POLLIN, 0};
    if (::poll(&p, 1, ms) != 0 && (p.revents & POLLIN)) return false;
    std::lock_guard<std::mutex> g(mutex_);
    return !stopping_;
}

// Closing and setting fd to -1 happen under one lock, so that closeConnections and stop cannot
// shut down a number the system has already given to another socket.
void LoopbackHttpServer::releaseFd(Connection* c, bool reset) {
    std::lock_guard<std::mutex> g(mutex_);
    if (c->fd >= 0) {
        if (reset) {
            // Lingering switched on with a time of zero makes close drop unsent data and send a
            // reset instead of the normal end.
            linger l{1, 0};
            setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(c->fd);
        c->fd = -1;
        --open_;
    }
    // From here the accept thread may take the connection out of the list, so serve must not touch
    // it after this call.
    c->done = true;
    changed_.notify_all();
}

// Returns true when the full time has passed and false when stop or closeConnections cut it short.
// A negative ms waits for one of those two and so returns false.
bool LoopbackHttpServer::pause(Connection* c, int ms) {
    std::unique_lock<std::mutex> g(mutex_);
    auto quit = [&] { return stopping_ || c->kicked; };
    if (ms < 0) {
        changed_.wait(g, quit);
        return false;
    }
    return !changed_.wait_for(g, std::chrono::milliseconds(ms), quit);
}

bool LoopbackHttpServer::holdBody(long long length, long long* held) {
    if (length == 0) return true;
    // The test and the addition share one lock, or two connections could both claim the last of
    // the budget. What is added to held is given back by releaseBody.
    std::lock_guard<std::mutex> g(mutex_);
    if (bodiesHeld_ + length > kBodiesHeldLimit) return false;
    bodiesHeld_ += length;
    *held += length;
    return true;
}

void LoopbackHttpServer::releaseBody(long long* held) {
    if (*held == 0) return;
    std::lock_guard<std::mutex> g(mutex_);
    bodiesHeld_ -= *held;
    *held = 0;
}

// Reads one request from the connection. buffer belongs to the connection and carries bytes that
// arrived after one request over to the next call, so pipelined requests are not lost. out is
// filled before the checks, but is complete only when kRequest is returned.
LoopbackHttpServer::ReadResult LoopbackHttpServer::readRequest(int fd, std::string& buffer, ReceivedRequest& out,
                                                               long long* held) {
    size_t headEnd;
    char chunk[4096];
    int idleMs;
    {
        std::lock_guard<std::mutex> g(mutex_);
        idleMs = idleTimeoutMs_;
    }
    // Waiting for a request is bounded by the idle time; once a byte of it
    // is in, the whole request must follow within the idle time too, so
    // that a byte now and then does not hold the connection for ever.
    const auto never = SteadyClock::time_point::max();
    // Bytes left over from the previous read already belong to a request, so its time starts now.
    auto deadline = buffer.empty() ? never : SteadyClock::now() + std::chrono::milliseconds(idleMs);
    bool late = false;
    // A client that never ends its head gets no more than the limit held.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        // Tested before each read, so the buffer can pass the limit by less than one chunk.
        if (buffer.size() >= kHeadLimit) return ReadResult::kHeadTooLarge;
        const ssize_t n = RecvWithin(fd, chunk, sizeof chunk, idleMs, deadline, &late);
        // Silence after a first byte runs into the deadline and gives kTooSlow, which is answered
        // with 408. Silence before any byte, or a close by the client, gives kEnded and no answer.
        if (n <= 0) return late && !buffer.empty() ? ReadResult::kTooSlow : ReadResult::kEnded;
        if (buffer.empty()) deadline = SteadyClock::now() + std::chrono::milliseconds(idleMs);
        buffer.append(chunk, static_cast<size_t>(n));
    }
    // Catches a head completed by the chunk that crossed the limit: 65000 bytes were still
    // allowed, but a head that then ends at 66000 is too large.
    if (headEnd + 4 > kHeadLimit) return ReadResult::kHeadTooLarge;
    out = ReceivedRequest();
    out.head = buffer.substr(0, headEnd + 4);
    size_t lineEnd = out.head.find("\r\n");
    std::string line = out.head.substr(0, lineEnd);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the method "GET", the target
    // "/a" and the version "HTTP/1.1". Missing parts stay empty and are refused below.
    size_t s1 = line.find(' ');
    size_t s2 = s1 == std::string::npos ? std::string::npos : line.find(' ', s1 + 1);
    out.method = line.substr(0, s1);
    if (s1 != std::string::npos)
        out.target = line.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
    if (s2 != std::string::npos) out.version = line.substr(s2 + 1);
    size_t pos = lineEnd + 2;
    // headEnd + 2 is where the empty line starts. Without headers pos is already there and the
    // loop does not run.
    while (pos < headEnd + 2) {
        size_t e = out.head.find("\r\n", pos);
        std::string h = out.head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        out.headers.emplace_back(h.substr(0, colon), Trim(h.substr(colon + 1)));
    }
    // What cannot be framed is refused rather than guessed at: a line that
    // is not METHOD TARGET HTTP/1.x, a length that is not one count, or a
    // body in chunks (which no service here takes).
    if (std::count(line.begin(), line.end(), ' ') != 2 || !IsToken(out.method) || out.target.empty() ||
        std::any_of(out.target.begin(), out.target.end(), [](char c) { return c <= ' ' || c == 0x7f; }) ||
        (out.version != "HTTP/1.1" && out.version != "HTTP/1.0"))
        return ReadResult::kBadRequest;
    long long length = 0;
    std::string lengthText;
    for (const auto& h : out.headers) {
        const std::string name = Lower(h.first);
        if (name == "transfer-encoding") return ReadResult::kBadRequest;
        if (name != "content-length") continue;
        // A repeated length is accepted when its text is the same: "5" twice passes, "5" and "05"
        // do not.
        if (!ParseCount(h.second, length) || (!lengthText.empty() && h.second != lengthText))
            return ReadResult::kBadRequest;
        lengthText = h.second;
    }
    // Checked before the budget is charged and the buffer grown, so an oversized claim costs no
    // memory.
    if (length > kBodyLimit) return ReadResult::kBodyTooLarge;
    // Bodies held at once stay within a budget: a body beyond it is
    // refused for now, not held.
    if (!holdBody(length, held)) return ReadResult::kBusy;
    // With headEnd 40 and a length of 10 the request takes 54 bytes; the 4 are the two line ends
    // that close the head.
    size_t need = headEnd + 4 + static_cast<size_t>(length);
    buffer.reserve(need);  // grown once, never copied to a larger block
    while (buffer.size() < need) {
        const ssize_t n = RecvWithin(fd, chunk, sizeof chunk, idleMs, deadline, &late);
        if (n <= 0) return late ? ReadResult::kTooSlow : ReadResult::kEnded;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    // The body is held once: a buffer holding just this request becomes it.
    if (buffer.size() == need) {
        out.body = std::move(buffer);
        out.body.erase(0, headEnd + 4);
        // A moved-from string has no guaranteed content, and the next call relies on
        // buffer.empty() to tell whether a request has begun.
        buffer = std::string();
    } else {
        // The rest of the buffer is the start of the next request and moves to the front.
        out.body.assign(buffer, headEnd + 4, static_cast<size_t>(length));
        buffer.erase(0, need);
    }
    return ReadResult::kRequest;
}

// Scripted replies come first and are used up one by one, whichever connection asks. After them
// the handler answers if one is set, otherwise the default reply.
HttpReply LoopbackHttpServer::nextReply(const ReceivedRequest& request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!script_.empty()) {
            HttpReply r = std::move(script_.front());
            script_.pop_front();
            return r;
        }
        if (!handler_) return default_;
        // Copied so that it runs without the lock and may call enqueue or requests itself. Several
        // connections can run it at the same time, so state it shares needs its own protection.
        handler = handler_;
    }
    return handler(request);
}

// Works in a fixed order: alter a byte, compress, cut out the range, frame, then write the head.
// Each step sees the result of the one before, so moving one changes which bytes the others count.
LoopbackHttpServer::AnswerBytes LoopbackHttpServer::buildAnswer(const HttpReply& reply,
                                                                const ReceivedRequest& request) const {
    AnswerBytes answer;
    if (!reply.raw.empty()) {
        // Sent as given, without a status line or headers being added; the reply's ending and
        // pacing still apply in writeAnswer.
        answer.text = reply.raw;
        return answer;
    }
    int status = reply.status;
    const bool fromFile = reply.file != nullptr;
    std::string body;
    if (!fromFile) {
        body = reply.body;
        // Done before compression, so the gzip checksum matches the altered data. The position
        // counts in the whole body, not in the range that goes out.
        if (reply.alterAt >= 0 && reply.alterAt < static_cast<long long>(body.size()))
            body[static_cast<size_t>(reply.alterAt)] =
                static_cast<char>(body[static_cast<size_t>(reply.alterAt)] ^ kAlteredBits);
        if (reply.gzip) body = GzipMember(body);
    }
    // The part of the resource that goes out: [first, first + count).
    const long long total = fromFile ? reply.file->size() : static_cast<long long>(body.size());
    // total is the size after compression, so a range on a gzip reply selects compressed bytes.
    long long first = 0, count = total;
    HeaderList auto_;
    if (!reply.checkCode.empty()) auto_.emplace_back("CheckCode", reply.checkCode);
    if (reply.gzip && !fromFile) auto_.emplace_back("Content-Encoding", "gzip");
    if (reply.ranges) {
        // The header wins; the query parameter is looked at only when the header is absent or
        // empty.
        std::string range = request.header("Range");
        if (range.empty()) range = QueryParam(request.target, "Range");
        long long last = 0;
        long long a = 0;
        // A range that does not parse is ignored and the whole resource goes out under the reply's
        // own status.
        if (!range.empty() && ParseRange(range, total, a, last)) {
            if (a >= total) {
                status = 416;
                auto_.emplace_back("Content-Range", "bytes */" + std::to_string(total));
                count = 0;
            } else {
                status = 206;
                auto_.emplace_back("Content-Range", "bytes " + std::to_string(a) + "-" + std::to_string(last) + "/" +
                                                        std::to_string(total));
                first = a;
                count = last - a + 1;
            }
        }
    }
    if (!fromFile) body = body.substr(static_cast<size_t>(first), static_cast<size_t>(count));
    std::string payload;
    // A file's bytes are not in memory here to be cut into chunks, so a chunked file reply is sent
    // with a Content-Length instead.
    switch (fromFile && reply.framing == HttpReply::Framing::kChunked ? HttpReply::Framing::kLength : reply.framing) {
        case HttpReply::Framing::kLength:
            auto_.emplace_back("Content-Length", std::to_string(count));
            payload = body;
            break;
        case HttpReply::Framing::kChunked: {
            auto_.emplace_back("Transfer-Encoding", "chunked");
            // A chunkSize of 0 puts the whole body in one chunk. Ten bytes with chunkSize 4 go out
            // as chunks of 4, 4 and 2, then the closing 0. The minimum of 1 keeps the step from
            // being zero.
            size_t step = reply.chunkSize ? reply.chunkSize : std::max<size_t>(body.size(), 1);
            char size[32];
            for (size_t at = 0; at < body.size(); at += step) {
                size_t n = std::min(step, body.size() - at);
                std::snprintf(size, sizeof size, "%zx\r\n", n);
                payload += size;
                payload.append(body, at, n);
                payload += "\r\n";
            }
            payload += "0\r\n";
            for (const auto& t : reply.trailers) payload += t.first + ": " + t.second + "\r\n";
            payload += "\r\n";
            break;
        }
        // Neither announces a length. For kClose, serve closes the connection afterwards, which
        // marks the end of the body; kNone does not by itself cause a close.
        case HttpReply::Framing::kClose:
        case HttpReply::Framing::kNone:
            payload = body;
            break;
    }
    std::string& out = answer.text;
    // The reply's own reason fits only its own status, so once a range has turned 200 into 206 or
    // 416 the standard phrase is used.
    out = "HTTP/1.1 " + std::to_string(status) + " " +
          (reply.reason.empty() || status != reply.status ? Phrase(status) : reply.reason) + "\r\n";
    for (const auto& h : auto_) out += h.first + ": " + h.second + "\r\n";
    for (const auto& h : reply.headers) out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    if (fromFile) {
        // Only the place in the file is noted; writeAnswer reads it piece by piece, so a large
        // file is not held in memory.
        answer.file = reply.file;
        answer.fileFirst = first;
        answer.fileCount = count;
        answer.alterAt = reply.alterAt;
    } else {
        out += payload;
    }
    return answer;
}

// Returns false when the connection cannot go on: a failed send or read, or a pause cut short. An
// answer shortened on purpose returns true, and serve then carries out the ending.
bool LoopbackHttpServer::writeAnswer(Connection* c, const AnswerBytes& answer, const HttpReply& reply) {
    size_t limit = answer.size();
    if (reply.ending != HttpReply::Ending::kComplete && reply.endAtFileByte >= 0 && answer.file) {
        // endAtFileByte is a file position. With 200 bytes of head, fileFirst 1000, fileCount 500
        // and endAtFileByte 1200, 200 file bytes are kept and the limit is 400. A position before
        // the range leaves only the head.
        const long long kept = std::max(0LL, std::min(reply.endAtFileByte - answer.fileFirst, answer.fileCount));
        limit = answer.text.size() + static_cast<size_t>(kept);
    } else if (reply.ending != HttpReply::Ending::kComplete) {
        // endAfter counts from the first byte of the answer, head included, so a small value cuts
        // inside the head.
        limit = std::min(reply.endAfter, limit);
    }
    const bool drip = reply.dripBytes > 0;
    std::string piece;
    for (size_t at = 0; at < limit;) {
        // With dripFrom 100, dripBytes 10 and a delay of 50 ms, 100 bytes go out at once, then 10
        // after each pause. There is no pause before the first piece.
        size_t n = drip ? reply.dripBytes : kWritePiece;
        if (drip && at == 0 && reply.dripFrom > 0)
            n = reply.dripFrom;
        else if (drip && at > 0 && reply.dripDelayMs > 0 && !pause(c, reply.dripDelayMs))
            return false;
        n = std::min(n, limit - at);
        piece.clear();
        // A file that can no longer be read cuts the answer short.
        if (!answer.Piece(at, n, &piece)) return false;
        if (!SendAll(c->fd, piece.data(), piece.size())) return false;
        at += n;
    }
    return true;
}

// Null means that nothing is sent: either there is a request to answer, or the client has left or
// stayed idle.
const char* LoopbackHttpServer::RefusalLine(ReadResult result) {
    switch (result) {
        case ReadResult::kBadRequest:
            return "400 Bad Request";
        case ReadResult::kBusy:
            return "503 Service Unavailable";
        case ReadResult::kHeadTooLarge:
            return "431 Request Header Fields Too Large";
        case ReadResult::kBodyTooLarge:
            return "413 Content Too Large";
        case ReadResult::kTooSlow:
            return "408 Request Timeout";
        case ReadResult::kRequest:
        case ReadResult::kEnded:
            break;
    }
    return nullptr;
}

// Body of a connection's thread. The ways out of the loop all lead to the two releases at the end,
// which return the body budget and the descriptor.
void LoopbackHttpServer::serve(Connection* c) {
    std::string buffer;
    bool reset = false;
    long long held = 0;  // body bytes of the budget this connection holds
    for (;;) {
        ReceivedRequest request;
        // The previous request and its body went out of scope at the end of the last round, so
        // their share is returned before a possibly long wait for the next one.
        releaseBody(&held);
        ReadResult got = readRequest(c->fd, buffer, request, &held);
        if (got != ReadResult::kRequest) {
            // After a refusal the connection ends, since the place where a next request would
            // start is not known.
            if (const char* refusal = RefusalLine(got)) Refuse(c->fd, refusal);
            break;
        }
        request.connection = c->serial;
        {
            std::lock_guard<std::mutex> g(mutex_);
            ++received_;
            if (keptRequests_ > 0) {
                requests_.push_back(request);
                while (requests_.size() > keptRequests_) requests_.pop_front();
            }
            changed_.notify_all();
        }
        HttpReply reply = nextReply(request);
        if (reply.delayMs > 0 && !pause(c, reply.delayMs)) break;
        if (!writeAnswer(c, buildAnswer(reply, request), reply)) break;
        if (reply.ending == HttpReply::Ending::kSilent) {
            // Keeps the connection open without sending more until closeConnections or stop; the
            // client leaving does not end this wait.
            pause(c, -1);
            break;
        }
        if (reply.ending == HttpReply::Ending::kReset) {
            reset = true;
            break;
        }
        // If none of these holds, the loop goes on with the same connection and with whatever is
        // left in buffer.
        if (reply.ending == HttpReply::Ending::kClose || reply.framing == HttpReply::Framing::kClose ||
            !reply.keepAlive || AsksToClose(request))
            break;
    }
    releaseBody(&held);
    releaseFd(c, reset);
}

// Binds without ever listening: the kernel refuses connections to the port, and holding it keeps
// another program from taking it meanwhile.
RefusingPort::RefusingPort() { fd_ = BindLoopback(port_); }

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

StalledListener::StalledListener() {
    listenFd_ = BindLoopback(port_);
    if (listenFd_ < 0 || ::listen(listenFd_, 0) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        // Port 0 tells the user of the object that no listener could be set up.
        port_ = 0;
        return;
    }
    // With a backlog of 0 one finished handshake fills the accept queue; the
    // kernel then drops further handshakes instead of refusing them.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, so connect returns at once; nobody accepts here, and a blocking call could
        // hang once the queue is full.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(fd);
    }
}

StalledListener::~StalledListener() {
    // The fillers stay open for the object's whole life and are closed before the listener they
    // were connecting to.
    for (int fd : fillers_) ::close(fd);
    if (listenFd_ >= 0) ::close(listenFd_);
}

}  // namespace tamor_devkit
