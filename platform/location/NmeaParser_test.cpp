/*
 * Feeds NmeaParser short lists of sentences and checks the fixes and counters that come out. NmeaS
 * appends a correct checksum, so a test can change a field and still reach the code that reads it.
 * Parse feeds the lines in order and flushes at the end, so its result includes a fix that was
 * still waiting for a next time. The cases cover checksums, the merging of sentences, reasons for
 * no fix, missing dates, midnight and the counters.
 */
#include "platform/location/NmeaParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using tamor_platform::LocationFix;
using tamor_platform::NmeaParser;

// A sentence with its checksum, from the text between "$" and "*".
std::string NmeaS(const std::string& body) {
    // Same XOR as in ChecksumOk, written as two upper-case hex digits with the CR LF that Feed
    // trims.
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// A caller that wants the counters afterwards passes its own parser; otherwise a fresh one lives
// for this call only.
std::vector<LocationFix> Parse(const std::vector<std::string>& lines, NmeaParser* p = nullptr) {
    NmeaParser own;
    NmeaParser& parser = p ? *p : own;
    std::vector<LocationFix> out;
    for (const std::string& l : lines) parser.Feed(l, &out);
    parser.Flush(&out);
    return out;
}

// Shares its time and position with kGga, so the two together make one fix; changing one alone
// would split or spoil the pair.
const std::string kRmc = NmeaS("GPRMC,081836.00,A,3751.65000,S,14507.36000,W,10.0,360.0,130998,011.3,E,A");
const std::string kGga = NmeaS("GPGGA,081836.00,3751.65000,S,14507.36000,W,1,08,1.2,52.3,M,-34.2,M,,");

TEST(NmeaParser, ChecksumsAsReceiversWriteThem) {
    EXPECT_TRUE(NmeaParser::ChecksumOk("$GPGLL,4916.45,N,12311.12,W,225444,A*31"));
    EXPECT_TRUE(NmeaParser::ChecksumOk("$GPGLL,4916.45,N,12311.12,W,225444,A*31"));
    // The same text with its last checksum digit one too high; the next two lines lack the star
    // part and the leading "$".
    EXPECT_FALSE(NmeaParser::ChecksumOk("$GPGLL,4916.45,N,12311.12,W,225444,A*32"));
    EXPECT_FALSE(NmeaParser::ChecksumOk("$GPGLL,4916.45,N,12311.12,W,225444,A"));
    EXPECT_FALSE(NmeaParser::ChecksumOk("GPGLL*31"));
}

TEST(NmeaParser, RmcAndGgaOfOneTimeMakeOneFix) {
    // The GSA has to come before the second of the pair. After it the fix would already be given,
    // and the vertical dilution would wait for the next time.
    const std::vector<LocationFix> fixes = Parse({kGga, NmeaS("GPGSA,A,3,04,05,,,,,,,,,,,2.0,1.2,1.6"), kRmc});
    ASSERT_EQ(fixes.size(), 1u);
    const LocationFix& f = fixes[0];
    // Southern and western: negative.
    EXPECT_NEAR(f.latitude, -(37 + 51.65 / 60), 1e-9);
    EXPECT_NEAR(f.longitude, -(145 + 7.36 / 60), 1e-9);
    EXPECT_NEAR(f.speed, 10.0 * 1852 / 3600, 1e-9);
    EXPECT_DOUBLE_EQ(f.course, 360.0);
    EXPECT_TRUE(f.hasAltitude);
    EXPECT_DOUBLE_EQ(f.altitude, 52.3);
    // 1.2 times 5 metres gives 6 m, and the vertical 1.6 gives 8 m.
    EXPECT_DOUBLE_EQ(f.horizontalAccuracy, 1.2 * NmeaParser::kMetresPerDop);
    EXPECT_DOUBLE_EQ(f.verticalAccuracy, 1.6 * NmeaParser::kMetresPerDop);
    // 1998-09-13 08:18:36 UTC
    EXPECT_EQ(f.utcMs, 905674716000LL);
}

TEST(NmeaParser, WhatGivesNoFix) {
    // columns: sentences, fixes expected, what the parser counted
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        // A pair can expect 0 although one sentence is good: the void RMC marks its time as bad,
        // and the GGA after it cannot undo that.
        std::size_t fixes;
    } rows[] = {
        {"valid pair", {kRmc, kGga}, 1},
        {"bad checksum", {kRmc.substr(0, kRmc.size() - 4) + "00\r\n"}, 0},
        {"void status", {NmeaS("GPRMC,081836.00,V,3751.65000,S,14507.36000,W,10.0,360.0,130998,011.3,E,N"), kGga}, 0},
        {"no fix quality", {NmeaS("GPGGA,081836.00,3751.65000,S,14507.36000,W,0,00,,,M,,M,,")}, 0},
        {"unparsable latitude", {NmeaS("GPRMC,081836.00,A,37x1.65,S,14507.36000,W,10.0,360.0,130998,,,A")}, 0},
        {"minutes of 60", {NmeaS("GPRMC,081836.00,A,3760.00,S,14507.36000,W,10.0,360.0,130998,,,A")}, 0},
        {"no checksum", {"$GPRMC,081836.00,A,3751.65000,S,14507.36000,W,10.0,360.0,130998,,,A\r\n"}, 0},
        {"longer than 82",
         {NmeaS("GPRMC,081836.00,A,3751.650000000000000,S,14507.360000000000000,W,10.0,360.0,130998,,,A")},
         0},
        {"GSA without fix", {kGga, NmeaS("GPGSA,A,1,,,,,,,,,,,,,,,"), kRmc}, 0},
        {"GGA alone", {kGga}, 1},
        {"RMC alone, any talker", {NmeaS("GNRMC,081837.00,A,3751.65000,N,14507.36000,E,0.0,,130998,,,A")}, 1},
        {"next time gives the last",
         {kGga, NmeaS("GPGGA,081837.00,3751.65100,S,14507.36000,W,1,08,1.2,52.3,M,,M,,")},
         2},
    };
    for (const Row& r : rows) {
        // A new parser for each row, so no date, pending GSA or last time carries over.
        NmeaParser p;
        EXPECT_EQ(Parse(r.lines, &p).size(), r.fixes) << r.what;
    }
}

TEST(NmeaParser, GgaAloneHasNoSpeedNorCourse) {
    const std::vector<LocationFix> fixes = Parse({kGga});
    // Stops the test here if there is no fix, since the lines below index the first one.
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_LT(fixes[0].speed, 0);
    EXPECT_LT(fixes[0].course, 0);
    EXPECT_LT(fixes[0].verticalAccuracy, 0);
    // The time of day on some date.
    EXPECT_EQ(fixes[0].utcMs % 86400000LL, (8 * 3600 + 18 * 60 + 36) * 1000LL);
    // A later GGA takes the date of an RMC read before it.
    const std::vector<LocationFix> dated =
        Parse({kRmc, NmeaS("GPGGA,081837.00,3751.65000,S,14507.36000,W,1,08,1.2,52.3,M,,M,,")});
    // The RMC's fix is given when 08:18:37 begins, and the GGA's by the flush at the end.
    ASSERT_EQ(dated.size(), 2u);
    // One second after the kRmc time, on the same day in 1998, which shows that the date was
    // carried over.
    EXPECT_EQ(dated[1].utcMs, 905674717000LL);
}

// Times past midnight: the fixes go on one second apart whether the date
// moves on with them or stays (a receiver late with its date, or GGA alone);
// read as the same day, those after midnight came a day early and a drive
// fed them all at once.
TEST(NmeaParser, TimesPastMidnightGoOnIntoTheNextDay) {
    auto rmc = [](const char* time, const char* date) {
        return NmeaS(std::string("GPRMC,") + time + ",A,3751.65000,S,14507.36000,W,10.0,360.0," + date + ",,,A");
    };
    auto gga = [](const char* time) {
        return NmeaS(std::string("GPGGA,") + time + ",3751.65000,S,14507.36000,W,1,08,1.2,52.3,M,,M,,");
    };
    // 1998-09-13 23:59:59 UTC
    const int64_t last = 905731199000LL;
    // columns: what, sentences; the fixes come a second apart from `last`
    const struct {
        const char* what;
        std::vector<std::string> lines;
    } rows[] = {
        {"date moves on", {rmc("235959", "130998"), rmc("000000", "140998"), rmc("000001", "140998")}},
        {"date stays", {rmc("235959", "130998"), rmc("000000", "130998"), rmc("000001", "130998")}},
        {"date stays, then moves on", {rmc("235959", "130998"), rmc("000000", "130998"), rmc("000001", "140998")}},
        {"GGA alone after a dated RMC", {rmc("235959", "130998"), gga("000000"), gga("000001")}},
    };
    for (const auto& r : rows) {
        // When the date stays, 000000 first reads as 905644800000, which is 86399000 ms behind the
        // fix before it. That is over half a day, so a day is added and it becomes 905731200000.
        // When the date then moves on, 000001 is already ahead and gains nothing.
        const std::vector<LocationFix> fixes = Parse(r.lines);
        ASSERT_EQ(fixes.size(), 3u) << r.what;
        for (std::size_t i = 0; i < fixes.size(); ++i)
            EXPECT_EQ(fixes[i].utcMs, last + static_cast<int64_t>(i) * 1000) << r.what << ", fix " << i;
    }
}

TEST(NmeaParser, CountsWhatItSkipped) {
    NmeaParser p;
    // The XOR of "GPRMC" is 4B, so 00 fails. The 100 characters are refused for length before
    // their checksum is looked at, GPXXX has a good checksum but an unknown kind, and the empty
    // line is not counted at all.
    Parse({kRmc, "$GPRMC*00", std::string(100, 'x'), NmeaS("GPXXX,1"), ""}, &p);
    EXPECT_EQ(p.GetCounts().sentences, 1);
    EXPECT_EQ(p.GetCounts().badChecksum, 1);
    EXPECT_EQ(p.GetCounts().tooLong, 1);
    EXPECT_EQ(p.GetCounts().unusable, 1);
}

}  // namespace
