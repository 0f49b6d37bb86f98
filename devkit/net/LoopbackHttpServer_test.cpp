/*
 * Drives the scripted server over real loopback sockets and checks the gzip helpers against zlib.
 * A server test sets up its replies and limits first, then sends raw request text through a plain
 * blocking client and compares the answer byte for byte, so header order and line ends count as
 * much as the body. Reading an exact length leaves the connection usable for the next request,
 * while reading to the end also checks that the server closed it. The server's counts change on
 * its own threads, so as a rule they are looked at after an answer has arrived or through one of
 * the waiting calls.
 */
#include "devkit/net/LoopbackHttpServer.h"

#include "devkit/net/Gzip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tamor_devkit {
namespace {

// A plain blocking client, independent of the engine's sockets.
class RawClient {
public:
    // A failed connect is kept as a result and not asserted, because the test of the refusing port
    // expects one. The descriptor is closed by the destructor either way.
    explicit RawClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connectResult_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Saved at once, since the setsockopt below may overwrite errno.
        connectErrno_ = connectResult_ == 0 ? 0 : errno;
        timeval tv{10, 0};  // a broken server fails the test instead of hanging it
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connectResult_ == 0; }
    int connectErrno() const { return connectErrno_; }
    // The blocking socket takes the whole string in one call unless an error cuts it short.
    // MSG_NOSIGNAL makes a write to a closed connection fail with an errno instead of killing the
    // test process with SIGPIPE. A failed ASSERT here returns from send() only; the calling test
    // goes on.
    void send(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
    // Reads exactly n bytes, or what comes before the end of the stream.
    std::string read(size_t n) {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            // Never asks for more than is still wanted, so bytes of a following answer stay in the
            // socket for the next read().
            ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0) {
                // Tells an orderly close (0) from a reset or the 10 s time-out (the errno). A
                // read() that gets all its bytes leaves the earlier value as it was.
                lastErrno_ = r < 0 ? errno : 0;
                break;
            }
            out.append(buf, static_cast<size_t>(r));
        }
        return out;
    }
    // The count is just a bound of 1 GiB that no answer here reaches, so the loop ends with the
    // stream or the time-out.
    std::string readToEnd() { return read(1 << 30); }
    int lastErrno() const { return lastErrno_; }
    int fd() const { return fd_; }

private:
    int fd_;
    int connectResult_;
    int connectErrno_;
    int lastErrno_ = 0;
};

// Unpacks with zlib itself, so that the project's own writer is checked against an independent
// reader. The output buffer is fixed at 64 KiB: a longer payload cannot finish in the single call
// and comes back as "<damaged>".
std::string Gunzip(const std::string& gz) {
    z_stream zs{};
    // 31 is the largest window (15) plus 16, which makes zlib accept the gzip wrapper only, not a
    // zlib or raw stream.
    inflateInit2(&zs, 31);
    std::string out(1 << 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = static_cast<uInt>(gz.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    // Z_STREAM_END is reached only after the checksum and length in the gzip trailer have matched,
    // so a returned payload is a verified one.
    return rc == Z_STREAM_END ? out : "<damaged>";
}

TEST(LoopbackHttpServer, RecordsRequestsAndKeepsTheConnection) {
    LoopbackHttpServer server;
    // The two replies differ in status and body, so an answer taken out of order would show.
    server.enqueue(HttpReply::Ok("hello", {{"X-One", "1"}}));
    server.enqueue(HttpReply::Status(500, "no"));
    RawClient c(server.port());
    ASSERT_TRUE(c.connected());
    const std::string post = "POST /a?b=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
    c.send(post);
    const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-One: 1\r\n\r\nhello";
    // Reads just this answer and not to the end: the server keeps the connection open, and a read
    // to the end would sit out the 10 s time-out.
    EXPECT_EQ(c.read(first.size()), first);
    c.send("GET / HTTP/1.1\r\n\r\n");
    const std::string second = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\n\r\nno";
    EXPECT_EQ(c.read(second.size()), second);

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].raw(), post);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/a?b=1");
    EXPECT_EQ(reqs[0].body, "abc");
    // Sent as "Content-Length" and asked for in lower case, which checks that the lookup ignores
    // case.
    EXPECT_EQ(reqs[0].header("content-length"), "3");
    EXPECT_EQ(reqs[0].connection, reqs[1].connection);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(LoopbackHttpServer, HeadOver64KiBIsRefusedWith431AndClosed) {
    // head size, answered
    const std::string start = "GET / HTTP/1.1\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    // start is 23 bytes and end is 4, so pad is 65536 - 27 = 65509 and the whole head comes to
    // exactly 64 KiB.
    const size_t pad = 64 * 1024 - start.size() - end.size();
    const std::string refusal =
        "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("fine"));
    {
        RawClient c(server.port());
        c.send(start + std::string(pad, 'p') + end);
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfine";
        EXPECT_EQ(c.read(ok.size()), ok) << "a head of exactly 64 KiB";
    }
    {
        RawClient c(server.port());
        c.send(start + std::string(pad + 1, 'p') + end);
        EXPECT_EQ(c.readToEnd(), refusal) << "one byte more";
    }
    {
        // A head that never ends: refused once 64 KiB have come, while the
        // client is still sending.
        RawClient c(server.port());
        c.send(start);
        std::string piece(4096, 'e');
        // 16 pieces of 4096 bytes are 65536, which with the 23 bytes of start passes the limit
        // without an empty line ever being sent.
        for (int i = 0; i < 16; ++i) c.send(piece);
        EXPECT_EQ(c.readToEnd(), refusal);
    }
    // Only the head that fitted counts as a request; the two refused ones are not recorded.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(server.waitForOpenConnections(0));
}

TEST(LoopbackHttpServer, RequestsThatCannotBeFramedAreRefusedWith400) {
    // The rows break the request line (a missing or extra part, a doubled space, another version,
    // control bytes) or the body's length. 99999999999999999999 does not fit even an unsigned
    // 64-bit number, and the lengths 3 and 4 together leave it open where the body ends.
    const std::string refusal = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // the request sent
    const char* const cases[] = {
        "GET /\r\n\r\n",
        "GET / HTTP/1.1 more\r\n\r\n",
        "GET  / HTTP/1.1\r\n\r\n",
        "GET / HTTP/2.0\r\n\r\n",
        "G\x01T / HTTP/1.1\r\n\r\n",
        "GET /a\x7f HTTP/1.1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc",
        "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\nabc",
        "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
        // Its chunks must not be taken for a request of their own.
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nGET /x HTTP/1.1\r\n\r\n\r\n0\r\n\r\n",
    };
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("fine"));
    // Each row needs a connection of its own, since a refusal closes it. The text becomes a
    // std::string up to its first zero byte, so a row cannot contain one.
    for (const char* request : cases) {
        RawClient c(server.port());
        c.send(request);
        // Comparing up to the end of the stream also shows that exactly one answer came: chunk
        // data taken for a second request would add another.
        EXPECT_EQ(c.readToEnd(), refusal) << request;
    }
    EXPECT_EQ(server.requestCount(), 0u);
    // The same length twice is one length.
    RawClient c(server.port());
    // The two names differ in case but are the same header. "Connection: close" lets readToEnd()
    // return as soon as the answer is over.
    c.send("POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 3\r\nConnection: close\r\n\r\nabc");
    EXPECT_EQ(c.readToEnd(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfine");
}

// Bodies held at once, all connections together, stay within the budget: a
// body beyond it is refused with 503 (before any of it is read), and the
// budget is free again once a connection is done with its body.
TEST(LoopbackHttpServer, BodiesHeldAtOnceStayWithinTheBudget) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("fine"));
    // 67108864 is 64 MiB, the largest body taken, and two of them fill the 128 MiB budget to the
    // last byte. Only 2 bytes of each are ever sent, so both requests stay unfinished and keep
    // their share.
    const std::string largest = "POST / HTTP/1.1\r\nContent-Length: 67108864\r\n\r\nab";
    RawClient a(server.port()), b(server.port());
    a.send(largest);
    b.send(largest);
    ASSERT_TRUE(server.waitForOpenConnections(2));
    const std::string busy = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // A small body is taken until both large ones are being read.
    bool refused = false;
    size_t taken = 0;
    // Two open connections do not mean that both heads have been read yet, so a small body may
    // still fit at first. The loop tries up to 100 times, 20 ms apart, until one is refused.
    for (int i = 0; i < 100 && !refused; ++i) {
        RawClient c(server.port());
        c.send("POST / HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
        refused = c.readToEnd() == busy;
        if (!refused) {
            // Each small request that was answered has been recorded, so the final count has to
            // include it.
            ++taken;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(refused);
    ::shutdown(a.fd(), SHUT_RDWR);
    // The count falling to 1 is the sign that the connection of a is done with its body. The one
    // of b still holds 64 MiB, which leaves ample room for the 3 bytes below.
    ASSERT_TRUE(server.waitForOpenConnections(1));
    RawClient c(server.port());
    c.send("POST / HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
    EXPECT_EQ(c.readToEnd(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfine");
    // The small requests taken in the loop and the one after it: the two large ones never became
    // whole, and the refused one is not counted.
    EXPECT_EQ(server.requestCount(), taken + 1);
}

// A long-running service keeps only the last requests, however many come,
// and counts them all.
TEST(LoopbackHttpServer, KeepsOnlyTheLastRequests) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("k"));
    server.setKeptRequests(3);
    RawClient c(server.port());
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nk";
    for (int i = 1; i <= 5; ++i) {
        c.send("POST /" + std::to_string(i) + " HTTP/1.1\r\nContent-Length: 60000\r\n\r\n" + std::string(60000, 'b'));
        // Waiting for each answer keeps the requests in step, so that the order of the kept ones
        // is certain. ASSERT stops the loop at the first wrong answer.
        ASSERT_EQ(c.read(ok.size()), ok);
    }
    EXPECT_EQ(server.requestCount(), 5u);
    const auto kept = server.requests();
    ASSERT_EQ(kept.size(), 3u);
    // Of /1 to /5 the last three stay, oldest first, so /3 is at the front and /5 at index 2.
    EXPECT_EQ(kept[0].target, "/3");
    EXPECT_EQ(kept[2].target, "/5");
    // Lowering the limit drops requests that are already kept, at once, while the total stays as
    // it was.
    server.setKeptRequests(0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(server.requestCount(), 5u);
}

// Connections beyond the limit are turned away, and idle ones are closed
// by the server, which then serves new ones again.
TEST(LoopbackHttpServer, CapsConnectionsAndClosesIdleOnes) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("k"));
    server.setMaxConnections(2);
    // The limits are set before a client connects. The idle time has to outlast the third client's
    // visit, or a and b would free their places before it is turned away.
    server.setIdleTimeout(300);
    RawClient a(server.port()), b(server.port());
    ASSERT_TRUE(server.waitForOpenConnections(2));
    {
        // The third client sends nothing: the refusal comes on connecting, without a request.
        RawClient third(server.port());
        EXPECT_EQ(third.readToEnd(),
                  "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    // Nothing sent: both are closed from the server's side (the read sees
    // the end, not its own 10 s time-out).
    EXPECT_EQ(a.readToEnd(), "");
    EXPECT_EQ(a.lastErrno(), 0);
    EXPECT_EQ(b.readToEnd(), "");
    EXPECT_EQ(b.lastErrno(), 0);
    EXPECT_TRUE(server.waitForOpenConnections(0));
    RawClient again(server.port());
    again.send("GET / HTTP/1.1\r\n\r\n");
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nk";
    EXPECT_EQ(again.read(ok.size()), ok);
    EXPECT_EQ(server.requestCount(), 1u);
}

// A client that trickles a byte now and then, never finishing its request,
// is answered 408 and closed once the idle time has passed since its first
// byte; it does not hold its place for as long as it goes on. Rows: a head
// that never ends, and a body that never ends.
TEST(LoopbackHttpServer, ARequestMustBeWholeWithinTheIdleTime) {
    // At one byte per 100 ms the 1000-byte body would need 100 s, so the 400 ms limit ends it long
    // before it could become whole.
    const char* starts[] = {"GET / HTTP/1.1\r\nX: ", "POST / HTTP/1.1\r\nContent-Length: 1000\r\n\r\n"};
    for (const char* start : starts) {
        // A new server for each row, so that the zero request count belongs to that row alone.
        LoopbackHttpServer server;
        server.setDefault(HttpReply::Ok("k"));
        server.setIdleTimeout(400);
        RawClient slow(server.port());
        slow.send(start);
        const auto began = std::chrono::steady_clock::now();
        std::atomic<bool> stop{false};
        // A byte every 100 ms: never idle for 400 ms.
        std::thread trickle([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // Uses the bare call and not slow.send(), whose ASSERT would fail the test: an
                // error is expected here once the server has closed the connection.
                if (::send(slow.fd(), "a", 1, MSG_NOSIGNAL) != 1) break;
            }
        });
        const std::string want = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // Reads only the length of the answer, because bytes that still trickle in after the close
        // can turn the end of the stream into a reset.
        const std::string got = slow.read(want.size());
        const auto waited = std::chrono::steady_clock::now() - began;
        stop = true;
        // The thread uses slow and stop, and destroying a std::thread that is still joinable ends
        // the process, so it is joined before the checks.
        trickle.join();
        EXPECT_EQ(got, want) << start;
        // Far above the 400 ms limit, to allow for a loaded machine, yet below the client's own 10
        // s time-out.
        EXPECT_LT(waited, std::chrono::seconds(5)) << start;
        EXPECT_EQ(server.requestCount(), 0u);
    }
}

// Out of file descriptors, the accept loop waits instead of spinning on
// the queued connection, and serves it once descriptors are free again.
TEST(LoopbackHttpServer, BacksOffWhenAcceptFails) {
    LoopbackHttpServer server;
    server.setDefault(HttpReply::Ok("k"));
    // The accept thread starts before the descriptors run out: the
    // sanitizers' start of a thread needs some of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit low = was;
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back. 512
    // keeps the number of descriptors to use up small.
    low.rlim_cur = std::min<rlim_t>(was.rlim_cur, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Take every descriptor left below the low limit but one, for the
    // client's socket.
    std::vector<int> taken;
    // Copies standard input until dup fails for want of a free descriptor.
    for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
    if (!taken.empty()) {
        ::close(taken.back());
        taken.pop_back();
    }
    // Takes the one free descriptor. The connect succeeds although the server cannot accept,
    // because the kernel completes the handshake for a listening socket and queues the connection.
    RawClient waiting(server.port());
    rusage before{}, after{};
    // RUSAGE_SELF adds up all threads of the process, so the server's accept thread is included.
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    getrusage(RUSAGE_SELF, &after);
    // User and system time together in milliseconds: 1 s and 250000 microseconds give 1250.
    auto ms = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    const double busy = ms(after) - ms(before);
    EXPECT_EQ(server.connectionCount(), 0) << "accept cannot succeed without a descriptor";
    // Descriptors and limit are restored before the ASSERT below, which may leave the test early;
    // otherwise later tests in this process would run short of descriptors.
    for (int fd : taken) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &was);
    ASSERT_TRUE(waiting.connected());
    // A spinning loop takes about the whole second; waiting takes nearly
    // nothing. CPU time, not wall time: a loaded machine only lowers it.
    EXPECT_LT(busy, 500.0) << "ms of CPU in a second of waiting";
    waiting.send("GET / HTTP/1.1\r\n\r\n");
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nk";
    // The accept loop may still be in its pause when the request is sent; the read waits for it,
    // up to the client's 10 s.
    EXPECT_EQ(waiting.read(ok.size()), ok);
}

TEST(LoopbackHttpServer, PrintableRequestTextEscapesControls) {
    // text as received, as printed
    const struct {
        // Strings and not char pointers, because one row holds a zero byte and gives its length,
        // 7, explicitly. The literal with \x9b is split because the "31" after it would otherwise
        // be read as more hex digits.
        std::string in, out;
    } cases[] = {
        {"/a?b=1&c=%E4", "/a?b=1&c=%E4"},
        {"/\x1b]0;owned\x07", "/\\x1b]0;owned\\x07"},
        {std::string("/x\0y\r\n\x7f", 7), "/x\\x00y\\x0d\\x0a\\x7f"},
        {"/\xc2\x9b"
         "31m\xe4\xb8\xad",
         "/\\xc2\\x9b31m\\xe4\\xb8\\xad"},
        {"/back\\x1b", "/back\\\\x1b"},
    };
    // The last row is a backslash typed as plain text: it comes out doubled, so it cannot be
    // mistaken for an escaped byte.
    for (const auto& c : cases) EXPECT_EQ(PrintableRequestText(c.in), c.out) << c.out;
}

TEST(LoopbackHttpServer, ConnectionCloseIsHonouredAfterTheAnswer) {
    // Connection header of the request, whether the server closes
    const struct {
        const char* header;
        bool closes;
    } cases[] = {
        {"", false},
        {"Connection: keep-alive\r\n", false},
        {"Connection: close\r\n", true},
        {"Connection: Close\r\n", true},
        {"connection: keep-alive, close\r\n", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.header);
        LoopbackHttpServer server;
        server.setDefault(HttpReply::Ok("body"));
        RawClient c(server.port());
        // Each header row brings its own line end, so the empty row still gives a well-formed
        // head.
        c.send(std::string("GET / HTTP/1.1\r\nHost: x\r\n") + k.header + "\r\n");
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
        EXPECT_EQ(c.read(answer.size()), answer);
        if (k.closes) {
            EXPECT_EQ(c.readToEnd(), "") << "closed after the answer";
            // The client's socket is still open here, so the count falls through the server's
            // close and not the peer's.
            EXPECT_TRUE(server.waitForOpenConnections(0));
        } else {
            // A second answer on the same socket proves that the connection was kept, which the
            // silence after the first could not.
            c.send("GET /again HTTP/1.1\r\n\r\n");
            EXPECT_EQ(c.read(answer.size()), answer);
            EXPECT_EQ(server.openConnections(), 1);
        }
    }
}

TEST(LoopbackHttpServer, Framings) {
    LoopbackHttpServer server;
    HttpReply chunked = HttpReply::Ok("abcdefg");
    chunked.framing = HttpReply::Framing::kChunked;
    // 7 bytes in chunks of 3 go out as 3, 3 and 1; the zero chunk, the trailer line and the empty
    // line follow.
    chunked.chunkSize = 3;
    chunked.trailers = {{"T", "v"}};
    server.enqueue(chunked);
    HttpReply closing = HttpReply::Ok("until close");
    // Without a length the close is what ends the body, so this reply has to be the last one on
    // its connection.
    closing.framing = HttpReply::Framing::kClose;
    server.enqueue(closing);

    RawClient c(server.port());
    c.send("GET / HTTP/1.1\r\n\r\n");
    const std::string expected =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n1\r\ng\r\n0\r\nT: v\r\n\r\n";
    EXPECT_EQ(c.read(expected.size()), expected);
    c.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(c.readToEnd(), "HTTP/1.1 200 OK\r\n\r\nuntil close");
}

TEST(LoopbackHttpServer, GzipAndRanges) {
    LoopbackHttpServer server;
    HttpReply gz = HttpReply::Ok("squeeze me squeeze me");
    gz.gzip = true;
    // The compressed size is not known here, so the server closes after the answer and the client
    // reads to the end.
    gz.keepAlive = false;
    server.enqueue(gz);
    {
        RawClient c(server.port());
        c.send("GET / HTTP/1.1\r\n\r\n");
        std::string answer = c.readToEnd();
        size_t bodyAt = answer.find("\r\n\r\n") + 4;
        EXPECT_NE(answer.find("Content-Encoding: gzip\r\n"), std::string::npos);
        EXPECT_EQ(Gunzip(answer.substr(bodyAt)), "squeeze me squeeze me");
    }
    HttpReply ranged = HttpReply::Ok("0123456789");
    ranged.ranges = true;
    ranged.checkCode = "abc";
    server.setDefault(ranged);
    RawClient c(server.port());
    // Both ends of the range count, so 2-5 is 4 bytes out of 10.
    c.send("GET / HTTP/1.1\r\nRange: bytes=2-5\r\n\r\n");
    const std::string partial =
        "HTTP/1.1 206 Partial Content\r\nCheckCode: abc\r\nContent-Range: bytes 2-5/10\r\nContent-Length: "
        "4\r\n\r\n2345";
    EXPECT_EQ(c.read(partial.size()), partial);
    // The range can also come as a percent-encoded query parameter. Without an end it runs to the
    // last byte, so 8- becomes 8-9.
    c.send("GET /x?Range=bytes%3D8- HTTP/1.1\r\n\r\n");
    const std::string tail =
        "HTTP/1.1 206 Partial Content\r\nCheckCode: abc\r\nContent-Range: bytes 8-9/10\r\nContent-Length: 2\r\n\r\n89";
    EXPECT_EQ(c.read(tail.size()), tail);
}

TEST(LoopbackHttpServer, AbruptEndings) {
    LoopbackHttpServer server;
    HttpReply cut = HttpReply::Ok("0123456789");
    cut.ending = HttpReply::Ending::kClose;
    // Counted from the first byte of the head, which is 39 bytes here (17 + 20 + 2), so the client
    // gets the whole head and one byte of the body.
    cut.endAfter = 40;
    server.enqueue(cut);
    HttpReply reset = HttpReply::Ok("0123456789");
    reset.ending = HttpReply::Ending::kReset;
    reset.endAfter = 10;
    server.enqueue(reset);
    {
        RawClient c(server.port());
        c.send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(c.readToEnd().size(), 40u);
        EXPECT_EQ(c.lastErrno(), 0);
    }
    RawClient c(server.port());
    c.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(server.waitForOpenConnections(0));
    std::string got = c.readToEnd();
    // An upper bound only, since a reset may discard bytes that the client has not read yet.
    EXPECT_LE(got.size(), 10u);
    EXPECT_EQ(c.lastErrno(), ECONNRESET);
}

TEST(LoopbackHttpServer, SilentAnswerHoldsTheConnectionUntilClosed) {
    LoopbackHttpServer server;
    HttpReply silent = HttpReply::Ok("body");
    silent.ending = HttpReply::Ending::kSilent;
    silent.endAfter = 17;  // the status line only
    server.enqueue(silent);
    RawClient c(server.port());
    c.send("GET / HTTP/1.1\r\n\r\n");
    // Reading these bytes first makes sure the server is in the middle of this answer before the
    // connections are closed.
    EXPECT_EQ(c.read(17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(server.openConnections(), 1);
    server.closeConnections();
    EXPECT_EQ(c.readToEnd(), "");
    EXPECT_TRUE(server.waitForOpenConnections(0));
}

TEST(LoopbackHttpServer, PortTakenIsAFailureCodeNotAThrow) {
    LoopbackHttpServer first;
    ASSERT_EQ(first.error(), 0);
    EXPECT_EQ(first.failure(), "");

    // The first server still holds the port, so this bind fails and the constructor reports it
    // through error() and failure().
    LoopbackHttpServer second(first.port());
    EXPECT_EQ(second.error(), EADDRINUSE);
    EXPECT_EQ(second.failure(),
              "cannot listen on 127.0.0.1 port " + std::to_string(first.port()) + ": Address already in use");
    second.stop();  // and again from the destructor: nothing to close twice

    // The first one still answers.
    first.enqueue(HttpReply::Ok("still here"));
    RawClient c(first.port());
    ASSERT_TRUE(c.connected());
    c.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(c.read(17), "HTTP/1.1 200 OK\r\n");
}

TEST(LoopbackHttpServer, RefusingAndStalledPorts) {
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    RawClient refused(refusing.port());
    EXPECT_FALSE(refused.connected());
    EXPECT_EQ(refused.connectErrno(), ECONNREFUSED);

    StalledListener stalled;
    ASSERT_NE(stalled.port(), 0);
    // Non-blocking, because a blocking connect to this port would hang in the call.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(stalled.port());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), -1);
    EXPECT_EQ(errno, EINPROGRESS);
    // A refused connect would end this poll early too, since POLLERR is reported without being
    // asked for. Only a handshake still pending lasts the full 200 ms and gives 0.
    pollfd p{fd, POLLOUT, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0);  // still in progress: no answer, no refusal
    ::close(fd);
}

TEST(Gzip, MemberWithOptionalFieldsIsStandard) {
    GzipOptions o;
    o.hasExtra = true;
    o.extra = "xy";
    o.name = "file.txt";
    o.comment = "note";
    o.headerCrc = true;
    std::string member = GzipMember("payload payload", o);
    // Byte 3 of a gzip member holds its flags: 2 for the header checksum, 4 for the extra field, 8
    // for the name and 16 for the comment, 30 in all.
    EXPECT_EQ(static_cast<unsigned char>(member[3]), 2u | 4u | 8u | 16u);
    // zlib has to step over all four optional fields to find the data, and it checks the header
    // checksum on the way.
    EXPECT_EQ(Gunzip(member), "payload payload");
}

TEST(Gzip, RefusedLevelGivesAnEmptyMember) {
    // Even empty input deflates to at least one final block, so an empty result can stand for
    // failure alone.
    EXPECT_FALSE(RawDeflate("").empty());
    EXPECT_EQ(RawDeflate("payload", 12), "");
    GzipOptions o;
    // zlib's levels end at 9. The refusal has to reach the caller as an empty member, not as a
    // gzip header without data.
    o.level = 12;
    EXPECT_EQ(GzipMember("payload", o), "");
}

}  // namespace
}  // namespace tamor_devkit
