/*
 * Builds the earlier configuration file in its two forms, a fixed-size binary record and a JSON
 * object, and writes either to disk. Both builders take UTF-8 text and convert it to GBK; the two
 * writing overloads pass the bytes on unchanged.
 */
#include "tools/datagen/LegacyConfigWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/datagen/DataFile.h"
#include "tools/datagen/SearchFileWriter.h"
#include "vi/com/util/ByteLayout.h"

namespace tamor_datagen {

namespace {

// Fills exactly field bytes, cut or zero-padded, so the fields after it keep their offsets. The
// length is counted in GBK bytes, after conversion.
void LegacyText(_tamor_vi::CVByteWriter& w, const std::string& utf8, std::size_t field) {
    std::string gbk = GbkOf(utf8);
    if (gbk.size() > field) gbk.resize(field);
    w.Bytes(gbk.data(), gbk.size());
    w.Zeros(field - gbk.size());
}

}  // namespace

std::vector<unsigned char> LegacyConfigBytes(const LegacyConfigRecord& r) {
    _tamor_vi::CVByteWriter w;
    w.Zeros(8);
    w.U32(r.formatNumber);
    w.Zeros(52);
    // Order and count fix the layout: 64 header bytes + 44 + 20 + 8 + 20 + 60 + 100 = 316. The
    // literal zeros hold places and must stay.
    for (int32_t v :
         {r.locationType, r.comNum, r.bund, r.x, r.y, r.level, r.rotation, r.overlook, 0, r.mapmode, r.cityid})
        w.S32(v);
    for (uint32_t v : {r.flaxsend, r.flaxrecv, r.flaxsave, r.flaxnowifi, r.month}) w.U32(v);
    w.S32(r.firststart);
    w.S32(r.appupdate);
    LegacyText(w, r.verno, 20);
    for (int32_t v : {r.comvermax, r.comvermid, r.comvermin, r.trafficopen, r.flsopen, r.favopen, r.hotkeyopen,
                      r.hotkeypos, r.hotkeyclspos, r.albright, 0, 0, r.exitstatus, 0, 0})
        w.S32(v);
    LegacyText(w, r.cityname, 100);
    return w.Take();
}

// Values go in as given, so a text must bring its own quotes.
std::string LegacyConfigJson(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string utf8 = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) utf8 += ", ";
        utf8 += "\"" + members[i].first + "\": " + members[i].second;
    }
    utf8 += "}";
    return GbkOf(utf8);
}

bool WriteLegacyConfig(const std::string& path, const std::string& bytes, std::string* why) {
    return WriteDataFile(path, bytes, why);
}

bool WriteLegacyConfig(const std::string& path, const std::vector<unsigned char>& bytes, std::string* why) {
    return WriteDataFile(path, bytes, why);
}

}  // namespace tamor_datagen
