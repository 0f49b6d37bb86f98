/*
 * Records GPS tracks to text files and plays them back, one comma-separated line per record. A
 * CGLGPSTrack does one or the other, fixed when it is made. Recording gathers stamped records in
 * memory, and Flush writes them out in whole lines; the first write failure ends the recording
 * until a new file is opened. Playback loads the whole file into CGLTrackText, and GetRecord
 * reads, parses and, if asked, holds back each line until its time has come.
 */
#include "engine-test-tool/src/gps_track.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviLog.h"
#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviPlatform.h"
#include "engine/guidance/util/NaviUtility.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

using _tamor_vi::CVLog;
using _tamor_vi::CVString;
using _tamor_vi::tagVTime;

namespace navi {

namespace {

// Null means the system's local time; a function set here replaces it for all tracks.
GLLocalTimeFn g_localTime = nullptr;

// Where the integer of a value record lies in the payload. It shares those bytes with the GPS fix,
// so a record can hold one or the other.
constexpr int kSatValueOffset = 12;

}  // namespace

// Copied byte by byte, since the payload is raw storage and a pointer cast could break alignment
// and aliasing rules.
_GPS_Item_t GL_TrackItemGps(const _GL_GPS_Track_Item_t& r) {
    _GPS_Item_t item;
    std::memcpy(&item, r.payload, sizeof item);
    return item;
}

// Changes the payload alone. The record's own date and tick are separate fields that the caller
// has to keep in step.
void GL_SetTrackItemGps(_GL_GPS_Track_Item_t& r, const _GPS_Item_t& item) {
    std::memcpy(r.payload, &item, sizeof item);
}

int32_t GL_TrackItemValue(const _GL_GPS_Track_Item_t& r) {
    int32_t v;
    std::memcpy(&v, r.payload + kSatValueOffset, sizeof v);
    return v;
}

void GL_SetTrackItemValue(_GL_GPS_Track_Item_t& r, int32_t value) {
    std::memcpy(r.payload + kSatValueOffset, &value, sizeof value);
}

void GL_SetLocalTimeSource(GLLocalTimeFn fn) { g_localTime = fn; }

int GL_GetLocalTime(tagVTime* t) { return g_localTime ? g_localTime(t) : _tamor_vi::VGetLocalTime(t); }

// ---- CGLTrackText ------------------------------------------------------

CGLTrackText::~CGLTrackText() { Free(); }

// Leaves the pacing state alone; callers that start a new track also call ClearPacing.
void CGLTrackText::Free() {
    NFree(m_data);
    m_data = nullptr;
    m_length = 0;
    pos = 0;
}

int CGLTrackText::Load(const CVString& path) {
    // The old text goes first, so a failed load leaves no text behind instead of the previous
    // track.
    Free();
    ClearPacing();
    _tamor_vi::CVFile file;
    if (!file.Open(path, 0x4101)) return 0;
    const int length = file.GetLength();
    if (length < 0) return 0;
    // One byte more than the file, so that an empty file still has data.
    char* data = static_cast<char*>(NMALLOC(length + 1));
    if (!data) return 0;
    // The members are set only after a complete read, so a short read cannot leave half a track
    // loaded.
    if (length > 0 && file.Read(data, static_cast<unsigned>(length)) != static_cast<unsigned>(length)) {
        NFree(data);
        return 0;
    }
    m_data = data;
    m_length = length;
    pos = 0;
    return 1;
}

// Copies the next line without its ending and moves pos past it. On false pos stays where it was,
// though buf may hold part of a line. cap includes the terminator. GetRecord takes false as the
// end of the track.
bool CGLTrackText::ReadLine(char* buf, int cap) {
    if (!m_data || cap < 1) return false;
    int p = pos;
    int n = 0;
    while (p < m_length && m_data[p] != '\n') {
        if (n + 1 >= cap) return false;  // longer than a line may be
        buf[n++] = m_data[p++];
    }
    // A line counts only when it is ended; both CR LF (as recorded) and a
    // bare LF (as most editors write) end one.
    if (p >= m_length) return false;
    if (n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = 0;
    pos = p + 1;
    return true;
}

int CGLTrackText::LineAt(int at) const {
    int line = 1;
    for (int i = 0; i < at && i < m_length; ++i) line += m_data[i] == '\n';
    return line;
}

// Lets a record through once as much local time has passed since the last release as lies between
// their ticks. With tick 1000 released at local 50000, tick 2000 is held at 50400 and let through
// at 51000. The first record and one whose tick runs backwards go at once.
bool CGLTrackText::Release(uint32_t tick, int lineStart) {
    const uint32_t now = NGetTickCount();
    // The unsigned subtraction still gives the right elapsed time when the local tick counter
    // wraps.
    if (lastTick != 0 && tick >= lastTick && now - lastLocalTick < tick - lastTick) {
        // Puts the reader back at the start of the line, so the next call reads the same record
        // again.
        pos = lineStart;
        return false;
    }
    lastTick = tick;
    lastLocalTick = now;
    rewindPos = pos;
    return true;
}

void CGLTrackText::ClearPacing() {
    // Zero marks that nothing has been released yet, which lets the next record through without
    // waiting.
    lastTick = 0;
    lastLocalTick = 0;
    rewindPos = 0;
}

// ---- field parsing -------------------------------------------------------

namespace {

// A double as the C library reads the start of a text (0 when it holds
// none); false for a value that is not finite.
bool FieldDouble(const CNaviAString& f, double* out) {
    // Text after the number is ignored, so "12abc" reads 12. strtod also accepts "nan" and "inf"
    // and turns an overflow such as "1e999" into infinity; the finite test refuses those.
    const char* s = f.GetBuffer();
    *out = s ? std::strtod(s, nullptr) : 0.0;
    return std::isfinite(*out);
}

// Text without a number reads as 0. Values beyond 32 bits are held at the limit, so 5000000000
// becomes 2147483647 and does not wrap.
int FieldInt(const CNaviAString& f) {
    const char* s = f.GetBuffer();
    if (!s) return 0;
    long v = std::strtol(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

}  // namespace

// Ticks use the full unsigned range: 3000000000 is kept here, where FieldInt would cut it to
// 2147483647. Reading stops at the first character that is not a digit.
uint32_t GL_ParseTick(const char* s) {
    uint32_t v = 0;
    if (!s) return 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
    return v;
}

// "Y:M:D:h:m:s" into the record's date fields; false unless six parts.
static bool ParseDate(const CNaviAString& field, _GL_GPS_Track_Item_t* out) {
    CNaviAStringArray parts;
    CNaviUtility::SplitString(field.GetBuffer(), &parts, ':');
    // Checked before anything is written, so a bad date leaves the record's date fields as they
    // were.
    if (parts.GetSize() != 6) return false;
    out->year = static_cast<uint16_t>(FieldInt(parts[0]));
    out->month = static_cast<uint8_t>(FieldInt(parts[1]));
    out->day = static_cast<uint8_t>(FieldInt(parts[2]));
    out->hour = static_cast<uint8_t>(FieldInt(parts[3]));
    out->minute = static_cast<uint8_t>(FieldInt(parts[4]));
    out->second = static_cast<uint8_t>(FieldInt(parts[5]));
    return true;
}

// ---- CGLGPSTrack ---------------------------------------------------------

CGLGPSTrack::CGLGPSTrack(int recordMode) : m_recordMode(recordMode ? 1 : 0) {
    // Playback needs no write buffer. Should the allocation fail, Flush returns 0 and writes
    // nothing.
    if (m_recordMode) m_writeBuffer = static_cast<char*>(NMALLOC(kWriteBufferSize));
}

// Records still in memory are written while the file is open. This does not force them to the disk
// as Close does.
CGLGPSTrack::~CGLGPSTrack() {
    if (m_recordMode) {
        Flush();
        NFree(m_writeBuffer);
    }
    m_file.Close();
}

// Whatever was open or loaded is let go first, even if the new path is then refused.
int CGLGPSTrack::Open(const unsigned short* path) {
    m_file.Close();
    m_text.Free();
    m_text.ClearPacing();
    std::memset(m_path, 0, sizeof m_path);
    const int len = path ? _tamor_vi::vwcslen(path) : 0;
    // The path is always terminated: one that does not fit is refused
    // rather than cut to another file's name.
    if (len < 1 || len >= kPathUnits) return 0;
    // Copies the characters without a terminator; the zeros set above provide it.
    std::memcpy(m_path, path, static_cast<std::size_t>(len) * sizeof(unsigned short));
    const CVString p(m_path);
    if (m_recordMode) {
        // A new file starts with a clean state, so AddRecord accepts records again after an
        // earlier failure.
        m_writeFailure.clear();
        return m_file.Open(p, 0x1002) ? 1 : 0;
    }
    return m_text.Load(p);
}

// Takes effect at the next SetRecord; null goes back to the default folder.
void CGLGPSTrack::SetRecordFolder(const unsigned short* folder) {
    if (folder)
        m_folder = folder;
    else
        m_folder.Empty();
}

// Turning recording off returns 1 only if Close reports that everything was written.
int CGLGPSTrack::SetRecord(int on) {
    if (!m_recordMode) return 0;
    if (!on) return Close() == 0 ? 1 : 0;
    // The folder is the one set, else the application's documents path, else the current
    // directory.
    CVString folder = m_folder;
    if (folder.IsEmpty()) {
        _NE_AppInfo_t info;
        NGetAppInfo(&info);
        folder = info.documentsPath;
    }
    if (folder.IsEmpty()) folder = "./";
    tagVTime t;
    GL_GetLocalTime(&t);
    char name[64];
    // The name is the local time with a two-digit year: 5 March 2031, 14:07:09 gives
    // T_310305140709.txt.
    std::snprintf(name, sizeof name, "T_%02d%02d%02d%02d%02d%02d.txt", static_cast<int>(t.year) - 2000,
                  static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                  static_cast<int>(t.minute), static_cast<int>(t.second));
    // Built in UTF-16: a folder name outside the GBK repertoire stays whole.
    CVString path = folder;
    path += name;
    // Drops records still in memory, so none from before the start land in the new file. To keep
    // them, turn the running recording off first.
    Reset();
    return Open(path.GetBuffer());
}

int CGLGPSTrack::AddRecord(const _GL_GPS_Track_Item_t* record) {
    // After a write failure records are refused until Open has cleared it.
    if (!m_recordMode || !record || !m_writeFailure.empty()) return 0;
    // Works on a copy, because date and tick are replaced by the moment of recording, whatever the
    // caller put there.
    _GL_GPS_Track_Item_t r = *record;
    tagVTime t;
    GL_GetLocalTime(&t);
    r.year = static_cast<uint16_t>(t.year);
    r.month = static_cast<uint8_t>(t.month);
    r.day = static_cast<uint8_t>(t.day);
    r.hour = static_cast<uint8_t>(t.hour);
    r.minute = static_cast<uint8_t>(t.minute);
    r.second = static_cast<uint8_t>(t.second);
    r.pad = 0;
    r.reserved = 0;
    r.tick = NGetTickCount();
    if (m_records.Add(r) < 0) return 0;
    // A return of 1 means the record was taken, not that it is on disk. A failure in this flush
    // shows at the next AddRecord or at Close.
    if (m_records.GetSize() >= kFlushCount) Flush();
    return 1;
}

// Forgets the waiting records without writing them; the file itself is not touched.
void CGLGPSTrack::Reset() {
    if (!m_recordMode) return;
    if (m_writeBuffer) std::memset(m_writeBuffer, 0, kWriteBufferSize);
    m_records.RemoveAll();
}

int CGLGPSTrack::Close() {
    if (!m_recordMode) return m_file.Close();
    if (m_file.IsOpened() && Flush() == 1) {
        // Through to the disk: a full disk or a failing device may only say
        // so here.
        errno = 0;
        // fflush hands the C library's buffer to the system and fsync sends that to the device, so
        // neither can replace the other or go first. Clearing errno beforehand keeps an old error
        // out of the message.
        if (std::fflush(m_file.handle) != 0 || fsync(fileno(m_file.handle)) != 0) {
            WriteFailed(errno);
        } else if (m_file.Close() != 0) {
            WriteFailed(errno);
        }
    }
    m_file.Close();
    // Also gives -1 when the failure came earlier, during recording, so whoever stops a recording
    // learns of it.
    return m_writeFailure.empty() ? 0 : -1;
}

// Ends the recording after an error. It returns 0 so that Flush can pass that on as its own
// result. The error number comes in as an argument because closing the file may change errno.
int CGLGPSTrack::WriteFailed(int e) {
    m_records.RemoveAll();
    m_file.Close();
    // The first failure is the one kept and reported.
    if (!m_writeFailure.empty()) return 0;
    const std::string path = _tamor_vi::CVCMMap::Utf8Of(m_path, -1);
    m_writeFailure = "cannot write " + path + ": " + std::strerror(e ? e : EIO);
    // What is left under the name would look like a whole recording.
    struct stat st {};
    // An empty file is removed. Otherwise it is renamed, T_1.txt to T_1.txt.partial, and if even
    // that fails it is deleted.
    if (stat(path.c_str(), &st) == 0 && st.st_size == 0) {
        std::remove(path.c_str());
        m_writeFailure += "; nothing was recorded";
    } else if (std::rename(path.c_str(), (path + ".partial").c_str()) == 0) {
        m_writeFailure += "; what was written is kept as " + path + ".partial";
    } else {
        std::remove(path.c_str());
        m_writeFailure += "; the incomplete recording was removed";
    }
    CVLog::Log(CVLog::kError, "%s\n", m_writeFailure.c_str());
    return 0;
}

// One record as its line; 0 for a kind that is never written.
static int FormatRecord(const _GL_GPS_Track_Item_t& r, char* out, int cap) {
    // The ten columns are in the order ParseLine reads them, so a change here needs the same
    // change there. Coordinates are written as they are, and ParseLine takes them for WGS-84 on
    // playback.
    if (r.type == 2) {
        const _GPS_Item_t g = GL_TrackItemGps(r);
        return std::snprintf(
            out, static_cast<std::size_t>(cap), "%d,%lf,%lf,%lf,%lf,%lf,%d:%d:%d:%d:%d:%d,%lf,%u,%d\r\n", r.type, g.x,
            g.y, static_cast<double>(g.speed), static_cast<double>(g.angle), static_cast<double>(g.hPrecision), r.year,
            r.month, r.day, r.hour, r.minute, r.second, static_cast<double>(g.vPrecision), r.tick, r.extra);
    }
    if (r.type == 3)
        return std::snprintf(out, static_cast<std::size_t>(cap), "%d,%d,%d:%d:%d:%d:%d:%d,%d\r\n", r.type,
                             GL_TrackItemValue(r), r.year, r.month, r.day, r.hour, r.minute, r.second,
                             static_cast<int>(r.tick));
    return 0;
}

// Returns 1 when nothing is left waiting. The records stay in memory until all of them are
// written, and are then dropped together.
int CGLGPSTrack::Flush() {
    if (!m_recordMode || !m_writeBuffer) return 0;
    // Without an open file this succeeds only if there is nothing to write.
    if (!m_file.IsOpened()) return m_records.GetSize() == 0 ? 1 : 0;
    int done = 0;  // records written so far
    const int count = m_records.GetSize();
    char line[4096];
    // Each round packs as many whole lines as fit, writes them in one go and continues with the
    // first record that did not fit.
    while (done < count) {
        std::memset(m_writeBuffer, 0, kWriteBufferSize);
        int used = 0;
        int next = done;
        for (; next < count; ++next) {
            int n = FormatRecord(m_records[next], line, sizeof line);
            if (n < 0 || n >= static_cast<int>(sizeof line)) n = 0;  // an unwritable value: the record is dropped
            // The line is formatted again for the next buffer. The buffer must be at least as
            // large as line, or a very long line would never fit and the loop would not advance.
            if (used + n >= kWriteBufferSize) break;
            std::memcpy(m_writeBuffer + used, line, static_cast<std::size_t>(n));
            used += n;
        }
        if (used > 0) {
            // Cleared so that WriteFailed does not blame an older error; with no error number it
            // reports a general I/O error.
            errno = 0;
            const unsigned wrote = m_file.Write(m_writeBuffer, static_cast<unsigned>(used));
            // A short write leaves a record cut in the middle: the recording
            // ends here rather than going on after a gap.
            if (wrote != static_cast<unsigned>(used) || std::fflush(m_file.handle) != 0 || std::ferror(m_file.handle))
                return WriteFailed(errno);
        }
        done = next;
    }
    std::memset(m_writeBuffer, 0, kWriteBufferSize);
    m_records.RemoveAll();
    return 1;
}

// Notes the reason and returns 0, so ParseLine can refuse a line in one statement; GetRecord adds
// the line number.
int CGLGPSTrack::Malformed(const char* why) {
    m_badWhy = why;
    return 0;
}

int CGLGPSTrack::ParseLine(const char* line, _GL_GPS_Track_Item_t* out) {
    // The first character alone decides the layout. An empty line starts with the terminator and
    // is refused here too.
    const int kind = line[0] - '0';
    if (kind < 0 || kind > 9) return Malformed("it does not begin with a record type (a digit)");
    CNaviAStringArray f;
    CNaviUtility::SplitString(line, &f, ',');
    const int n = f.GetSize();
    out->type = FieldInt(f[0]);
    // Later fields are optional, so "3,7" is a complete line. What is missing keeps the value
    // already in the record.
    if (kind == 1 || kind == 3) {
        if (n >= 2) GL_SetTrackItemValue(*out, FieldInt(f[1]));
        if (n >= 3 && !ParseDate(f[2], out)) return Malformed("the date is not year:month:day:hour:minute:second");
        if (n >= 4) out->tick = GL_ParseTick(f[3].GetBuffer());
    } else if (kind == 2) {
        // Position, speed and angle are required; the columns after them may be left off from the
        // end.
        if (n < 5) return Malformed("a GPS fix has fewer than 5 fields (type, longitude, latitude, speed, angle)");
        _GPS_Item_t g = GL_TrackItemGps(*out);
        double lon, lat, speed, angle, v;
        if (!FieldDouble(f[1], &lon) || !FieldDouble(f[2], &lat))
            return Malformed("the longitude or latitude is not a number");
        // Checked before the conversion, so only coordinates within the valid range are converted.
        if (lon < -180 || lon > 180 || lat < -90 || lat > 90)
            return Malformed("the longitude or latitude lies outside -180..180, -90..90");
        if (!FieldDouble(f[3], &speed) || !FieldDouble(f[4], &angle))
            return Malformed("the speed or angle is not a number");
        double x = 0, y = 0;
        // The file holds WGS-84 positions, and the record handed out holds GCJ-02 ones.
        NE_CoordTransform("wgs84ll", "gcj02ll", lon, lat, &x, &y);
        g.x = x;
        g.y = y;
        g.speed = static_cast<float>(speed);
        g.angle = static_cast<float>(angle);
        if (n >= 6) {
            if (!FieldDouble(f[5], &v)) return Malformed("the horizontal precision is not a number");
            g.hPrecision = static_cast<float>(v);
        }
        if (n >= 7 && !ParseDate(f[6], out)) return Malformed("the date is not year:month:day:hour:minute:second");
        if (n >= 8) {
            if (!FieldDouble(f[7], &v)) return Malformed("the vertical precision is not a number");
            g.vPrecision = static_cast<float>(v);
        }
        if (n >= 9) out->tick = GL_ParseTick(f[8].GetBuffer());
        if (n >= 10) out->extra = FieldInt(f[9]);
        // Date and tick exist both in the record and in the fix inside its payload, so they are
        // copied once the optional columns have been read.
        g.year = out->year;
        g.month = out->month;
        g.day = out->day;
        g.hour = out->hour;
        g.minute = out->minute;
        g.second = out->second;
        g.tick = out->tick;
        // g is a copy, so nothing set in it counts until it is stored back.
        GL_SetTrackItemGps(*out, g);
    }
    // Kinds other than 1, 2 and 3 are accepted too, with just their type filled in.
    return 1;
}

// Returns 1 with a record, or 1 with *end set when no further line can be read. A 0 means a
// malformed line if the bad line number is set, and a paced record that is not due yet if that
// number is 0. Without loaded text, or when recording, it returns 0 and leaves *end alone.
int CGLGPSTrack::GetRecord(_GL_GPS_Track_Item_t* out, int* end, int paced) {
    if (m_recordMode || !m_text.HasData() || !out || !end) return 0;
    std::memset(out, 0, sizeof *out);
    *end = 0;
    char line[kLineMax];
    for (;;) {
        // Needed twice: to go back when the record is not due, and to work out the number of a
        // malformed line.
        const int lineStart = m_text.pos;
        if (!m_text.ReadLine(line, sizeof line)) {
            *end = 1;
            return 1;
        }
        m_badLine = 0;
        m_badWhy = "";
        // The reader is already past the bad line, so the next call goes on with the one after it.
        if (!ParseLine(line, out)) {
            m_badLine = m_text.LineAt(lineStart);
            return 0;
        }
        // *out is already filled at this point, but the same line will be read again, so the
        // caller must not use it after a 0.
        if (paced && !m_text.Release(out->tick, lineStart)) return 0;
        const _GPS_Item_t g = GL_TrackItemGps(*out);
        CVLog::Log(CVLog::kVerbose,
                   "CGLGPSTrack::GetRecord---------------->Pos : %f , %f , HPre: %f , VPre : %f , TickCnt : %d\n", g.x,
                   g.y, static_cast<double>(g.hPrecision), static_cast<double>(g.vPrecision),
                   static_cast<int>(NGetTickCount()));
        CVLog::Log(CVLog::kVerbose, "CGLGPSTrack::GetRecord TrackFilePos : %d\n", m_text.pos);
        // Markers pass the pacing above as well, so one can hold back the records behind it.
        if (line[0] == '1') continue;  // a marker: read on
        return 1;
    }
}

}  // namespace navi
