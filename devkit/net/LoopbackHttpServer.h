#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for the network tests and the
// command's stand-in services.
//
// A request head of more than 64 KiB is answered with 431, a body of more
// than 64 MiB with 413, a request that cannot be framed (a bad request
// line, a Content-Length that is not one count, a chunked body) with 400,
// and a body while the bodies held at once would pass 128 MiB with 503; the
// connection is then closed. A request with
// "Connection: close" gets its answer and then the connection is closed.
// The server holds at most maxConnections connections at once (one more is
// answered 503 and closed), closes a connection that sends nothing for the
// idle time, answers 408 and closes one whose request is not whole within
// the idle time of its first byte (a client that trickles a byte now and
// then holds its place no longer than one that sends nothing), and waits a
// moment when accept fails (no file descriptor left) rather than trying
// again at once. A request body is held once, in the request.
//
// The server binds a free port (port 0) and answers each request with the
// next scripted reply (then the handler, then the default reply). Replies can
// choose their framing (Content-Length, chunked, close-delimited, none),
// gzip, byte ranges, delays, a slow drip, and an abrupt close or reset at a
// chosen byte; a body may be a file, sent as it is read. The last requests (1,024 unless set) are recorded byte for
// byte so that tests can assert exact request heads and bodies. The
// destructor stops and joins every thread the server started.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamor_devkit {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A regular file sent as a reply's body, read piece by piece as it goes
// out: a large file is never held whole. Owns the descriptor.
class ReplyFile {
public:
    // Takes the descriptor of an open regular file; the body is the size it
    // has now.
    explicit ReplyFile(int fd);
    ~ReplyFile();
    ReplyFile(const ReplyFile&) = delete;
    ReplyFile& operator=(const ReplyFile&) = delete;
    long long size() const { return size_; }
    // Appends the n bytes at offset to out; false when they cannot all be
    // read (the file shrank meanwhile, or a read failed).
    bool Read(long long offset, size_t n, std::string* out) const;

private:
    int fd_;
    long long size_ = 0;
};

// One scripted answer.
struct HttpReply {
    enum class Framing {
        kLength,   // "Content-Length"
        kChunked,  // "Transfer-Encoding: chunked"
        kClose,    // no length: the body ends when the server closes
        kNone,     // no length header and the connection stays (204, 304, HEAD)
    };
    enum class Ending {
        kComplete,  // the whole answer is written
        kClose,     // after endAfter bytes of the answer the server closes
        kReset,     // after endAfter bytes the server resets the connection
        kSilent,    // after endAfter bytes the server writes nothing more
    };

    int status = 200;
    std::string reason;  // empty: the usual phrase of the status
    HeaderList headers;  // sent in this order after the automatic ones
    std::string body;
    // When set, the body is this file's bytes instead, read as they go out
    // (body and gzip are then not used, and kChunked goes as kLength).
    std::shared_ptr<const ReplyFile> file;
    // When set, the body's byte at this offset (of the whole resource, before
    // any range) goes out changed: the same size with other bytes.
    long long alterAt = -1;
    Framing framing = Framing::kLength;
    size_t chunkSize = 0;   // kChunked: payload bytes per chunk; 0: one chunk
    HeaderList trailers;    // kChunked: trailer lines after the last chunk
    bool gzip = false;      // the body goes out as one gzip member with "Content-Encoding: gzip"
    bool ranges = false;    // "Range: bytes=a-b" (or a-) is answered with 206 and "Content-Range"
    std::string checkCode;  // when set, sent as the "CheckCode" header
    bool keepAlive = true;  // serve another request on the connection afterwards
    int delayMs = 0;        // pause before the first byte of the answer
    size_t dripBytes = 0;   // when set, the answer is written in pieces of this size
    int dripDelayMs = 0;    // pause between drip pieces
    size_t dripFrom = 0;    // with a drip: the answer's first dripFrom bytes go at once, the drip follows
    Ending ending = Ending::kComplete;
    size_t endAfter = 0;  // answer bytes written before kClose, kReset or kSilent takes effect
    // With a file and an ending: the ending takes effect before this byte of
    // the file instead (a range from it on gets the head only); -1: unused.
    long long endAtFileByte = -1;
    std::string raw;      // when set, exactly these bytes are the answer

    // A complete answer with Content-Length.
    static HttpReply Ok(std::string body, HeaderList headers = {});
    static HttpReply Status(int status, std::string body = {}, HeaderList headers = {});
};

// One request as the server received it.
struct ReceivedRequest {
    std::string head;  // request line and headers, with the final empty line
    std::string body;  // the body as framed by Content-Length
    std::string method;
    std::string target;  // path and query as sent
    std::string version;
    HeaderList headers;  // in the order received
    int connection = 0;  // 1 for the first accepted connection, 2 for the next, ...

    // Head and body exactly as received.
    std::string raw() const { return head + body; }
    // Value of the first header of that name (case-insensitive); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// text with every byte outside printable ASCII, and the backslash, written
// as \xNN (\\ for the backslash): a request line or header printed to a
// terminal can carry no escape sequence.
std::string PrintableRequestText(const std::string& text);

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpReply(const ReceivedRequest&)>;
    enum : int { kDefaultKeptRequests = 1024, kDefaultMaxConnections = 256, kDefaultIdleTimeoutMs = 30000 };

    // port 0: a free port. When it cannot listen, error() says why and the
    // server answers nothing.
    explicit LoopbackHttpServer(uint16_t port = 0);
    ~LoopbackHttpServer();  // stop()
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // 0 when listening, else the errno of the failed bind or listen;
    // failure() is then "cannot listen on 127.0.0.1 port <port>: <reason>".
    int error() const { return error_; }
    const std::string& failure() const { return failure_; }

    uint16_t port() const { return port_; }
    static std::string host() { return "127.0.0.1"; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(const std::string& path = "/") const;

    // Replies are used in order, one per request.
    void enqueue(HttpReply reply);
    // Answers requests when no scripted reply is left.
    void setHandler(Handler handler);
    // Used when neither a scripted reply nor a handler is there (initially a 404).
    void setDefault(HttpReply reply);

    // The kept requests, oldest first: the last keptRequests() of them.
    std::vector<ReceivedRequest> requests() const;
    // Every request received, kept or not.
    size_t requestCount() const;
    // How many requests are kept for requests() (0: none, for a service
    // that never reads them back).
    void setKeptRequests(size_t n);
    // Connections served at once; those beyond are answered 503 and closed.
    void setMaxConnections(int n);
    // A connection that sends nothing for this long is closed, and a
    // request must be whole this long after its first byte.
    void setIdleTimeout(int ms);
    int connectionCount() const;  // connections accepted so far
    int openConnections() const;  // connections not yet closed by the server or the peer

    // Wait for the count to reach n; false when maxWaitMs passes first (by
    // default a bound that only stops a hang on a loaded machine).
    bool waitForRequests(size_t n, int maxWaitMs = 60000) const;
    bool waitForConnections(int n, int maxWaitMs = 60000) const;
    bool waitForOpenConnections(int n, int maxWaitMs = 60000) const;

    // Closes every open connection from the server side (a peer that hangs up).
    void closeConnections();

    // Stops accepting, ends every connection and joins every thread.
    void stop();

private:
    struct Connection {
        int fd = -1;
        int serial = 0;
        bool done = false;
        bool kicked = false;  // closeConnections() asked it to end
        std::thread thread;
    };

    // The bytes of one answer: its head and a body held in memory or read
    // from a file as it goes.
    struct AnswerBytes;

    enum class ReadResult { kRequest, kEnded, kTooSlow, kHeadTooLarge, kBodyTooLarge, kBadRequest, kBusy };
    // Request bodies held at once, all connections together: two of the
    // largest taken.
    static constexpr long long kBodiesHeldLimit = 128LL * 1024 * 1024;

    void acceptLoop();
    void serve(Connection* c);
    // *held grows by the body's length taken from the budget.
    ReadResult readRequest(int fd, std::string& buffer, ReceivedRequest& out, long long* held);
    // The status line a request that could not be read is refused with;
    // null when the connection just ends.
    static const char* RefusalLine(ReadResult result);
    bool holdBody(long long length, long long* held);
    void releaseBody(long long* held);
    HttpReply nextReply(const ReceivedRequest& request);
    AnswerBytes buildAnswer(const HttpReply& reply, const ReceivedRequest& request) const;
    bool writeAnswer(Connection* c, const AnswerBytes& answer, const HttpReply& reply);
    bool pause(Connection* c, int ms);  // false when the server stops or the connection is kicked
    void reapFinished();
    // Waits up to ms for the wake pipe; false when the server stops.
    bool backOff(int ms);
    void releaseFd(Connection* c, bool reset);

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    int error_ = 0;
    std::string failure_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::deque<HttpReply> script_;
    Handler handler_;
    HttpReply default_;
    std::deque<ReceivedRequest> requests_;
    size_t received_ = 0;
    size_t keptRequests_ = kDefaultKeptRequests;
    int maxConnections_ = kDefaultMaxConnections;
    int idleTimeoutMs_ = kDefaultIdleTimeoutMs;
    int accepted_ = 0;
    int open_ = 0;
    long long bodiesHeld_ = 0;
    std::list<Connection> connections_;
    std::thread acceptThread_;
};

// A port on 127.0.0.1 where nothing listens: a socket is bound to it (so no
// one else takes it) but never listens, and connects to it are refused.
// port() is 0 when no port could be bound.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A listener on 127.0.0.1 whose accept queue is full: the kernel drops new
// handshakes, so a connect to it stays in progress until it is abandoned.
// port() is 0 when no listener could be set up.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    uint16_t port() const { return port_; }

private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    uint16_t port_ = 0;
};

}  // namespace tamor_devkit
