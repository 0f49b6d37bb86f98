// Writes the seed corpus of one fuzz target into a folder, one file per
// seed: route data from a generated tiny region, everything else built with
// the writers and the inputs the tests use (loopback answers, gzip members,
// service replies, geometry and markup texts, images written with libpng and
// libjpeg). Nothing here is committed; `make fuzz` writes it before a run.
// Usage: tamor_fuzz_corpus TARGET OUTDIR
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <plist/plist.h>
#include <png.h>
#include <zlib.h>

#include "asr/MemPool.h"
#include "asr/NET.h"
#include "devkit/net/Gzip.h"
#include "devkit/standin/RouteServiceJson.h"
#include "devkit/standin/StandInDataService.h"
#include "engine/guidance/driver_guide/src/routeguide_voice.h"
#include "engine/guidance/route_plan/offline/data/RPDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/data/RPUnitCheck.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/SearchFileProbe.h"
#include "framework/mapdata/its/QVIDTileTable.h"
#include "framework/storage/GridDataCache.h"
#include "platform/audio/WavFile.h"
#include "platform/device/Device.h"
#include "testsupport/route/RouteBuilder.h"
#include "tools/datagen/AsrAcousticModel.h"
#include "tools/datagen/AsrLexicon.h"
#include "tools/datagen/AsrNetwork.h"
#include "tools/datagen/CatalogStorageWriter.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/JunctionPackageWriter.h"
#include "tools/datagen/LegacyConfigWriter.h"
#include "tools/datagen/MMConfigWriter.h"
#include "tools/datagen/MapPackageShell.h"
#include "tools/datagen/MapPackageWriter.h"
#include "tools/datagen/MapUnitContent.h"
#include "tools/datagen/MapUnitReply.h"
#include "tools/datagen/MapUnitWriter.h"
#include "tools/datagen/PageImageWriter.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/ProvinceArchiveWriter.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "tools/datagen/SegmenterModelWriter.h"
#include "tools/datagen/StyleWriter.h"
#include "tools/datagen/TrackWriter.h"
#include "tools/datagen/TrafficTileWriter.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VMem.h"

using namespace navi;
using _tamor_vi::_VPoint;
using Bytes = std::vector<unsigned char>;

namespace {

// The output folder of a run and the numbering in it: seeds are named seed-0, seed-1 and so on in
// the order they are added. Several seed writers also keep their working files in this folder,
// under names that start with a dot, and remove them when they finish.
class Seeds {
public:
    // Missing parent folders are made as well, and a failure throws. The member is used in the
    // body because the parameter has been moved from by then. What the folder already holds is
    // left in place.
    explicit Seeds(std::string dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }
    // Goes by the string's length, so zero bytes inside a seed are kept. A caller that needs them
    // must build the string with an explicit length, as a plain literal ends at its first zero.
    void Add(const std::string& bytes) { Add(Bytes(bytes.begin(), bytes.end())); }
    void Add(const Bytes& bytes) {
        // The number is taken before the write, so a write that fails leaves a gap in the names
        // and a message, and the run goes on. count() is therefore the number of seeds handed in.
        const std::string path = dir_ + "/seed-" + std::to_string(count_++);
        if (!_tamor_vi::CVFileReplacer::WriteWhole(path, bytes.data(), bytes.size()))
            std::fprintf(stderr, "%s\n", _tamor_vi::VLastFailure().message);
    }
    // The same with a leading selector byte (targets whose first byte
    // chooses how the rest is read).
    void Add(unsigned char selector, const std::string& bytes) { Add(std::string(1, char(selector)) + bytes); }
    int count() const { return count_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    // Doubles as the number of the next seed's file.
    int count_ = 0;
};

// The outcome of the read is not passed on. A caller that can't go on without the content has to
// look at the bytes, as MakeSearchData does for its two POI files.
Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    _tamor_vi::VReadWholeFile(path, &bytes);
    return bytes;
}

// A tiny generated region, written plain or with every table deflated.
bool WriteRegion(const std::string& dir, bool deflated, tamor_datagen::RegionModel* model) {
    // The same arguments give the same region for the plain and the deflated form, so the two
    // differ in how the tables are stored and not in what they hold.
    tamor_datagen::GenerateRegion("tiny", 7, model);
    tamor_datagen::RouteDataOptions opt;
    opt.SetAllDeflated(deflated);
    std::string err;
    // UnitSeeds writes twice into one folder. Clearing it first keeps files of the form before out
    // of the next one.
    std::filesystem::remove_all(dir);
    if (!tamor_datagen::WriteRouteData(*model, dir, opt, nullptr, &err)) {
        std::fprintf(stderr, "corpus: %s\n", err.c_str());
        return false;
    }
    return true;
}

// Every calc and region unit of the region's districts as a unit image.
bool UnitSeeds(Seeds& out) {
    // Lies inside the seed folder, so it has to be gone at the end, or the generated region would
    // stay among the seeds.
    const std::string data = out.dir() + "/.region";
    // Pass 0 writes the tables plain, pass 1 deflated. Both passes go through the same steps
    // below; the level flags read back from the file tell which form a unit has.
    for (int variant = 0; variant < 2; ++variant) {
        tamor_datagen::RegionModel model;
        if (!WriteRegion(data, variant == 1, &model)) return false;
        for (const auto& d : model.districts) {
            // A district's file sits in a folder of its own name: name/name.rp.
            std::string name = tamor_datagen::RouteDataFileName(d.number);
            std::string path = data + "/" + name + "/" + name + ".rp";
            // The whole file is held in memory because the parser is used just for the tables; the
            // units themselves are cut out of these bytes by offset.
            Bytes file = ReadFile(path);
            std::vector<unsigned short> p16 = RPUtf8ToUtf16(path);
            // Open gets a bare pointer with no length, so the path needs its terminating zero.
            p16.push_back(0);
            CRPDBParser p;
            uint32_t hs = 0;
            _RPDB_HeaderBlock_t hb{};
            // The order matters: the header's size is read from the open file first and then
            // handed to ReadHeader. The || chain stops at the first step that fails.
            if (p.Open(p16.data()) != RPDB_OK || p.GetHeaderSize(&hs) != RPDB_OK || p.ReadHeader(hs, &hb) != RPDB_OK)
                return false;
            for (uint32_t l = 0; l < hb.header.levelCount; ++l) {
                const _RPDB_LevelRecord_t& lv = hb.levels[l];
                CRPCalcTable ct;
                CRPRegionTable rt;
                // Both tables are found through the level's record, which gives the offset of the
                // section and the size of the table in it.
                if (p.ReadCalcTable(lv.calcSectionOffset, lv.calcTableSize, &ct) != RPDB_OK ||
                    p.ReadRegionTable(lv.regionSectionOffset, lv.regionTableSize, &rt) != RPDB_OK)
                    return false;
                // One index walks both tables, so this relies on the region table having an entry
                // for each of the calc table's regions.
                for (uint32_t r = 0; r < ct.regionCount; ++r) {
                    // Cuts one unit out of the file and wraps it as a unit image. It takes the
                    // place and both sizes from the table entry, so calc and region units share
                    // it.
                    auto emit = [&](bool region, bool deflated, uint64_t at, uint32_t stored, uint32_t unpacked,
                                    uint32_t idBase) {
                        // The length in the file depends on the form. A unit at 1000 with a stored
                        // size of 300 and an unpacked size of 900 covers bytes 1000 to 1299 when
                        // deflated and 1000 to 1899 when plain.
                        uint32_t n = deflated ? stored : unpacked;
                        // A unit that would reach past the end is left out instead of failing the
                        // run. The offset is 64 bits wide, so the sum can't wrap round before it
                        // is compared.
                        if (at + n > file.size()) return;
                        out.Add(RPMakeUnitImage(region, true, deflated, idBase, unpacked,
                                                Bytes(file.begin() + at, file.begin() + at + n)));
                    };
                    const auto& c = ct.entries[r];
                    // Entry offsets count from the start of the level's section, hence the sum,
                    // widened before adding. The id base is likewise the level's base plus the
                    // entry's own offset.
                    emit(false, lv.flags & kRPLevelCalcDeflated, uint64_t(lv.calcSectionOffset) + c.offset,
                         c.storedSize, c.unpackedSize, lv.linkIdBase + c.idOffset);
                    const auto& g = rt.entries[r];
                    // The same for the region unit, with the region section's offset and flag.
                    // Region units are given an id base of 0.
                    emit(true, lv.flags & kRPLevelRegionDeflated, uint64_t(lv.regionSectionOffset) + g.offset,
                         g.storedSize, g.unpackedSize, 0);
                }
            }
        }
    }
    // Done after both passes, as the second one writes into the same folder again.
    std::filesystem::remove_all(data);
    return true;
}

// The mesh index of the generated region.
bool MeshSeeds(Seeds& out) {
    // The whole file of number 0 becomes the one seed of this target. The region is written plain
    // here; the deflated form is not used.
    const std::string data = out.dir() + "/.region";
    tamor_datagen::RegionModel model;
    if (!WriteRegion(data, false, &model)) return false;
    std::string name = tamor_datagen::RouteDataFileName(0);
    out.Add(ReadFile(data + "/" + name + "/" + name + ".rp"));
    std::filesystem::remove_all(data);
    return true;
}

// Answers as the loopback server's tests send them. Selector: piece size
// (bits 0-5), HEAD (bit 6), the peer closing after the answer (bit 7).
bool HttpSeeds(Seeds& out) {
    // The body is shared by the compressed answers and by the one that ends with the connection,
    // so the different framings carry the same content.
    const std::string body = "{\"result\":{\"error\":0}}";
    const std::string gz = tamor_devkit::GzipMember(body);
    // The length of 11 matches "hello world". The second header has blanks and a tab around its
    // value, which a reader has to trim.
    out.Add(0, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-Name:  padded value \t\r\n\r\nhello world");
    // Two chunks of 5 and 6 bytes, the second with a chunk extension, then the zero chunk and a
    // trailer field before the closing blank line.
    out.Add(6,
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n"
            "Trailer: x\r\n\r\n");
    // Content-Length is the size of the compressed bytes and not of the text, so it is taken from
    // the finished member.
    out.Add(3, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
                   "\r\n\r\n" + gz);
    out.Add(
        1, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
               [&] {
                   char n[16];
                   // Chunk sizes are written in hexadecimal: a member of 43 bytes is announced as
                   // 2b.
                   std::snprintf(n, sizeof n, "%zx", gz.size());
                   return std::string(n);
               }() +
               "\r\n" + gz + "\r\n0\r\n\r\n");
    // The range 10-19 counts both ends, which makes the ten bytes of the body.
    out.Add(0,
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-19/100\r\nContent-Length: 10\r\n\r\n"
            "0123456789");
    // Bit 6 marks the answer to a HEAD request: a length of 5000 is announced and no body follows.
    out.Add(0x40, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nContent-Type: text/plain\r\n\r\n");
    // Neither a length nor chunks are given, so the body ends where the peer closes, which bit 7
    // asks for. The lower bits hold a piece size of 9.
    out.Add(0x80 | 9, "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body);
    // A 304 has no body, even though no length says so.
    out.Add(0, "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n");
    out.Add(2, "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8080/other\r\nContent-Length: 0\r\n\r\n");
    // The announced length does not fit in 32 bits, and no byte of the body follows.
    out.Add(0, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n");
    return true;
}

// Gzip members with each optional header field, concatenated members, and
// data that is not gzip (handed back as it is).
bool GzipSeeds(Seeds& out) {
    const std::string text = "{\"routes\":[{\"shape\":\"*?;\"}],\"result\":{\"error\":0}} repeated repeated repeated";
    tamor_devkit::GzipOptions all;
    // These set each optional field of the header, so that a reader has to step over them in turn
    // before it gets to the data.
    all.hasExtra = true;
    all.extra = "ab";
    all.name = "reply.json";
    all.comment = "c";
    all.headerCrc = true;
    tamor_devkit::GzipOptions stored;
    // Level 0 keeps the data in stored blocks, a different path through the inflater from the
    // compressed ones.
    stored.level = 0;
    out.Add(tamor_devkit::GzipMember(text));
    out.Add(tamor_devkit::GzipMember(text, all));
    out.Add(tamor_devkit::GzipMember(text, stored));
    // An empty member in front: the reader must go on to the next member although the first gave
    // no output.
    out.Add(tamor_devkit::GzipMember("") + tamor_devkit::GzipMember(text));
    // 3000 equal characters shrink to a few bytes, so the output is many times the size of the
    // input.
    out.Add(tamor_devkit::GzipMember(std::string(3000, 'x')));
    out.Add(text);
    return true;
}

// Service replies from the routes the parser tests build. Selector: legs
// - 1 (mod 3), bit 2 for a last destination given by name.
bool RouteReplySeeds(Seeds& out) {
    using tamor_devkit::RouteBuilder;
    // One step a line, as the route tests draw them.
    // clang-format off
    auto twoLegs = RouteBuilder(116.30, 39.90)
                       .Step("Road A").Link({{100, 0}}).Link({{50, 0}, {50, 0}}).Maneuver(3)
                       .Step("Road B").Link({{0, 200}}).Out(2).Maneuver(1, kManeuverViaLeg0)
                       .Leg()
                       .Step("Road C").Link({{-80, 0}}).NameGuide().Maneuver(1, kManeuverDest)
                       .Build();
    // A single leg with the extras the first route lacks: a road class, a speed limit and names
    // outside ASCII. The traffic replies below are built on it too.
    auto oneLeg = RouteBuilder(116.30, 39.90)
                      .Step("一号路").Link({{300, 10}}).Class(1).Limit(80).Link({{0, -40}, {20, 0}}).Maneuver(2)
                      .Step("二号路").Link({{-500, 0}}).Maneuver(1, kManeuverDest)
                      .Build();
    // clang-format on
    tamor_devkit::ReplyOptions traffic;
    traffic.withTraffic = true;
    traffic.traffic.digest = "d1";
    // Two stretches are asked for, to go with the two status values set next; the counts should be
    // changed together.
    traffic.traffic.boundary = tamor_devkit::EvenBoundaries(*oneLeg, 2);
    traffic.traffic.status = {1, 2};
    // A copy, so it has to come after the traffic fields are filled in. It differs just in leaving
    // out the shape.
    tamor_devkit::ReplyOptions trafficOnly = traffic;
    trafficOnly.withShape = false;
    // The selector holds the number of legs less one: 1 goes with the route of two legs and 0 with
    // the route of one.
    out.Add(1, tamor_devkit::RouteReplyJson(*twoLegs));
    out.Add(0, tamor_devkit::RouteReplyJson(*oneLeg));
    out.Add(0, tamor_devkit::RouteReplyJson(*oneLeg, traffic));
    out.Add(0, tamor_devkit::RouteReplyJson(*oneLeg, trafficOnly));
    // The reply is one used before; bit 2 alone changes, so the last destination counts as given
    // by name.
    out.Add(4, tamor_devkit::RouteReplyJson(*oneLeg));
    out.Add(0, tamor_devkit::ErrorReplyJson(3));
    out.Add(0, "{\"result\":{\"error\":0,\"type\":111}}");
    return true;
}

// Bundles as the settings files and the bundle tests hold them.
bool BundleSeeds(Seeds& out) {
    // One member for each plain kind of value, with a fraction and a negative number, and a nested
    // object.
    out.Add("{\"name\": \"x\", \"n\": 1.5, \"i\": -3, \"t\": true, \"f\": false, \"o\": {\"k\": \"v\"}}");
    // Arrays of numbers, of strings and of objects, an empty one, and a null.
    out.Add("{\"n\": [1, 2], \"s\": [\"x\"], \"b\": [{\"a\": 1}, {\"a\": 2}], \"e\": [], \"z\": null}");
    // The doubled backslashes leave JSON escapes in the seed, so the reader has to decode them.
    // 1e308 is close to the largest double, and the last member nests three objects deep.
    out.Add(
        "{\"text\": \"\\u4e00\\u53f7 \\\"quoted\\\" \\n\", \"big\": 1e308, \"deep\": {\"a\": {\"b\": {\"c\": 0}}}}");
    return true;
}

// Markup from the markup tests. Selector bit 0: the rest is UTF-16 units.
bool MarkupSeeds(Seeds& out) {
    // A well-formed document: a declaration, both kinds of quotes, an empty element, a comment and
    // a run of text.
    out.Add(0,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<styles v=\"1\">\n  <style id='road' width=\"3\"/>\n"
            "  <!-- comment -->\n  <text>run of text</text>\n</styles>\n");
    out.Add(0, "<a href='x y'>  text run  </a><br/><!DOCTYPE wml>");
    // Pieces of tags in the wrong order, and after it an attribute whose quote is never closed.
    out.Add(0, "=/>'q'<a / <b");
    out.Add(0, "<a v=\"open");
    std::string utf16;
    for (char16_t c : std::u16string(u"<路 名=\"一号\">文本</路>")) {
        // The low byte goes first, written out by hand so that the seed is the same whatever the
        // byte order of the machine.
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    out.Add(1, utf16);
    return true;
}

// Narrows each unit of the string to its low byte; no conversion takes place. It is right just for
// strings whose units hold one byte each, so a text with wider characters must not go through it.
std::string Gbk(const _tamor_vi::CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s[i]));
    return out;
}

// Geometry texts written by the geometry writer: a point, lines of one and
// several parts (with steps too long for a delta), an area.
bool GeometrySeeds(Seeds& out) {
    using _tamor_vi::CComplexPt;
    using _tamor_vi::CVPointArray;
    // Adds the text of one shape. A shape the writer gives no text for is skipped silently.
    auto add = [&](const CComplexPt& g) {
        _tamor_vi::CVString s;
        if (g.ToString(s) > 0) out.Add(Gbk(s));
    };
    add(CComplexPt(11630000, 3990000));
    CComplexPt line;
    line.SetType(CComplexPt::TYPE_LINE);
    CVPointArray a, b;
    // Five points, each 150 to the right and 70 down from the one before: small steps that fit a
    // delta.
    for (int i = 0; i < 5; ++i) a.Add(_VPoint{11630000 + i * 150, 3990000 - i * 70});
    b.Add(_VPoint{11630000, 3990000});
    b.Add(_VPoint{11630000 + 0x900000, 3990000});  // beyond a delta
    line.AddPart(&a);
    line.AddPart(&b);
    // The bound is given by hand and has to cover both parts. The lowest y is that of the fifth
    // point, 3990000 - 4 * 70 = 3989720, and the largest x is the far end of the second part.
    line.SetBound(11630000, 3989720, 11630000 + 0x900000, 3990000);
    add(line);
    CComplexPt area;
    area.SetType(CComplexPt::TYPE_AREA);
    CVPointArray ring;
    // The ring ends on its first point, which closes the area.
    for (auto p : {_VPoint{0, 0}, _VPoint{1000, 0}, _VPoint{1000, 1000}, _VPoint{0, 1000}, _VPoint{0, 0}}) ring.Add(p);
    area.AddPart(&ring);
    area.SetBound(0, 0, 1000, 1000);
    add(area);
    return true;
}

// Encoded shapes of the service's replies.
bool ShapeTextSeeds(Seeds& out) {
    // The third point is a long way from the second and the last has negative coordinates, so the
    // encoder meets small steps, large steps and both signs.
    std::vector<_NE_Pos_t> pts = {{116.30, 39.90}, {116.301, 39.9005}, {116.2, 40.1}, {-10.5, -33.25}};
    out.Add(tamor_devkit::EncodeShape(pts));
    // Two parts in one shape, the second being the first two points in reverse.
    out.Add(tamor_devkit::EncodeShape({pts, {pts[1], pts[0]}}));
    out.Add(tamor_devkit::EncodePoints(pts));
    out.Add(tamor_devkit::EncodeMbr(_NE_Rect_t{116.0, 40.0, 117.0, 39.0}));
    out.Add("-?;");
    // Ordinary text that did not come from the encoder.
    out.Add("一号路 and ascii");
    return true;
}

// Map-match configurations: the defaults, this machine's model under the
// special types with entries of their own, a short threshold list, a
// 40-character version, and one whose common block stops early.
bool MMConfigSeeds(Seeds& out) {
    using tamor_datagen::MMConfigModel;
    // The first seed is the defaults unchanged; the model is then altered step by step for the
    // second.
    MMConfigModel m = tamor_datagen::DefaultMMConfig();
    out.Add(tamor_datagen::MMConfigJson(m));
    // Read while the tool runs, so the special types name the machine the corpus is made on and
    // the seeds can differ between machines.
    const std::string model = tamor_platform::Device::Model();
    m.ver = "1234567890123456789012345678901234567890";
    // The model appears under two GPS types, once beside another name and once alone, and under a
    // sensor type of its own.
    m.specialGpsTypes = {{2, {"another-phone", model}}, {3, {model}}};
    m.specialSensorTypes = {{4, {model}}};
    // Starts from a full entry of the defaults, which must therefore hold at least one, and
    // replaces the parts of interest. Its type id 2 is one of those the model was put under above.
    MMConfigModel::Gps gps = m.specialGps[0];
    gps.gpsTypeID = 2;
    // The lists have different lengths on purpose: one entry has two thresholds, the next a single
    // one, and the last key has no entries.
    gps.yawThresholds = {{3, {{0, {6.5, 6}}, {20, {7.5}}}}, {11, {}}};
    gps.matchWeightFactors = {{3, 0.5, 2, 0.25}, {30, 1, 2, 3}};
    gps.posWeightFactors = {{80, 1.5}, {400, 0.5}};
    m.specialGps.push_back(gps);
    // Type 4 matches the sensor type the model was put under above.
    m.specialSensor.push_back({4, {{"insCalcMaxTime", "7000"}}});
    out.Add(tamor_datagen::MMConfigJson(m));
    // Taken fresh from the defaults and not from the altered model, so the removed value is the
    // one difference.
    MMConfigModel cut = tamor_datagen::DefaultMMConfig();
    tamor_datagen::RemoveValue(cut.common, "dummyLinkLength");
    out.Add(tamor_datagen::MMConfigJson(cut));
    return true;
}

// Road-network replies as the handler's tests send them. Selector: the
// crossings asked about - 1 (bits 0-1), the last on no link of the route
// (bit 2).
bool RoadNetworkSeeds(Seeds& out) {
    // The JSON of one road stub at a crossing: its encoded shape and its level. The shape is put
    // between quotes without escaping.
    auto stub = [](std::vector<_NE_Pos_t> pts, int level) {
        return "{\"s\": \"" + tamor_devkit::EncodeShape(pts) + "\", \"rl\": " + std::to_string(level) + "}";
    };
    const std::string a = stub({{116.3010, 39.9000}, {116.3010, 39.9012}}, 3);
    const std::string b = stub({{116.3010, 39.9000}, {116.3005, 39.8990}, {116.3001, 39.8985}}, 5);
    const std::string c = stub({{116.3015, 39.9000}, {116.3030, 39.9000}}, 7);
    const std::string head = "{\"error\": 0, \"version\": 1, \"nodes\": [";
    // The number of nodes follows the selector, which holds the crossings less one: selector 1
    // goes with two nodes here, and 0 with one in the next seed.
    out.Add(1, head + "{\"lrns\": [" + a + ", " + b + "]}, {\"lrns\": [" + c + "]}]}");
    out.Add(0, head + "{\"lrns\": [" + c + "]}]}");
    // 4 | 2 asks about three crossings and puts the last on no link. The node in the middle has no
    // stubs.
    out.Add(4 | 2, head + "{\"lrns\": [" + a + "]}, {\"lrns\": []}, {\"lrns\": [" + b + ", " + c + "]}]}");
    // Selector 3 goes with four nodes. Three are empty, and the last one's shape is plain text
    // where an encoded one belongs.
    out.Add(3, head + "{\"lrns\": []}, {\"lrns\": []}, {\"lrns\": []}, {\"lrns\": [{\"s\": \"一号路\", \"rl\": 1}]}]}");
    return true;
}

// A folder of its own for what a seed writer generates, removed afterwards;
// empty when none could be made.
struct TempFolder {
    // Stays empty when no folder could be made; users check it before they write. A TempFolder
    // should not be copied, since the destructor of each copy removes the same folder.
    std::string path;
    TempFolder() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/tamor-corpus-XXXXXX";
        // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer. The
        // path is taken over once it has succeeded.
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempFolder() {
        // With an error code, a folder that can't be removed does not throw out of the destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// The data packages of a tiny region in dir.
bool TinyPackages(const std::string& dir) {
    // Shared by the configuration and the reply seeds, so both start from packages of the same
    // region. A failure is reported here, and callers just return false.
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion("tiny", 7, &model);
    std::string err;
    if (tamor_datagen::WriteDataPackages(model, dir, nullptr, &err)) return true;
    std::fprintf(stderr, "corpus: %s\n", err.c_str());
    return false;
}

// Local data configurations: the Documents folders the generator writes
// (nothing downloaded; files in every state with a side-loaded province
// file, which the target reads as a province object), and a name with a
// quote, a backslash and GBK bytes.
bool DataCfgSeeds(Seeds& out) {
    // Held for the whole function, so the folder is removed on the early returns too.
    TempFolder folder;
    if (folder.path.empty()) return false;
    const std::string& tmpl = folder.path;
    std::string err;
    // The packages have to exist before the loop, as both Documents folders are made from them.
    // They lie in a folder of their own beside those two.
    if (!TinyPackages(tmpl + "/pk")) return false;
    for (auto state : {tamor_datagen::FixtureState::Fresh, tamor_datagen::FixtureState::Mixed}) {
        const std::string docs = tmpl + (state == tamor_datagen::FixtureState::Fresh ? "/fresh" : "/mixed");
        if (!tamor_datagen::WriteDocumentsFixture(tmpl + "/pk", docs, state, "http://127.0.0.1/", nullptr, &err)) {
            std::fprintf(stderr, "corpus: %s\n", err.c_str());
            return false;
        }
        out.Add(ReadFile(docs + "/naviDataCfg.dat"));
    }
    // Comes from the mixed folder, so it has to be read after the loop has written both states.
    out.Add(ReadFile(tmpl + "/mixed/navi/0/0.cfg"));
    // After the C++ and the JSON escapes are undone the name is a, a quote, b, a backslash, c and
    // two bytes above 127. The package lists one file with a size of -1 and one with ordinary
    // values.
    out.Add(std::string("{\"cfv\":1,\"cv\":\"1\",\"cn\":1,\"cl\":[{\"id\":65535,\"na\":\"a\\\"b\\\\c\xB1\xB1\",") +
            "\"bc\":1,\"bs\":5,\"ic\":1,\"is\":0,\"pv\":\"1\",\"pn\":0,\"u0\":\"\",\"ub\":\"\",\"u1\":\"\"," +
            "\"u2\":\"\",\"u3\":\"\",\"u4\":\"\",\"bl\":[{\"t\":\"4\",\"fn\":\"a\",\"rn\":\"bj_131.dat\"," +
            "\"sn\":\"a\",\"m\":\"x\",\"fs\":-1}],\"il\":[{\"t\":\"9\",\"fn\":\"b\",\"sn\":\"b\",\"dv\":\"2\"," +
            "\"m\":\"y\",\"fs\":5,\"s\":2,\"nu\":1}],\"fc\":0}]}");
    return true;
}

// The data catalogue's files (selector byte first, see the target): the
// generated directory, hot cities, street-view areas and versions, package
// records in both forms, a Wi-Fi log, replies, style and resource-pack
// copies and package shells.
bool CatalogSeeds(Seeds& out) {
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion("tiny", 7, &model);
    tamor_datagen::Catalog catalog;
    std::string err;
    if (!tamor_datagen::BuildCatalog(model, &catalog, &err)) {
        std::fprintf(stderr, "corpus: %s\n", err.c_str());
        return false;
    }
    // The text is UTF-8 in this source, while these catalogue files hold GBK. The selector is
    // added afterwards and is not converted.
    auto gbk = [](const std::string& utf8) {
        Bytes b;
        tamor_datagen::GbkFileBytes(utf8, &b);
        return std::string(b.begin(), b.end());
    };
    out.Add(0, gbk(tamor_datagen::DirectoryJson({catalog.country})));
    out.Add(0, gbk(tamor_datagen::DirectoryJson(catalog.hotCities)));
    // A city written by hand, with a path that climbs out of its folder, an empty string and a
    // size of -1.
    out.Add(0, gbk("{\"fver\":1,\"dver\":1,\"cities\":[{\"i\":1,\"n\":\"淺\",\"p\":\"../x\",\"h\":\"\",\"l\":1,"
                   "\"x\":0,\"y\":0,\"v\":1,\"s\":-1,\"bl\":0,\"bt\":1,\"br\":1,\"bb\":0,\"its\":\"1\",\"dom\":0,"
                   "\"cl\":2}]}"));
    const std::string record1000 =
        "{\"ln\":\"北京\",\"lp\":\"bj\",\"lh\":\"a\\\"b\",\"li\":131,\"ll\":12,\"lx\":1,\"ly\":2,\"lv\":5,"
        "\"ls\":1000,\"lr\":50,\"lu\":0,\"ld\":1,\"sn\":\"北京\",\"sp\":\"bj\",\"sh\":\"\",\"si\":131,"
        "\"sl\":12,\"sx\":1,\"sy\":2,\"sv\":6,\"ss\":1000,\"sr\":50,\"su\":0,\"sd\":1,\"bl\":1,\"bt\":20,"
        "\"br\":30,\"bb\":4 }";
    std::string record2000 = record1000;
    // Swaps the last two characters, a blank and the closing brace, for the extra members and a
    // new brace. The record above must therefore keep ending in " }", or the result is no longer
    // JSON.
    record2000.replace(record2000.size() - 2, 2, " ,\"fm\":2000,\"lbv\":7,\"lbs\":300,\"lbd\":4,\"lld\":1}");
    // Both forms of the record share one list, and the next seed is a list without records.
    out.Add(1, gbk("[\r\n" + record1000 + ",\r\n" + record2000 + "\r\n]"));
    out.Add(1, gbk("[\r\n]"));
    // The same version reply without and with the optional last argument.
    out.Add(2, tamor_datagen::ConfigVersionReply(3, 5, 2));
    out.Add(2, tamor_datagen::ConfigVersionReply(3, 5, 2, 1));
    out.Add(3, tamor_datagen::StreetJson(catalog.hotCities));
    out.Add(3, gbk("[\r\n{\"i\":42},\r\n{\"i\":43}\r\n]"));
    Bytes style(200);
    // Filler that is the same in each run. The products wrap at 256, so byte 20 is 260 - 256 = 4.
    for (std::size_t i = 0; i < style.size(); ++i) style[i] = static_cast<unsigned char>(i * 13);
    // Each copy is made with its digest written both ways, so the reader meets the two spellings
    // over the same content.
    for (auto form : {tamor_datagen::DigestForm::Right, tamor_datagen::DigestForm::UpperCase}) {
        const Bytes copy = tamor_datagen::StyleServiceCopy(style, 102, form);
        out.Add(4, std::string(copy.begin(), copy.end()));
        const Bytes pack = tamor_datagen::ResPackServiceCopy(style, 1, form);
        out.Add(5, std::string(pack.begin(), pack.end()));
    }
    for (int format : {1000, 2000}) {
        tamor_datagen::MapPackageHeader h;
        h.cityId = 131;
        h.format = format;
        h.dataVersion = 3;
        h.cityMaxX = h.cityMaxY = h.gridMaxX = h.gridMaxY = 100;
        Bytes file;
        // The filler bytes serve again as the content behind the header. A shell that can't be
        // built ends the writer.
        if (!tamor_datagen::WriteMapPackageShell(h, style, &file, &err)) return false;
        out.Add(6, std::string(file.begin(), file.end()));
    }
    out.Add(7, gbk(tamor_datagen::VersionText(1)));
    return true;
}

// Replies of the data update service (a selector byte: even a version
// check, odd a download list): what the stand-in service answers from
// generated packages, and replies with the faults the tests show.
bool UpdateReplySeeds(Seeds& out) {
    TempFolder folder;
    if (folder.path.empty()) return false;
    const std::string& tmpl = folder.path;
    std::string err;
    tamor_devkit::StandInDataService service;
    if (!TinyPackages(tmpl)) return false;
    if (!service.Load(tmpl, &err)) {
        std::fprintf(stderr, "corpus: %s\n", err.c_str());
        return false;
    }
    auto answer = [&](const std::string& query) {
        tamor_devkit::ReceivedRequest r;
        r.method = "POST";
        r.target = "/update";
        std::string encoded;
        for (unsigned char c : query) {
            char hex[4];
            // Three characters and the terminating zero fit the buffer. The loop variable is
            // unsigned, so a byte above 127 gives two digits, and isalnum gets a value it accepts.
            // A brace, for example, becomes %7B, while letters and digits stay.
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
        }
        r.body = "query=" + encoded;
        return service.Answer(r).body;
    };
    // Selector 0 stands before a version check and 1 before a download list, here and for the
    // replies written by hand below.
    out.Add(0, answer("{\"ty\":1,\"vc\":1,\"dt\":[{\"id\":1,\"t\":\"1\",\"s\":0},{\"id\":2,\"t\":\"1\",\"s\":0}]}"));
    out.Add(0, answer("{\"ty\":1,\"vc\":2000000,\"dt\":[]}"));
    out.Add(1, answer("{\"ty\":2,\"id\":2,\"vc\":1}"));
    out.Add(1, answer("{\"ty\":2,\"id\":99,\"vc\":1}"));
    // One file entry shared by the replies below. Its size of -1 sits among otherwise ordinary
    // values.
    const std::string file =
        "{\"t\":4,\"fn\":\"a.dat\",\"rn\":\"bj_1.dat\",\"sn\":\"a\",\"dv\":\"2\","
        "\"m\":\"0123456789abcdef0123456789abcdef\",\"fs\":-1}";
    const std::string urls =
        "\"u0\":\"http://h/\",\"ub\":\"b/\",\"u1\":\"\",\"u2\":\"\",\"u3\":\"\","
        "\"u4\":\"\",\"u5\":\"\"";
    // A full version reply with two packages, the second of which lists the same file twice.
    out.Add(0,
            "{\"en\":0,\"su\":1,\"si\":{\"u\":\"http://h/x\",\"d\":\"1\",\"s\":5,\"i\":\"\xD0\xC2\",\"v\":\"2\"},"
            "\"s\":[],\"du\":1,\"pl\":[{\"id\":1,\"sz\":5,\"pv\":\"2\",\"pn\":1," +
                urls + ",\"fl\":[" + file + "]},{\"id\":3,\"sz\":5,\"pv\":\"2\",\"pn\":1," + urls + ",\"fl\":[" + file +
                "," + file + "]}]}");
    out.Add(1, "{\"en\":0,\"id\":2,\"sz\":5,\"pv\":\"2\",\"pn\":1," + urls + ",\"bl\":[" + file + "]}");
    // The file entry is cut down to a type and a name, and the name climbs out of the folder.
    out.Add(1, "{\"en\":0,\"id\":2,\"sz\":5,\"pv\":\"2\",\"pn\":1," + urls + ",\"bl\":[{\"t\":1,\"fn\":\"../a\"}]}");
    return true;
}

// Writes one picture with libpng's simplified interface and adds it. With a colour map the pixels
// are indexes into four fixed colours, otherwise they are bytes of a running pattern.
bool WritePng(Seeds& out, int format, int w, int h, bool withColourMap) {
    png_image img;
    // libpng wants the structure zeroed before the version and the other fields are set.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = static_cast<png_uint_32>(format);
    std::vector<unsigned char> colourMap;
    std::vector<unsigned char> pixels;
    if (withColourMap) {
        img.colormap_entries = 4;
        // Four colours of four bytes each. Their alphas are 255, 128, 0 and 255, so the palette
        // has opaque, half and fully transparent entries.
        colourMap = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 250, 250, 250, 255};
        pixels.resize(static_cast<size_t>(w) * h);
        // Indexes stay at 0 to 3, within the four entries.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i % 4);
    } else {
        // The size is worked out from the width, height and format, so those must already be set.
        pixels.resize(PNG_IMAGE_SIZE(img));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37);
    }
    png_alloc_size_t size = 0;
    // Called with no memory, this just works out how many bytes are needed; the second call below
    // writes them. The two calls have to be given the same arguments otherwise.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0,
                                   withColourMap ? colourMap.data() : nullptr))
        return false;
    Bytes bytes(size);
    if (!png_image_write_to_memory(&img, bytes.data(), &size, 0, pixels.data(), 0,
                                   withColourMap ? colourMap.data() : nullptr))
        return false;
    // The second call sets size to the bytes really written, and the vector is cut to that.
    bytes.resize(size);
    out.Add(bytes);
    return true;
}

// Small PNGs of each colour type the decoder meets: grey, grey and alpha,
// RGB, RGBA, 16-bit RGB, a palette with transparency.
bool PngSeeds(Seeds& out) {
    // The chain stops at the first picture that fails, and that fails the whole set. The linear
    // flag is what makes the 16-bit picture, and the palette goes with the last call alone.
    return WritePng(out, PNG_FORMAT_GRAY, 5, 4, false) && WritePng(out, PNG_FORMAT_GA, 4, 4, false) &&
           WritePng(out, PNG_FORMAT_RGB, 7, 3, false) && WritePng(out, PNG_FORMAT_RGBA, 3, 6, false) &&
           WritePng(out, PNG_FORMAT_RGB | PNG_FORMAT_FLAG_LINEAR, 2, 2, false) &&
           WritePng(out, PNG_FORMAT_RGBA_COLORMAP, 6, 5, true);
}

// Compresses a small patterned picture in memory with libjpeg and returns its bytes.
Bytes WriteJpeg(bool grey, bool progressive, int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler has to be in place before the compressor is created, since creating it can
    // already report errors. The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Null and 0 tell libjpeg to allocate the buffer itself and to grow it as needed. It belongs
    // to this function afterwards.
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. Quality and progression
    // change the defaults and come after them, before compression starts.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * c.input_components);
    while (c.next_scanline < c.image_height) {
        // The pattern shifts by 7 from row to row, so the picture is not made of equal lines.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 13 + c.next_scanline * 7);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Writes out what is still pending; mem and memSize have their final values after this.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes bytes(mem, mem + memSize);
    // The bytes have been copied by now. The buffer came from malloc within libjpeg, so it is
    // released with free.
    std::free(mem);
    return bytes;
}

// Small JFIF pictures: grey and colour, baseline and progressive.
bool JpegSeeds(Seeds& out) {
    // The first two sizes are no multiples of 8, which leaves partly filled blocks at the right
    // and lower edges. The progressive picture fills its 8 by 8 blocks exactly.
    out.Add(WriteJpeg(true, false, 10, 10));
    out.Add(WriteJpeg(false, false, 17, 9));
    out.Add(WriteJpeg(false, true, 16, 16));
    return true;
}

// The toolkit's picture decoder reads both kinds.
bool PictureSeeds(Seeds& out) { return PngSeeds(out) && JpegSeeds(out); }

// Common headers of the search data files as the generator writes them,
// and the damage the readers refuse: a wrong magic, maker or version, a
// big-endian file, a file cut inside the header.
bool SearchHeaderSeeds(Seeds& out) {
    _tamor_vi::CVByteWriter good;
    // A sound header from the generator's own writer is the base; the seeds below are copies of it
    // with bytes added, changed or cut off.
    tamor_datagen::WriteSearchCommonHeader(good, "tiny-5");
    const Bytes header = good.Data();
    Bytes longer = header;
    longer.insert(longer.end(), 28, 0x11);  // a POI file's offsets would follow
    out.Add(header);
    out.Add(longer);
    // offset, replacement
    const std::pair<std::size_t, std::string> damage[] = {
        {8, "OLSF"}, {44, "TAMOX"}, {12, "2.0.9"}, {0, "\x01"}, {28, std::string(16, 'v')},
    };
    // Each round lays one replacement over a fresh copy, so a seed has a single fault. Offset plus
    // length must stay inside the header: the 16 letters at 28 end just before 44, where another
    // entry of the table begins.
    for (const auto& [offset, bytes] : damage) {
        Bytes b = header;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
        out.Add(b);
    }
    out.Add(Bytes(header.begin(), header.begin() + 67));
    return true;
}

// The search data of one province of a tiny region, and the questions its
// POIs answer: their words, uids and the first characters of their names.
struct SearchData {
    // The folder the data is generated in is removed again by MakeSearchData. What stays are the
    // vectors: terms, uids and typed run in parallel, entry i of each being from the same POI.
    std::string dir;
    std::vector<std::string> terms;
    std::vector<uint64_t> uids;
    std::vector<std::u16string> typed;
    // Whole files as read from the folder.
    Bytes district, main, update, deletion;
    Bytes polygon, city, catalog, synterm, stopword;
};

// Generates the region's search data, reads it into memory and deletes the folder, so that a seed
// writer can work from the bytes alone.
bool MakeSearchData(const std::string& dir, SearchData* out) {
    tamor_datagen::RegionModel region;
    tamor_datagen::GenerateRegion("tiny", 7, &region);
    tamor_datagen::PoiModel model(region);
    tamor_datagen::SearchDataOptions one;
    // Limits the output to district 1, which is the one the paths and the POI query below use.
    one.routeDistrict = 1;
    std::string err;
    std::filesystem::remove_all(dir);
    if (!tamor_datagen::WriteSearchData(model, dir, one, nullptr, &err)) {
        std::fprintf(stderr, "corpus: %s\n", err.c_str());
        return false;
    }
    for (const tamor_datagen::ModelPoi& p : model.Pois(1, 6)) {
        // Takes the last of the POI's words, so a POI without words must not come up here.
        out->terms.push_back(tamor_datagen::TermOf(p.words.back()));
        out->uids.push_back(p.uid);
        const std::u16string name = tamor_datagen::Utf16Of(p.name);
        // The typed part is 1, 2 or 3 UTF-16 units long in turn: the list has 0, 1, 2, 3 entries
        // as the POIs come, which gives lengths 1, 2, 3 and then 1 again.
        out->typed.push_back(name.substr(0, 1 + out->typed.size() % 3));
    }
    out->district = ReadFile(dir + "/pub/district.dat");
    out->main = ReadFile(dir + "/1/1.poi");
    out->update = ReadFile(dir + "/1/1_1.poi");
    out->deletion = ReadFile(dir + "/1/1_d.poi");
    out->polygon = ReadFile(dir + "/pub/district_polygon.dat");
    out->city = ReadFile(dir + "/pub/district_city.dat");
    out->catalog = ReadFile(dir + "/pub/catalog.dat");
    out->synterm = ReadFile(dir + "/0/synterm.dat");
    out->stopword = ReadFile(dir + "/0/stopword.dat");
    std::filesystem::remove_all(dir);
    // The two POI files are what this checks for; the other files may come back empty without
    // failing the call.
    return !out->main.empty() && !out->update.empty();
}

// Bytes from a section's offset to the next section or the file's end.
Bytes SectionOf(const Bytes& file, int which) {
    // A file without a full header has no offsets to read, so it gives an empty section.
    if (file.size() < navi_engine_search::kPoiFileHeaderSize) return {};
    auto u32 = [&](std::size_t at) {
        // Put together byte by byte, low byte first, so neither alignment nor the machine's byte
        // order matters.
        return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    // Six offsets of four bytes start at 72, so which runs from 0 (at 72) to 5 (at 92).
    const uint32_t at = u32(72 + 4 * static_cast<std::size_t>(which));
    // Starts at the file's end and is drawn in to the nearest offset above this one, so the
    // sections may lie in any order. With offsets 100, 400 and 250 in a file of 600 bytes, the
    // first section ends at 250 and the second at 600.
    uint32_t end = static_cast<uint32_t>(file.size());
    for (int k = 0; k < 6; ++k) {
        const uint32_t o = u32(72 + 4 * static_cast<std::size_t>(k));
        if (o > at && o < end) end = o;
    }
    // An offset of 0 or one past the end counts as no section.
    if (!at || at >= end) return {};
    return Bytes(file.begin() + at, file.begin() + end);
}

// Seeds of a questions-then-payload target: each file's payload with each
// POI's questions, and a cut copy.
bool ProbeSeeds(Seeds& out, const std::function<Bytes(const SearchData&, const Bytes&)>& payload) {
    // The callers differ just in what they take as the payload, so that is passed in as a
    // function; generating the data and pairing it with the questions is done here.
    SearchData d;
    if (!MakeSearchData(out.dir() + "/.search", &d)) return false;
    for (const Bytes* file : {&d.main, &d.update}) {
        const Bytes p = payload(d, *file);
        // A file that lacks the section in question is passed over and does not fail the run.
        if (p.empty()) continue;
        for (std::size_t i = 0; i < d.terms.size(); ++i)
            out.Add(tamor_test::MakeProbeInput(d.terms[i], d.uids[i], d.typed[i], p));
        // The cut copy keeps the questions whole and halves the payload. It uses the first POI's
        // questions, so the region must have given at least one.
        out.Add(
            tamor_test::MakeProbeInput(d.terms[0], d.uids[0], d.typed[0], Bytes(p.begin(), p.begin() + p.size() / 2)));
    }
    return true;
}

// Here the payload is the whole file, header included; the three writers after it hand over a
// single section.
bool PoiFileSeeds(Seeds& out) {
    return ProbeSeeds(out, [](const SearchData&, const Bytes& file) { return file; });
}
// Section 1 of each POI file.
bool TermSeeds(Seeds& out) {
    return ProbeSeeds(out, [](const SearchData&, const Bytes& file) { return SectionOf(file, 1); });
}
// Section 4 of each POI file.
bool UidSeeds(Seeds& out) {
    return ProbeSeeds(out, [](const SearchData&, const Bytes& file) { return SectionOf(file, 4); });
}
// Section 5 of each POI file.
bool SuggestSeeds(Seeds& out) {
    return ProbeSeeds(out, [](const SearchData&, const Bytes& file) { return SectionOf(file, 5); });
}

// Section 0 of both POI files goes in without questions, once whole and once cut to its first
// third.
bool PoiRecordSeeds(Seeds& out) {
    SearchData d;
    if (!MakeSearchData(out.dir() + "/.search", &d)) return false;
    for (const Bytes* file : {&d.main, &d.update}) {
        const Bytes s = SectionOf(*file, 0);
        out.Add(s);
        out.Add(Bytes(s.begin(), s.begin() + s.size() / 3));
    }
    return true;
}

// The whole file, its first 100 bytes, and a copy whose parent chain leads back to where it began.
bool DistrictFileSeeds(Seeds& out) {
    SearchData d;
    if (!MakeSearchData(out.dir() + "/.search", &d)) return false;
    out.Add(d.district);
    out.Add(Bytes(d.district.begin(), d.district.begin() + 100));
    Bytes loop = d.district;
    loop[88 + 3] = 1;  // the top district's own parent
    out.Add(loop);
    return true;
}

// Junction-picture packages: a good one of several pictures (one of them
// missing), one of a single picture, and damaged copies.
bool JunctionPackageSeeds(Seeds& out) {
    std::vector<tamor_datagen::JunctionPicture> pics = {
        {"EXIT", tamor_datagen::JunctionArrowPng(32, 24), false},
        {"EXIT 12", tamor_datagen::JunctionBackgroundPng(40, 30, 12), false},
        {"a", Bytes{'a', 'b', 'c'}, false},
        {"zzzz", Bytes{'z'}, true}};
    // The good package is the base of the damaged copies, so the writer ends here when there is
    // none.
    const Bytes good = tamor_datagen::BuildJunctionPackage(pics);
    if (good.empty()) return false;
    out.Add(good);
    out.Add(tamor_datagen::BuildJunctionPackage({{"EXIT 12", Bytes{1, 2, 3}, false}}));
    out.Add(Bytes(good.begin(), good.begin() + 60));
    // Each kind of damage gets its own copy of the good package, so no seed has both.
    Bytes count = good;
    // The outer two bytes of the four at 40 are set, and the package itself stays as long as it
    // was.
    count[40] = 0xff;
    count[43] = 0xff;
    out.Add(count);
    Bytes offsets = good;
    offsets[48] = 0xff;
    out.Add(offsets);
    return true;
}

// Three forms of the deletion file: as written, without its last three bytes, and with one byte
// raised.
bool DeletionSeeds(Seeds& out) {
    SearchData d;
    if (!MakeSearchData(out.dir() + "/.search", &d)) return false;
    out.Add(d.deletion);
    out.Add(Bytes(d.deletion.begin(), d.deletion.end() - 3));
    Bytes more = d.deletion;
    // No data is added to go with the changed byte, so the file's length stays as it was.
    more[68] = static_cast<unsigned char>(more[68] + 1);
    out.Add(more);
    return true;
}

// The district rasters as written, and cut inside a block.
bool RasterSeeds(Seeds& out) {
    SearchData d;
    if (!MakeSearchData(out.dir() + "/.search", &d)) return false;
    // Both rasters are treated alike: the whole file, then its first two thirds.
    for (const Bytes* b : {&d.polygon, &d.city}) {
        out.Add(*b);
        out.Add(Bytes(b->begin(), b->begin() + b->size() * 2 / 3));
    }
    return true;
}

// The catalogue whole, and its first half.
bool CatalogFileSeeds(Seeds& out) {
    SearchData d;
    if (!MakeSearchData(out.dir() + "/.search", &d)) return false;
    out.Add(d.catalog);
    out.Add(Bytes(d.catalog.begin(), d.catalog.begin() + d.catalog.size() / 2));
    return true;
}

// The synonym and stop-word files, with the POIs' words and the generated
// synonyms' words as questions.
bool SynTermSeeds(Seeds& out) {
    SearchData d;
    if (!MakeSearchData(out.dir() + "/.search", &d)) return false;
    // Two words of the generated synonyms and one from a POI. The letter a stands in when there is
    // no POI, so the list has three entries in either case.
    const std::vector<std::string> words = {tamor_datagen::TermOf("中餐"), tamor_datagen::TermOf("酒家"),
                                            d.terms.empty() ? std::string("a") : d.terms[0]};
    for (const std::string& w : words) {
        // The uid is 0 and the typed text empty, because the word is the one question these files
        // are asked. Each word goes with both files, which makes six seeds before the cut one.
        out.Add(tamor_test::MakeProbeInput(w, 0, u"", d.synterm));
        out.Add(tamor_test::MakeProbeInput(w, 0, u"", d.stopword));
    }
    out.Add(tamor_test::MakeProbeInput(words[0], 0, u"",
                                       Bytes(d.synterm.begin(), d.synterm.begin() + d.synterm.size() / 2)));
    return true;
}

}  // namespace

// WAV files as the writer makes them (the recorder's 8 kHz mono, a stereo
// 44.1 kHz one, one without samples) and one cut in its data.
bool WavSeeds(Seeds& out) {
    // One working file is used for each of the four sounds in turn and is removed at the end.
    const std::string tmp = out.dir() + "/.tmp.wav";
    // Writes a sound, reads the file back and adds it. A cut of 0 means the whole file.
    auto wav = [&](int rate, int channels, int samples, std::size_t cut) {
        tamor_platform::WavWriter w;
        if (!w.Open(tmp, rate, channels, nullptr)) return false;
        std::vector<int16_t> s(static_cast<std::size_t>(samples));
        // A sawtooth between -10000 and 9999, which fits 16 bits: sample 21 is 20937 % 20000 -
        // 10000 = -9063.
        for (int i = 0; i < samples; ++i) s[i] = static_cast<int16_t>((i * 997) % 20000 - 10000);
        w.Write(s.data(), s.size());
        // The file is read back after Close, when the writer has finished with it.
        if (!w.Close(nullptr)) return false;
        Bytes b = ReadFile(tmp);
        if (cut && cut < b.size()) b.resize(cut);
        out.Add(b);
        return true;
    };
    // The last sound has 100 samples, 200 bytes of data, and is cut to 60 bytes in all. The chain
    // stops at the first sound that fails.
    const bool ok = wav(8000, 1, 400, 0) && wav(44100, 2, 64, 0) && wav(8000, 1, 0, 0) && wav(8000, 1, 100, 60);
    // Comes before the return, so the working file goes on failure as well.
    std::filesystem::remove(tmp);
    return ok;
}

// The recogniser's dictionary, user words and a city's language model as
// `asr gen` writes them, and each cut short.
bool AsrFileSeeds(Seeds& out, int which) {
    // One function serves three targets: which is 0 for the dictionary, 1 for the user words and
    // anything else for the language model. The branches write a file; reading, halving and adding
    // are shared.
    const std::string tmp = out.dir() + "/.tmp.asr";
    std::string why;
    bool ok = false;
    if (which == 0) {
        ok = tamor_datagen::WriteAsrDictionary(tmp, tamor_datagen::AsrDictionary(), &why);
    } else if (which == 1) {
        // The same word is listed twice with different readings, so the reader meets a repeated
        // word.
        ok = tamor_datagen::WriteAsrUserWords(tmp,
                                              {{"长安路", {{"chang", "an", "lu"}}},
                                               {"长安路", {{"zhang", "an", "lu"}}},
                                               {"肯德基", {{"ken", "de", "ji"}}}},
                                              &why);
    } else {
        ok = tamor_datagen::WriteAsrLanguageModel(tmp, {{"长", "安", "路"}, {"长", "林", "街"}, {"北", "京"}}, &why);
    }
    if (!ok) return false;
    Bytes b = ReadFile(tmp);
    std::filesystem::remove(tmp);
    out.Add(b);
    // The vector is shortened in place after the whole file was added, so the order of the two
    // adds matters.
    b.resize(b.size() / 2);
    out.Add(b);
    return true;
}

// The synthetic state map, cut short, and a model head (after 'M').
bool AsrStateMapSeeds(Seeds& out) {
    Bytes b = tamor_datagen::AsrStateMapBytes();
    out.Add(b);
    b.resize(b.size() / 2);
    out.Add(b);
    const std::vector<uint8_t> model = tamor_datagen::AsrAcousticModelBytes(1);
    Bytes head{'M'};
    // Takes the first 296 bytes behind the letter, which the model must have. The state map seeds
    // above have no letter in front.
    head.insert(head.end(), model.begin(), model.begin() + 296);
    out.Add(head);
    return true;
}

// A compiled slot file and its slot-link file (after 'S' and 'L'), each cut
// short, and the main and garbage grammar texts.
bool AsrNetworkSeeds(Seeds& out) {
    // Kept ahead of loading the models and building the net.
    if (!easr::MemPool::AddStandardPools()) return false;
    tamor_datagen::AsrModelSet models;
    std::string why;
    if (!tamor_datagen::LoadAsrModelSet(&models, 1, &why)) return false;
    easr::NET net;
    net.statOut = nullptr;
    // The net is given the addresses of the three model parts. They are declared before it, so
    // they are destroyed after it.
    net.SetHMMSet(&models.hmm, &models.dict, &models.user);
    std::vector<uint8_t> slots, links;
    if (!tamor_datagen::AsrSlotFilesOf(net, "$PLACE_CORE", {"北京", "长安路", "肯德基"}, nullptr, &slots, &links, &why))
        return false;
    // The letter in front tells the target which kind of file follows. It is part of the vector
    // when that is halved, so the cut copy keeps it.
    for (const auto& [tag, file] : {std::make_pair('S', &slots), std::make_pair('L', &links)}) {
        Bytes b{static_cast<unsigned char>(tag)};
        b.insert(b.end(), file->begin(), file->end());
        out.Add(b);
        b.resize(b.size() / 2);
        out.Add(b);
    }
    // The grammar texts go in whole and without a letter.
    for (const std::string* g : {&tamor_datagen::AsrMainGrammarText(), &tamor_datagen::AsrGarbageGrammarText()})
        out.Add(Bytes(g->begin(), g->end()));
    return true;
}

// The speech kit's settings as shipped with a store's other kinds (data,
// date, nested dictionaries), and the same as a binary plist.
bool PlistSeeds(Seeds& out) {
    // A dictionary with a string, an integer, a real, a boolean, an array, a date, data and a
    // nested dictionary, so that the reader meets these kinds in one text.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>capKey</key>
	<string>cmn</string>
	<key>speed</key>
	<integer>5</integer>
	<key>volume</key>
	<real>0.5</real>
	<key>on</key>
	<true/>
	<key>list</key>
	<array><string>a</string></array>
	<key>when</key>
	<date>2013-01-01T00:00:00Z</date>
	<key>bytes</key>
	<data>AAEC/w==</data>
	<key>sub</key>
	<dict><key>n</key><integer>-3</integer><key>u</key><string>叮</string></dict>
</dict>
</plist>
)";
    out.Add(xml);
    // Stays null when the text can't be parsed, which the check below turns into a failure.
    plist_t root = nullptr;
    plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (!root) return false;
    char* bin = nullptr;
    uint32_t size = 0;
    // Makes a separate buffer that the caller has to free. The tree is no longer needed after it
    // and is released before the result is checked, so neither outcome leaks it.
    plist_to_bin(root, &bin, &size);
    plist_free(root);
    if (!bin) return false;
    out.Add(Bytes(bin, bin + size));
    free(bin);
    return true;
}

// Server texts for the string helpers, behind their selector byte: escaped
// texts, gzip and zlib bodies, and texts for the typed getters.
// Offline-data archives: a small province, folders only, an unsafe name.
bool ZipArchiveSeeds(Seeds& out) {
    const std::vector<std::vector<tamor_datagen::ZipEntry>> archives = {
        {{"TamorNavi/navi/3/data.bin", "navi"}, {"TamorNavi/vmp/h/a.dat_svc", std::string(300, 'm')}},
        {{"TamorNavi/", ""}, {"TamorNavi/vmp/h/", ""}},
        {{"TamorNavi/../x", "x"}},
    };
    // The three archives are written one after the other under this name, and each is read back
    // before the next is written.
    const std::string path = out.dir() + "/.seed.zip";
    for (const auto& entries : archives) {
        std::string error;
        // The entries whose names end in a slash have no content and stand for folders; the last
        // archive has a name that climbs out of the folder.
        if (!tamor_datagen::WriteZip(path, entries, &error)) return false;
        std::string bytes;
        _tamor_vi::VReadWholeFile(path, &bytes);
        out.Add(bytes);
    }
    std::remove(path.c_str());
    return true;
}

bool StringHelperSeeds(Seeds& out) {
    for (const char* t : {"\\u53ee\\u524d\\r\\n", "\\ud83d\\ude00 \\101\\\\ \"q\"", "\\U0041\\t"}) out.Add(0, t);
    const std::string text = "{\"msg\":\"\\u53ee\"} repeated repeated";
    out.Add(1, tamor_devkit::GzipMember(text));
    out.Add(1, tamor_devkit::GzipMember(std::string(3000, 'x')));
    // compressBound gives the largest size the result can have, so compress2 has room enough.
    std::vector<unsigned char> z(compressBound(static_cast<uLong>(text.size())));
    uLongf zlen = static_cast<uLongf>(z.size());
    // zlen goes in as the room available and comes out as the bytes used. Unlike GzipMember this
    // makes a zlib stream, with the other kind of header.
    if (compress2(z.data(), &zlen, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9) !=
        Z_OK)
        return false;
    // Cut to the bytes used; the rest of the buffer is padding from compressBound.
    out.Add(1, std::string(z.begin(), z.begin() + static_cast<long>(zlen)));
    // A number with letters behind it, an exponent followed by a stray letter, a word for true,
    // and a text with an ideographic space in front.
    for (const char* t : {"  12abc", "-3.5e2x", "true", "\u3000 trimmed \n"}) out.Add(2, t);
    return true;
}

// A short drive with a turn, as the track writers give it.
std::vector<tamor_datagen::DriveFix> SeedDrive(tamor_datagen::DriveOptions* opt, tamor_datagen::DriveModel** model) {
    // Set before the model is built, because the model keeps its own copy of the options. The
    // caller gets the changed options back as well.
    opt->noise = 2;
    const tamor_datagen::GeoPt a{116.30, 39.90};
    // 60 m north, then 60 m east: at the default 12 m/s that is about ten seconds of driving with
    // one right-angled turn. The model is made with new and is the caller's to delete.
    const tamor_datagen::GeoPt b = tamor_datagen::DriveModel::Offset(a, 0, 60);
    const tamor_datagen::GeoPt c = tamor_datagen::DriveModel::Offset(b, 90, 60);
    *model = new tamor_datagen::DriveModel({a, b, c}, *opt);
    return (*model)->Fixes();
}

bool GpsTrackSeeds(Seeds& out) {
    tamor_datagen::DriveOptions opt;
    tamor_datagen::DriveModel* model = nullptr;
    const auto fixes = SeedDrive(&opt, &model);
    // The fixes are values of their own, so the model can go before they are written out.
    delete model;
    std::string text;
    if (!tamor_datagen::GpsTrackText(fixes, tamor_datagen::TrackWriteOptions(), &text)) return false;
    out.Add(text);
    // Half of the text, wherever that falls, so the last line is likely to be incomplete.
    out.Add(text.substr(0, text.size() / 2));
    // The lines the tests read: satellite status, a marker, a short date, no LF at the end.
    out.Add(
        "3,7,2014:3:5:8:9:10,5000\r\n1,0,2014:3:5:8:9:10,5100\r\n3,7,2014:3:5,5000\r\n"
        "2,116.397128,39.916527,10.500000,90.000000,5.000000,2014:3:5:8:9:10,8.000000,123456,0\r");
    return true;
}

bool SensorTrackSeeds(Seeds& out) {
    tamor_datagen::DriveOptions opt;
    tamor_datagen::DriveModel* model = nullptr;
    const auto fixes = SeedDrive(&opt, &model);
    tamor_datagen::TrackWriteOptions t;
    t.sensorHz = 10;
    // The sensor track is worked out from the model itself, so the model is deleted after this. It
    // runs from the first fix's tick to the last one's; the drive has length, so there are fixes
    // to ask.
    out.Add(tamor_datagen::SensorTrackText(*model, opt, fixes.front().tick, fixes.back().tick, t));
    delete model;
    // Lines the writer does not give: nan as the first value, and a tick that starts with a
    // letter.
    out.Add("90.0,0,0,0.5,0,9.80665,1000\r\nnan,0,0,0,0,0,1030\r\n92,0,0,0,0,9.8,x12\r\n");
    return true;
}

bool NmeaSeeds(Seeds& out) {
    tamor_datagen::DriveOptions opt;
    tamor_datagen::DriveModel* model = nullptr;
    const auto fixes = SeedDrive(&opt, &model);
    // As in the GPS track, the fixes alone are needed from here on.
    delete model;
    std::string text;
    if (!tamor_datagen::NmeaText(fixes, tamor_datagen::TrackWriteOptions(), &text)) return false;
    out.Add(text);
    // Sentences the generated drive does not give: southern and western coordinates, a satellite
    // list with empty places, and a position marked V, which in NMEA means it is not valid.
    out.Add(tamor_datagen::NmeaSentence("GPGGA,081836.00,3751.65000,S,14507.36000,W,1,08,1.2,52.3,M,-34.2,M,,") +
            tamor_datagen::NmeaSentence("GPGSA,A,3,04,05,,,,,,,,,,,2.0,1.2,1.6") +
            tamor_datagen::NmeaSentence("GPRMC,081836.00,V,3751.65000,S,14507.36000,W,10.0,360.0,130998,011.3,E,N"));
    return true;
}

// UI scripts: every command once, and lines a user gets wrong.
// Traffic tile records of the tiny region (with either part left out) and
// tile replies, sound and damaged.
bool TrafficSeeds(Seeds& out) {
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion("tiny", 7, &model);
    // Built once from the region; the records and the replies below come from this one source.
    const tamor_datagen::TrafficTileSource source(model);
    std::vector<_tamor_framework::CQVDBID> ids;
    for (int i = 0; i < 9; ++i) {
        _tamor_framework::CQVDBID id;
        // The nine ids are a block of 3 by 3 tiles: i = 5 gives 1563 + 2 = 1565 and 573 + 1 = 574.
        _tamor_framework::QVIDMakeTileID(1, 16, 1563 + i % 3, 573 + i / 3, &id);
        ids.push_back(id);
    }
    tamor_datagen::TrafficTime t;
    // A fixed time and not the clock, so that the traffic is the same in each run.
    t.when = 1797123517;
    std::vector<tamor_datagen::TrafficRecord> records;
    for (const auto& id : ids) records.push_back(source.Record(id, t));
    for (const auto& r : records) {
        // Each tile is stored twice, once with both parts and once with the first flag off.
        // Selector 0 marks a stored record, 1 a reply.
        const Bytes whole = tamor_datagen::EncodeTrafficRecord(r, true, true);
        out.Add(0, std::string(whole.begin(), whole.end()));
        const Bytes geometry = tamor_datagen::EncodeTrafficRecord(r, false, true);
        out.Add(0, std::string(geometry.begin(), geometry.end()));
    }
    const Bytes reply = source.Reply(ids, t);
    out.Add(1, std::string(reply.begin(), reply.end()));
    using D = tamor_datagen::TrafficDamage;
    for (D d : {D::Version10, D::Truncated, D::ItemOffsetPastEnd, D::StatusLengthPast, D::GroupOffsetPast,
                D::PolylineLengthPast, D::ElementMismatch, D::SixBytePolyline, D::Width0, D::Width6, D::Width8}) {
        // Two of the nine records are enough to show the damage, which keeps these replies small.
        const Bytes damaged = tamor_datagen::DamagedTrafficReply({records[0], records[2]}, d);
        out.Add(1, std::string(damaged.begin(), damaged.end()));
        // The damaged first item alone, as a stored record.
        const uint32_t at = damaged.size() >= 42 ? (damaged[38] | damaged[39] << 8 | damaged[40] << 16) : 0;
        // The offset was read from the reply, which may be damaged in that very place, so it is
        // used when it points inside the bytes. What is taken runs to the reply's end and so has
        // the second item behind the first.
        if (at > 0 && at < damaged.size()) out.Add(0, std::string(damaged.begin() + at, damaged.end()));
    }
    return out.count() > 0;
}

bool UiScriptSeeds(Seeds& out) {
    // Touches at one and at two fingers, text, waits, orientation changes and the move to the
    // background, in the form the script reader takes, with a comment line among them.
    out.Add(
        std::string("shot 01-root\ntap-text 下一页\nwait-idle\ndrag 160,400 160,100 300\nkey Escape\n"
                    "tap 10,20 2\npress 5,5 300\npinch 160,240 50 150 200\ntwist 160,240 40 90 300\n"
                    "swipe2 160,240 0,-80 200\ntap2 100,100\ntext 北京\norient 3\nbackground\nforeground\n"
                    "wait 250\n# comment\nquit\n"));
    // A coordinate too large for a double, a picture name that climbs out of its folder, an
    // orientation of 5, a negative wait and a line with nothing but a carriage return.
    out.Add(std::string("tap 1e999,2\nshot ../x\norient 5\nwait -1\n\r\n"));
    return true;
}

// Camera frames: 2 x 2 exact, padded rows, and one too short, each after
// its width, height and padding.
bool CameraFrameSeeds(Seeds& out) {
    out.Add(std::string("\x02\x00\x02\x00\x00") + std::string(12, '\x7f'));
    out.Add(std::string("\x02\x00\x02\x00\x02") + std::string(14, '\x20'));
    out.Add(std::string("\x40\x00\x40\x00\x00") + std::string(10, '\x01'));
    return true;
}

// Map units of the tiny region: base, background and label records of a
// few rows, point labels of both record versions, and their damaged
// variants; each after the target's selector byte (bit 0: version 2000).
bool MapUnitSeeds(Seeds& out) {
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::RegionModel model;
    // The region is the base of the unit source below, so a failure here ends the writer.
    if (!tamor_datagen::GenerateRegion("tiny", 7, &model)) return false;
    const tamor_datagen::MapUnitSource source(model);
    using Kind = tamor_datagen::MapUnitContentKind;
    for (int row : {0, 1, 2, 5}) {
        tamor_datagen::MapUnitCell cell;
        // The cell in the middle of the source's area is taken for each row, and a row without one
        // there ends the writer.
        if (!tamor_datagen::MapUnitCellAt(row, (source.left + source.right) / 2, (source.bottom + source.top) / 2,
                                          &cell))
            return false;
        // Four rows, three kinds and two versions make 24 sound records.
        for (Kind kind : {Kind::Base, Kind::Background, Kind::Label}) {
            for (int version : {1000, 2000}) {
                tamor_datagen::EncodedUnit e;
                if (!tamor_datagen::EncodeUnitRecord(source.Content(cell, kind, version), version, &e, nullptr))
                    return false;
                // Bit 0 is the version and the row starts at bit 2: row 5 in version 2000 gives 1
                // | 20 = 21.
                const unsigned char selector = static_cast<unsigned char>((version == 2000 ? 1 : 0) | (row << 2));
                out.Add(selector, std::string(e.bytes.begin(), e.bytes.end()));
                // The damage is shown on base records of version 1000 alone, which keeps the
                // corpus small.
                if (kind != Kind::Base || version != 1000) continue;
                for (tamor_datagen::UnitDamage d : tamor_datagen::AllUnitDamages()) {
                    const Bytes bad = tamor_datagen::DamageUnitRecord(e, d);
                    // An empty result means there is nothing to add for this kind of damage.
                    if (!bad.empty()) out.Add(selector, std::string(bad.begin(), bad.end()));
                }
            }
        }
    }
    // The shortest input: a record of a single zero byte.
    out.Add(0, std::string(1, '\0'));
    return true;
}

// Offline city packages: a package of a few plain and deflated units of
// both record formats, with an empty and an absent unit.
// A cut byte, then a unit reply for the fuzz target's eight ids: plain and
// deflated records, the sizes without bytes, and the damaged replies.
bool MapUnitReplySeeds(Seeds& out) {
    // One line of three points is the content of each unit that has bytes; the replies differ in
    // how it is wrapped.
    tamor_datagen::UnitObject line = tamor_datagen::UnitLine({{0, 0}, {7, 7}, {30, 2}});
    tamor_datagen::UnitRecordModel m;
    m.layers.push_back({4, {{206, {line}}}});
    tamor_datagen::EncodedUnit e;
    if (!tamor_datagen::EncodeUnitRecord(m, 1000, &e, nullptr)) return false;
    // The list mixes units with bytes, units with a negative number and none, and one with 0 and
    // none, so the reader can't take for granted that bytes follow.
    const std::vector<tamor_datagen::MapReplyUnit> units = {
        {0, tamor_datagen::MapServiceUnitRecord(e.bytes, 1000, 1, false)},
        {-1, {}},
        {0, tamor_datagen::MapServiceUnitRecord(e.bytes, 1000, 1, true)},
        {-2, {}},
        {0, {}},
        {0, tamor_datagen::MapServiceUnitRecord(e.bytes, 2000, 1, false)}};
    // Puts the cut byte in front of a reply.
    auto add = [&out](unsigned char cut, const Bytes& reply) {
        Bytes b{cut};
        b.insert(b.end(), reply.begin(), reply.end());
        out.Add(b);
    };
    // The same sound reply goes in with a cut of 0 and of 37; the damaged ones below use 11.
    add(0, tamor_datagen::EncodeMapUnitReply(units));
    add(37, tamor_datagen::EncodeMapUnitReply(units));
    for (tamor_datagen::MapReplyDamage d : tamor_datagen::AllMapReplyDamages())
        add(11, tamor_datagen::DamageMapUnitReply(units, d));
    return true;
}

bool MapPackageSeeds(Seeds& out) {
    tamor_datagen::UnitObject line;
    line.kind = 4;
    // Sixty points whose second coordinate runs through 0 to 4 again and again, a regular pattern
    // that deflates well.
    for (int i = 0; i < 60; ++i) line.points.push_back({static_cast<int16_t>(i), static_cast<int16_t>(i % 5), 0});
    tamor_datagen::UnitRecordModel m;
    m.layers.push_back({4, {{206, {line}}}});
    // Encoded once in the 1000 form; the same bytes go into each filled unit of the four packages.
    tamor_datagen::EncodedUnit e;
    if (!tamor_datagen::EncodeUnitRecord(m, 1000, &e, nullptr)) return false;
    // Two formats, each plain and deflated, give four packages.
    for (int format : {1000, 2000})
        for (bool deflate : {false, true}) {
            tamor_datagen::MapPackageHeader h;
            h.format = format;
            h.gridMaxX = h.gridMaxY = 4096;
            h.lowLevel = 11;
            h.highLevel = 20;
            h.entries = {{0, 18, 10}};
            tamor_datagen::MapPackageLayer layer;
            for (int8_t& g : layer.grid) g = 2;
            layer.units[{0, 0, 0, 0}] = e.bytes;
            // This unit is present with no bytes. An absent one is simply not entered in the map,
            // so the two cases stay apart.
            layer.units[{0, 0, 0, 1}] = {};
            layer.units[{1, 2, 3, 0}] = e.bytes;
            tamor_datagen::MapPackageBodyOptions o;
            o.deflate = deflate;
            Bytes file;
            // No place for an error text is given, so a failure shows just as the general message
            // from main.
            if (!tamor_datagen::WriteMapPackage(h, {layer}, o, &file, nullptr)) return false;
            out.Add(file);
        }
    return true;
}

// Traffic-event replies of the tiny region, in GBK as the reader gets them.
bool EventSeeds(Seeds& out) {
    // Kept ahead of the conversion to GBK below.
    _tamor_vi::CVCMMap::LoadCodePageTables();
    tamor_datagen::RegionModel model;
    if (!tamor_datagen::GenerateRegion("tiny", 7, &model)) return false;
    const tamor_datagen::MapUnitSource source(model);
    for (int count : {1, 4}) {
        // The count also serves as the second argument, so the two lists are made from different
        // numbers.
        const std::string utf8 = source.TrafficEventItems(count, static_cast<uint64_t>(count));
        int n = 0;
        // Returns a buffer that this function has to release with VDelete, or null, which ends the
        // writer. The text is copied up to its terminating zero; n is not used afterwards.
        char* gbk = _tamor_vi::CVCMMap::Utf8ToGbk(reinterpret_cast<const unsigned char*>(utf8.data()),
                                                  static_cast<int>(utf8.size()), &n);
        if (!gbk) return false;
        out.Add(std::string(gbk));
        VDelete(gbk);
    }
    // One event written by hand in plain ASCII, which needs no conversion.
    out.Add(R"({"title":"t","des":"d","geo":"2|1,2","type":"x","style":1,"starttime":1,"endtime":2})");
    return true;
}

// Panorama descriptions: one object with neighbours, a reply of two, a
// failed one and one whose values have other types.
bool DescriptionSeeds(Seeds& out) {
    // The second neighbour has just an id and one coordinate, so the reader has to do without the
    // rest.
    out.Add(R"({"ID":"01000200001309241009124335J","Type":"street","Version":"3","X":1234567,"Y":-199,"Z":50,)"
            R"("NorthDir":12.5,"MoveDir":3,"rname":"环城路","Topo":[{"TopoID":"b","TopoType":"road",)"
            R"("rname":"环城路","X":1240000,"Y":500,"Z":0,"TopoDir":90},{"TopoID":"c","X":1230000}]})");
    out.Add(R"({"result":{"error":0,"action":1},"content":[{"ID":"a","X":100,"Y":200,"Z":0,"Topo":[]},)"
            R"({"ID":"b","X":4000000,"Y":200,"Z":0,"Topo":[{"TopoID":"a","X":100,"Y":200}]}]})");
    // An error code in place of any content.
    out.Add(R"({"error":404})");
    // The id is a number, the coordinate a string, the direction far too large, and the neighbours
    // an object where a list belongs.
    out.Add(R"({"ID":7,"X":"1","NorthDir":1e300,"Topo":{"TopoID":"b"}})");
    return true;
}

// Tile cache files as the cache leaves them when it closes, packed as the
// target reads them (index length, index, block file): an empty store,
// values of one to three blocks with a freed one on the free list, a
// 32-unit key, a store that made room within its size limit, and one with
// its index left open.
bool GridCacheSeeds(Seeds& out) {
    // The cache is made to write real files here; they are packed into seeds and the folder is
    // removed at the end.
    const std::string dir = out.dir() + "/.cache";
    std::filesystem::create_directories(dir);
    // Runs one store from empty to closed and packs its two files into a seed. fill puts the
    // content in, limit is the size limit given to Init, and leaveOpen keeps the index as it was
    // before closing.
    auto pack = [&](const std::function<void(_tamor_framework::CGridDataCache&)>& fill, int limit, bool leaveOpen) {
        // The stores share their file names, so the last one's files must go or the next would
        // open them.
        std::filesystem::remove(dir + "/s.idx");
        std::filesystem::remove(dir + "/s.dat");
        {
            // The inner block ends the cache's life before the files are read, so they are in the
            // state that closing leaves.
            _tamor_framework::CGridDataCache c;
            if (c.Init(_tamor_vi::CVString((dir + "/s.idx").c_str()), _tamor_vi::CVString((dir + "/s.dat").c_str()), 2,
                       8, limit) != 1)
                return false;
            fill(c);
            if (leaveOpen) {
                // The index is copied while the cache is still open, and put back over the one
                // that closing writes. The seed then looks like a store whose program ended
                // without closing it.
                Bytes idx = ReadFile(dir + "/s.idx");
                c.Release();
                _tamor_vi::CVFileReplacer::WriteWhole(dir + "/s.idx", idx.data(), idx.size());
            }
        }
        Bytes idx = ReadFile(dir + "/s.idx"), dat = ReadFile(dir + "/s.dat");
        Bytes seed(4);
        // The index length goes in front in four bytes, low byte first, so the target can tell the
        // two files apart: 300 becomes 2C 01 00 00.
        for (int i = 0; i < 4; ++i) seed[i] = static_cast<unsigned char>(idx.size() >> (8 * i));
        seed.insert(seed.end(), idx.begin(), idx.end());
        seed.insert(seed.end(), dat.begin(), dat.end());
        out.Add(seed);
        return true;
    };
    auto put = [](_tamor_framework::CGridDataCache& c, const std::string& key, int length) {
        Bytes v(static_cast<std::size_t>(length));
        // The length is mixed into the pattern, so values of different lengths also differ in
        // their bytes.
        for (int i = 0; i < length; ++i) v[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i * 7 + length);
        c.Put(_tamor_vi::CVString(key.c_str()), v.data(), length, 1);
    };
    const bool ok =
        pack([](_tamor_framework::CGridDataCache&) {}, 1 << 16, false) &&
        pack(
            [&](_tamor_framework::CGridDataCache& c) {
                put(c, "one", 100);
                put(c, "two", 3000);
                put(c, "gone", 1977);
                put(c, "three", 5000);
                // Removed after a later value was stored, so the freed space lies between values
                // still in use.
                c.Remove(_tamor_vi::CVString("gone"), 1);
            },
            1 << 16, false) &&
        pack([&](_tamor_framework::CGridDataCache& c) { put(c, std::string(32, 'k'), 4017); }, 1 << 16, false) &&
        pack(
            [&](_tamor_framework::CGridDataCache& c) {
                // The values are 1500, 1900 and so on up to 3500 bytes, 15000 in all, which is
                // more than the limit of 8192, so the store has to make room.
                for (int i = 0; i < 6; ++i) put(c, "v" + std::to_string(i), 1500 + 400 * i);
            },
            8192, false) &&
        pack([&](_tamor_framework::CGridDataCache& c) { put(c, "open", 2500); }, 1 << 16, true);
    // Comes after the whole chain, so the folder goes even when a store has failed.
    std::filesystem::remove_all(dir);
    return ok;
}

// Prompt token strings as guidance composes them, and the bad tokens and
// long text tokens the expansion has to cope with.
// Route descriptions: every record kind once, a second leg, and a short
// plain route.
bool RouteDescriptionSeeds(Seeds& out) {
    // The line breaks of the raw text are in the seed too. They fall between JSON tokens, where
    // they count as blanks, so the text can be wrapped freely as long as no string is split.
    out.Add(R"({"origin":[116.3,39.9],"legs":[[{"name":"A","links":[{"moves":[[100,0],[100,0]],"class":0,"attr":4,
"out":1,"limit":80,"name":"A1"},{"moves":[[0,50]]}],"guides":[{"kind":1,"maneuver":{"turnCode":3,"flags":9,
"virtualLinkLen":12.5,"graphs":[{"type":1,"district":"1","pattern":"EXIT 12","arrow":"EXIT"}],"graphCount":1,
"junctionName":"J","directionName":"D","destText":"T"}},{"kind":1024,"link":0,"shape":1,"lane":{"laneCount":3,
"laneBitsLow":132,"laneBitsHigh":8,"laneTurn":2,"laneAttr":1,"lanesLeft":1,"lanesRight":0}},{"kind":2,
"pointSpeed":{"subtype":1,"speed":60,"pos":[116.31,39.91]}},{"kind":4,"speedLimit":{"speed":80,"coveredLen":300}},
{"kind":8,"sidePoint":{"side":1}},{"kind":32,"namedPoint":{"name":"N","pos":[116.3,39.9]}},{"kind":64,
"specialAttr":{"attr":256}},{"kind":128,"namedLink":{"name":"R"}},{"kind":256,"pointSubtype":{"subtype":23}},
{"kind":512,"poi":{"identifier":"x","distance":5}},{"kind":2048,"serviceArea":{"name":"S","distance":900}},
{"kind":4096,"roadName":{"name":"A","distToNext":200}},{"kind":8192,"assistTurn":{"turn":2,"flag":1}}]}],
[{"name":"B","links":[{"moves":[[0,300]]}],"guides":[{"kind":1,"maneuver":{"turnCode":1,"flags":8}}]}]]})");
    // The least a route needs here: an origin and one step with one link, without names or guides.
    out.Add(R"({"origin":[0,0],"legs":[[{"links":[{"moves":[[10,0]]}]}]]})");
    return true;
}

bool VoiceTokenSeeds(Seeds& out) {
    // Narrows each unit to a byte, which is right as long as the tokens and texts put in below are
    // ASCII.
    auto ascii = [](const _tamor_vi::CVString& s) {
        std::string u;
        for (int i = 0; i < s.GetLength(); ++i) u += static_cast<char>(s[i]);  // token strings are ASCII
        return u;
    };
    _tamor_vi::CVString t;
    CRGVCContainer::AppendVoiceCode(t, 86);
    CRGVCContainer::AppendTotalDistance(t, 1234567);
    CRGVCContainer::AppendVoiceCode(t, 113);
    CRGVCContainer::AppendDuration(t, 90061);
    out.Add(ascii(t));
    // Appending adds to what is there, so the string is emptied before the second prompt is
    // composed.
    t.Empty();
    CRGVCContainer::AppendDistanceWithPrecision(t, 0, 115501);
    CRGVCContainer::AppendText(t, _tamor_vi::CVString("Jingzang Expressway"));
    CRGVCContainer::AppendOrdinal(t, 3);
    out.Add(ascii(t));
    std::string longText = "<S:";
    // One text token of 201 numbers, nearly all of them the largest 16-bit value, followed by an
    // ordinary code.
    for (int i = 0; i < 200; ++i) longText += "65535,";
    out.Add(longText + "66><C:7>");
    // Tokens that break the form: a negative code, another letter, a gap between commas, an empty
    // list, a missing bracket, a word in brackets and loose letters round a code.
    for (const char* s : {"<C:246><C:7>", "<C:-1>", "<X:1><C:6>", "<S:65,,66>", "<S:>", "<C:7", "<DIST>", "a<C:7>b"})
        out.Add(std::string(s));
    // Bytes outside ASCII between two sound tokens.
    out.Add(std::string("<S:36335,20140>\xE8\xB7\xAF<C:245>"));
    return true;
}

// Style files of the default set for each file index and mode, and small
// files with the cases the reader treats apart: more modes, kinds past 5,
// short records.
bool StyleFileSeeds(Seeds& out) {
    for (const auto& f : tamor_datagen::DefaultStyleFiles()) {
        const Bytes b = tamor_datagen::StyleFileBytes(f.second);
        // The selector is the file's index in the set. A second byte stands in front of the file
        // as well; it is 0 here and 1 for the small file below.
        out.Add(static_cast<unsigned char>(f.first), std::string(1, '\0') + std::string(b.begin(), b.end()));
    }
    tamor_datagen::StyFile f;
    tamor_datagen::StyMode m;
    // The level list needs its three entries before the first can be filled in; the other two stay
    // empty.
    m.levels.assign(3, tamor_datagen::StyLevel());
    m.levels[0] = {{5, {1}}, {6, {2, 3}}};
    // The same mode twice gives the file more than one.
    f.modes = {m, m};
    tamor_datagen::StyIcon i;
    i.id = 1, i.name = "a", i.format = 1, i.flags = 1;
    tamor_datagen::StyLine l;
    l.id = 2, l.width = 4, l.width2 = 6, l.texture1 = "t";
    tamor_datagen::StyTexture t;
    t.id = 3, t.name = "x";
    f.icons = {i};
    f.lines = {l};
    f.textures = {t};
    // With the changed record size after it, this makes the file differ in form from the default
    // ones and not just in content.
    f.extraKinds = {{2, 5}};
    f.recordSize[0] = 20;
    const Bytes b = tamor_datagen::StyleFileBytes(f);
    out.Add(5, std::string(1, '\1') + std::string(b.begin(), b.end()));
    return true;
}

// The default pack, its update and small packs with odd indexes.
bool ResPackSeeds(Seeds& out) {
    using tamor_datagen::ResPackBytes;
    // The default pack and its update come first; the packs after them are small and made up on
    // the spot.
    out.Add(ResPackBytes(1, 1, 0, tamor_datagen::DefaultPackEntries()));
    out.Add(ResPackBytes(2, 1, 1, tamor_datagen::UpdatePackEntries()));
    out.Add(ResPackBytes(2, 1, 1, {{"b", Bytes{'x'}}, {"c", Bytes{'y', 'z'}}}));
    // A pack with no entries at all.
    out.Add(ResPackBytes(0, 2, 1, {}));
    out.Add(ResPackBytes(3, 1, 1, {{"point.sty", Bytes{'[', ']'}}, {"line.sty", Bytes{'{', '}'}}}));
    return true;
}

// The segmenter's target: a dictionary and a name model as the writers make
// them (and damaged ones) with keywords that use every step.
bool WordsegSeeds(Seeds& out) {
    // BuildDoubleArray refuses a word given twice, an empty one and a negative value, so additions
    // to this list must keep to that. Some words are the start of others, which makes the lookup
    // choose between a short and a long match.
    const std::vector<tamor_datagen::DictEntry> dict = {
        {"北京", 3},      {"大学", 2},      {"南京市", 1},    {"南京市长", 1},     {"长江大桥", 1},
        {"《", 0x200000}, {"》", 0x400000}, {"一", 0x800000}, {"十", 0x800000},    {"王", 0x4000},
        {"秀", 0x10000},  {"英", 0x120000}, {"伟", 0x20000},  {"王秀", 0x80000},   {"斯", 0xC00},
        {"密", 0x800},    {"特", 0x1000},   {"4s店", 1},      {"北京大学", 22222}, {"王伟", 33333},
    };
    tamor_datagen::NameModelSpec names;
    // Each character comes with four scores; the three characters of the second list are used
    // together in one of the keywords below.
    for (const char* c : {"王", "秀", "英", "伟"}) names.chinese.push_back({c, {-2000, -2500, -2500, -8000}});
    for (const char* c : {"斯", "密", "特"}) names.transliterated.push_back({c, {-1000, -1000, -1000, -8000}});
    names.leftRules = {"老王"};
    names.rightRules = {"王府"};
    std::vector<uint32_t> units;
    std::string err;
    Bytes name;
    // Both models must be built; the || stops at the first that fails, so err holds the reason of
    // that one.
    if (!tamor_datagen::BuildDoubleArray(dict, &units, &err) || !tamor_datagen::NameModelBytes(names, &name, &err)) {
        std::fprintf(stderr, "corpus: %s\n", err.c_str());
        return false;
    }
    const Bytes d = tamor_datagen::DictFileBytes("seed", units);
    // Packs one input: the two sizes in two bytes each, low byte first, the switches, then the
    // dictionary, the names and the text. A dictionary of 300 bytes is announced as 2C 01. Both
    // models must stay below 65536 bytes, or the size in front would no longer match.
    auto input = [](const Bytes& dictBytes, const Bytes& nameBytes, unsigned char switches, const std::string& text) {
        Bytes b = {static_cast<unsigned char>(dictBytes.size()), static_cast<unsigned char>(dictBytes.size() >> 8),
                   static_cast<unsigned char>(nameBytes.size()), static_cast<unsigned char>(nameBytes.size() >> 8),
                   switches};
        b.insert(b.end(), dictBytes.begin(), dictBytes.end());
        b.insert(b.end(), nameBytes.begin(), nameBytes.end());
        b.insert(b.end(), text.begin(), text.end());
        return b;
    };
    // Five texts under three settings of the switches give 15 seeds. They have names, book-title
    // marks, full-width digits and blanks, and the last ends in bytes that are not valid UTF-8.
    for (const char* text : {"王秀英北京大学", "《南京市长江大桥》一十", "ABC\xEF\xBC\x91\xEF\xBC\x92 a-b 5%",
                             "斯密特王伟", "\xE3\x80\x80\xE2\x80\x9Cx\xE2\x80\x9D\xFF\xC3"})
        for (unsigned char sw : {0xFE, 0xFF, 0x00}) out.Add(input(d, name, sw, text));
    // Units are four bytes long, so taking off two ends the dictionary inside its last unit.
    Bytes cut(d.begin(), d.end() - 2), longer = d;
    // Raises the first byte of the file, which belongs to N, without adding anything, so N no
    // longer matches the bytes behind it.
    longer[0] = static_cast<unsigned char>(longer[0] + 1);
    out.Add(input(cut, name, 0xFE, "北京"));
    // Here the name model is damaged too, cut by its last five bytes.
    out.Add(input(longer, Bytes(name.begin(), name.end() - 5), 0xFE, "北京"));
    return true;
}

// The usage log's configuration as shipped, and texts that break each rule.
bool UsageLogConfigSeeds(Seeds& out) {
    const std::string alphabet = "nPd0TBUbpKxow3l6vW1-EsZXHgILAqyCztQGJr+aSh9iF_5j8DM2N7ukVcOYf~em4R";
    // Builds a configuration from the three values the seeds vary; the other members stay the
    // same. The values are put between quotes without escaping, so they must not hold a quote or a
    // backslash.
    auto config = [](const std::string& a, const std::string& key, const std::string& upload) {
        return "{\"alphabet\":\"" + a + "\",\"key\":\"" + key + "\",\"product\":\"tamornavi\",\"upload\":\"" + upload +
               "\",\"fallback\":{\"sv\":\"1.0.0\",\"sw\":480,\"im\":\"000000000000000\",\"sh\":854,"
               "\"mb\":\"unknown\",\"ov\":\"1.0.0\"}}";
    };
    out.Add(config(alphabet, "Tq7LmZp2Xv9Rk4", ""));
    out.Add(config(alphabet, "Tq7LmZp2Xv9Rk4", "http://127.0.0.1:8080/up"));
    // Drops the first character and puts a slash at the end, so the length is right and one
    // character is not.
    out.Add(config(alphabet.substr(1) + "/", "Tq7LmZp2Xv9Rk4", ""));
    out.Add(config(alphabet, "short", ""));
    // A number where the alphabet's text belongs, and the other members left out.
    out.Add(std::string("{\"alphabet\":1}"));
    return true;
}

// Uploads as the usage log sends them (a zlib document in a multipart form)
// and forms with the pieces the reader must refuse.
bool LogUploadSeeds(Seeds& out) {
    // The delimiter lines in the body are this string with two more dashes in front, and the
    // closing one has two behind it as well.
    const std::string boundary = "-----------------------------7d33a816d302b6";
    auto packed = [](const std::string& doc) {
        // n starts as the room available and comes back as the bytes used, to which the string is
        // then cut.
        uLongf n = compressBound(static_cast<uLong>(doc.size()));
        std::string bytes(n, '\0');
        compress2(reinterpret_cast<Bytef*>(&bytes[0]), &n, reinterpret_cast<const Bytef*>(doc.data()),
                  static_cast<uLong>(doc.size()), 6);
        bytes.resize(n);
        return bytes;
    };
    // Builds a complete upload: four short fields and the file part. The bytes of the file go in
    // as they are, so a caller can pass something that is not zlib.
    auto form = [&](const std::string& file) {
        std::string body;
        for (const char* f : {"pd", "os", "ver", "im"})
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f + "\"\r\n\r\n" +
                    (std::string(f) == "ver" ? "2" : "x") + "\r\n";
        body += "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"datafile\"; filename=\"a.dat\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" +
                file + "\r\n--" + boundary + "--";
        // The content type stands on a line of its own in front of the body, since the boundary
        // needed to take the body apart is named there.
        return "multipart/form-data; boundary=" + boundary + "\n" + body;
    };
    out.Add(form(packed("{\"head\":{\"sv\":\"1.0.0\",\"ver\":\"2\" },\"log\":[{\"n\":1},{\"n\":2}]}")));
    // Sound zlib, but the document is a list where an object is usual.
    out.Add(form(packed("[1,2]")));
    out.Add(form("not zlib"));
    // A part that has no name.
    out.Add(std::string("multipart/form-data; boundary=x\n--x\r\nContent-Disposition: form-data\r\n\r\nv\r\n--x--"));
    // Not a form at all.
    out.Add(std::string("text/plain\nhello"));
    return true;
}

// Place service replies as the stand-in writes them, and a few other shapes,
// for each reader (the selector's low bits; capacity 5).
bool PlaceReplySeeds(Seeds& out) {
    // A place list, a list of suggestions, points of interest one level deeper, an error status,
    // and a result that is an object with coordinates far too large.
    const char* replies[] = {
        (R"({"status":0,"message":"ok","results":[{"name":"乐滋堡","address":"长城路5号","telephone":"010-1",)"
         R"("uid":"12","location":{"lng":115.05,"lat":39.03}},{"name":"东松市","num":4}]})"),
        R"({"status":0,"result":[{"name":"长凤"},{"name":"长新"}]})",
        R"({"status":0,"result":{"pois":[{"name":"a","tel":"1","point":{"x":115.1,"y":39.1}}]}})",
        R"({"status":2,"message":"busy"})",
        R"({"results":{"name":"x","location":{"lng":1e300,"lat":-1e300}}})",
    };
    // Each of the five replies goes to each of the four readers, 20 seeds in all. The shift binds
    // before the |, so reader 3 with capacity 5 gives 3 | 20 = 23.
    for (const char* r : replies)
        for (unsigned char reader = 0; reader < 4; ++reader) out.Add(static_cast<unsigned char>(reader | 5 << 2), r);
    return true;
}

// Requests' paths and queries, rectangle texts and moveView infos, each
// after its selector byte (0 path, 1 rectangle, 2 info).
bool PortalInputSeeds(Seeds& out) {
    // Escapes that decode to ordinary letters (%70 is p), to two dots and to a zero byte, one with
    // digits that are not hexadecimal, a doubled slash and a query.
    for (const char* path :
         {"/", "/index.html", "/sub/%70age.js", "/%2e%2e/x", "//etc/passwd", "/a%00b", "/%zz", "a=1+2&b=%E4%B8%AD"})
        out.Add(0, path);
    // The first two are sound, with negative and fractional numbers and an exponent; then one with
    // nan and one with a number missing.
    for (const char* rect : {"{{0, 0}, {100, 50}}", "{{-3, 2.5}, {0.25, 1e6}}", "{{nan, 1}, {2, 3}}", "{{1, 2}, {3}}"})
        out.Add(1, rect);
    // The last one breaks off after the colon.
    for (const char* info :
         {R"({"frame":"{{0, 0}, {100, 50}}","hidden":true})", R"({"bounds":5})", "[1,2]", "{\"opaque\":"})
        out.Add(2, info);
    return true;
}

// The earlier version's configuration files: records with texts, one cut
// short, one of another format number, JSON objects with members of the
// wrong type, and texts that are not JSON.
bool LegacyConfigSeeds(Seeds& out) {
    // One record is changed step by step and written after each change, so a later seed keeps what
    // was set before it.
    tamor_datagen::LegacyConfigRecord r;
    out.Add(tamor_datagen::LegacyConfigBytes(r));
    r.verno = "3.2.1";
    r.cityname = "北京市";
    r.level = 18;
    // Too large for a signed 32-bit number but within an unsigned one.
    r.flaxsave = 4000000000u;
    Bytes full = tamor_datagen::LegacyConfigBytes(r);
    out.Add(full);
    // The first 200 bytes of the full record, which has to be longer than that.
    out.Add(Bytes(full.begin(), full.begin() + 200));
    // Long texts for both members, to go with the next seed, in which just the format number
    // changes.
    r.verno = std::string(40, 'v');
    r.cityname = std::string(150, 'c');
    out.Add(tamor_datagen::LegacyConfigBytes(r));
    r.formatNumber = 1011;
    out.Add(tamor_datagen::LegacyConfigBytes(r));
    // The second of each pair is JSON as it stands, so a text has to bring its own quotes, while
    // numbers and objects go without.
    out.Add(tamor_datagen::LegacyConfigJson({{"locationType", "1"},
                                             {"center", R"({"x":12958162,"y":4825907})"},
                                             {"floataccuracy", "1000"},
                                             {"level", "15000"},
                                             {"verno", "\"3.0\""},
                                             {"cityname", "\"上海市\""}}));
    // A text for the level and a list for the centre, in place of the usual kinds.
    out.Add(tamor_datagen::LegacyConfigJson({{"floataccuracy", "0"}, {"level", "\"x\""}, {"center", "[1,2]"}}));
    out.Add(std::string("[1,2,3]"));
    out.Add(std::string("{\"level\":"));
    return true;
}

// Looks the target up by name, runs its seed writer on the given folder and reports the number of
// seeds. Returns 2 for a wrong call or an unknown target, 1 when the writer fails and 0 otherwise.
int main(int argc, char** argv) {
    // One seed writer per fuzz target (named as the target).
    const std::map<std::string, std::function<bool(Seeds&)>> writers = {
        {"RPUnitCheck_fuzz", UnitSeeds},
        {"RPMeshIndex_fuzz", MeshSeeds},
        {"VHttpResponse_fuzz", HttpSeeds},
        {"GZipHelper_fuzz", GzipSeeds},
        {"RoutePlan_fuzz", RouteReplySeeds},
        {"VBundle_fuzz", BundleSeeds},
        {"VXml_fuzz", MarkupSeeds},
        {"ComplexPt_fuzz", GeometrySeeds},
        {"NaviUtility_fuzz", ShapeTextSeeds},
        {"VOSPng_fuzz", PngSeeds},
        {"VOSJpeg_fuzz", JpegSeeds},
        {"MMConfig_fuzz", MMConfigSeeds},
        {"RoadNetworkHandler_fuzz", RoadNetworkSeeds},
        {"navi_engine_util_manager_fuzz", DataCfgSeeds},
        {"navi_engine_request_manager_fuzz", UpdateReplySeeds},
        {"CommonHeader_fuzz", SearchHeaderSeeds},
        {"DistrictIndexReader_fuzz", DistrictFileSeeds},
        {"navi_grid_map_data_fuzz", JunctionPackageSeeds},
        {"PoiFile_fuzz", PoiFileSeeds},
        {"PoiReader_fuzz", PoiRecordSeeds},
        {"TermIndexReader_fuzz", TermSeeds},
        {"UidIndexReader_fuzz", UidSeeds},
        {"SuggestReader_fuzz", SuggestSeeds},
        {"PoiDeletionList_fuzz", DeletionSeeds},
        {"DistrictRaster_fuzz", RasterSeeds},
        {"CatalogReader_fuzz", CatalogFileSeeds},
        {"SynTermReader_fuzz", SynTermSeeds},
        {"OnlineReply_fuzz", PlaceReplySeeds},
        {"WavFile_fuzz", WavSeeds},
        {"Plist_fuzz", PlistSeeds},
        {"KFExtension_fuzz", StringHelperSeeds},
        {"QSearchManager_fuzz",
         [](Seeds& s) {
             s.Add(tamor_datagen::CatalogStorageText());
             // Lines by hand: the same text under two numbers, a number that is not hexadecimal,
             // and zero.
             s.Add("2040\t加油站\n7B40\t加油站\nzz\t坏\n0\t零\n");
             return true;
         }},
        {"QMoreCategory_fuzz",
         [](Seeds& s) {
             s.Add(tamor_datagen::MoreCategoryJson());
             // In one item the id is a list of hexadecimal texts with and without the prefix, in
             // the other a bare number.
             s.Add(
                 "[{\"title\":\"组\",\"items\":[{\"title\":\"甲\",\"id\":[\"0x1f\",\"ffffffff\"]},{\"title\":\"乙\","
                 "\"id\":3}]}]");
             return true;
         }},
        {"OfflineResUnZip_fuzz", ZipArchiveSeeds},
        {"gps_track_fuzz", GpsTrackSeeds},
        {"sensor_track_fuzz", SensorTrackSeeds},
        {"NmeaParser_fuzz", NmeaSeeds},
        {"ScriptRunner_fuzz", UiScriptSeeds},
        {"V4L2Camera_fuzz", CameraFrameSeeds},
        {"Image_fuzz", PictureSeeds},
        {"WebView_fuzz",
         [](Seeds& s) {
             s.Add(tamor_datagen::ServiceTermsHtml());
             // Tags closed in the wrong order, nested lists, an attribute without quotes, a
             // character number beyond Unicode and a comment that is left open.
             s.Add(
                 "<p>a<b>b<a href='x'>c</a></b><ul><li>d<ol><li>e</li></ol></ul><img src=y.png>&#x1F600;&#99999999;"
                 "<!-- open");
             return true;
         }},
        {"QVDBEntiy_fuzz", MapUnitSeeds},
        {"QVMDFrame_fuzz", MapPackageSeeds},
        {"QVMDDataTMP_fuzz", MapUnitReplySeeds},
        {"QVDBGeoMEventLable_fuzz", EventSeeds},
        {"GridDataFileCache_fuzz", GridCacheSeeds},
        {"routeguide_voice_fuzz", VoiceTokenSeeds},
        {"RouteDescription_fuzz", RouteDescriptionSeeds},
        {"QVDCCatalog_fuzz", CatalogSeeds},
        {"QVIDRecord_fuzz", TrafficSeeds},
        {"QVSDescription_fuzz", DescriptionSeeds},
        {"StyleSet_fuzz", StyleFileSeeds},
        {"ResPack_fuzz", ResPackSeeds},
        {"VSysConfig_fuzz", LegacyConfigSeeds},
        {"wordseglite_fuzz", WordsegSeeds},
        {"navi_engine_statistics_config_fuzz", UsageLogConfigSeeds},
        {"StandInLogService_fuzz", LogUploadSeeds},
        {"PRONDICT_fuzz", [](Seeds& s) { return AsrFileSeeds(s, 0); }},
        {"USER_fuzz", [](Seeds& s) { return AsrFileSeeds(s, 1); }},
        {"LM_fuzz", [](Seeds& s) { return AsrFileSeeds(s, 2); }},
        {"HMMMap_fuzz", AsrStateMapSeeds},
        {"NET_fuzz", AsrNetworkSeeds},
        {"PortalInput_fuzz", PortalInputSeeds},
    };
    // A wrong number of arguments ends up at the same place as an unknown name, so one check
    // covers both, and argv[1] is read when it is known to exist.
    auto w = argc == 3 ? writers.find(argv[1]) : writers.end();
    if (w == writers.end()) {
        std::fprintf(stderr, "%s", "usage: tamor_fuzz_corpus TARGET OUTDIR; targets:");
        // The map keeps its keys sorted, so the targets are listed by name.
        for (const auto& kv : writers) std::fprintf(stderr, " %s", kv.first.c_str());
        std::fprintf(stderr, "%s", "\n");
        return 2;
    }
    // Made after the name was found, so a mistyped target leaves no folder behind.
    Seeds seeds(argv[2]);
    // Seeds added before a failure stay in the folder, as writers add them one at a time.
    if (!w->second(seeds)) {
        std::fprintf(stderr, "corpus: cannot write the seeds of %s\n", argv[1]);
        return 1;
    }
    std::printf("%d seeds of %s in %s\n", seeds.count(), argv[1], argv[2]);
    return 0;
}
