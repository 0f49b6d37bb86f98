// `tamor-navi stats sink`: a stand-in statistics service on 127.0.0.1. Each
// POST to "/app.gif" is gunzipped and its JSON printed on one line; the
// answer is the chosen status. Runs until SIGINT or SIGTERM.
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/Command.h"
#include "cli/LoopbackService.h"
#include "cli/Text.h"
#include "devkit/net/LoopbackHttpServer.h"
#include "vi/com/http/GZipHelper.h"
#include "vi/vos/vsi/VMem.h"

namespace tamor_cli {

namespace {

OptionSpec StatsSinkSpec() {
    OptionSpec s("stats sink", "serve a stand-in statistics service on 127.0.0.1 (until SIGINT or SIGTERM)");
    s.Value("port", "P", "the port to listen on, 0 to 65535 (default 0: any free port)")
        .Value("status", "N", "the status every upload is answered with, 200 to 599 (default 200)")
        .Notes(
            "The first line names the service (http://127.0.0.1:PORT). Then one line per upload to /app.gif:\n"
            "its JSON, unpacked from gzip, with control characters and bytes that are not UTF-8 shown as\n"
            "\\xNN. Requests that are not a gzip POST to /app.gif are answered 400 or 404 and told on standard\n"
            "error.\n");
    return s;
}

// The most an upload may unpack to: a statistics log is a few kilobytes.
constexpr int kMaxUnpackedBytes = 4 * 1024 * 1024;

// The unpacked body, or false when it is not whole gzip data (tooLarge:
// because it unpacks to more than kMaxUnpackedBytes).
bool Unpack(const std::string& body, std::string* text, bool* tooLarge) {
    *tooLarge = false;
    if (body.size() < 2 || static_cast<unsigned char>(body[0]) != 0x1f || static_cast<unsigned char>(body[1]) != 0x8b)
        return false;
    void* out = nullptr;
    unsigned length = 0;
    if (!_tamor_vi::GZipHelper::Ungzip(reinterpret_cast<const unsigned char*>(body.data()),
                                       static_cast<int>(body.size()), &out, &length, kMaxUnpackedBytes, tooLarge))
        return false;
    text->assign(static_cast<const char*>(out), length);
    VFREE(out);
    return true;
}

int RunStatsSink(const Args& a) {
    const OptionSpec spec = StatsSinkSpec();
    if (!a.Positional().empty()) return UsageError(spec, "unexpected argument " + a.Positional()[0]);
    long long port = 0, status = 200;
    if (a.Has("port") && !ParseInteger(a.Get("port"), 0, 65535, &port))
        return UsageError(spec, "--port takes 0 to 65535");
    if (a.Has("status") && !ParseInteger(a.Get("status"), 200, 599, &status))
        return UsageError(spec, "--status takes 200 to 599");

    std::mutex printing;
    int uploads = 0;
    const int answer = static_cast<int>(status);
    const int r = ServeOnLoopback(
        "tamor-navi stats sink", static_cast<uint16_t>(port), [&](tamor_devkit::LoopbackHttpServer& server) {
            server.setHandler([&](const tamor_devkit::ReceivedRequest& q) {
                std::lock_guard<std::mutex> hold(printing);
                const std::string path = q.target.substr(0, q.target.find('?'));
                if (q.method != "POST" || path != "/app.gif") {
                    std::fprintf(stderr, "refused %s %s: not an upload\n",
                                 tamor_devkit::PrintableRequestText(q.method).c_str(),
                                 tamor_devkit::PrintableRequestText(q.target).c_str());
                    return tamor_devkit::HttpReply::Status(404);
                }
                std::string text;
                bool tooLarge = false;
                if (!Unpack(q.body, &text, &tooLarge)) {
                    if (tooLarge) {
                        std::fprintf(stderr,
                                     "refused an upload of %zu bytes: it unpacks to more than the limit of %d bytes\n",
                                     q.body.size(), kMaxUnpackedBytes);
                        return tamor_devkit::HttpReply::Status(413);
                    }
                    std::fprintf(stderr, "refused an upload of %zu bytes: not gzip data\n", q.body.size());
                    return tamor_devkit::HttpReply::Status(400);
                }
                // One line per upload, whatever the sender put in: nothing
                // in it acts on the terminal, and a NUL does not cut it.
                std::printf("%s\n", ShownOnTerminal(text).c_str());
                std::fflush(stdout);
                ++uploads;
                return tamor_devkit::HttpReply::Status(answer);
            });
            std::lock_guard<std::mutex> hold(printing);
            std::printf("stats sink on http://127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
            std::fflush(stdout);
        });
    if (r != 0) return r;
    std::fprintf(stderr, "%d uploads received\n", uploads);
    return 0;
}

TamorCommand statsSinkCmd("stats sink", StatsSinkSpec, RunStatsSink);

}  // namespace

}  // namespace tamor_cli
