/*
 * Carries location fixes from the source's thread to the command's thread and turns a fix into the
 * engine's GPS item. The two callbacks append under the inbox's mutex and wake Take, which empties
 * both queues into the caller's. The interrupt flag is separate, process-wide state, read through
 * Raised.
 */
#include "cli/LocationInput.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviLog.h"

namespace tamor_cli {

namespace {
std::atomic<bool> g_interrupted{false};
// Does nothing but store to an atomic, since a signal can interrupt the program anywhere and its
// handler must not lock or allocate.
extern "C" void OnInterrupt(int) { g_interrupted = true; }
}  // namespace

void FixInbox::OnLocation(const tamor_platform::LocationFix& fix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fixes.push_back(fix);
    m_cv.notify_all();
}

void FixInbox::OnLocationFailure(const tamor_platform::LocationFailure& f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.push_back(f);
    m_cv.notify_all();
}

void FixInbox::Take(std::deque<tamor_platform::LocationFix>* fixes,
                    std::vector<tamor_platform::LocationFailure>* failures) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate catches items that came before the wait and ignores spurious wake-ups; on a
    // timeout both appends below add nothing.
    m_cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return !m_fixes.empty() || !m_failures.empty(); });
    fixes->insert(fixes->end(), m_fixes.begin(), m_fixes.end());
    m_fixes.clear();
    failures->insert(failures->end(), m_failures.begin(), m_failures.end());
    m_failures.clear();
}

bool GpsItemOfFix(const tamor_platform::LocationFix& f, navi::_GPS_Item_t* item) {
    std::memset(item, 0, sizeof *item);
    double x = 0, y = 0;
    if (navi::NE_CoordTransform("wgs84ll", "gcj02ll", f.longitude, f.latitude, &x, &y) != 0) return false;
    // Whole seconds: 1500 ms gives 1. A fix without a positive time takes the present one.
    const std::time_t t = f.utcMs > 0 ? static_cast<std::time_t>(f.utcMs / 1000) : std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    item->year = static_cast<uint16_t>(tm.tm_year + 1900);
    item->month = static_cast<uint8_t>(tm.tm_mon + 1);
    item->day = static_cast<uint8_t>(tm.tm_mday);
    item->hour = static_cast<uint8_t>(tm.tm_hour);
    item->minute = static_cast<uint8_t>(tm.tm_min);
    item->second = static_cast<uint8_t>(tm.tm_sec);
    item->tick = NGetTickCount();
    item->x = x;
    item->y = y;
    item->speed = static_cast<float>(f.speed);
    item->angle = static_cast<float>(f.course);
    item->hPrecision = static_cast<float>(f.horizontalAccuracy);
    item->vPrecision = static_cast<float>(f.verticalAccuracy);
    item->source = 2;
    return true;
}

InterruptFlag::InterruptFlag() {
    // Cleared before the handlers go in, so that a signal arriving between these steps is not
    // lost.
    g_interrupted = false;
    m_oldInt = std::signal(SIGINT, OnInterrupt);
    m_oldTerm = std::signal(SIGTERM, OnInterrupt);
}

InterruptFlag::~InterruptFlag() {
    std::signal(SIGINT, m_oldInt);
    std::signal(SIGTERM, m_oldTerm);
}

bool InterruptFlag::Raised() { return g_interrupted.load(); }

}  // namespace tamor_cli
