/*
 * Plays a file of NMEA sentences to a LocationDelegate from a thread of its own. Start launches
 * Run, which gathers characters into lines, feeds them to an NmeaParser and delivers the fixes
 * that come out, at once or at the pace of their times. Stop sets m_stop, which Run polls while
 * reading, waiting and delivering, and then joins the thread. The delegate is held by plain
 * pointer and called on that thread, so it must outlive the run.
 */
#include "platform/location/NmeaFileSource.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock/ProcessClock.h"
#include "platform/file/RegularFile.h"

namespace tamor_platform {

namespace {

// Longest line kept whole; a longer one is cut here and then skipped by the
// parser as too long.
constexpr std::size_t kNmeaLineCap = 512;

}  // namespace

NmeaFileSource::NmeaFileSource(std::string path, bool paced) : m_path(std::move(path)), m_paced(paced) {}

// A std::thread destroyed while joinable ends the program, so the join has to happen here at the
// latest.
NmeaFileSource::~NmeaFileSource() { Stop(); }

bool NmeaFileSource::Start(LocationDelegate* delegate) {
    // The thread stays joinable after Run has returned, so a second Start needs a Stop first even
    // when the file has ended.
    if (!delegate || m_thread.joinable()) return false;
    // Cleared before the thread exists; otherwise Run could see the flag of an earlier Stop and
    // quit.
    m_stop = false;
    try {
        m_thread = std::thread(&NmeaFileSource::Run, this, delegate);
    } catch (...) {
        return false;
    }
    return true;
}

void NmeaFileSource::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

bool NmeaFileSource::WaitUntil(uint64_t ms) {
    while (!m_stop.load()) {
        const uint64_t now = ProcessClock::NowMs();
        if (now >= ms) return true;
        const uint64_t left = ms - now;
        // Sleeps at most 10 ms at a time, so a stop is noticed soon even in a long gap between
        // fixes.
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
    }
    return false;
}

void NmeaFileSource::Run(LocationDelegate* delegate) {
    // Only a regular file: a device or a pipe could block the thread past a
    // stop request.
    std::string why;
    std::FILE* f = OpenRegularFileForReading(m_path, &why);
    if (!f) {
        delegate->OnLocationFailure({LocationFailureKind::kOpen, why});
        return;
    }
    NmeaParser parser;
    std::vector<LocationFix> fixes;
    bool started = false;
    int64_t firstUtc = 0;
    uint64_t startMs = 0;
    std::string line;
    bool overlong = false;
    auto deliver = [&]() -> bool {
        for (const LocationFix& fix : fixes) {
            if (m_paced) {
                // The first fix ties its UTC time to the process clock. A fix 3000 ms later in UTC
                // is due at startMs + 3000, so small delays do not add up; one not later than the
                // first goes out without a wait.
                if (!started) {
                    started = true;
                    firstUtc = fix.utcMs;
                    startMs = ProcessClock::NowMs();
                } else if (fix.utcMs > firstUtc && !WaitUntil(startMs + static_cast<uint64_t>(fix.utcMs - firstUtc))) {
                    return false;
                }
            }
            if (m_stop.load()) return false;
            delegate->OnLocation(fix);
        }
        fixes.clear();
        return true;
    };
    bool stopped = false;
    for (int c; !stopped && (c = std::fgetc(f)) != EOF;) {
        if (m_stop.load()) {
            stopped = true;
            break;
        }
        if (c != '\n') {
            if (line.size() < kNmeaLineCap)
                line += static_cast<char>(c);
            else
                overlong = true;
            continue;
        }
        // A filler of 83 characters, one over the limit, makes the parser count the line as
        // tooLong.
        if (overlong) line.assign(NmeaParser::kMaxSentence + 1, 'x');
        parser.Feed(line, &fixes);
        line.clear();
        overlong = false;
        stopped = !deliver();
    }
    std::fclose(f);
    // The last line may lack a newline, and the parser may still hold the fix of the last time.
    if (!stopped) {
        if (!line.empty()) parser.Feed(overlong ? std::string(NmeaParser::kMaxSentence + 1, 'x') : line, &fixes);
        parser.Flush(&fixes);
        stopped = !deliver();
    }
    m_counts = parser.GetCounts();
    // A stopped run ends silently; kEnded is reported only when the whole file was delivered.
    if (!stopped) delegate->OnLocationFailure({LocationFailureKind::kEnded, m_path + ": end of the sentences"});
}

}  // namespace tamor_platform
