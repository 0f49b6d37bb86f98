/*
 * Pins the exact addresses CQVDBUrl writes, the cases it refuses and the host settings it accepts.
 * The Url fixture fills the process-wide settings before each test and clears them afterwards.
 * Most tests hand a lambda to Address(), which constructs a new builder for each call; that
 * matters because hosts and the map path are taken over at construction, so a test changes the
 * settings first and calls Address() second.
 */
#include "framework/mapdata/QVDBUrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/mapdata/QVTestText.h"

namespace {

using _tamor_framework::CQVDBUrl;
using _tamor_framework::Utf8;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

// The array must keep the order of the service enum, kMapHost to kRelayHost, because the loop
// index is used as the service number. A failed ASSERT_EQ leaves only this helper, not the calling
// test, and it needs the void return type.
void SetHosts(const char* map, const char* traffic, const char* image, const char* street, const char* relay) {
    const char* hosts[] = {map, traffic, image, street, relay};
    for (int i = 0; i < CQVDBUrl::kHostCount; ++i) ASSERT_EQ(CQVDBUrl::SetHost(i, CVString(hosts[i])), 1) << hosts[i];
}

// The settings outlive a test, so both ends of the fixture put them in a known state; without that
// the results would depend on which tests ran before.
class Url : public ::testing::Test {
protected:
    void SetUp() override {
        // The map and relay hosts name a port and the traffic host does not, so the expected
        // ":8003" in the traffic addresses comes from the default port.
        SetHosts("map.test:81", "its.test", "img.test", "sv.test", "relay.test:8080");
        CQVDBUrl::SetTileQuality(1);
    }
    void TearDown() override {
        SetHosts("", "", "", "", "");
        CQVDBUrl::SetTileQuality(1);
    }
};

using Build = std::function<int(CQVDBUrl&, CVString&)>;

// What one builder writes: 1 and the address, or 0 and nothing.
std::string Address(const Build& build, int* result = nullptr) {
    // Built anew here, after the caller has set hosts and quality; a shared builder would keep the
    // old bases.
    CQVDBUrl url;
    CVString out;
    int r = build(url, out);
    if (result) *result = r;
    // A refusal is marked "(0)" and followed by whatever is in the output, so a builder that
    // answers 0 but leaves text behind does not compare equal to "(0)".
    return r ? Utf8(out) : "(0)" + Utf8(out);
}

CVString S(const char* s) { return CVString(s); }

TEST_F(Url, EveryBuilderAtBothTileQualities) {
    // The front part shared by the satellite addresses. The dot of "img.test" appears as "%2E"
    // because the relay wrapping escapes it, whereas a plain parameter such as "12.5,40" keeps its
    // dot.
    const std::string sat = "http://relay.test:8080/?qt=rg&url=http%3A%2F%2Fimg%2Etest%2F%3Ftype%3D";
    // builder, address at quality 1, address at quality 2
    struct Case {
        Build build;
        // An empty high means that the address at quality 2 is derived from low in the loop below.
        std::string low, high;
    } cases[] = {
        {[](CQVDBUrl& u, CVString& o) { return u.GetVersionUrl(o, S("131"), S("5"), S("6"), S("7")); },
         "http://map.test:81/low/?qt=vVer&c=131&v=5&vBak=6&vLab=7&p=map", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetVersionUrl(o, S("131"), S(""), S(""), S("")); },
         "http://map.test:81/low/?qt=vVer&c=131&p=map", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetUnitUrl(o, S("1050012030007,1050012030008"), S("3,4")); },
         "http://map.test:81/low/?qt=vUnit&c=1050012030007,1050012030008&v=3,4&fv=1000", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetBakUnitUrl(o, S("1"), S("2")); },
         "http://map.test:81/low/?qt=vBak&c=1&v=2&fv=2000", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetLabUnitUrl(o, S("1"), S("2")); },
         "http://map.test:81/low/?qt=vLab&c=1&v=2&fv=2000", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetCityUrl(o, S("131"), S("7")); },
         "http://map.test:81/low/?qt=vCity&c=131&v=7&fv=1000", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetCityBakUrl(o, S("131"), S("7")); },
         "http://map.test:81/low/?qt=vCity&t=bak&c=131&v=7&fv=2000", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetCityLabUrl(o, S("131"), S("7")); },
         "http://map.test:81/low/?qt=vCity&t=lab&c=131&v=7&fv=2000", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetServerVersionUrl(o); }, "http://sv.test/scape/?qt=ver", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetStreetConfigUrl(o, S("12")); },
         "http://sv.test/scape/?qt=vcfg&v=12", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetStreetConfigUrl(o, S("")); }, "http://sv.test/scape/?qt=vcfg", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetTrafficEventUrl(o, 131, S("")); },
         "http://its.test:8003/its.php?qt=etra&c=131", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetTrafficEventUrl(o, 131, S("201501011200")); },
         "http://its.test:8003/its.php?qt=etra&c=131&time=201501011200", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetTrafficUrl(o, S("1_2_3,4,5|6_7_8,9,10"), S("3")); },
         "http://its.test:8003/its.php?qt=vtra&idv=1_2_3,4,5|6_7_8,9,10&fv=3", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetTrafficUrl(o, S(""), S("")); },
         "http://its.test:8003/its.php?qt=vtra", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetHistoryTrafficUrl(3, 17, o, S("1_2_3,4,5"), S("2")); },
         "http://its.test:8003/its.php?qt=hisvtra&fv=2&week=3&hour=17&idv=1_2_3,4,5", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetSatelliteUrl(o, 15, S("12_34;13_34")); },
         sat + "rawsate%26l%3D15%26c%3D12%5F34%3B13%5F34", sat + "rawsateH%26l%3D15%26c%3D12%5F34%3B13%5F34"},
        {[](CQVDBUrl& u, CVString& o) { return u.GetSatelliteUrl(o, -2, S("")); }, sat + "rawsate%26l%3D%2D2",
         sat + "rawsateH%26l%3D%2D2"},
        {[](CQVDBUrl& u, CVString& o) { return u.GetStreetDataUrl(o, 3, S("12.5,40"), S("abc")); },
         "http://sv.test/scape/?qt=pdata&pos=12.5,40&z=3&sid=abc", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetStreetRoadUrl(o, 18, S("r1"), 2); },
         "http://sv.test/scape/?qt=proad&id=r1&l=18&style=ph", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetStreetRoadUrl(o, 18, S(""), 1); },
         "http://sv.test/scape/?qt=proad&l=18&style=pl", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetStreetRoadUrl(o, 18, S("r1"), 0); },
         "http://sv.test/scape/?qt=proad&id=r1&l=18", ""},
        {[](CQVDBUrl& u, CVString& o) { return u.GetStreetMoveUrl(o, 1, -2, 3, 4); },
         "http://sv.test/scape/?qt=qmdata&bx=1&by=-2&tx=3&ty=4&action=2", ""},
    };
    for (int quality : {1, 2}) {
        // Has to come before Address(), since the map base picks its path when the builder is
        // constructed.
        CQVDBUrl::SetTileQuality(quality);
        EXPECT_EQ(CQVDBUrl::GetTileQuality(), quality);
        for (const Case& c : cases) {
            std::string want = c.low;
            if (quality == 2) {
                std::size_t at = want.find("/low/");
                want = !c.high.empty() ? c.high : at == std::string::npos ? want : want.replace(at, 5, "/high/");
            }
            EXPECT_EQ(Address(c.build), want) << "quality " << quality;
        }
    }
}

TEST_F(Url, StreetDescriptionsTakeTheirPairsFromTheBundle) {
    CVBundle b;
    b.SetString(S("request"), S("x"));
    b.SetBool(S("getTopo"), 1);
    b.SetDouble(S("z"), 4);
    // The number form writes integers, so 12.7 is expected as "x=12". It is the one pair left, as
    // the three keys above are removed or skipped.
    b.SetDouble(S("x"), 12.7);
    CQVDBUrl url;
    CVString out;
    ASSERT_EQ(url.GetStreetDesUrl(b, out), 1);
    EXPECT_EQ(Utf8(out), "http://sv.test/scape/?qt=qsdata&x=12");
    // The removal is visible to the caller: the key is gone from the bundle itself, not just from
    // the address.
    EXPECT_EQ(b.ContainsKey(S("request")), 0);

    CVBundle id;
    id.SetString(S("request"), S("x"));
    // Stored as a string here, so its absence from the address is due to its name and not to the
    // rule for keys without a string.
    id.SetString(S("getTopo"), S("1"));
    id.SetString(S("sid"), S("p&q=r"));
    id.SetDouble(S("n"), 3);  // holds no string
    // out still holds the first address; the comparison below also shows that it is replaced and
    // not extended.
    ASSERT_EQ(url.GetStreetDesIDUrl(id, out), 1);
    EXPECT_EQ(Utf8(out), "http://sv.test/scape/?qt=sdata&sid=p%26q%3Dr");
    EXPECT_EQ(id.ContainsKey(S("request")), 0);
}

TEST_F(Url, ValuesCannotAddParametersOfTheirOwn) {
    // value of c, what the address carries
    struct Case {
        const char* value;
        const char* carried;
    } cases[] = {
        {"1&x=2", "1%26x%3D2"},
        {"a b#c?d/e", "a%20b%23c%3Fd%2Fe"},
        {"\xE5\x8C\x97", "%E5%8C%97"},  // UTF-8 text
        {"1,2|3;4.5-6_7", "1,2|3;4.5-6_7"},
    };
    // The value sits between fixed parameters, so an unescaped "&" or "=" would show up as extra
    // text before "&v=0".
    for (const Case& c : cases) {
        CVString value;
        // The table holds UTF-8 bytes, so they are first converted to the string's own units; the
        // builder then has to arrive at the same bytes again, E5 8C 97 for the third case.
        ASSERT_EQ(_tamor_vi::CVCMMap::Utf8ToString(value, reinterpret_cast<const unsigned char*>(c.value), -1), 1);
        std::string got = Address([&](CQVDBUrl& u, CVString& o) { return u.GetUnitUrl(o, value, S("0")); });
        EXPECT_EQ(got, std::string("http://map.test:81/low/?qt=vUnit&c=") + c.carried + "&v=0&fv=1000") << c.value;
    }
    CVBundle b;
    // Keys come from the caller as well: written as it stands, "a&b" would turn one pair into a
    // parameter "a" and a parameter "b".
    b.SetDouble(S("a&b"), 1);
    CQVDBUrl url;
    CVString out;
    url.GetStreetDesUrl(b, out);
    EXPECT_EQ(Utf8(out), "http://sv.test/scape/?qt=qsdata&a%26b=1");
}

TEST_F(Url, MissingRequiredParametersAnswerZero) {
    // The fixture has set the five hosts, so each refusal here can only come from the missing
    // parameter. For the traffic event that is the city -1, since its time is optional.
    const Build missing[] = {
        [](CQVDBUrl& u, CVString& o) { return u.GetUnitUrl(o, S("1"), S("")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetUnitUrl(o, S(""), S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetBakUnitUrl(o, S(""), S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetLabUnitUrl(o, S("1"), S("")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetCityUrl(o, S(""), S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetCityBakUrl(o, S("1"), S("")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetCityLabUrl(o, S(""), S("")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetTrafficEventUrl(o, -1, S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetStreetDataUrl(o, 3, S("1,2"), S("")); },
    };
    for (const Build& b : missing) {
        // Starts at 1 so that the 0 checked below must have been written by Address().
        int r = 1;
        EXPECT_EQ(Address(b, &r), "(0)");
        EXPECT_EQ(r, 0);
    }
}

TEST_F(Url, NothingIsBuiltForAServiceWithoutHost) {
    SetHosts("", "", "", "", "");
    // Constructed after the hosts were cleared; a builder made earlier would still have its bases.
    CQVDBUrl url;
    EXPECT_TRUE(url.mapBase.IsEmpty());
    // Shared by the two bundle lambdas, which capture it by reference. It can stay empty because
    // the missing host is noticed before the bundle is looked at.
    CVBundle b;
    const Build all[] = {
        [](CQVDBUrl& u, CVString& o) { return u.GetVersionUrl(o, S("1"), S("1"), S(""), S("")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetUnitUrl(o, S("1"), S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetCityUrl(o, S("1"), S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetServerVersionUrl(o); },
        [](CQVDBUrl& u, CVString& o) { return u.GetStreetConfigUrl(o, S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetTrafficEventUrl(o, 131, S("")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetTrafficUrl(o, S("1"), S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetHistoryTrafficUrl(1, 2, o, S("1"), S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetSatelliteUrl(o, 15, S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetStreetDataUrl(o, 1, S(""), S("1")); },
        [](CQVDBUrl& u, CVString& o) { return u.GetStreetRoadUrl(o, 1, S(""), 0); },
        [&b](CQVDBUrl& u, CVString& o) { return u.GetStreetDesUrl(b, o); },
        [&b](CQVDBUrl& u, CVString& o) { return u.GetStreetDesIDUrl(b, o); },
        [](CQVDBUrl& u, CVString& o) { return u.GetStreetMoveUrl(o, 1, 2, 3, 4); },
    };
    for (const Build& build : all) EXPECT_EQ(Address(build), "(0)");

    // The satellite request needs the relay too.
    SetHosts("", "", "img.test", "", "");
    EXPECT_EQ(Address([](CQVDBUrl& u, CVString& o) { return u.GetSatelliteUrl(o, 15, S("1")); }), "(0)");
    // A traffic host with a port of its own keeps it.
    SetHosts("", "its.test:9000", "", "", "");
    EXPECT_EQ(Address([](CQVDBUrl& u, CVString& o) { return u.GetTrafficUrl(o, S(""), S("")); }),
              "http://its.test:9000/its.php?qt=vtra");
}

TEST_F(Url, HostSettingsAreHostAndPortOnly) {
    // host, accepted
    struct Case {
        const char* host;
        int ok;
    } cases[] = {
        {"", 1},        {"127.0.0.1:8765", 1}, {"map.test", 1}, {"a-b.c:65535", 1}, {"http://x", 0}, {"x/y", 0},
        {"x:0", 0},     {"x:65536", 0},        {"x:", 0},       {":80", 0},         {"x y", 0},      {"user@x", 0},
        {"x:80:81", 0}, {"[::1]:80", 0},       {"x:+80", 0},    {"x?q", 0},
    };
    // The order of the table matters: the accepted hosts come first and "a-b.c:65535" is the last
    // of them, so it is the value each refused host must leave in place. An accepted row added
    // after it would break the GetHost check.
    for (const Case& c : cases) {
        EXPECT_EQ(CQVDBUrl::IsValidHost(S(c.host)), c.ok) << c.host;
        // Run on the same input as IsValidHost, to show that storing a host follows the same rule
        // as checking it.
        EXPECT_EQ(CQVDBUrl::SetHost(CQVDBUrl::kStreetHost, S(c.host)), c.ok) << c.host;
        if (!c.ok) {
            EXPECT_EQ(Utf8(CQVDBUrl::GetHost(CQVDBUrl::kStreetHost)), "a-b.c:65535") << c.host;
        }
    }
    // kHostCount is 5, one past the last service. "x" is a valid host, so here and for -1 the
    // refusal is due to the index.
    EXPECT_EQ(CQVDBUrl::SetHost(CQVDBUrl::kHostCount, S("x")), 0);
    EXPECT_EQ(CQVDBUrl::SetHost(-1, S("x")), 0);
}

}  // namespace
