// Writes the seed corpus of one fuzz target into a folder, one file per
// seed: route data from a generated tiny region, everything else built with
// the writers and the inputs the tests use (loopback answers, gzip members,
// service replies, geometry and markup texts, images written with libpng and
// libjpeg). Nothing here is committed; `make fuzz` writes it before a run.
// Usage: tamor_fuzz_corpus TARGET OUTDIR
#include <algorithm>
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

#include "engine/guidance/route_plan/offline/data/RPDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/data/RPUnitCheck.h"
#include "engine/search/src/PoiFile.h"
#include "engine/search/src/SearchFileProbe.h"
#include "platform/audio/WavFile.h"
#include "platform/device/Device.h"
#include "testsupport/net/Gzip.h"
#include "testsupport/route/RouteBuilder.h"
#include "testsupport/standin/RouteServiceJson.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/MMConfigWriter.h"
#include "tools/datagen/PoiModel.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "tools/datagen/SearchDataWriter.h"
#include "tools/datagen/SearchHeaderWriter.h"
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileReplacer.h"

using namespace navi;
using _tamor_vi::_VPoint;
using Bytes = std::vector<unsigned char>;

namespace {

class Seeds {
public:
    explicit Seeds(std::string dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }
    void Add(const std::string& bytes) { Add(Bytes(bytes.begin(), bytes.end())); }
    void Add(const Bytes& bytes) {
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
    int count_ = 0;
};

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A tiny generated region, written plain or with every table deflated.
bool WriteRegion(const std::string& dir, bool deflated, tamor_datagen::RegionModel* model) {
    tamor_datagen::GenerateRegion("tiny", 7, model);
    tamor_datagen::RouteDataOptions opt;
    opt.SetAllDeflated(deflated);
    std::string err;
    std::filesystem::remove_all(dir);
    if (!tamor_datagen::WriteRouteData(*model, dir, opt, nullptr, &err)) {
        std::fprintf(stderr, "corpus: %s\n", err.c_str());
        return false;
    }
    return true;
}

// Every calc and region unit of the region's districts as a unit image.
bool UnitSeeds(Seeds& out) {
    const std::string data = out.dir() + "/.region";
    for (int variant = 0; variant < 2; ++variant) {
        tamor_datagen::RegionModel model;
        if (!WriteRegion(data, variant == 1, &model)) return false;
        for (const auto& d : model.districts) {
            std::string name = tamor_datagen::RouteDataFileName(d.number);
            std::string path = data + "/" + name + "/" + name + ".rp";
            Bytes file = ReadFile(path);
            std::vector<unsigned short> p16 = RPUtf8ToUtf16(path);
            p16.push_back(0);
            CRPDBParser p;
            uint32_t hs = 0;
            _RPDB_HeaderBlock_t hb{};
            if (p.Open(p16.data()) != RPDB_OK || p.GetHeaderSize(&hs) != RPDB_OK || p.ReadHeader(hs, &hb) != RPDB_OK)
                return false;
            for (uint32_t l = 0; l < hb.header.levelCount; ++l) {
                const _RPDB_LevelRecord_t& lv = hb.levels[l];
                CRPCalcTable ct;
                CRPRegionTable rt;
                if (p.ReadCalcTable(lv.calcSectionOffset, lv.calcTableSize, &ct) != RPDB_OK ||
                    p.ReadRegionTable(lv.regionSectionOffset, lv.regionTableSize, &rt) != RPDB_OK)
                    return false;
                for (uint32_t r = 0; r < ct.regionCount; ++r) {
                    auto emit = [&](bool region, bool deflated, uint64_t at, uint32_t stored, uint32_t unpacked,
                                    uint32_t idBase) {
                        uint32_t n = deflated ? stored : unpacked;
                        if (at + n > file.size()) return;
                        out.Add(RPMakeUnitImage(region, true, deflated, idBase, unpacked,
                                                Bytes(file.begin() + at, file.begin() + at + n)));
                    };
                    const auto& c = ct.entries[r];
                    emit(false, lv.flags & kRPLevelCalcDeflated, uint64_t(lv.calcSectionOffset) + c.offset,
                         c.storedSize, c.unpackedSize, lv.linkIdBase + c.idOffset);
                    const auto& g = rt.entries[r];
                    emit(true, lv.flags & kRPLevelRegionDeflated, uint64_t(lv.regionSectionOffset) + g.offset,
                         g.storedSize, g.unpackedSize, 0);
                }
            }
        }
    }
    std::filesystem::remove_all(data);
    return true;
}

// The mesh index of the generated region.
bool MeshSeeds(Seeds& out) {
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
    const std::string body = "{\"result\":{\"error\":0}}";
    const std::string gz = tamor_test::GzipMember(body);
    out.Add(0, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-Name:  padded value \t\r\n\r\nhello world");
    out.Add(6,
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n"
            "Trailer: x\r\n\r\n");
    out.Add(3, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
                   "\r\n\r\n" + gz);
    out.Add(
        1, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
               [&] {
                   char n[16];
                   std::snprintf(n, sizeof n, "%zx", gz.size());
                   return std::string(n);
               }() +
               "\r\n" + gz + "\r\n0\r\n\r\n");
    out.Add(0,
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-19/100\r\nContent-Length: 10\r\n\r\n"
            "0123456789");
    out.Add(0x40, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nContent-Type: text/plain\r\n\r\n");
    out.Add(0x80 | 9, "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body);
    out.Add(0, "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n");
    out.Add(2, "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8080/other\r\nContent-Length: 0\r\n\r\n");
    out.Add(0, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n");
    return true;
}

// Gzip members with each optional header field, concatenated members, and
// data that is not gzip (handed back as it is).
bool GzipSeeds(Seeds& out) {
    const std::string text = "{\"routes\":[{\"shape\":\"*?;\"}],\"result\":{\"error\":0}} repeated repeated repeated";
    tamor_test::GzipOptions all;
    all.hasExtra = true;
    all.extra = "ab";
    all.name = "reply.json";
    all.comment = "c";
    all.headerCrc = true;
    tamor_test::GzipOptions stored;
    stored.level = 0;
    out.Add(tamor_test::GzipMember(text));
    out.Add(tamor_test::GzipMember(text, all));
    out.Add(tamor_test::GzipMember(text, stored));
    out.Add(tamor_test::GzipMember("") + tamor_test::GzipMember(text));
    out.Add(tamor_test::GzipMember(std::string(3000, 'x')));
    out.Add(text);
    return true;
}

// Service replies from the routes the parser tests build. Selector: legs
// - 1 (mod 3), bit 2 for a last destination given by name.
bool RouteReplySeeds(Seeds& out) {
    using tamor_test::RouteBuilder;
    // One step a line, as the route tests draw them.
    // clang-format off
    auto twoLegs = RouteBuilder(116.30, 39.90)
                       .Step("Road A").Link({{100, 0}}).Link({{50, 0}, {50, 0}}).Maneuver(3)
                       .Step("Road B").Link({{0, 200}}).Out(2).Maneuver(1, kManeuverViaLeg0)
                       .Leg()
                       .Step("Road C").Link({{-80, 0}}).NameGuide().Maneuver(1, kManeuverDest)
                       .Build();
    auto oneLeg = RouteBuilder(116.30, 39.90)
                      .Step("一号路").Link({{300, 10}}).Class(1).Limit(80).Link({{0, -40}, {20, 0}}).Maneuver(2)
                      .Step("二号路").Link({{-500, 0}}).Maneuver(1, kManeuverDest)
                      .Build();
    // clang-format on
    tamor_test::ReplyOptions traffic;
    traffic.withTraffic = true;
    traffic.traffic.digest = "d1";
    traffic.traffic.boundary = tamor_test::EvenBoundaries(*oneLeg, 2);
    traffic.traffic.status = {1, 2};
    tamor_test::ReplyOptions trafficOnly = traffic;
    trafficOnly.withShape = false;
    out.Add(1, tamor_test::RouteReplyJson(*twoLegs));
    out.Add(0, tamor_test::RouteReplyJson(*oneLeg));
    out.Add(0, tamor_test::RouteReplyJson(*oneLeg, traffic));
    out.Add(0, tamor_test::RouteReplyJson(*oneLeg, trafficOnly));
    out.Add(4, tamor_test::RouteReplyJson(*oneLeg));
    out.Add(0, tamor_test::ErrorReplyJson(3));
    out.Add(0, "{\"result\":{\"error\":0,\"type\":111}}");
    return true;
}

// Bundles as the settings files and the bundle tests hold them.
bool BundleSeeds(Seeds& out) {
    out.Add("{\"name\": \"x\", \"n\": 1.5, \"i\": -3, \"t\": true, \"f\": false, \"o\": {\"k\": \"v\"}}");
    out.Add("{\"n\": [1, 2], \"s\": [\"x\"], \"b\": [{\"a\": 1}, {\"a\": 2}], \"e\": [], \"z\": null}");
    out.Add(
        "{\"text\": \"\\u4e00\\u53f7 \\\"quoted\\\" \\n\", \"big\": 1e308, \"deep\": {\"a\": {\"b\": {\"c\": 0}}}}");
    return true;
}

// Markup from the markup tests. Selector bit 0: the rest is UTF-16 units.
bool MarkupSeeds(Seeds& out) {
    out.Add(0,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<styles v=\"1\">\n  <style id='road' width=\"3\"/>\n"
            "  <!-- comment -->\n  <text>run of text</text>\n</styles>\n");
    out.Add(0, "<a href='x y'>  text run  </a><br/><!DOCTYPE wml>");
    out.Add(0, "=/>'q'<a / <b");
    out.Add(0, "<a v=\"open");
    std::string utf16;
    for (char16_t c : std::u16string(u"<路 名=\"一号\">文本</路>")) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    out.Add(1, utf16);
    return true;
}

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
    auto add = [&](const CComplexPt& g) {
        _tamor_vi::CVString s;
        if (g.ToString(s) > 0) out.Add(Gbk(s));
    };
    add(CComplexPt(11630000, 3990000));
    CComplexPt line;
    line.SetType(CComplexPt::TYPE_LINE);
    CVPointArray a, b;
    for (int i = 0; i < 5; ++i) a.Add(_VPoint{11630000 + i * 150, 3990000 - i * 70});
    b.Add(_VPoint{11630000, 3990000});
    b.Add(_VPoint{11630000 + 0x900000, 3990000});  // beyond a delta
    line.AddPart(&a);
    line.AddPart(&b);
    line.SetBound(11630000, 3989720, 11630000 + 0x900000, 3990000);
    add(line);
    CComplexPt area;
    area.SetType(CComplexPt::TYPE_AREA);
    CVPointArray ring;
    for (auto p : {_VPoint{0, 0}, _VPoint{1000, 0}, _VPoint{1000, 1000}, _VPoint{0, 1000}, _VPoint{0, 0}}) ring.Add(p);
    area.AddPart(&ring);
    area.SetBound(0, 0, 1000, 1000);
    add(area);
    return true;
}

// Encoded shapes of the service's replies.
bool ShapeTextSeeds(Seeds& out) {
    std::vector<_NE_Pos_t> pts = {{116.30, 39.90}, {116.301, 39.9005}, {116.2, 40.1}, {-10.5, -33.25}};
    out.Add(tamor_test::EncodeShape(pts));
    out.Add(tamor_test::EncodeShape({pts, {pts[1], pts[0]}}));
    out.Add(tamor_test::EncodePoints(pts));
    out.Add(tamor_test::EncodeMbr(_NE_Rect_t{116.0, 40.0, 117.0, 39.0}));
    out.Add("-?;");
    out.Add("一号路 and ascii");
    return true;
}

// Map-match configurations: the defaults, this machine's model under the
// special types with entries of their own, a short threshold list, a
// 40-character version, and one whose common block stops early.
bool MMConfigSeeds(Seeds& out) {
    using tamor_datagen::MMConfigModel;
    MMConfigModel m = tamor_datagen::DefaultMMConfig();
    out.Add(tamor_datagen::MMConfigJson(m));
    const std::string model = tamor_platform::Device::Model();
    m.ver = "1234567890123456789012345678901234567890";
    m.specialGpsTypes = {{2, {"another-phone", model}}, {3, {model}}};
    m.specialSensorTypes = {{4, {model}}};
    MMConfigModel::Gps gps = m.specialGps[0];
    gps.gpsTypeID = 2;
    gps.yawThresholds = {{3, {{0, {6.5, 6}}, {20, {7.5}}}}, {11, {}}};
    gps.matchWeightFactors = {{3, 0.5, 2, 0.25}, {30, 1, 2, 3}};
    gps.posWeightFactors = {{80, 1.5}, {400, 0.5}};
    m.specialGps.push_back(gps);
    m.specialSensor.push_back({4, {{"insCalcMaxTime", "7000"}}});
    out.Add(tamor_datagen::MMConfigJson(m));
    MMConfigModel cut = tamor_datagen::DefaultMMConfig();
    tamor_datagen::RemoveValue(cut.common, "dummyLinkLength");
    out.Add(tamor_datagen::MMConfigJson(cut));
    return true;
}

// Road-network replies as the handler's tests send them. Selector: the
// crossings asked about - 1 (bits 0-1), the last on no link of the route
// (bit 2).
bool RoadNetworkSeeds(Seeds& out) {
    auto stub = [](std::vector<_NE_Pos_t> pts, int level) {
        return "{\"s\": \"" + tamor_test::EncodeShape(pts) + "\", \"rl\": " + std::to_string(level) + "}";
    };
    const std::string a = stub({{116.3010, 39.9000}, {116.3010, 39.9012}}, 3);
    const std::string b = stub({{116.3010, 39.9000}, {116.3005, 39.8990}, {116.3001, 39.8985}}, 5);
    const std::string c = stub({{116.3015, 39.9000}, {116.3030, 39.9000}}, 7);
    const std::string head = "{\"error\": 0, \"version\": 1, \"nodes\": [";
    out.Add(1, head + "{\"lrns\": [" + a + ", " + b + "]}, {\"lrns\": [" + c + "]}]}");
    out.Add(0, head + "{\"lrns\": [" + c + "]}]}");
    out.Add(4 | 2, head + "{\"lrns\": [" + a + "]}, {\"lrns\": []}, {\"lrns\": [" + b + ", " + c + "]}]}");
    out.Add(3, head + "{\"lrns\": []}, {\"lrns\": []}, {\"lrns\": []}, {\"lrns\": [{\"s\": \"一号路\", \"rl\": 1}]}]}");
    return true;
}

// Local data configurations: the Documents folders the generator writes
// (nothing downloaded; files in every state with a side-loaded province
// file, which the target reads as a province object), and a name with a
// quote, a backslash and GBK bytes.
bool DataCfgSeeds(Seeds& out) {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/tamor-corpus-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{tmpl};
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion("tiny", 7, &model);
    std::string err;
    if (!tamor_datagen::WriteDataPackages(model, tmpl + "/pk", nullptr, &err)) {
        std::fprintf(stderr, "corpus: %s\n", err.c_str());
        return false;
    }
    for (auto state : {tamor_datagen::FixtureState::Fresh, tamor_datagen::FixtureState::Mixed}) {
        const std::string docs = tmpl + (state == tamor_datagen::FixtureState::Fresh ? "/fresh" : "/mixed");
        if (!tamor_datagen::WriteDocumentsFixture(tmpl + "/pk", docs, state, "http://127.0.0.1/", nullptr, &err)) {
            std::fprintf(stderr, "corpus: %s\n", err.c_str());
            return false;
        }
        out.Add(ReadFile(docs + "/naviDataCfg.dat"));
    }
    out.Add(ReadFile(tmpl + "/mixed/navi/0/0.cfg"));
    out.Add(std::string("{\"cfv\":1,\"cv\":\"1\",\"cn\":1,\"cl\":[{\"id\":65535,\"na\":\"a\\\"b\\\\c\xB1\xB1\",") +
            "\"bc\":1,\"bs\":5,\"ic\":1,\"is\":0,\"pv\":\"1\",\"pn\":0,\"u0\":\"\",\"ub\":\"\",\"u1\":\"\"," +
            "\"u2\":\"\",\"u3\":\"\",\"u4\":\"\",\"bl\":[{\"t\":\"4\",\"fn\":\"a\",\"rn\":\"bj_131.dat\"," +
            "\"sn\":\"a\",\"m\":\"x\",\"fs\":-1}],\"il\":[{\"t\":\"9\",\"fn\":\"b\",\"sn\":\"b\",\"dv\":\"2\"," +
            "\"m\":\"y\",\"fs\":5,\"s\":2,\"nu\":1}],\"fc\":0}]}");
    return true;
}

bool WritePng(Seeds& out, int format, int w, int h, bool withColourMap) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = static_cast<png_uint_32>(format);
    std::vector<unsigned char> colourMap;
    std::vector<unsigned char> pixels;
    if (withColourMap) {
        img.colormap_entries = 4;
        colourMap = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 250, 250, 250, 255};
        pixels.resize(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i % 4);
    } else {
        pixels.resize(PNG_IMAGE_SIZE(img));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37);
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0,
                                   withColourMap ? colourMap.data() : nullptr))
        return false;
    Bytes bytes(size);
    if (!png_image_write_to_memory(&img, bytes.data(), &size, 0, pixels.data(), 0,
                                   withColourMap ? colourMap.data() : nullptr))
        return false;
    bytes.resize(size);
    out.Add(bytes);
    return true;
}

// Small PNGs of each colour type the decoder meets: grey, grey and alpha,
// RGB, RGBA, 16-bit RGB, a palette with transparency.
bool PngSeeds(Seeds& out) {
    return WritePng(out, PNG_FORMAT_GRAY, 5, 4, false) && WritePng(out, PNG_FORMAT_GA, 4, 4, false) &&
           WritePng(out, PNG_FORMAT_RGB, 7, 3, false) && WritePng(out, PNG_FORMAT_RGBA, 3, 6, false) &&
           WritePng(out, PNG_FORMAT_RGB | PNG_FORMAT_FLAG_LINEAR, 2, 2, false) &&
           WritePng(out, PNG_FORMAT_RGBA_COLORMAP, 6, 5, true);
}

Bytes WriteJpeg(bool grey, bool progressive, int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * c.input_components);
    while (c.next_scanline < c.image_height) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 13 + c.next_scanline * 7);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes bytes(mem, mem + memSize);
    std::free(mem);
    return bytes;
}

// Small JFIF pictures: grey and colour, baseline and progressive.
bool JpegSeeds(Seeds& out) {
    out.Add(WriteJpeg(true, false, 10, 10));
    out.Add(WriteJpeg(false, false, 17, 9));
    out.Add(WriteJpeg(false, true, 16, 16));
    return true;
}

// Common headers of the search data files as the generator writes them,
// and the damage the readers refuse: a wrong magic, maker or version, a
// big-endian file, a file cut inside the header.
bool SearchHeaderSeeds(Seeds& out) {
    _tamor_vi::CVByteWriter good;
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
    std::string dir;
    std::vector<std::string> terms;
    std::vector<uint64_t> uids;
    std::vector<std::u16string> typed;
    Bytes district, main, update, deletion;
};

bool MakeSearchData(const std::string& dir, SearchData* out) {
    tamor_datagen::RegionModel region;
    tamor_datagen::GenerateRegion("tiny", 7, &region);
    tamor_datagen::PoiModel model(region);
    tamor_datagen::SearchDataOptions one;
    one.routeDistrict = 1;
    std::string err;
    std::filesystem::remove_all(dir);
    if (!tamor_datagen::WriteSearchData(model, dir, one, nullptr, &err)) {
        std::fprintf(stderr, "corpus: %s\n", err.c_str());
        return false;
    }
    for (const tamor_datagen::ModelPoi& p : model.Pois(1, 6)) {
        out->terms.push_back(tamor_datagen::TermOf(p.words.back()));
        out->uids.push_back(p.uid);
        const std::u16string name = tamor_datagen::Utf16Of(p.name);
        out->typed.push_back(name.substr(0, 1 + out->typed.size() % 3));
    }
    out->district = ReadFile(dir + "/pub/district.dat");
    out->main = ReadFile(dir + "/1/1.poi");
    out->update = ReadFile(dir + "/1/1_1.poi");
    out->deletion = ReadFile(dir + "/1/1_d.poi");
    std::filesystem::remove_all(dir);
    return !out->main.empty() && !out->update.empty();
}

// Bytes from a section's offset to the next section or the file's end.
Bytes SectionOf(const Bytes& file, int which) {
    if (file.size() < navi_engine_search::kPoiFileHeaderSize) return {};
    auto u32 = [&](std::size_t at) {
        return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    const uint32_t at = u32(72 + 4 * static_cast<std::size_t>(which));
    uint32_t end = static_cast<uint32_t>(file.size());
    for (int k = 0; k < 6; ++k) {
        const uint32_t o = u32(72 + 4 * static_cast<std::size_t>(k));
        if (o > at && o < end) end = o;
    }
    if (!at || at >= end) return {};
    return Bytes(file.begin() + at, file.begin() + end);
}

// Seeds of a questions-then-payload target: each file's payload with each
// POI's questions, and a cut copy.
bool ProbeSeeds(Seeds& out, const std::function<Bytes(const SearchData&, const Bytes&)>& payload) {
    SearchData d;
    if (!MakeSearchData(out.dir() + "/.search", &d)) return false;
    for (const Bytes* file : {&d.main, &d.update}) {
        const Bytes p = payload(d, *file);
        if (p.empty()) continue;
        for (std::size_t i = 0; i < d.terms.size(); ++i)
            out.Add(tamor_test::MakeProbeInput(d.terms[i], d.uids[i], d.typed[i], p));
        out.Add(
            tamor_test::MakeProbeInput(d.terms[0], d.uids[0], d.typed[0], Bytes(p.begin(), p.begin() + p.size() / 2)));
    }
    return true;
}

bool PoiFileSeeds(Seeds& out) {
    return ProbeSeeds(out, [](const SearchData&, const Bytes& file) { return file; });
}
bool TermSeeds(Seeds& out) {
    return ProbeSeeds(out, [](const SearchData&, const Bytes& file) { return SectionOf(file, 1); });
}
bool UidSeeds(Seeds& out) {
    return ProbeSeeds(out, [](const SearchData&, const Bytes& file) { return SectionOf(file, 4); });
}
bool SuggestSeeds(Seeds& out) {
    return ProbeSeeds(out, [](const SearchData&, const Bytes& file) { return SectionOf(file, 5); });
}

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

bool DeletionSeeds(Seeds& out) {
    SearchData d;
    if (!MakeSearchData(out.dir() + "/.search", &d)) return false;
    out.Add(d.deletion);
    out.Add(Bytes(d.deletion.begin(), d.deletion.end() - 3));
    Bytes more = d.deletion;
    more[68] = static_cast<unsigned char>(more[68] + 1);
    out.Add(more);
    return true;
}

}  // namespace

// WAV files as the writer makes them (the recorder's 8 kHz mono, a stereo
// 44.1 kHz one, one without samples) and one cut in its data.
bool WavSeeds(Seeds& out) {
    const std::string tmp = out.dir() + "/.tmp.wav";
    auto wav = [&](int rate, int channels, int samples, std::size_t cut) {
        tamor_platform::WavWriter w;
        if (!w.Open(tmp, rate, channels, nullptr)) return false;
        std::vector<int16_t> s(static_cast<std::size_t>(samples));
        for (int i = 0; i < samples; ++i) s[i] = static_cast<int16_t>((i * 997) % 20000 - 10000);
        w.Write(s.data(), s.size());
        if (!w.Close(nullptr)) return false;
        Bytes b = ReadFile(tmp);
        if (cut && cut < b.size()) b.resize(cut);
        out.Add(b);
        return true;
    };
    const bool ok = wav(8000, 1, 400, 0) && wav(44100, 2, 64, 0) && wav(8000, 1, 0, 0) && wav(8000, 1, 100, 60);
    std::filesystem::remove(tmp);
    return ok;
}

// The speech kit's settings as shipped, and a binary plist.
bool PlistSeeds(Seeds& out) {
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
</dict>
</plist>
)";
    out.Add(xml);
    plist_t root = nullptr;
    plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (!root) return false;
    char* bin = nullptr;
    uint32_t size = 0;
    plist_to_bin(root, &bin, &size);
    plist_free(root);
    if (!bin) return false;
    out.Add(Bytes(bin, bin + size));
    free(bin);
    return true;
}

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
        {"CommonHeader_fuzz", SearchHeaderSeeds},
        {"DistrictIndexReader_fuzz", DistrictFileSeeds},
        {"PoiFile_fuzz", PoiFileSeeds},
        {"PoiReader_fuzz", PoiRecordSeeds},
        {"TermIndexReader_fuzz", TermSeeds},
        {"UidIndexReader_fuzz", UidSeeds},
        {"SuggestReader_fuzz", SuggestSeeds},
        {"PoiDeletionList_fuzz", DeletionSeeds},
        {"WavFile_fuzz", WavSeeds},
        {"Plist_fuzz", PlistSeeds},
    };
    auto w = argc == 3 ? writers.find(argv[1]) : writers.end();
    if (w == writers.end()) {
        std::fprintf(stderr, "%s", "usage: tamor_fuzz_corpus TARGET OUTDIR; targets:");
        for (const auto& kv : writers) std::fprintf(stderr, " %s", kv.first.c_str());
        std::fprintf(stderr, "%s", "\n");
        return 2;
    }
    Seeds seeds(argv[2]);
    if (!w->second(seeds)) {
        std::fprintf(stderr, "corpus: cannot write the seeds of %s\n", argv[1]);
        return 1;
    }
    std::printf("%d seeds of %s in %s\n", seeds.count(), argv[1], argv[2]);
    return 0;
}
