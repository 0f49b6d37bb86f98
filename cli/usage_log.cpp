// `tamor-navi usage-log`: the engine's usage log of a Documents folder.
// `record` hands each line of standard input (one JSON text) to the log and
// says what became of it; `upload` sends the log files to a log service
// (`tamor-navi log-service` stands in for one) and waits for the chain of
// requests to end.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/PathLength.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/statistics/navi_engine_statistics.h"
#include "platform/net/Reachability.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

namespace st = navi_engine_statistics;

// The engine's own time-out of an upload request.
constexpr long long kDefaultTimeoutS = 120;

// The limits in these texts (63 characters, 1 to 3600 seconds, 120 by default) are written out by
// hand. The checks are in RunUsageLog and the default is kDefaultTimeoutS, so a change there must
// be repeated here.
OptionSpec UsageLogSpec() {
    OptionSpec s("usage-log", "collect usage records into the engine's log files, or upload the files");
    s.Value("docs", "DIR", "the Documents folder (the files go into DIR/log/; required)")
        .Value("config", "FILE", "the log's configuration (default: usage_log.json of the resources)")
        .Value("channel", "CH", "record: the channel the head names (default tamor)")
        .Flag("flush", "record: write the records still collected into a file at the end")
        .Value("url", "URL", "upload: the log service's address (http://HOST[:PORT]/PATH, at most 63 characters)")
        .Value("timeout", "S",
               "upload: give up when the service has answered nothing for S seconds, 1 to 3600 (default 120)")
        .Positional("record|upload",
                    {"record  one JSON text per line of standard input: prints 1 (taken) or 2 (refused)",
                     "        per line, and the path of each file written",
                     "upload  sends the files to --url, newest first; one line per file with the answer"})
        .Notes(
            "A full buffer (3,072 bytes) becomes one compressed file; records still collected when the\n"
            "command ends are dropped unless --flush is given. The lines taken that no file written holds\n"
            "in the end (no --flush, or a write that failed) are named on standard error. upload needs a network: "
            "TAMOR_NETWORK=wifi\n"
            "or mobile (at most 10 files) tells the engine which one it has. The log service is plain HTTP\n"
            "and every upload carries the installation's device id. A service that answers nothing within the\n"
            "time-out ends the upload: the file it was sent is kept and the command exits 1.\n");
    return s;
}

// The module on a Documents folder; null after a message.
st::CNaviEngineStatistics* Open(const std::string& docs, const std::string& url) {
    // The base library has to be up before the log is created on it.
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi usage-log: the base library did not start\n");
        return nullptr;
    }
    // The braces zero the whole structure, so a parameter not set below is 0 and not left to
    // chance.
    st::_NE_Statistics_InitParam_t p{};
    // snprintf would cut a longer address without a word, which is why RunUsageLog refuses one
    // over 63 characters first. For record the address is empty.
    std::snprintf(p.szUploadUrl, sizeof p.szUploadUrl, "%s", url.c_str());
    // The 200 counts the closing zero, so 199 is the longest path that fits and the number the
    // message gives.
    if (navi::NUtf8ToWide(docs.c_str(), p.szDataPath, 200) < 0) {
        std::fprintf(stderr, "tamor-navi usage-log: %s\n", PathTooLongText(docs, 199).c_str());
        return nullptr;
    }
    // Cleared so that FailureText speaks of this Create and not of something that failed earlier.
    _tamor_vi::VClearLastFailure();
    st::CNaviEngineStatisticsIF* m = st::CNaviEngineStatisticsIF::Create(&p);
    if (!m) std::fprintf(stderr, "tamor-navi usage-log: the log does not start: %s\n", FailureText().c_str());
    // A null pointer stays null through the cast, so the caller's test covers a log that did not
    // start.
    return static_cast<st::CNaviEngineStatistics*>(m);
}

// Prints the files written since the last call; true when there was one.
bool PrintWritten(st::CNaviEngineStatistics* m) {
    const std::vector<std::string> files = m->Writer()->TakeWrittenFiles();
    for (const std::string& f : files) std::printf("%s\n", f.c_str());
    return !files.empty();
}

// Line numbers as ranges: "1-136, 140".
std::string LineRanges(const std::vector<int>& lines) {
    // The numbers must come in rising order, as Record collects them. For 1, 2, 3, 7 the inner
    // loop runs j up to the 3 and gives "1-3", then i moves on to the 7, which stands alone: "1-3,
    // 7". An empty list gives an empty text.
    std::string out;
    for (size_t i = 0; i < lines.size();) {
        size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(lines[i]);
        if (j > i) out += "-" + std::to_string(lines[j]);
        i = j + 1;
    }
    return out;
}

// The result is 1 if the channel cannot be set, a line was refused or the flush failed. Records
// dropped for want of --flush are named on standard error but leave the result at 0.
int Record(const Args& a, st::CNaviEngineStatistics* m) {
    if (a.Has("channel") && m->SetChannel(a.Get("channel").c_str()) != 1) {
        std::fprintf(stderr, "tamor-navi usage-log: the channel cannot be set\n");
        return 1;
    }
    std::string line;
    int refused = 0, number = 0;
    // A line taken (1) sits in the buffer until a file holding it is
    // written: these are the lines a failed or missing write would lose.
    std::vector<int> collected;
    while (std::getline(std::cin, line)) {
        // getline stops at the line feed only, so text with Windows line ends would otherwise hand
        // a carriage return to the log.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Counts blank and refused lines too, so the number in a message is the line's place in
        // the input.
        ++number;
        _tamor_vi::VClearLastFailure();
        const int r = m->AddLog(line.c_str());
        // Anything but 1 counts as refused. The run goes on with the next line, and the refusal
        // shows in the exit code at the end.
        if (r != 1) {
            ++refused;
            std::fprintf(stderr, "tamor-navi usage-log: line %d refused: %s\n", number, FailureText().c_str());
        }
        std::printf("%d\n", r);
        // A full buffer is written before the line that did not fit joins
        // the next one.
        if (PrintWritten(m)) collected.clear();
        if (r == 1) collected.push_back(number);
    }
    int status = refused ? 1 : 0;
    std::string lost;
    if (a.Has("flush")) {
        _tamor_vi::VClearLastFailure();
        // On failure the list is left as it is, so the lines still in it are named below. On
        // success the file now holds them and the list is emptied.
        if (m->Flush() != 1) {
            std::fprintf(stderr, "tamor-navi usage-log: the records could not be written: %s\n", FailureText().c_str());
            lost = "not kept, though taken";
            status = 1;
        } else {
            PrintWritten(m);
            collected.clear();
        }
    } else {
        lost = "dropped unwritten, though taken (--flush writes them)";
    }
    if (!collected.empty()) {
        // Brings the answers already printed out ahead of this message when both streams go to the
        // same place.
        std::fflush(stdout);
        std::fprintf(stderr, "tamor-navi usage-log: %s: line%s %s\n", lost.c_str(), collected.size() > 1 ? "s" : "",
                     LineRanges(collected).c_str());
    }
    if (refused) std::fprintf(stderr, "tamor-navi usage-log: %d record(s) refused\n", refused);
    return status;
}

// A file counts as sent only if it was deleted after the answer. One that was answered but kept
// counts as failed and makes the result 1.
int Upload(st::CNaviEngineStatistics* m, long long timeoutS) {
    int failed = 0, sent = 0;
    // Set before Upload starts the chain, so the first answer is not missed. It writes to sent and
    // failed by reference, so each way out of this function takes it off again.
    m->UploadManager()->SetOutcomeCallback([&](const st::CNaviEngineUploadManager::Outcome& o) {
        if (o.status)
            std::printf("%s %d %s\n", o.path.c_str(), o.status, o.deleted ? "sent and deleted" : "kept");
        else if (o.tooLarge)
            std::printf("%s kept: the answer is larger than the limit of %d bytes\n", o.path.c_str(),
                        st::CNaviEngineUploadManager::kMaxReplyBytes);
        else
            std::printf("%s %s kept\n", o.path.c_str(), _tamor_vi::CVHttpClient::EventName(o.event));
        // Each file's line appears as soon as its answer is in, even when the output goes to a
        // pipe.
        std::fflush(stdout);
        if (o.deleted)
            ++sent;
        else
            ++failed;
    });
    // The requests need the socket manager running, so it is started before Upload.
    _tamor_vi::CVHttpClient::StartSocketManager();
    if (m->Upload() != 1) {
        m->UploadManager()->SetOutcomeCallback(nullptr);
        // Only Override's yes or no is used, and kind merely receives the value. The hint about
        // TAMOR_NETWORK is left out when an override is already in force, since it would tell the
        // user nothing new.
        tamor_platform::NetworkKind kind;
        if (tamor_platform::Reachability::Current() == tamor_platform::NetworkKind::NotReachable)
            std::fprintf(
                stderr, "tamor-navi usage-log: no usable network%s\n",
                tamor_platform::Reachability::Override(&kind) ? "" : " (TAMOR_NETWORK=wifi says there is one)");
        else
            std::fprintf(stderr, "tamor-navi usage-log: nothing to send\n");
        return 1;
    }
    Progress progress("usage-log", false);
    progress.StartTicking("uploading");
    // The chain ends by itself unless the service keeps a request without
    // an answer; each file answered starts the time-out again.
    st::CNaviEngineUploadManager* uploads = m->UploadManager();
    bool timedOut = false;
    // Read after Upload has started, so an outcome that came in before this point does not count
    // as new progress.
    int seen = uploads->OutcomeCount();
    auto since = std::chrono::steady_clock::now();
    // The time-out measures silence, not the whole upload. With 120 s and answers after 50 s and
    // 100 s, the wait can last until 220 s. The time is looked at only between calls of WaitIdle,
    // so the end may come slightly after the limit.
    while (!uploads->WaitIdle(200)) {
        const int now = uploads->OutcomeCount();
        if (now != seen) {
            seen = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= std::chrono::seconds(timeoutS)) {
            // Ends the request that got no answer and passes the time-out event as the reason. The
            // callback is still set here, so an outcome reported for it is printed and counted.
            uploads->Abort(_tamor_vi::CVHttpClient::kEventTimeOut);
            timedOut = true;
            break;
        }
    }
    // The ticking display is stopped before the totals are printed, so the two do not mix.
    progress.StopTicking();
    progress.Done();
    m->UploadManager()->SetOutcomeCallback(nullptr);
    std::printf("%d sent, %d kept\n", sent, failed);
    if (timedOut)
        std::fprintf(stderr,
                     "tamor-navi usage-log: the log service answered nothing within %lld s; the files are kept\n",
                     timeoutS);
    // Only the count of kept files decides the result; timedOut just adds the message above.
    return failed ? 1 : 0;
}

// All usage errors are found before the log is opened, so a wrong command line does not touch the
// Documents folder.
int RunUsageLog(const Args& a) {
    const OptionSpec spec = UsageLogSpec();
    const std::vector<std::string>& pos = a.Positional();
    if (pos.size() != 1)
        return UsageError(spec, pos.empty() ? "no command given (record or upload)" : "one command only");
    const std::string cmd = pos[0];
    if (cmd != "record" && cmd != "upload") return UsageError(spec, "unknown command " + cmd);
    const std::string docs = a.Get("docs");
    if (docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    // An option of the other command is refused rather than ignored, so a mistaken call does not
    // look as if it had worked.
    if (cmd == "record" && (a.Has("url") || a.Has("timeout")))
        return UsageError(spec, "--url and --timeout go with upload");
    if (cmd == "upload" && (a.Has("channel") || a.Has("flush")))
        return UsageError(spec, "--channel and --flush go with record");
    std::string url;
    long long timeoutS = kDefaultTimeoutS;
    if (cmd == "upload") {
        url = a.Get("url");
        std::string why;
        if (url.empty()) return UsageError(spec, "no log service given (--url URL)");
        if (!CheckHttpUrl(url, nullptr, &why)) return UsageError(spec, "--url: " + why);
        if (url.size() > 63) return UsageError(spec, "--url: at most 63 characters");
        // Without --timeout the default stays in place. A value such as 0, 3601 or 1.5 is refused.
        if (a.Has("timeout") && !ParseInteger(a.Get("timeout"), 1, 3600, &timeoutS))
            return UsageError(spec, "--timeout takes a whole number of seconds from 1 to 3600");
    }
    // The file is loaded once into an object that is then thrown away, just to report a bad one
    // with its reason. The path is set before Open, so that the log is created with this
    // configuration in place.
    if (a.Has("config")) {
        std::string why;
        st::CNaviEngineStatisticsConfig c;
        if (!st::CNaviEngineStatisticsConfig::Load(a.Get("config"), &c, &why)) {
            std::fprintf(stderr, "tamor-navi usage-log: %s\n", why.c_str());
            return 1;
        }
        st::CNaviEngineStatisticsConfig::SetConfigPath(a.Get("config"));
    }
    st::CNaviEngineStatistics* m = Open(docs, url);
    if (!m) return 1;
    const int r = cmd == "record" ? Record(a, m) : Upload(m, timeoutS);
    // Both commands are done with the log here, and Upload has already taken its callback off, so
    // nothing reaches back into its finished frame during the release.
    st::CNaviEngineStatisticsIF::Release(m);
    return FinishOutput(r, "usage-log");
}

TamorCommand usageLogCmd("usage-log", UsageLogSpec, RunUsageLog);

}  // namespace

}  // namespace tamor_cli
