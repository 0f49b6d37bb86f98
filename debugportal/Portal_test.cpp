// The portal against its server on 127.0.0.1 (an ephemeral port) with a test
// view tree, through a small HTTP client: the token, methods, static files,
// the API's envelope and errors, the long poll on the manual clock, view
// moves and highlights, the log service, the banner, the caps on
// connections and the closing of idle ones, and stopping.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debugportal/LVW.h"
#include "debugportal/ViewTree.h"
#include "debugportal/highlightViewController.h"
#include "debugportal/loadLogController.h"
#include "debugportal/loadViewTreeController.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Window.h"
#include "testsupport/TempDir.h"

namespace lvw {
namespace {

using namespace tamor_platform;
using tamor_test::TempDir;
using tamor_test::WriteFileText;

const char* const kToken = "s3cret-token";

struct HttpReply {
    int status = 0;  // 0: no answer
    std::string head, body;
};

// A connection to the portal from a loopback address (all of 127/8 is this
// machine), nothing sent yet; -1 when it cannot be made.
int ConnectFrom(const char* from, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{90, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on a fresh connection; the answer is read to its end.
HttpReply Exchange(uint16_t port, const std::string& request, const char* from = "127.0.0.1") {
    HttpReply reply;
    const int fd = ConnectFrom(from, port);
    if (fd < 0) return reply;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return reply;
    }
    std::string raw;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<size_t>(n));
    close(fd);
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos || raw.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
    reply.status = std::atoi(raw.c_str() + 9);
    reply.head = raw.substr(0, end);
    reply.body = raw.substr(end + 4);
    return reply;
}

// Waits until the server has closed every connection of fds (each is closed
// here then too), at most `bound`; `order` gets their indices as they close.
// `watch` runs at every wake-up.
void WaitClosedByServer(std::vector<int>& fds, std::chrono::seconds bound, std::vector<size_t>* order,
                        const std::function<void()>& watch = nullptr) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> open;
        std::vector<size_t> index;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i] >= 0) {
                open.push_back({fds[i], POLLIN, 0});
                index.push_back(i);
            }
        if (open.empty()) return;
        if (watch) watch();
        if (poll(open.data(), open.size(), 200) <= 0) continue;
        for (size_t k = 0; k < open.size(); ++k) {
            if (!open[k].revents) continue;
            char c;
            if (recv(open[k].fd, &c, 1, MSG_DONTWAIT) > 0) continue;  // no answer was asked for
            close(open[k].fd);
            fds[index[k]] = -1;
            order->push_back(index[k]);
        }
    }
}

void CloseAll(std::vector<int>& fds) {
    for (int& fd : fds)
        if (fd >= 0) close(fd);
    fds.clear();
}

// The header lines of an answer but its date, in order; the status line
// first.
std::vector<std::string> HeaderLines(const std::string& head) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        if (strncasecmp(line.c_str(), "Date:", 5) != 0) lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// The value of one header ("" when absent).
std::string HeaderValue(const std::string& head, const char* name) {
    const size_t n = std::strlen(name);
    for (const std::string& line : HeaderLines(head))
        if (line.size() > n && strncasecmp(line.c_str(), name, n) == 0 && line[n] == ':')
            return line.substr(line.find_first_not_of(' ', n + 1));
    return "";
}

// The process's threads. A thread made and joined first, so that a
// sanitizer's own background thread, which it starts with the first thread
// made, is already counted in a test's first figure.
int ThreadCount() {
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

std::string Encode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Text(const cJSON* j, const char* key) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(j, key);
    return cJSON_IsString(v) ? v->valuestring : "";
}

// A page with a label, a button and a plain view in a key window.
class PageController : public ViewController {
    TAMOR_UI_CONTROLLER(PageController)
protected:
    void ViewDidLoad() override {
        label = std::make_shared<Label>(Rect(10, 10, 200, 30), "标签");
        label->SetFont("", 15);
        view()->AddSubview(label);
        button = std::make_shared<Button>(Rect(10, 60, 120, 44));
        button->SetTitle("按钮");
        view()->AddSubview(button);
        plain = std::make_shared<View>(Rect(10, 120, 50, 50));
        view()->AddSubview(plain);
    }

public:
    std::shared_ptr<Label> label;
    std::shared_ptr<Button> button;
    std::shared_ptr<View> plain;
};

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::RunPending();
        page_ = std::make_shared<PageController>();
        window_ = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window_->SetRootViewController(page_);
        window_->MakeKeyAndVisible();
        page_->view();
        web_ = outside_.path() + "/Website";
        mkdir(web_.c_str(), 0755);
        mkdir((web_ + "/sub").c_str(), 0755);
        mkdir((web_ + "/sub/dir").c_str(), 0755);
        WriteFileText(web_ + "/index.html", "<p>portal</p>");
        WriteFileText(web_ + "/sub/page.js", "let x = 1;");
        WriteFileText(outside_.file("secret.txt"), "secret");
        ASSERT_EQ(symlink("../secret.txt", (web_ + "/link").c_str()), 0);
        ASSERT_EQ(symlink("page.js", (web_ + "/sub/again.js").c_str()), 0);
        ASSERT_EQ(symlink("nowhere.html", (web_ + "/gone.html").c_str()), 0);
        ASSERT_EQ(mkfifo((web_ + "/fifo").c_str(), 0644), 0);
        server_.setPort(0);
        server_.setToken(kToken);
        server_.setWebFolder(web_);
        ASSERT_TRUE(server_.start());
        port_ = server_.port();
        loadLogController::loadLog();
    }
    void TearDown() override {
        server_.stop();
        // A timer start still queued runs first, then the timer goes.
        MainQueue::RunPending();
        loadLogController::ResetTimerForTesting();
        View::FinishAnimations();
        window_->SetRootViewController(nullptr);
        window_.reset();
        MainQueue::RunPending();
    }

    std::future<HttpReply> Start(const std::string& method, const std::string& target,
                                 const std::string& headers = "") {
        const std::string request =
            method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
        const uint16_t port = port_;
        return std::async(std::launch::async, [port, request] { return Exchange(port, request); });
    }
    // The main thread keeps draining its queue while the server works.
    // RunUntil looks at the reply only after a block, so it is asked in
    // short turns.
    static HttpReply Finish(std::future<HttpReply>& f) {
        auto ready = [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready() && std::chrono::steady_clock::now() < end) MainQueue::RunUntil(ready, 5);
        return f.get();
    }
    HttpReply Get(const std::string& target, const std::string& headers = "") {
        auto f = Start("GET", target, headers);
        return Finish(f);
    }
    // GET /api/service with the token and the given query; the reply's
    // "data" (asserted to be a success).
    JsonPtr Api(const std::string& service, const std::string& query = "") {
        HttpReply r = Get("/api/" + service + "?token=" + kToken + (query.empty() ? "" : "&" + query));
        EXPECT_EQ(r.status, 200) << service;
        JsonPtr j(cJSON_Parse(r.body.c_str()));
        EXPECT_TRUE(j) << r.body;
        if (!j) return nullptr;
        EXPECT_EQ(Text(j.get(), "state"), "success") << r.body;
        return JsonPtr(cJSON_DetachItemFromObject(j.get(), "data"));
    }
    std::string Move(const View& v, const std::string& info) {
        JsonPtr d = Api("moveView", "address=" + std::to_string(AddressOf(&v)) + "&info=" + Encode(info));
        MainQueue::RunPending();  // the change is made on the main thread
        return d ? Text(d.get(), "msg") : "";
    }
    std::string Highlight(int64_t address) {
        JsonPtr d = Api("highlightView", "address=" + std::to_string(address));
        MainQueue::RunPending();
        return d ? Text(d.get(), "msg") : "";
    }
    // A tree served now: its "lastUpdate".
    std::string FreshTree(std::string* body = nullptr) {
        HttpReply r = Get(std::string("/api/loadViewTree?lastupdate=-1&token=") + kToken);
        if (body) *body = r.body;
        JsonPtr j(cJSON_Parse(r.body.c_str()));
        const cJSON* data = cJSON_GetObjectItem(j.get(), "data");
        EXPECT_EQ(cJSON_GetObjectItem(data, "code") ? cJSON_GetObjectItem(data, "code")->valueint : 0, 200) << r.body;
        return Text(data, "lastUpdate");
    }

    ManualClockScope clock_{1000};
    TempDir outside_;
    std::string web_;
    std::shared_ptr<PageController> page_;
    std::shared_ptr<Window> window_;
    LVWWebServer server_;
    uint16_t port_ = 0;
};

TEST_F(PortalTest, TokenGuardsEveryRequestAndOnlyGetAndHeadAreServed) {
    struct Case {
        const char* method;
        std::string target, headers;
        int status;
    };
    // method, target, extra headers, status
    const Case cases[] = {
        {"GET", "/api/loadLog", "", 403},
        {"GET", "/", "", 403},
        {"GET", "/api/loadLog?token=wrong", "", 403},
        {"GET", "/api/loadLog?token=s3cret-toke", "", 403},
        {"GET", "/api/loadLog", "X-Portal-Token: s3cret-tokeN\r\n", 403},
        {"GET", "/api/loadLog", "X-Portal-Token: s3cret-token\r\n", 200},
        {"GET", "/api/loadLog?token=s3cret-token", "", 200},
        {"HEAD", "/api/loadLog", "", 403},
        {"HEAD", "/api/loadLog?token=s3cret-token", "", 200},
        {"POST", "/api/loadLog?token=s3cret-token", "Content-Length: 0\r\n", 405},
        {"PUT", "/index.html?token=s3cret-token", "Content-Length: 0\r\n", 405},
        {"POST", "/api/loadLog", "Content-Length: 0\r\n", 403},
    };
    for (const Case& c : cases) {
        auto f = Start(c.method, c.target, c.headers);
        HttpReply r = Finish(f);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        if (c.status != 200) {
            EXPECT_EQ(r.body, "") << c.target;
        }
        if (c.status == 405) {
            EXPECT_EQ(HeaderValue(r.head, "Allow"), "GET, HEAD") << c.method << " " << c.target;
        }
    }
}

TEST_F(PortalTest, ApiDispatchesByNameInItsEnvelope) {
    HttpReply r = Get(std::string("/api/nothing?token=") + kToken);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"state":"error","code":101,"message":"serivce can not be found."})");
    EXPECT_EQ(HeaderValue(r.head, "Content-Type"), "application/json") << r.head;
    // "/api/" names the service "api".
    EXPECT_EQ(Get(std::string("/api/?token=") + kToken).body,
              R"({"state":"error","code":101,"message":"serivce can not be found."})");
    // No lookup by class name: the base and a controller's class name are unknown services.
    for (const char* name : {"WebServiceBaseController", "loadLogController", "LoadLog", "load%20Log"})
        EXPECT_NE(Get(std::string("/api/") + name + "?token=" + kToken).body.find("\"code\":101"), std::string::npos)
            << name;
    r = Get(std::string("/api/loadLog/?token=") + kToken);
    EXPECT_NE(r.body.find(R"({"state":"success","data":{"code":"200")"), std::string::npos);
    EXPECT_EQ(HeaderValue(r.head, "Content-Type"), "application/json") << r.head;
    int error = 0;
    PortalRequest empty;
    empty.path = "/";
    EXPECT_FALSE(server_.parseRequest(empty, &error));
    EXPECT_EQ(error, kServiceEmpty);
}

TEST_F(PortalTest, HeadAnswersAsGetWithoutABody) {
    // target (the token is added where asked)
    const std::pair<const char*, bool> cases[] = {
        {"/", true},     {"/sub/page.js", true}, {"/nothing.html", true}, {"/%zz", true}, {"/api/nothing", true},
        {"/api/", true}, {"/", false},
    };
    for (const auto& [target, withToken] : cases) {
        const std::string t = std::string(target) + (withToken ? std::string("?token=") + kToken : "");
        const HttpReply get = Get(t);
        auto f = Start("HEAD", t);
        const HttpReply head = Finish(f);
        EXPECT_NE(get.status, 0) << t;
        EXPECT_EQ(head.status, get.status) << t;
        EXPECT_EQ(HeaderLines(head.head), HeaderLines(get.head)) << t;
        EXPECT_EQ(head.body, "") << t;
    }
}

TEST(PortalErrors, EveryCodeHasItsText) {
    // code, text
    const std::pair<int, const char*> cases[] = {
        {kServiceEmpty, "serivce cannot be empty."},
        {kServiceNotFound, "serivce can not be found."},
        {kServiceNotAvailable, "serivce is not available."},
    };
    for (const auto& [code, text] : cases) EXPECT_STREQ(PortalErrorText(code), text);
}

TEST_F(PortalTest, ServesOnlyRegularFilesBelowTheWebFolder) {
    struct Case {
        const char* target;
        int status;
        const char* body;
    };
    // target (the token is added), status, body when served
    const Case cases[] = {
        {"/", 200, "<p>portal</p>"},
        {"/index.html", 200, "<p>portal</p>"},
        {"/sub/page.js", 200, "let x = 1;"},
        {"/sub/%70age.js", 200, "let x = 1;"},
        {"/nothing.html", 404, ""},
        {"/sub/", 404, ""},
        {"/sub/dir", 404, ""},
        {"/link", 404, ""},
        {"/sub/again.js", 404, ""},  // no link is followed, not even one to a page of the folder
        {"/gone.html", 404, ""},
        {"/fifo", 404, ""},
        {"/api", 404, ""},
        {"/../secret.txt", 400, ""},
        {"/%2e%2e/secret.txt", 400, ""},
        {"/sub/%2E%2E/%2e%2e/secret.txt", 400, ""},
        {"/sub/../index.html", 400, ""},
        {"//etc/passwd", 400, ""},
        {"/%2fetc/passwd", 400, ""},
        {"/index.html%00.txt", 400, ""},
        {"/sub%5cpage.js", 400, ""},
        {"/%zz", 400, ""},
    };
    for (const Case& c : cases) {
        HttpReply r = Get(std::string(c.target) + "?token=" + kToken);
        EXPECT_EQ(r.status, c.status) << c.target;
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body) << c.target;
        }
        if (c.status != 200) {
            EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.target;
        }
    }
    EXPECT_NE(Get(std::string("/?token=") + kToken).head.find("text/html"), std::string::npos);
}

TEST_F(PortalTest, ASubFolderSwappedForALinkWhileFilesAreAskedForIsNeverFollowed) {
    // sub/ and a link to a folder outside trade places again and again while
    // its page is asked for: each answer is the page or a 404, never the
    // outside file of the same name.
    const std::string elsewhere = outside_.path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    WriteFileText(elsewhere + "/page.js", "secret");
    const std::string sub = web_ + "/sub", link = web_ + "/sub.link";
    ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            if (renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) return;
            ++swaps;
        }
    });
    // Four askers at once, as a browser would.
    std::atomic<int> page{0}, outsideFile{0}, missing{0};
    auto ask = [&] {
        for (int i = 0; i < 1500; ++i) {
            const LVWWebServer::Reply r = server_.Handle("/sub/page.js", "GET", kToken, {}, true);
            if (r.fd < 0) {
                if (r.status == 404) ++missing;
                continue;
            }
            char bytes[64] = {};
            const ssize_t n = pread(r.fd, bytes, sizeof bytes - 1, 0);
            close(r.fd);
            const std::string body(bytes, n > 0 ? static_cast<size_t>(n) : 0);
            if (body == "secret") ++outsideFile;
            if (body == "let x = 1;") ++page;
        }
    };
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) askers.emplace_back(ask);
    for (auto& t : askers) t.join();
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0) << "the folders never traded places";
    EXPECT_EQ(outsideFile.load(), 0) << page.load() << " pages, " << missing.load() << " not found";
    EXPECT_EQ(page.load() + outsideFile.load() + missing.load(), 6000);
}

TEST_F(PortalTest, ListensOnLoopbackOnlyAndShowsItsBanner) {
    EXPECT_EQ(server_.boundAddress(), "127.0.0.1:" + std::to_string(port_));
    EXPECT_EQ(server_.token(), kToken);
    // The banner is the root view's top subview, for 20 s and a 0.3 s fade.
    const std::string text = "LVW: http://127.0.0.1:" + std::to_string(port_);
    EXPECT_EQ(server_.bannerText(), text);
    View* top = page_->view()->subviews().back().get();
    ASSERT_EQ(top->subviews().size(), 1u);
    auto* label = dynamic_cast<Label*>(top->subviews()[0].get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), text);
    EXPECT_TRUE(top->frame() == Rect(0, 20, 320, 20));
    RunLoop::Main().RunFor(LVWWebServer::kBannerShownMs - 10);
    EXPECT_EQ(page_->view()->subviews().back().get(), top);
    RunLoop::Main().RunFor(LVWWebServer::kBannerFadeMs + 200);
    EXPECT_NE(page_->view()->subviews().back().get(), top);
    EXPECT_EQ(page_->view()->subviews().size(), 3u);
}

TEST(PortalServer, RandomTokenPerStartAndStopJoinsEveryThread) {
    ManualClockScope clock(1000);
    TempDir web;
    const int before = ThreadCount();
    LVWWebServer server;
    server.setPort(0);
    server.setWebFolder(web.path());
    ASSERT_TRUE(server.start());
    const std::string first = server.token();
    EXPECT_EQ(first.size(), 32u);
    // A long poll that would wait for ever on the stopped clock, held when
    // the server stops.
    ViewObserver::setNeedsRefresh(false);
    const uint16_t port = server.port();
    const std::string target =
        "/api/loadViewTree?lastupdate=" + std::to_string(loadViewTreeController::lastServed()) + "&token=" + first;
    auto poll = std::async(std::launch::async, [port, target] {
        return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(ThreadCount(), before);
    const auto t0 = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));  // not the minute of the poll
    poll.get();
    EXPECT_FALSE(server.running());
    EXPECT_EQ(ThreadCount(), before);
    // A taken port: no start.
    LVWWebServer other;
    other.setPort(0);
    ASSERT_TRUE(other.start());
    EXPECT_NE(other.token(), first);
    LVWWebServer clash;
    clash.setPort(other.port());
    EXPECT_FALSE(clash.start());
    other.stop();
    EXPECT_EQ(ThreadCount(), before);
    MainQueue::RunPending();
}

TEST_F(PortalTest, IdleConnectionsNeitherHoldOffAnswersNorStayOpen) {
    const int before = ThreadCount();
    const std::string served = FreshTree();
    // A long poll held all along (the clock stands): its wait is no idleness.
    auto poll = Start("GET", "/api/loadViewTree?lastupdate=" + served + "&token=" + kToken);
    // Connections that never send a request, from another address of this
    // machine than the browser's.
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(ConnectFrom("127.0.0.2", port_));
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    HttpReply r = Exchange(port_, std::string("GET /?token=") + kToken + " HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<p>portal</p>");
    // Threads now: the poll's client and connection, the idle connections
    // the address may hold, and the answered one still ending.
    EXPECT_LE(ThreadCount() - before, static_cast<int>(LVWWebServer::kMaxConnectionsPerAddress) + 3);
    std::vector<size_t> order;
    WaitClosedByServer(idle, std::chrono::seconds(60), &order);
    EXPECT_EQ(order.size(), 40u);
    CloseAll(idle);
    // One more idle connection's time passes for sure after the poll began.
    std::vector<int> later{ConnectFrom("127.0.0.2", port_)};
    order.clear();
    WaitClosedByServer(later, std::chrono::seconds(60), &order);
    EXPECT_EQ(order.size(), 1u);
    CloseAll(later);
    page_->plain->SetFrame(Rect(1, 2, 3, 4));
    r = Finish(poll);
    EXPECT_NE(r.body.find(R"("frame":"{{1, 2}, {3, 4}}")"), std::string::npos) << r.status << r.body;
}

TEST_F(PortalTest, ConnectionsAreCappedPerAddressAndInTotal) {
    const int before = ThreadCount();
    // Nine from one address, then eight from each of four others: the
    // ninth is closed at once, the last eight wait beyond the total.
    std::vector<int> fds;
    for (int i = 0; i < 9; ++i) fds.push_back(ConnectFrom("127.0.0.2", port_));
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"})
        for (int i = 0; i < 8; ++i) fds.push_back(ConnectFrom(from, port_));
    ASSERT_EQ(std::count(fds.begin(), fds.end(), -1), 0);
    std::vector<size_t> order;
    int most = 0;
    WaitClosedByServer(fds, std::chrono::seconds(90), &order, [&] { most = std::max(most, ThreadCount() - before); });
    EXPECT_EQ(order.size(), 41u);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order[0], 8u);
    EXPECT_LE(most, static_cast<int>(LVWWebServer::kMaxConnections) + 1);
    CloseAll(fds);
    // Room again.
    EXPECT_EQ(Get(std::string("/?token=") + kToken).status, 200);
}

TEST_F(PortalTest, ARequestNotWholeInTimeIsRefusedAndFreesItsPlace) {
    server_.setRequestTimeout(500);
    // As many connections as the browser's address may hold, each sending
    // a byte of a request that never ends every 100 ms (each byte restarts
    // the idle time).
    const std::string trickle = std::string("GET /?token=") + kToken + " HTTP/1.1\r\nHost: x\r\n";
    std::vector<int> slow;
    for (int i = 0; i < 8; ++i) slow.push_back(ConnectFrom("127.0.0.1", port_));
    ASSERT_EQ(std::count(slow.begin(), slow.end(), -1), 0);
    std::vector<std::string> answers(slow.size());
    int answered = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (size_t sent = 0; std::chrono::steady_clock::now() < end; ++sent) {
        bool open = false;
        for (size_t i = 0; i < slow.size(); ++i) {
            if (slow[i] < 0) continue;
            pollfd p{slow[i], POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                char buf[256];
                ssize_t n;
                while ((n = recv(slow[i], buf, sizeof buf, MSG_DONTWAIT)) > 0) answers[i].append(buf, n);
                if (n == 0 || (n < 0 && errno != EAGAIN)) {
                    close(slow[i]);
                    slow[i] = -1;
                }
                continue;
            }
            open = true;
            const char c = sent < trickle.size() ? trickle[sent] : 'x';
            send(slow[i], &c, 1, MSG_NOSIGNAL);
        }
        // A browser's request in the meantime, until one is answered.
        if (answered == 0 && sent % 3 == 2)
            answered =
                Exchange(port_, std::string("GET /?token=") + kToken + " HTTP/1.1\r\nConnection: close\r\n\r\n").status;
        if (!open && answered != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    CloseAll(slow);
    EXPECT_EQ(answered, 200);
    for (const std::string& a : answers) EXPECT_EQ(a.compare(0, 13, "HTTP/1.1 408 "), 0) << a;
}

TEST_F(PortalTest, LongPollWaitsForAChangeOrAMinute) {
    const std::string served = FreshTree();
    ASSERT_FALSE(served.empty());
    // Nothing changes: 304 once the clock has passed the minute, not before.
    const uint64_t start = ProcessClock::NowMs();
    auto f = Start("GET", "/api/loadViewTree?lastupdate=" + served + "&token=" + kToken);
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        ProcessClock::Advance(500);
        MainQueue::RunUntil([] { return false; }, 5);
        ASSERT_LT(ProcessClock::NowMs() - start, 200000u);
    }
    HttpReply r = f.get();
    EXPECT_EQ(r.body, R"({"state":"success","data":{"code":304}})");
    EXPECT_GE(ProcessClock::NowMs() - start, loadViewTreeController::kWaitMs);

    // A frame set during the wait ends it with the tree, the clock standing.
    auto g = Start("GET", "/api/loadViewTree?lastupdate=" + served + "&token=" + kToken);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    page_->plain->SetFrame(Rect(1, 2, 3, 4));
    r = Finish(g);
    EXPECT_NE(r.body.find(R"("code":200)"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(R"("frame":"{{1, 2}, {3, 4}}")"), std::string::npos) << r.body;

    // Another time than the last served: the tree at once.
    auto h = Start("GET", std::string("/api/loadViewTree?lastupdate=12&token=") + kToken);
    r = Finish(h);
    EXPECT_NE(r.body.find(R"("code":200)"), std::string::npos);
    auto i = Start("GET", std::string("/api/loadViewTree?lastupdate=x&token=") + kToken);
    r = Finish(i);
    EXPECT_NE(r.body.find(R"("code":200)"), std::string::npos);
}

TEST_F(PortalTest, TreeListsWindowsViewsLabelsAndButtons) {
    std::string body;
    FreshTree(&body);
    JsonPtr j(cJSON_Parse(body.c_str()));
    const cJSON* app = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "data"), "content");
    EXPECT_EQ(Text(app, "className"), "Application");
    EXPECT_EQ(Text(app, "bounds"), RectToString(Screen::Main().Bounds()));
    const cJSON* windows = cJSON_GetObjectItem(app, "subviews");
    const cJSON* ours = nullptr;
    for (const cJSON* w = windows->child; w; w = w->next)
        if (static_cast<int64_t>(cJSON_GetObjectItem(w, "address")->valuedouble) == AddressOf(window_.get())) ours = w;
    ASSERT_TRUE(ours);
    EXPECT_EQ(Text(ours, "className"), "Window");
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(ours, "keyWindow")));
    const cJSON* root = cJSON_GetArrayItem(cJSON_GetObjectItem(ours, "subviews"), 0);
    const cJSON* subs = cJSON_GetObjectItem(root, "subviews");
    const cJSON* label = cJSON_GetArrayItem(subs, 0);
    EXPECT_EQ(Text(label, "className"), "Label");
    EXPECT_EQ(Text(label, "text"), "标签");
    EXPECT_EQ(cJSON_GetObjectItem(label, "fontSize")->valuedouble, 15);
    EXPECT_EQ(Text(label, "frame"), "{{10, 10}, {200, 30}}");
    EXPECT_EQ(Text(label, "bounds"), "{{0, 0}, {200, 30}}");
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(label, "hidden")));
    EXPECT_EQ(static_cast<int64_t>(cJSON_GetObjectItem(label, "address")->valuedouble), AddressOf(page_->label.get()));
    const cJSON* button = cJSON_GetArrayItem(subs, 1);
    EXPECT_EQ(Text(button, "className"), "Button");
    EXPECT_EQ(Text(button, "text"), "按钮");
    EXPECT_EQ(Text(cJSON_GetArrayItem(subs, 2), "className"), "View");
}

// The status bar shown over the page is in the tree with the time it shows.
TEST_F(PortalTest, TreeListsTheStatusBarWithItsTime) {
    const std::string before = StatusBarTimeText();
    std::string body;
    FreshTree(&body);
    const std::string after = StatusBarTimeText();
    JsonPtr j(cJSON_Parse(body.c_str()));
    const cJSON* app = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "data"), "content");
    const cJSON* bar = nullptr;
    for (const cJSON* w = cJSON_GetObjectItem(app, "subviews")->child; w; w = w->next)
        if (Text(w, "className") == "StatusBarWindow") bar = cJSON_GetArrayItem(cJSON_GetObjectItem(w, "subviews"), 0);
    ASSERT_TRUE(bar) << body;
    EXPECT_EQ(Text(bar, "className"), "StatusBar");
    std::vector<std::string> texts;
    for (const cJSON* v = cJSON_GetObjectItem(bar, "subviews")->child; v; v = v->next) texts.push_back(Text(v, "text"));
    EXPECT_TRUE(std::count(texts.begin(), texts.end(), before) || std::count(texts.begin(), texts.end(), after))
        << body;
}

TEST_F(PortalTest, MoveViewAppliesFrameAndHiddenOnTheMainThread) {
    Label& label = *page_->label;
    EXPECT_EQ(Move(label, R"({"frame":"{{0, 0}, {100, 50}}"})"), "success");
    EXPECT_TRUE(label.frame() == Rect(0, 0, 100, 50));
    EXPECT_EQ(Move(label, R"({"hidden":true})"), "success");
    EXPECT_TRUE(label.hidden());
    EXPECT_TRUE(label.frame() == Rect(0, 0, 100, 50));
    EXPECT_EQ(Move(label, R"({"bounds":"{{5, 0}, {100, 50}}","hidden":false,"opaque":true})"), "success");
    EXPECT_FALSE(label.hidden());
    EXPECT_TRUE(label.opaque());
    EXPECT_TRUE(label.bounds() == Rect(5, 0, 100, 50));

    // Infos that change nothing: missing, not JSON, not a dictionary, a
    // value of the wrong kind beside a good one, or a rectangle with a
    // negative size or a number that is not finite.
    const char* bad[] = {nullptr,
                         "not json",
                         "[1,2]",
                         "\"{{1, 1}, {1, 1}}\"",
                         R"({"frame":5})",
                         R"({"frame":"{{1, 1}, {1}}","hidden":true})",
                         R"({"hidden":"yes","frame":"{{1, 1}, {1, 1}}"})",
                         R"({"opaque":1})",
                         R"({"frame":"{{0, 0}, {-1, 10}}"})",
                         R"({"frame":"{{0, 0}, {10, -0.5}}"})",
                         R"({"bounds":"{{0, 0}, {-100, -50}}"})",
                         R"({"frame":"{{1e999, 0}, {10, 10}}"})",
                         R"({"frame":"{{0, 0}, {nan, 10}}"})",
                         R"({"bounds":"{{0, -inf}, {10, 10}}"})",
                         R"({"frame":"{{0, 0}, {10, 10}}","bounds":"{{0, 0}, {10, -10}}"})"};
    for (const char* info : bad) {
        std::string query = "address=" + std::to_string(AddressOf(&label));
        if (info) query += "&info=" + Encode(info);
        JsonPtr d = Api("moveView", query);
        MainQueue::RunPending();
        EXPECT_EQ(Text(d.get(), "msg"), "info can not be empty.") << (info ? info : "(none)");
        EXPECT_TRUE(label.frame() == Rect(5, 0, 100, 50) || label.frame() == Rect(0, 0, 100, 50));
        EXPECT_TRUE(label.bounds() == Rect(5, 0, 100, 50)) << (info ? info : "(none)");
        EXPECT_FALSE(label.hidden());
    }

    // Addresses outside the live tree, the application's among them.
    const std::string unknown[] = {"12345", std::to_string(AddressOf(&Application::Shared())), "abc", ""};
    for (const std::string& a : unknown) {
        JsonPtr d = Api("moveView", "address=" + a + "&info=" + Encode(R"({"hidden":true})"));
        EXPECT_EQ(Text(d.get(), "msg"), "can not find the view.") << a;
    }
    JsonPtr d = Api("moveView", "info=" + Encode(R"({"hidden":true})"));
    EXPECT_EQ(Text(d.get(), "msg"), "can not find the view.");
}

TEST_F(PortalTest, HighlightTogglesOneOverlayThatIsNeverListed) {
    Label& label = *page_->label;
    Button& button = *page_->button;
    EXPECT_EQ(Highlight(AddressOf(&label)), "highlight successfully.");
    std::shared_ptr<HighlightView> overlay = highlightViewController::highlightView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->superview(), &label);
    EXPECT_TRUE(overlay->frame() == Rect(0, 0, 200, 30));
    std::string body;
    FreshTree(&body);
    EXPECT_EQ(body.find("HighlightView"), std::string::npos);
    EXPECT_EQ(body.find(std::to_string(AddressOf(overlay.get()))), std::string::npos);

    // The same view again: off.
    EXPECT_EQ(Highlight(AddressOf(&label)), "highlight successfully.");
    EXPECT_EQ(overlay->superview(), nullptr);
    // On, then another view in between: it moves there.
    Highlight(AddressOf(&label));
    EXPECT_EQ(Highlight(AddressOf(&button)), "highlight successfully.");
    EXPECT_EQ(overlay->superview(), &button);
    EXPECT_TRUE(label.subviews().empty());
    EXPECT_TRUE(overlay->frame() == Rect(0, 0, 120, 44));
    EXPECT_EQ(highlightViewController::highlightView(), overlay);
    // The overlay itself is no target.
    Highlight(AddressOf(overlay.get()));
    EXPECT_EQ(overlay->superview(), &button);
    EXPECT_EQ(Highlight(AddressOf(&Application::Shared())), "can not find the view.");
    overlay->RemoveFromSuperview();
}

TEST_F(PortalTest, LoadLogHandsOutEntriesOnceAndSystemInfoEverySecond) {
    LVW::logWithFormat("before %d", 1);
    JsonPtr d = Api("loadLog");
    ASSERT_TRUE(d);
    EXPECT_EQ(Text(d.get(), "code"), "200");
    const cJSON* content = cJSON_GetObjectItem(d.get(), "content");
    ASSERT_EQ(cJSON_GetArraySize(content), 1);
    EXPECT_EQ(Text(cJSON_GetArrayItem(content, 0), "content"), "before 1");
    EXPECT_EQ(Text(cJSON_GetArrayItem(content, 0), "type"), "userlog");

    // The timer starts with the first request: an entry a second after it.
    MainQueue::RunPending();
    RunLoop::Main().RunFor(999);
    EXPECT_EQ(loadLogController::count(), 0u);
    RunLoop::Main().RunFor(1);
    ASSERT_EQ(loadLogController::count(), 1u);
    RunLoop::Main().RunFor(2000);
    d = Api("loadLog");
    content = cJSON_GetObjectItem(d.get(), "content");
    ASSERT_EQ(cJSON_GetArraySize(content), 3);
    for (const cJSON* e = content->child; e; e = e->next) {
        EXPECT_EQ(Text(e, "type"), "systeminfo");
        EXPECT_GE(cJSON_GetObjectItem(e, "cpu")->valuedouble, 0.0);
        EXPECT_GT(cJSON_GetObjectItem(e, "memory")->valuedouble, 0.0);
        EXPECT_GT(cJSON_GetObjectItem(e, "date")->valuedouble, 1.6e9);
    }

    // Two browsers in turn: each gets what came since the other's take.
    LVW::logWithFormat("%s", "a");
    JsonPtr first = Api("loadLog");
    LVW::logWithFormat("%s", "b");
    JsonPtr second = Api("loadLog");
    JsonPtr again = Api("loadLog");
    const cJSON* c1 = cJSON_GetObjectItem(first.get(), "content");
    const cJSON* c2 = cJSON_GetObjectItem(second.get(), "content");
    ASSERT_EQ(cJSON_GetArraySize(c1), 1);
    ASSERT_EQ(cJSON_GetArraySize(c2), 1);
    EXPECT_EQ(Text(cJSON_GetArrayItem(c1, 0), "content"), "a");
    EXPECT_EQ(Text(cJSON_GetArrayItem(c2, 0), "content"), "b");
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(again.get(), "content")), 0);
}

TEST(PortalViewTree, RectangleTextBothWays) {
    // rectangle, text
    const std::pair<Rect, const char*> cases[] = {
        {Rect(0, 0, 100, 50), "{{0, 0}, {100, 50}}"},
        {Rect(-3, 2.5, 0.25, 1e6), "{{-3, 2.5}, {0.25, 1000000}}"},
    };
    for (const auto& [rect, text] : cases) {
        EXPECT_EQ(RectToString(rect), text);
        Rect back;
        ASSERT_TRUE(RectFromString(text, &back)) << text;
        EXPECT_TRUE(back == rect) << text;
    }
    Rect r;
    EXPECT_TRUE(RectFromString("{{1,2},{3,4}}", &r));
    EXPECT_TRUE(r == Rect(1, 2, 3, 4));
    for (const char* bad : {"", "{{1, 2}, {3}}", "{{1, 2}, {3, 4}} x", "{{nan, 2}, {3, 4}}", "{{inf, 2}, {3, 4}}",
                            "1 2 3 4", "{{1, 2}, {3, 4}"})
        EXPECT_FALSE(RectFromString(bad, &r)) << bad;
}

}  // namespace
}  // namespace lvw
