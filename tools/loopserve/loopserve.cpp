// tamor-loopserve: the tests' loopback HTTP server on 127.0.0.1 with a few
// fixed resources; runs until SIGINT or SIGTERM.
//
//   /plain/N     N bytes of a repeating pattern; byte ranges honoured, CheckCode "demo"
//   /norange/N   the same bytes, "Range" ignored: always 200 with the whole body
//   /gzip/N      N bytes of text sent gzip-encoded
//   /redirect    302 to /plain/1000
//   /trickle/length/N, /trickle/close/N
//                N bytes with Content-Length, or until the close: the head at
//                once, then the body one byte every 200 ms
//   /trickle/head   a status line, then header lines one byte every 200 ms
//                that end only after hours
//   /endless/continue   "100 Continue" heads one after another at full speed
//                (1 MiB of them), never the answer
//   /endless/trailers   a chunked body whose trailer lines come at full speed
//                (1 MiB of them) and never end
//   /endless/chunk-extension, /endless/chunk-cr
//                a chunked body whose first size line never ends: an
//                extension of 1 MiB, or a CR and 1 MiB that holds no LF
//   /status/N    status N (101, 204, 301 ...): 1xx and 204 without a body,
//                others with a short text, a 3xx with "Location: /plain/1000"
//   POST /echo   the form body echoed back
//   anything else: 404
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "devkit/net/LoopbackHttpServer.h"

namespace {

using tamor_devkit::HttpReply;
using tamor_devkit::ReceivedRequest;

std::string Pattern(size_t n) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789\n";
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = kAlphabet[i % (sizeof kAlphabet - 1)];
    return s;
}

std::string Text(size_t n) {
    std::string s;
    char line[64];
    for (int i = 0; s.size() < n; ++i) {
        std::snprintf(line, sizeof line, "line %d of the demo text\n", i);
        s += line;
    }
    s.resize(n);
    return s;
}

// The size after a prefix such as "/plain/"; -1 when it is not a sane number.
long long SizeAfter(const std::string& target, const std::string& prefix) {
    if (target.compare(0, prefix.size(), prefix) != 0) return -1;
    std::string digits = target.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoll(digits.c_str());
}

// A byte every 200 ms after the first `whole` bytes of the answer.
HttpReply Trickle(HttpReply reply, size_t whole) {
    reply.dripBytes = 1;
    reply.dripDelayMs = 200;
    reply.dripFrom = whole;
    return reply;
}

// The answer's head as the server writes it for a body of n bytes.
size_t HeadSize(const HttpReply& reply, size_t n) {
    size_t size = std::string("HTTP/1.1 200 OK\r\n\r\n").size();
    if (reply.framing == HttpReply::Framing::kLength)
        size += std::string("Content-Length: \r\n").size() + std::to_string(n).size();
    return size;
}

HttpReply Answer(const ReceivedRequest& r) {
    if (r.method == "POST" && r.target == "/echo") return HttpReply::Ok("received: " + r.body + "\n");
    if (r.target == "/redirect") return HttpReply::Status(302, "moved\n", {{"Location", "/plain/1000"}});
    long long n = SizeAfter(r.target, "/plain/");
    if (n >= 0) {
        HttpReply reply = HttpReply::Ok(Pattern(static_cast<size_t>(n)));
        reply.ranges = true;
        reply.checkCode = "demo";
        return reply;
    }
    for (const auto framing : {HttpReply::Framing::kLength, HttpReply::Framing::kClose}) {
        n = SizeAfter(r.target, framing == HttpReply::Framing::kLength ? "/trickle/length/" : "/trickle/close/");
        if (n < 0) continue;
        HttpReply reply = HttpReply::Ok(Pattern(static_cast<size_t>(n)));
        reply.framing = framing;
        return Trickle(reply, HeadSize(reply, static_cast<size_t>(n)));
    }
    if (r.target == "/trickle/head") {
        HttpReply reply;
        reply.raw = "HTTP/1.1 200 OK\r\n";
        while (reply.raw.size() < 100000) reply.raw += "X-Trickle: a header line of a head that does not end\r\n";
        return Trickle(reply, std::string("HTTP/1.1 200 OK\r\n").size());
    }
    // Far more than any head or trailers may be, then nothing: a client
    // without bounds reads it all and waits on.
    constexpr size_t kEndless = 1 << 20;
    if (r.target == "/endless/continue") {
        HttpReply reply;
        while (reply.raw.size() < kEndless) reply.raw += "HTTP/1.1 100 Continue\r\n\r\n";
        return reply;
    }
    if (r.target == "/endless/trailers") {
        HttpReply reply;
        reply.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
        while (reply.raw.size() < kEndless) reply.raw += "X-Trailer: a trailer line of a body that does not end\r\n";
        return reply;
    }
    if (r.target == "/endless/chunk-extension" || r.target == "/endless/chunk-cr") {
        HttpReply reply;
        reply.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5";
        reply.raw += r.target == "/endless/chunk-cr" ? "\r" : ";ext=";
        reply.raw.resize(reply.raw.size() + kEndless, r.target == "/endless/chunk-cr" ? 'c' : 'e');
        return reply;
    }
    n = SizeAfter(r.target, "/status/");
    if (n >= 100 && n <= 599) {
        const int status = static_cast<int>(n);
        if (status < 200 || status == 204) {
            HttpReply reply = HttpReply::Status(status);
            reply.framing = HttpReply::Framing::kNone;
            return reply;
        }
        if (status >= 300 && status < 400) return HttpReply::Status(status, "moved\n", {{"Location", "/plain/1000"}});
        return HttpReply::Status(status, "status " + std::to_string(status) + "\n");
    }
    n = SizeAfter(r.target, "/norange/");
    if (n >= 0) return HttpReply::Ok(Pattern(static_cast<size_t>(n)));
    n = SizeAfter(r.target, "/gzip/");
    if (n >= 0) {
        HttpReply reply = HttpReply::Ok(Text(static_cast<size_t>(n)));
        reply.gzip = true;
        return reply;
    }
    return HttpReply::Status(404, "not found\n");
}

}  // namespace

int main() {
    // Blocked before the server starts its threads, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tamor_devkit::LoopbackHttpServer server;
    if (server.error() != 0) {
        std::fprintf(stderr, "tamor-loopserve: %s\n", server.failure().c_str());
        return 1;
    }
    server.setHandler(Answer);
    std::printf("listening on %s\n", server.url("/").c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    std::printf("served %zu requests\n", server.requestCount());
    return 0;
}
