#include "engine-test-tool/src/gps_track.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <string>

#include "engine-test-tool/src/track_test_util.h"
#include "engine/guidance/util/CoordTransform.h"
#include "testsupport/TempDir.h"

namespace {

using namespace navi;
using tamor_platform::ManualClockScope;
using tamor_test::ReadFileText;
using tamor_test::TempDir;
using tamor_test::WriteFileText;
using tamor_track_test::SetEngineTick;
using tamor_track_test::W;

int FixedLocalTime(_tamor_vi::tagVTime* t) {
    t->year = 2014;
    t->month = 3;
    t->day = 5;
    t->hour = 8;
    t->minute = 9;
    t->second = 10;
    return 1;
}

struct LocalTimeScope {
    LocalTimeScope() { GL_SetLocalTimeSource(&FixedLocalTime); }
    ~LocalTimeScope() { GL_SetLocalTimeSource(nullptr); }
};

_GL_GPS_Track_Item_t Fix(double lon, double lat, float speed, float angle, float hp, float vp) {
    _GL_GPS_Track_Item_t r;
    std::memset(&r, 0, sizeof r);
    r.type = 2;
    _GPS_Item_t g;
    std::memset(&g, 0, sizeof g);
    g.x = lon;
    g.y = lat;
    g.speed = speed;
    g.angle = angle;
    g.hPrecision = hp;
    g.vPrecision = vp;
    GL_SetTrackItemGps(r, g);
    return r;
}

TEST(GpsTrack, RecordingIsNamedAfterTheLocalTimeAndWritesThePhoneLine) {
    ManualClockScope clock(1000000000);
    LocalTimeScope time;
    TempDir dir;
    CGLGPSTrack rec(1);
    rec.SetRecordFolder(W(dir.path() + "/").data());
    ASSERT_EQ(rec.SetRecord(1), 1);
    const std::string path = dir.file("T_140305080910.txt");
    std::string recorded;
    for (const unsigned short* p = rec.GetPath(); *p; ++p) recorded += static_cast<char>(*p);
    EXPECT_EQ(recorded, path);

    SetEngineTick(123456);
    _GL_GPS_Track_Item_t r = Fix(116.397128, 39.916527, 10.5f, 90, 5, 8);
    ASSERT_EQ(rec.AddRecord(&r), 1);
    ASSERT_EQ(rec.SetRecord(0), 1);
    EXPECT_EQ(ReadFileText(path),
              "2,116.397128,39.916527,10.500000,90.000000,5.000000,2014:3:5:8:9:10,8.000000,123456,0\r\n");

    // Read back: GCJ-02 in memory, the recorded tick on the item.
    CGLGPSTrack play(0);
    ASSERT_EQ(play.Open(W(path).data()), 1);
    _GL_GPS_Track_Item_t got;
    int end = -1;
    ASSERT_EQ(play.GetRecord(&got, &end, 0), 1);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(got.type, 2);
    const _GPS_Item_t g = GL_TrackItemGps(got);
    double x = 0, y = 0;
    ASSERT_EQ(NE_CoordTransform("wgs84ll", "gcj02ll", 116.397128, 39.916527, &x, &y), 0);
    EXPECT_DOUBLE_EQ(g.x, x);
    EXPECT_DOUBLE_EQ(g.y, y);
    EXPECT_NE(g.x, 116.397128);
    EXPECT_EQ(g.tick, 123456u);
    EXPECT_FLOAT_EQ(g.speed, 10.5f);
    EXPECT_FLOAT_EQ(g.hPrecision, 5.0f);
    EXPECT_FLOAT_EQ(g.vPrecision, 8.0f);
    EXPECT_EQ(got.year, 2014);
    EXPECT_EQ(got.second, 10);
    ASSERT_EQ(play.GetRecord(&got, &end, 0), 1);
    EXPECT_EQ(end, 1);
}

TEST(GpsTrack, LinesAsTheyAreRead) {
    // A marker is skipped, a malformed line fails its own call only (its
    // number and what is wrong told), and a last line without LF is not
    // part of the track; lines end in CR LF as recorded, or in a bare LF.
    for (const std::string eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CR LF");
        TempDir dir;
        const std::string path = dir.file("t.txt");
        WriteFileText(path, "3,7,2014:3:5:8:9:10,5000" + eol + "1,0,2014:3:5:8:9:10,5100" + eol + "3,8,2014:3:5,5200" +
                                eol + "3,9,2014:3:5:8:9:11,5300" + eol + "2,116.4,39.9" + eol + "2,nan,39.9,10,90" +
                                eol + "2,116.4,95,10,90" + eol + "x" + eol + "2,116.4,39.9,10,90" + eol +
                                "3,10,2014:3:5:8:9:12,5400\r");
        CGLGPSTrack play(0);
        ASSERT_EQ(play.Open(W(path).data()), 1);
        _GL_GPS_Track_Item_t r;
        int end = 0;
        ASSERT_EQ(play.GetRecord(&r, &end, 0), 1);
        EXPECT_EQ(r.type, 3);
        EXPECT_EQ(GL_TrackItemValue(r), 7);
        EXPECT_EQ(r.tick, 5000u);
        EXPECT_EQ(r.hour, 8);
        EXPECT_EQ(play.GetBadLine(), 0);
        // The marker line is read past; the one after it has too few date
        // parts.
        EXPECT_EQ(play.GetRecord(&r, &end, 0), 0);
        EXPECT_EQ(play.GetBadLine(), 3);
        EXPECT_STREQ(play.GetBadLineWhy(), "the date is not year:month:day:hour:minute:second");
        ASSERT_EQ(play.GetRecord(&r, &end, 0), 1);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(GL_TrackItemValue(r), 9);
        EXPECT_EQ(r.tick, 5300u);
        // line, what is wrong with it
        const struct {
            int line;
            const char* why;
        } bad[] = {
            {5, "a GPS fix has fewer than 5 fields (type, longitude, latitude, speed, angle)"},
            {6, "the longitude or latitude is not a number"},
            {7, "the longitude or latitude lies outside -180..180, -90..90"},
            {8, "it does not begin with a record type (a digit)"},
        };
        for (const auto& b : bad) {
            EXPECT_EQ(play.GetRecord(&r, &end, 0), 0) << b.line;
            EXPECT_EQ(play.GetBadLine(), b.line);
            EXPECT_STREQ(play.GetBadLineWhy(), b.why);
        }
        ASSERT_EQ(play.GetRecord(&r, &end, 0), 1);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(r.type, 2);
        ASSERT_EQ(play.GetRecord(&r, &end, 0), 1);
        EXPECT_EQ(end, 1);
    }
}

TEST(GpsTrack, PacedOnTheEngineClock) {
    ManualClockScope clock(1000000000);
    TempDir dir;
    const std::string path = dir.file("t.txt");
    WriteFileText(path,
                  "2,116.4,39.9,10,90,5,2014:3:5:8:9:10,8,1000,0\r\n"
                  "2,116.5,39.9,10,90,5,2014:3:5:8:9:12,8,3000,0\r\n");
    CGLGPSTrack play(0);
    ASSERT_EQ(play.Open(W(path).data()), 1);
    SetEngineTick(50000);
    _GL_GPS_Track_Item_t r;
    int end = 0;
    ASSERT_EQ(play.GetRecord(&r, &end, 1), 1);
    EXPECT_EQ(r.tick, 1000u);
    const int secondLine = play.GetReadPos();
    for (uint32_t t : {0u, 1000u, 1999u}) {
        SetEngineTick(50000 + t);
        EXPECT_EQ(play.GetRecord(&r, &end, 1), 0) << t;
        EXPECT_EQ(play.GetReadPos(), secondLine);
    }
    SetEngineTick(52000);
    ASSERT_EQ(play.GetRecord(&r, &end, 1), 1);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(r.tick, 3000u);
}

TEST(GpsTrack, FlushWritesEveryHeldRecordAcrossBufferFulls) {
    LocalTimeScope time;
    TempDir dir;
    CGLGPSTrack rec(1);
    rec.SetRecordFolder(W(dir.path() + "/").data());
    ASSERT_EQ(rec.SetRecord(1), 1);
    // Lines of some 560 characters: 300 of them fill more than one buffer.
    _GL_GPS_Track_Item_t r = Fix(1e100, 1e100, 1e30f, 1e30f, 1e30f, 1e30f);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(rec.AddRecord(&r), 1);
    EXPECT_EQ(rec.GetRecordCount(), 300);
    EXPECT_EQ(rec.Flush(), 1);
    EXPECT_EQ(rec.GetRecordCount(), 0);
    rec.SetRecord(0);
    const std::string text = ReadFileText(dir.file("T_140305080910.txt"));
    EXPECT_GT(text.size(), 102400u);
    std::size_t lines = 0;
    for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    EXPECT_EQ(lines, 300u);
}

TEST(GpsTrack, FourHundredHeldRecordsAreFlushed) {
    TempDir dir;
    CGLGPSTrack rec(1);
    rec.SetRecordFolder(W(dir.path() + "/").data());
    ASSERT_EQ(rec.SetRecord(1), 1);
    _GL_GPS_Track_Item_t r = Fix(116.4, 39.9, 1, 2, 3, 4);
    for (int i = 0; i < 399; ++i) rec.AddRecord(&r);
    EXPECT_EQ(rec.GetRecordCount(), 399);
    rec.AddRecord(&r);
    EXPECT_EQ(rec.GetRecordCount(), 0);
}

// Files of this process may grow to `bytes` only: a write beyond fails as
// on a full disk (EFBIG; the signal that would end the process is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
};

long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A recording the disk cannot take is a failure that names the file and
// the reason; the file does not stay under its name as if it were whole.
TEST(GpsTrack, AWriteThatFailsEndsTheRecordingAndSaysWhy) {
    struct Case {
        rlim_t room;       // bytes the disk takes
        int records;       // records added (400 flush on their own)
        const char* kept;  // what is left: "" nothing, else the suffix of the kept file
    } cases[] = {
        {0, 20, ""},              // nothing fits: no file at all
        {1000, 20, ".partial"},   // a part fits: kept aside, not under the recording's name
        {1000, 450, ".partial"},  // the failure found by the flush of 400, the rest refused
    };
    LocalTimeScope time;
    for (const Case& c : cases) {
        TempDir dir;
        CGLGPSTrack rec(1);
        rec.SetRecordFolder(W(dir.path() + "/").data());
        ASSERT_EQ(rec.SetRecord(1), 1);
        const std::string path = dir.file("T_140305080910.txt");
        _GL_GPS_Track_Item_t r = Fix(116.4, 39.9, 1, 2, 3, 4);
        int taken = 0;
        {
            FileSizeLimit limit(c.room);
            for (int i = 0; i < c.records; ++i) taken += rec.AddRecord(&r);
            EXPECT_EQ(rec.SetRecord(0), 0) << c.room;
        }
        if (c.records > CGLGPSTrack::kFlushCount) EXPECT_EQ(taken, CGLGPSTrack::kFlushCount);
        EXPECT_NE(rec.GetWriteFailure().find("cannot write " + path + ": " + std::strerror(EFBIG)), std::string::npos)
            << rec.GetWriteFailure();
        EXPECT_EQ(FileSize(path), -1) << "no file under the recording's name";
        if (*c.kept) {
            EXPECT_EQ(FileSize(path + c.kept), static_cast<long long>(c.room));
            EXPECT_NE(rec.GetWriteFailure().find(path + c.kept), std::string::npos);
        }
    }
}

TEST(GpsTrack, RefusesWhatItCannotDo) {
    TempDir dir;
    CGLGPSTrack play(0), rec(1);
    _GL_GPS_Track_Item_t r{};
    int end = 0;
    EXPECT_EQ(play.AddRecord(&r), 0);
    EXPECT_EQ(rec.GetRecord(&r, &end, 0), 0);
    EXPECT_EQ(play.GetRecord(&r, &end, 0), 0);  // nothing loaded
    EXPECT_EQ(play.Open(W(dir.file("missing.txt")).data()), 0);
    EXPECT_EQ(play.GetRecord(&r, &end, 0), 0);
    // A path that does not fit the record is refused, not cut.
    EXPECT_EQ(play.Open(W(dir.path() + "/" + std::string(300, 'a')).data()), 0);
}

}  // namespace
