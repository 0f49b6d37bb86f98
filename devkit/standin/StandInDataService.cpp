/*
 * Answers HTTP requests for version checks, download lists and package files out of a loaded
 * package tree, and spoils chosen answers on demand. Load fills the package data and the set of
 * servable paths, and Attach then takes the server's port, which the URLs in the replies are built
 * from, so both come before the first request. Answer picks at most one fault rule, routes the
 * request to AnswerUpdate or AnswerFile, and then applies the fault to what they return. The fault
 * rules, kept queries, counter, rate and logger are shared between requests and the test's own
 * calls, and are used under one mutex.
 */
#include "devkit/standin/StandInDataService.h"

#include <cJSON.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "devkit/standin/FormText.h"
#include "platform/file/RegularFile.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_devkit {

namespace {

// unique_ptr skips its deleter on null, so a failed cJSON_Parse can be held in a JsonPtr like any
// other result.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

constexpr char kFilePrefix[] = "/navi-vok/";

// Goes from UTF-8 through UTF-16 to the target bytes in two calls: the first, without a buffer,
// gives the length, and the second fills a string of that length. A length of zero or less gives
// an empty string. Load has to run first, because it loads the code page tables.
std::string Gbk(const std::string& utf8) {
    _tamor_vi::CVString s;
    _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                     static_cast<int>(utf8.size()));
    const int n = _tamor_vi::CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(), nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    _tamor_vi::CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(), reinterpret_cast<unsigned char*>(&out[0]),
                                            n);
    return out;
}

void AddUrls(cJSON* o, const std::string& fileServer, const tamor_datagen::ProvincePackage& p) {
    // The keys pair with urlPaths by index: entry 0 goes out as "ub" and entries 1 to 5 as "u1" to
    // "u5". "u0" is the server's base URL and comes from the caller.
    static const char* const kKeys[6] = {"ub", "u1", "u2", "u3", "u4", "u5"};
    cJSON_AddStringToObject(o, "u0", fileServer.c_str());
    for (int i = 0; i < 6; ++i) cJSON_AddStringToObject(o, kKeys[i], p.urlPaths[i].c_str());
}

// Takes ownership of the tree and frees it on return, so a caller must not touch the tree or its
// children afterwards. If printing fails the reply is an empty object.
std::string Print(cJSON* tree) {
    JsonPtr owned(tree);
    char* text = cJSON_PrintUnformatted(tree);
    std::string s = text ? text : "{}";
    cJSON_free(text);
    return s;
}

std::string ErrorReply(int en) { return "{\"en\":" + std::to_string(en) + "}"; }

// Also works on a null object, since cJSON then finds no item. A query that did not parse
// therefore reads as one with its fields missing, and a number sent as a string counts as missing
// too.
int NumberOf(const cJSON* o, const char* key, int fallback) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valueint : fallback;
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new
// enumerator left without a name.
const char* DataFaultName(DataFault fault) {
    switch (fault) {
        case DataFault::kHtml:
            return "html";
        case DataFault::kError:
            return "error";
        case DataFault::kCut:
            return "cut";
        case DataFault::kSilent:
            return "silent";
        case DataFault::kReset:
            return "reset";
        case DataFault::kWrongBytes:
            return "wrong bytes";
        case DataFault::kCutHalf:
            return "cut half way";
    }
    return "unknown";
}

// Everything is read and built in locals before the members are assigned, so a failed read leaves
// an earlier tree in place.
bool StandInDataService::Load(const std::string& packagesDir, std::string* error) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::DataPackages d;
    if (!tamor_datagen::ReadDataPackages(packagesDir, &d, error)) return false;
    std::set<std::string> files;
    for (const auto& p : d.provinces) {
        for (const auto* list : {&p.baseFiles, &p.updateFiles})
            for (const auto& f : *list) files.insert(tamor_datagen::ServerPath(p, f));
    }
    // The application package is listed under its bare file name, which is the path CheckReply
    // appends to the file server's URL.
    files.insert(d.app.fileName);
    std::lock_guard<std::mutex> hold(mutex_);
    dir_ = packagesDir;
    packages_ = d;
    files_ = files;
    return true;
}

// The port is read once, here, so the server must already have it; until then the URLs carry port
// 0. The handler holds a plain pointer to this object, which must outlive the server's use of it.
void StandInDataService::Attach(LoopbackHttpServer& server) {
    port_ = server.port();
    server.setHandler([this](const ReceivedRequest& r) { return Answer(r); });
}

std::string StandInDataService::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Rules are tried in the order they were added, and the first match wins. A later rule for the
// same target takes effect only once the earlier one is used up or cleared.
void StandInDataService::AddFault(const std::string& target, DataFault fault, int times, std::size_t after) {
    std::lock_guard<std::mutex> hold(mutex_);
    rules_.push_back({target, false, fault, times, after});
}

// No byte count can be given here: a kCut or kSilent rule added this way ends the answer at byte
// 0.
void StandInDataService::AddFileFault(DataFault fault, int times) {
    std::lock_guard<std::mutex> hold(mutex_);
    rules_.push_back({std::string(), true, fault, times, 0});
}

void StandInDataService::ClearFaults() {
    std::lock_guard<std::mutex> hold(mutex_);
    rules_.clear();
}

void StandInDataService::SetLogger(Logger logger) {
    std::lock_guard<std::mutex> hold(mutex_);
    logger_ = std::move(logger);
}

std::vector<std::string> StandInDataService::Queries() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::vector<std::string>(queries_.begin(), queries_.end());
}

int StandInDataService::answered() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return answered_;
}

// The path must equal a listed one exactly before the disk is touched. The root is copied under
// the lock and the file opened after its release, so a slow disk does not hold up other requests.
std::shared_ptr<const ReplyFile> StandInDataService::OpenFile(const std::string& path, bool* broken) const {
    *broken = false;
    std::string dir;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (files_.count(path) == 0) return nullptr;
        dir = dir_;
    }
    // Opened beneath the tree without following a link: a link, even one
    // swapped in for a folder while requests run, leads nowhere.
    tamor_platform::BeneathFailure failure = tamor_platform::BeneathFailure::kNone;
    std::string why;
    const int fd = tamor_platform::OpenFileBeneath(dir, path, &failure, &why);
    if (fd < 0) {
        // A listed file that cannot be read (a folder put in its place) is
        // this request's failure only: the server goes on.
        if (failure != tamor_platform::BeneathFailure::kAbsent) {
            *broken = true;
            V_FAIL(EIO, "%s", why.c_str());
        }
        // Null with *broken false means unlisted or absent, which AnswerFile turns into 404; null
        // with *broken true becomes 500.
        return nullptr;
    }
    return std::make_shared<const ReplyFile>(fd);
}

// Leaves *out empty when the file cannot be opened. The broken flag is not needed here, because
// OpenFile has already recorded the failure.
bool StandInDataService::FileBytes(const std::string& path, std::string* out) const {
    bool broken = false;
    const std::shared_ptr<const ReplyFile> file = OpenFile(path, &broken);
    out->clear();
    if (!file) return false;
    if (file->Read(0, static_cast<size_t>(file->size()), out)) return true;
    V_FAIL(EIO, "%s/%s: cannot be read whole", dir_.c_str(), path.c_str());
    return false;
}

// The HTML, error and reset faults replace the whole answer, so the request is never routed. The
// other faults let the normal answer be built first and then alter its bytes or its ending.
HttpReply StandInDataService::Answer(const ReceivedRequest& request) {
    // The fault scripted for this target, if any.
    bool faulty = false;
    Rule rule{};
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto it = rules_.begin(); it != rules_.end(); ++it) {
            const std::string& t = it->target;
            // Rules match on the path alone. Without a '?', find gives npos and substr keeps the
            // whole target.
            const std::string path = request.target.substr(0, request.target.find('?'));
            // True means no match. File rules compare the prefix, where sizeof less 1 drops the
            // terminating zero. Target rules compare the end of the path, and the length test
            // comes first because compare throws when its start lies past the end.
            if (it->anyFile ? path.compare(0, sizeof kFilePrefix - 1, kFilePrefix) != 0
                            : path.size() < t.size() || path.compare(path.size() - t.size(), t.size(), t) != 0)
                continue;
            // Copied before the erase below, which invalidates the iterator; the break must follow
            // for the same reason. With times 2, the first match leaves 1 and the second removes
            // the rule, while a negative count is never lowered. A match uses up a turn even when
            // the fault cannot apply, such as kWrongBytes on "/update".
            rule = *it;
            faulty = true;
            if (it->times > 0 && --it->times == 0) rules_.erase(it);
            break;
        }
    }
    HttpReply reply;
    if (faulty && rule.fault == DataFault::kHtml) {
        reply =
            HttpReply::Ok("<html><body>Please log in</body></html>", {{"Content-Type", "text/html; charset=utf-8"}});
    } else if (faulty && rule.fault == DataFault::kError) {
        reply = HttpReply::Status(500, "server error\n", {{"Content-Type", "text/plain"}});
    } else if (faulty && rule.fault == DataFault::kReset) {
        reply = HttpReply::Ok("");
        reply.ending = HttpReply::Ending::kReset;
        reply.endAfter = 0;
    } else {
        const std::string path = request.target.substr(0, request.target.find('?'));
        if (request.method == "POST" && path == "/update") {
            reply = AnswerUpdate(request);
        } else if (request.method == "GET" && path.compare(0, sizeof kFilePrefix - 1, kFilePrefix) == 0) {
            reply = AnswerFile(path.substr(sizeof kFilePrefix - 1));
            // A 404 or 500 reply has no file and an empty file has no byte to change, so both go
            // out unaltered. For a file of 9 bytes the changed one is at offset 4.
            if (faulty && rule.fault == DataFault::kWrongBytes && reply.file && reply.file->size() > 0)
                reply.alterAt = reply.file->size() / 2;
            // The cut is given as a position in the file, whereas endAfter below counts bytes of
            // the answer with its head.
            if (faulty && rule.fault == DataFault::kCutHalf && reply.file) {
                reply.ending = HttpReply::Ending::kClose;
                reply.endAtFileByte = reply.file->size() / 2;
            }
        } else {
            reply = HttpReply::Status(404, "not here\n", {{"Content-Type", "text/plain"}});
        }
        if (faulty && (rule.fault == DataFault::kCut || rule.fault == DataFault::kSilent)) {
            reply.ending = rule.fault == DataFault::kCut ? HttpReply::Ending::kClose : HttpReply::Ending::kSilent;
            reply.endAfter = rule.after;
        }
    }
    // Copied under the lock but called outside it: std::mutex is not recursive, so a logger that
    // calls Queries() or answered() would otherwise deadlock.
    Logger logger;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++answered_;
        logger = logger_;
    }
    // A file reply is built with status 200 even for a partial request, so the 206 is worked out
    // here for the log.
    if (logger) logger(request, reply.ranges && request.hasHeader("Range") ? 206 : reply.status);
    return reply;
}

// Failures at this level travel inside a 200 answer: a query that does not parse or has another
// "ty" gets "en" 2.
HttpReply StandInDataService::AnswerUpdate(const ReceivedRequest& request) {
    const HeaderList json = {{"Content-Type", "application/json"}};
    const std::string query = FormField(request.body, "query");
    {
        // Only the last few, each cut to a size, are kept for Queries(): a
        // service that runs for days holds no more however much is posted.
        std::lock_guard<std::mutex> hold(mutex_);
        // Only the kept copy is cut; the reply is worked out from the full text.
        queries_.push_back(query.substr(0, kKeptQueryBytes));
        while (queries_.size() > kKeptQueries) queries_.pop_front();
    }
    JsonPtr root(cJSON_Parse(query.c_str()));
    const int ty = NumberOf(root.get(), "ty", 0);
    if (ty == 1) return HttpReply::Ok(CheckReply(query), json);
    if (ty == 2) return HttpReply::Ok(ListReply(query), json);
    return HttpReply::Ok(ErrorReply(2), json);
}

// Builds two lists from the request's "dt": "s" gets one entry for each element, unknown provinces
// included, and "pl" gets details only for provinces with a newer update.
std::string StandInDataService::CheckReply(const std::string& query) {
    JsonPtr q(cJSON_Parse(query.c_str()));
    const int vc = NumberOf(q.get(), "vc", 0);
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "en", 0);
    const tamor_datagen::AppPackage& app = packages_.app;
    // With a package of code version 12, a request with "vc" 11 is offered it and one with 12 is
    // not. A missing "vc" counts as 0.
    if (vc < app.codeVersion) {
        cJSON_AddNumberToObject(o, "su", 1);
        cJSON* si = cJSON_AddObjectToObject(o, "si");
        cJSON_AddStringToObject(si, "u", (FileServerUrl() + app.fileName).c_str());
        cJSON_AddStringToObject(si, "d", app.date.c_str());
        cJSON_AddNumberToObject(si, "s", app.size);
        cJSON_AddStringToObject(si, "m", app.md5.c_str());
        cJSON_AddStringToObject(si, "i", Gbk(app.description).c_str());
        cJSON_AddStringToObject(si, "v", app.version.c_str());
    } else {
        cJSON_AddNumberToObject(o, "su", 0);
    }
    cJSON* states = cJSON_AddArrayToObject(o, "s");
    cJSON* pl = cJSON_CreateArray();
    const cJSON* dt = cJSON_GetObjectItemCaseSensitive(q.get(), "dt");
    for (const cJSON* e = cJSON_IsArray(dt) ? dt->child : nullptr; e; e = e->next) {
        const int id = NumberOf(e, "id", -1);
        const cJSON* t = cJSON_GetObjectItemCaseSensitive(e, "t");
        const tamor_datagen::ProvincePackage* p = packages_.Province(id);
        // Versions are compared as text, character by character, so they order properly only when
        // written at equal width: "20240101" is below "20240201", but "9" is not below "10". An
        // entry without a text "t" is offered nothing.
        const bool older = p && p->hasUpdate && cJSON_IsString(t) && std::string(t->valuestring) < p->updateVersion;
        cJSON* s = cJSON_CreateObject();
        cJSON_AddNumberToObject(s, "id", id);
        cJSON_AddNumberToObject(s, "s", older ? 1 : 0);
        cJSON_AddItemToArray(states, s);
        if (!older) continue;
        cJSON* u = cJSON_CreateObject();
        cJSON_AddNumberToObject(u, "id", id);
        cJSON_AddNumberToObject(u, "sz", p->UpdateSize());
        cJSON_AddStringToObject(u, "pv", p->updateVersion.c_str());
        cJSON_AddNumberToObject(u, "pn", p->updatePoiCount);
        AddUrls(u, FileServerUrl(), *p);
        cJSON_AddItemToObject(u, "fl", tamor_datagen::FileListJson(p->updateFiles));
        cJSON_AddItemToArray(pl, u);
    }
    // Written after the loop because it depends on whether anything was added to "pl". That array
    // belongs to no tree until the next line hands it to the reply, which Print then frees.
    cJSON_AddNumberToObject(o, "du", cJSON_GetArraySize(pl) > 0 ? 1 : 0);
    cJSON_AddItemToObject(o, "pl", pl);
    return Print(o);
}

// A missing "id" is looked up as -1. The lookup comes before the reply tree is created, so the
// early return has nothing to free.
std::string StandInDataService::ListReply(const std::string& query) {
    JsonPtr q(cJSON_Parse(query.c_str()));
    const int id = NumberOf(q.get(), "id", -1);
    const tamor_datagen::ProvincePackage* p = packages_.Province(id);
    if (!p) return ErrorReply(1);
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "en", 0);
    cJSON_AddNumberToObject(o, "id", id);
    cJSON_AddNumberToObject(o, "sz", p->BaseSize());
    cJSON_AddStringToObject(o, "pv", p->version.c_str());
    cJSON_AddNumberToObject(o, "pn", p->poiCount);
    AddUrls(o, FileServerUrl(), *p);
    cJSON_AddItemToObject(o, "bl", tamor_datagen::FileListJson(p->baseFiles));
    return Print(o);
}

HttpReply StandInDataService::AnswerFile(const std::string& path) {
    // Only what the tree lists is served: no path of the request reaches
    // the file system.
    bool broken = false;
    std::shared_ptr<const ReplyFile> file = OpenFile(path, &broken);
    if (!file) {
        if (broken) return HttpReply::Status(500, "the file cannot be read\n", {{"Content-Type", "text/plain"}});
        return HttpReply::Status(404, "no such file\n", {{"Content-Type", "text/plain"}});
    }
    // Sent as it is read: a large file is never held whole.
    HttpReply r = HttpReply::Ok("", {{"Content-Type", "application/octet-stream"}});
    r.file = std::move(file);
    r.ranges = true;
    std::lock_guard<std::mutex> hold(mutex_);
    if (rate_ > 0) {
        // The rate is split into ten pieces a second: 50 KiB/s gives 5120 bytes every 100 ms. The
        // cast comes before the multiplication so that a large rate does not overflow int.
        r.dripBytes = std::max<size_t>(1, static_cast<size_t>(rate_) * 1024 / 10);
        r.dripDelayMs = 100;
    }
    return r;
}

// A negative rate counts as 0, meaning no pacing. AnswerFile copies the rate into each reply, so a
// change affects only files requested afterwards.
void StandInDataService::SetRate(int kibPerSecond) {
    std::lock_guard<std::mutex> hold(mutex_);
    rate_ = std::max(0, kibPerSecond);
}

}  // namespace tamor_devkit
