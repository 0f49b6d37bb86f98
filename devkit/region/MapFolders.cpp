/*
 * Fills the map's folders from a generated region and leaves small files that say what was
 * written. EnsureMapFolders checks both densities, writes map data only when something is lacking,
 * then saves a one-line record that MapFoldersRegion parses back. WriteAppData runs
 * unconditionally on a model from its caller: it removes the completion mark, writes the data set,
 * copies the sounds, makes the replay drive and sets the mark last, so AppDataComplete only looks
 * for that one file. The drive is planned on the route data in NaviRoot(), so it has to come after
 * the data set writer.
 */
#include "devkit/region/MapFolders.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "devkit/region/TrackGen.h"
#include "platform/device/Device.h"
#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/GenerationStamp.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileReplacer.h"

namespace tamor_devkit {

namespace fs = std::filesystem;

namespace {

// The application's cache limits: vector map, satellite, traffic bytes
// (street roads share the vector map's).
constexpr int kMapTmpMax = 20971520;
constexpr int kDomTmpMax = 52428800;
constexpr int kItsTmpMax = 5242880;

// A folder name with one trailing slash removed.
std::string Trim(const std::string& d) {
    // The size test keeps a lone "/" as it is, so the root folder does not become an empty name.
    // One separator goes and no more: "a//" becomes "a/".
    if (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) return d.substr(0, d.size() - 1);
    return d;
}

_tamor_vi::CVString FromUtf8(const std::string& s) {
    _tamor_vi::CVString out;
    _tamor_vi::CVCMMap::Utf8ToString(out, reinterpret_cast<const unsigned char*>(s.c_str()),
                                     static_cast<int>(s.size()));
    return out;
}

std::string RegionRecordPath(const MapFolders& folders) {
    return (fs::path(folders.package) / kMapRegionFileName).string();
}

// With the error_code form, a path that cannot be examined counts as absent instead of throwing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

// Several keys share one folder: the vmp root is also the import root, the cfg root also holds the
// style, and both tmp keys name the same store. The cfg and vmp roots follow dpi; the tmp and navi
// roots do not.
_tamor_vi::CVBundle MapFolders::InitBundle(int width, int height, int dpi) const {
    using _tamor_vi::CVString;
    _tamor_vi::CVBundle b;
    b.SetString(CVString("cfgdataroot"), FromUtf8(CfgRoot(dpi)));
    b.SetString(CVString("vmpdataroot"), FromUtf8(VmpRoot(dpi)));
    b.SetString(CVString("tmpdataroot"), FromUtf8(TmpRoot()));
    b.SetString(CVString("tmpdatapast"), FromUtf8(TmpRoot()));
    b.SetString(CVString("importroot"), FromUtf8(VmpRoot(dpi)));
    b.SetString(CVString("stylerespath"), FromUtf8(CfgRoot(dpi)));
    b.SetString(CVString("navidataroot"), FromUtf8(NaviRoot()));
    _tamor_vi::CVBundle size;
    size.SetInt(CVString("cx"), width);
    size.SetInt(CVString("cy"), height);
    b.SetBundle(CVString("viewsize"), size);
    b.SetInt(CVString("ndpi"), dpi);
    b.SetFloat(CVString("fdpi"), static_cast<float>(dpi));
    b.SetInt(CVString("maptmpmax"), kMapTmpMax);
    b.SetInt(CVString("domtmpmax"), kDomTmpMax);
    b.SetInt(CVString("itstmpmax"), kItsTmpMax);
    b.SetInt(CVString("ssgtmpmax"), kMapTmpMax);
    return b;
}

// size and seed matter only when something has to be written: folders that are already complete
// give true whichever region they came from. *wrote can be true beside a false return, when the
// map data were written but the record after them could not be saved.
bool EnsureMapFolders(const MapFolders& folders, const std::string& size, uint64_t seed, bool* wrote, std::string* why,
                      const std::function<void(const std::string&)>& progress) {
    *wrote = false;
    bool complete = true;
    std::string cut;
    // One lack at either density is enough to generate again. If 160 is whole and 240 has no
    // ResPack.rs, complete ends false and the region is written anew. File names are appended
    // directly, so CfgRoot() has to end with a separator.
    for (int dpi : {160, 240})
        complete = complete && Exists(folders.CfgRoot(dpi) + tamor_datagen::kDirectoryFileName) &&
                   Exists(folders.CfgRoot(dpi) + "ResPack.rs") && Exists(folders.VmpRoot(dpi)) &&
                   tamor_datagen::GenerationWhole(folders.VmpStamp(dpi), &cut);
    if (complete) return true;
    if (progress) progress("generating the " + size + " region");
    tamor_datagen::RegionModel model;
    if (!tamor_datagen::GenerateRegion(size, seed, &model)) {
        *why = "no region of size \"" + size + "\"";
        return false;
    }
    if (!tamor_datagen::WriteAppMapFolders(folders, model, why, progress)) return false;
    *wrote = true;
    const std::string record = "region " + size + " seed " + std::to_string(seed) + "\n";
    if (!_tamor_vi::CVFileReplacer::WriteWhole(RegionRecordPath(folders), record.data(), record.size())) {
        *why = RegionRecordPath(folders) + ": " + _tamor_vi::VLastFailure().message;
        return false;
    }
    return true;
}

// *size and *seed are set only after the whole record has parsed, so on false the caller's values
// stay as they were. Reading splits at white space, so the size has to be a single word to come
// back.
bool MapFoldersRegion(const MapFolders& folders, std::string* size, uint64_t* seed) {
    std::ifstream in(RegionRecordPath(folders));
    std::string word, name, seedWord;
    unsigned long long n = 0;
    if (!(in >> word >> name >> seedWord >> n) || word != "region" || seedWord != "seed") return false;
    *size = name;
    *seed = n;
    return true;
}

namespace {

// The crossing of the region nearest to a point given as fractions of the
// first district.
TripPoint CrossingAt(const tamor_datagen::RegionModel& m, double fx, double fy) {
    // Needs at least one district. Model positions are hundred-thousandths of a degree: with left
    // 11600000, right 11650000 and fx 0.2, tx is 11610000, which is longitude 116.1.
    const tamor_datagen::ModelDistrict& d = m.districts.front();
    const double tx = d.left + fx * (d.right - d.left), ty = d.bottom + fy * (d.top - d.bottom);
    TripPoint best;
    // A squared distance cannot be negative, so -1 means no node has been seen yet and the first
    // one is taken. Of equally near nodes the earlier one stays. A model without nodes gives the
    // point 0, 0.
    double bestD = -1;
    for (const tamor_datagen::ModelNode& n : m.nodes) {
        const double dx = n.pos.x - tx, dy = n.pos.y - ty, dd = dx * dx + dy * dy;
        if (bestD < 0 || dd < bestD) {
            bestD = dd;
            best.lon = n.pos.x / 100000.0;
            best.lat = n.pos.y / 100000.0;
        }
    }
    return best;
}

// The replay files of the application package: a drive across the first
// district along a route planned on the route data just written, as the
// GPS track, the motion-sensor track and NMEA sentences; and the channel
// file.
bool WriteReplayFiles(const MapFolders& folders, const tamor_datagen::RegionModel& model, std::size_t* fixes,
                      std::string* why) {
    const std::string package = Trim(folders.package) + "/";
    TrackGenRequest r;
    // The slash comes off because the route configuration appends names such as "/mesh/mesh.rp" to
    // this folder.
    r.data = Trim(folders.NaviRoot());
    // The drive runs from the lower left part of the first district to its upper right. The
    // nearest crossing is sought among the nodes of the whole model, not just that district's.
    r.from = CrossingAt(model, 0.2, 0.3);
    r.to = CrossingAt(model, 0.8, 0.7);
    r.out = package + "gpstest.txt";
    r.sensor = package + "sensortest.txt";
    r.nmea = package + "nematest.txt";
    TrackGenSummary summary;
    if (!GenerateTrack(r, &summary, why)) {
        *why = "the replay drive: " + *why;
        return false;
    }
    *fixes = summary.fixes;
    const std::string channel = "tamor\r\n";
    if (!_tamor_vi::CVFileReplacer::WriteWhole(package + "channel", channel.data(), channel.size())) {
        *why = package + "channel: cannot be written";
        return false;
    }
    return true;
}

}  // namespace

// The voice page's status sounds (the short tones of the resources folder):
// the recognition manager plays them from the application package.
static bool CopyStatusSounds(const std::string& package, std::string* why) {
    const std::string from = tamor_platform::Device::ResourcesDirectory();
    for (const char* name : {"startReceive", "ReceiveToReg", "RegFailed_RegNoVoice", "RegSuccessful"}) {
        const std::string file = std::string(name) + ".mp3";
        const std::string to = package + (package.empty() || package.back() == '/' ? "" : "/") + file;
        std::error_code ec;
        // Without overwrite_existing, a second run into the same folder would fail on the files
        // left by the first.
        std::filesystem::copy_file(from + file, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            *why = from + file + " to " + to + ": " + ec.message();
            return false;
        }
    }
    return true;
}

namespace {
std::string CompleteMarkPath(const MapFolders& folders) {
    return (std::filesystem::path(folders.package) / kAppDataCompleteMark).string();
}
}  // namespace

bool AppDataComplete(const MapFolders& folders) {
    std::error_code ec;
    return std::filesystem::is_regular_file(CompleteMarkPath(folders), ec);
}

bool WriteAppData(const MapFolders& folders, const tamor_datagen::RegionModel& model, AppDataReport* report,
                  std::string* why, const std::function<void(const std::string&)>& progress) {
    std::error_code ec;
    // The mark goes before any data file changes; removed later, a run stopped halfway would leave
    // the old mark beside half-written files. A mark that does not exist is no error here.
    std::filesystem::remove(CompleteMarkPath(folders), ec);
    tamor_datagen::AppDataSetReport set;
    if (!tamor_datagen::WriteAppDataSet(folders, model, &set, why, progress)) return false;
    if (progress) progress("copying the voice page's status sounds into " + folders.package);
    if (!CopyStatusSounds(folders.package, why)) return false;
    AppDataReport rep;
    rep.routeDistricts = set.routeDistricts;
    rep.searchProvinces = set.searchProvinces;
    rep.roadStateTiles = set.roadStateTiles;
    rep.mapPackages = set.mapPackages;
    if (progress) progress("writing the replay drive into " + folders.package);
    if (!WriteReplayFiles(folders, model, &rep.replayFixes, why)) return false;
    // Last: only a whole data set carries the mark.
    static const char kMark[] = "the application data set is complete\n";
    // The length leaves out the literal's closing zero byte, so the file holds only the text.
    if (!_tamor_vi::CVFileReplacer::WriteWhole(CompleteMarkPath(folders), kMark, sizeof kMark - 1)) {
        *why = _tamor_vi::VLastFailure().message;
        return false;
    }
    // report may be null. It is filled only on success, so a failed run does not change the
    // caller's counts.
    if (report) *report = rep;
    return true;
}

}  // namespace tamor_devkit
