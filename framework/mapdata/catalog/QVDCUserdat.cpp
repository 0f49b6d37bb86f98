/*
 * Keeps the list of offline city packages, and a smaller list of ids for the Wi-Fi log, in memory
 * and as JSON arrays in GBK text files. Load takes the folder that later calls work in, so it
 * comes first. It parses the records, compares them with the package files present and saves the
 * result; without a readable array, Rebuild makes the records from the packages' own heads and the
 * city directory. A record turns itself into text, works out its progress and update flags, and
 * builds its download missions from those flags. Save writes the whole list anew each time.
 */
#include "framework/mapdata/catalog/QVDCUserdat.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCDirectory.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "vi/com/util/ByteLayout.h"
#include "vi/com/util/SampledMD5.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace _tamor_framework {

using _tamor_vi::CVArray;
using _tamor_vi::CVFile;
using _tamor_vi::CVRect;
using _tamor_vi::CVString;

namespace {

constexpr char kUserdatStem[] = "DVUserdat";
constexpr char kWifilogStem[] = "DVWifilog";
constexpr int kHeaderSize = 256;
constexpr unsigned kPackageCheckStart = 32;
constexpr unsigned kPackageWholeLimit = 1048576;
constexpr int kOverviewId = 1;

// A key of a half: the half's letter and the rest ("l" + "bv").
struct Key {
    char text[8];
    Key(char half, const char* rest) {
        text[0] = half;
        std::strncpy(text + 1, rest, sizeof text - 2);
        // strncpy copies at most six characters here and adds no zero when rest fills them, so the
        // last byte is set by hand; a longer rest is cut.
        text[sizeof text - 1] = 0;
    }
};

int Required(const cJSON* o, char half, const char* rest, int* out) {
    // The temporary Key lives until the call has returned, so the pointer to its text holds for
    // the whole lookup.
    return QVDCGetNumber(o, Key(half, rest).text, out);
}

// The lookup's result is dropped, so a missing member does not fail the record as it does with
// Required.
void Optional(const cJSON* o, char half, const char* rest, int* out) { QVDCGetNumber(o, Key(half, rest).text, out); }

int RequiredName(const cJSON* o, char half, const char* rest, CVString& out) {
    return QVDCGetText(o, Key(half, rest).text, out);
}

// The required members of a half, then its optional ones ("l" or "s").
int ParseHalf(const cJSON* o, char h, CQVDCUserdatHalf& half) {
    // The chain stops at the first failure, with the members before it already filled in. The
    // package name is checked as soon as it is read, since it later becomes part of the paths that
    // RemoveFiles deletes.
    if (!Required(o, h, "i", &half.id) || !RequiredName(o, h, "n", half.name) ||
        !RequiredName(o, h, "p", half.packageName) || !QVDCIsPackageName(half.packageName) ||
        !RequiredName(o, h, "h", half.searchText) || !Required(o, h, "l", &half.level) ||
        !Required(o, h, "x", &half.x) || !Required(o, h, "y", &half.y) || !Required(o, h, "v", &half.version) ||
        !Required(o, h, "s", &half.size) || !Required(o, h, "r", &half.progress) ||
        !Required(o, h, "u", &half.update) || !Required(o, h, "d", &half.state))
        return 0;
    // AppendHalf writes these eight members for format 2000 only, so a format-1000 record comes
    // without them and must still be accepted.
    Optional(o, h, "bv", &half.bakVersion);
    Optional(o, h, "bs", &half.bakSize);
    Optional(o, h, "bu", &half.bakUpdate);
    Optional(o, h, "bd", &half.bakState);
    Optional(o, h, "lv", &half.labVersion);
    Optional(o, h, "ls", &half.labSize);
    Optional(o, h, "lu", &half.labUpdate);
    Optional(o, h, "ld", &half.labState);
    return 1;
}

// Leaves a comma after the value, so something must follow it in the object; ToText ends with the
// rectangle's numbers for that reason. The value goes through QVDCAppendJsonText, while the key is
// written as it is.
void AppendText(CVString& out, char h, const char* rest, const CVString& value) {
    out += "\"";
    out += Key(h, rest).text;
    out += "\":";
    QVDCAppendJsonText(out, value);
    out += ",";
}

void AppendNumber(CVString& out, const char* key, int value, bool comma = true) {
    out += "\"";
    out += key;
    out += "\":";
    QVDCAppendInt(out, value);
    if (comma) out += ",";
}

void AppendNumber(CVString& out, char h, const char* rest, int value) { AppendNumber(out, Key(h, rest).text, value); }

// Writes the members ParseHalf requires, then for a split record the background and label ones. A
// member added to the required chain there must be written here too, or records saved by this code
// would no longer parse.
void AppendHalf(CVString& out, char h, const CQVDCUserdatHalf& half, bool split) {
    AppendText(out, h, "n", half.name);
    AppendText(out, h, "p", half.packageName);
    AppendText(out, h, "h", half.searchText);
    AppendNumber(out, h, "i", half.id);
    AppendNumber(out, h, "l", half.level);
    AppendNumber(out, h, "x", half.x);
    AppendNumber(out, h, "y", half.y);
    AppendNumber(out, h, "v", half.version);
    AppendNumber(out, h, "s", half.size);
    AppendNumber(out, h, "r", half.progress);
    AppendNumber(out, h, "u", half.update);
    AppendNumber(out, h, "d", half.state);
    if (!split) return;
    AppendNumber(out, h, "bv", half.bakVersion);
    AppendNumber(out, h, "bs", half.bakSize);
    AppendNumber(out, h, "bu", half.bakUpdate);
    AppendNumber(out, h, "bd", half.bakState);
    AppendNumber(out, h, "lv", half.labVersion);
    AppendNumber(out, h, "ls", half.labSize);
    AppendNumber(out, h, "lu", half.labUpdate);
    AppendNumber(out, h, "ld", half.labState);
}

// The names of the entries of folder ending in extension.
void ListFiles(const CVString& folder, const char* extension, CVArray<CVString, CVString&>& names) {
    CVFile::FindFiles(folder, CVString(extension), names);
}

bool Listed(const CVArray<CVString, CVString&>& names, const CVString& name) {
    for (int i = 0; i < names.GetSize(); ++i)
        if (names[i] == name) return true;
    return false;
}

// The directory record whose package file is named file ("<spelling>.dat"),
// children included; null when none.
const CQVDCDirectoryRecord* WithPackageName(const CQVDCDirectoryRecord& r, const CVString& file) {
    CVString own = r.spelling;
    own += ".dat";
    // A record without a spelling would otherwise match a file named just ".dat". The record
    // itself is tried before its children, and the search goes depth first, so the first match on
    // the way down wins.
    if (!r.spelling.IsEmpty() && own == file) return &r;
    for (int i = 0; i < r.children.GetSize(); ++i)
        if (const CQVDCDirectoryRecord* found = r.children[i] ? WithPackageName(*r.children[i], file) : nullptr)
            return found;
    return nullptr;
}

// (The rebuild's own directory: no other thread sees it.)
const CQVDCDirectoryRecord* WithPackageName(const CQVDCDirectory& directory, const CVString& file) {
    for (int i = 0; i < directory.GetRecords().GetSize(); ++i)
        if (const CQVDCDirectoryRecord* found = WithPackageName(directory.GetRecords()[i], file)) return found;
    return nullptr;
}

// The record of the format-1000 package file name of folder, installed,
// its city's identity taken from the directory: "" when the package is
// sound, else why it is left out.
std::string RecordOfPackage(const CVString& folder, const CVString& name, CQVDCDirectory& directory,
                            CQVDCUserdatRecord& r) {
    CVString path = folder;
    path += name;
    CVFile file;
    if (!file.Open(path, CVFile::kRead)) return "unreadable";
    const int length = file.GetLength();
    unsigned char header[kHeaderSize];
    // The length is tested before the read, so a short file is turned away without using a partly
    // filled header.
    if (length < kHeaderSize || file.Read(header, kHeaderSize) != static_cast<unsigned>(kHeaderSize))
        return "shorter than a package's head";
    _tamor_vi::CVByteReader h(header, sizeof header);
    if (static_cast<int32_t>(h.U32At(56)) != QVDC_FORMAT_SINGLE) return "its head names no package format";
    char digest[33];
    // The first 32 bytes of the file hold the check text that the computed digest must equal.
    // memcmp compares those 32 characters and leaves out the last byte of digest, which has no
    // counterpart in the file.
    if (!_tamor_vi::VSampledMd5OfFile(file, static_cast<unsigned>(length), kPackageCheckStart, kPackageWholeLimit,
                                      digest) ||
        std::memcmp(digest, header, 32) != 0)
        return "its check text does not match its bytes";
    h.Seek(52);
    const int cityId = h.S32();
    // The four bytes at 56 between the city id and the data version are the format, already
    // checked above, so they are skipped.
    h.Seek(60);
    const int dataVersion = h.S32();
    h.Seek(64 + 32);  // the city rectangle after the signature
    const int minX = h.S32(), minY = h.S32(), maxX = h.S32(), maxY = h.S32();
    const CQVDCDirectoryRecord* city = directory.FindById(cityId);
    if (!city) return "its city is not in the directory";
    // A package copied over another city's package: its record would
    // stand for its own city twice and for the city of its name never.
    // (A file under a name no city has is taken for its city.)
    if (const CQVDCDirectoryRecord* named = WithPackageName(directory, name); named && named->id != cityId)
        return "holds city " + std::to_string(cityId) + ", not city " + std::to_string(named->id) + " of its name";
    // The caller's record is touched only from here on, after the last check: a package that is
    // turned away leaves r as it was.
    r = CQVDCUserdatRecord();
    CQVDCUserdatHalf& l = r.local;
    l.id = city->id;
    l.name = city->name;
    l.packageName = city->spelling;
    l.searchText = city->searchText;
    l.level = city->level;
    l.x = city->x;
    l.y = city->y;
    l.version = dataVersion;
    l.size = length;
    l.progress = 100;
    l.update = 0;
    l.state = QVDC_STATE_INSTALLED;
    // The head gives the two corners as minimum and maximum, while the record's top is the larger
    // y. Corners 10, 20 and 30, 40 become left 10, top 40, right 30, bottom 20.
    r.rect = CVRect(minX, maxY, maxX, minY);
    r.format = QVDC_FORMAT_SINGLE;
    // With both halves equal the versions agree, so RefreshState reports no update until the
    // server half is given other figures.
    r.server = r.local;
    return "";
}

}  // namespace

// -------------------------------------------------------------- one half

CQVDCUserdatHalf::CQVDCUserdatHalf()
    : id(0),
      level(0),
      x(0),
      y(0),
      version(0),
      size(-1),
      progress(0),
      update(0),
      state(QVDC_STATE_NONE),
      bakVersion(0),
      bakSize(-1),
      bakUpdate(0),
      bakState(QVDC_STATE_NONE),
      labVersion(0),
      labSize(-1),
      labUpdate(0),
      labState(QVDC_STATE_NONE) {}

// ---------------------------------------------------------------- record

CQVDCUserdatRecord::CQVDCUserdatRecord() : format(QVDC_FORMAT_SINGLE) {}

// The record is reset first, so nothing of its earlier content survives. After a return of 0 it
// may be partly filled and should not be used.
int CQVDCUserdatRecord::Parse(const cJSON* o) {
    *this = CQVDCUserdatRecord();
    if (!cJSON_IsObject(o) || !ParseHalf(o, 'l', local) || !ParseHalf(o, 's', server)) return 0;
    if (!QVDCGetNumber(o, "bl", &rect.left) || !QVDCGetNumber(o, "bt", &rect.top) ||
        !QVDCGetNumber(o, "br", &rect.right) || !QVDCGetNumber(o, "bb", &rect.bottom))
        return 0;
    // ToText writes this member for format 2000 only, so its absence is no error and the result is
    // not looked at.
    QVDCGetNumber(o, "fm", &format);
    return 1;
}

CVString CQVDCUserdatRecord::ToText() const {
    const bool split = format == QVDC_FORMAT_SPLIT;
    CVString out("{");
    AppendHalf(out, 'l', local, split);
    AppendHalf(out, 's', server, split);
    AppendNumber(out, "bl", rect.left);
    AppendNumber(out, "bt", rect.top);
    AppendNumber(out, "br", rect.right);
    // No comma here, because the two formats end differently. With a bottom of 5 the short text
    // ends in "bb":5 } and the long one in "bb":5 ,"fm":2000}.
    AppendNumber(out, "bb", rect.bottom, false);
    if (split) {
        out += " ,";
        AppendNumber(out, "fm", format, false);
        out += "}";
    } else {
        out += " }";
    }
    return out;
}

int CQVDCUserdatRecord::RefreshState() {
    CQVDCUserdatHalf& l = local;
    if (format == QVDC_FORMAT_SINGLE) {
        if (l.state == QVDC_STATE_INSTALLED) l.progress = 100;
        // Any difference counts, not just a higher server version: local 12 against server 11 sets
        // the flag as well. Progress is set to 100 for an installed package and otherwise left as
        // it stands.
        l.update = l.version != server.version ? 1 : 0;
        return 1;
    }
    if (format != QVDC_FORMAT_SPLIT) return 0;
    // Both parts must be installed for the whole package to count as installed; with only one of
    // them in place, progress comes from the sizes below and the state is left alone.
    if (l.bakState == QVDC_STATE_INSTALLED && l.labState == QVDC_STATE_INSTALLED) {
        l.state = QVDC_STATE_INSTALLED;
        l.progress = 100;
    } else if (l.size <= 0) {
        // Nothing to divide by: no progress to show.
        l.progress = 0;
    } else {
        // Added as long long so that two large int sizes cannot overflow. With bakSize 30, labSize
        // 20 and size 200 the progress is 50 / 200 * 100 = 25; a sum above size is held at 100.
        const long long done = static_cast<long long>(l.bakSize) + l.labSize;
        l.progress =
            done > l.size ? 100 : static_cast<int>(static_cast<float>(done) / static_cast<float>(l.size) * 100.0f);
    }
    const bool bakNew = l.bakVersion != server.bakVersion;
    const bool labNew = l.labVersion != server.labVersion;
    l.update = bakNew || labNew ? 1 : 0;
    l.bakUpdate = bakNew ? 1 : 0;
    l.labUpdate = labNew ? 1 : 0;
    return 1;
}

// The request carries the local version only when the matching update flag is 1, and 0 otherwise,
// so the flags must be current, as RefreshState leaves them. For version 12 the text is "12" with
// the flag set and "0" without it. The three kinds use separate flags and versions: the whole
// package, the background part and the label part.
int CQVDCUserdatRecord::BuildMission(CQVDBMission& mission, int fmt, int kind) const {
    int type = 0, version = 0;
    if (fmt == QVDC_FORMAT_SINGLE && kind == 1) {
        type = 8;
        version = local.update == 1 ? local.version : 0;
    } else if (fmt == QVDC_FORMAT_SPLIT && kind == 16) {
        type = 9;
        version = local.bakUpdate == 1 ? local.bakVersion : 0;
    } else if (fmt == QVDC_FORMAT_SPLIT && kind == 256) {
        type = 10;
        version = local.labUpdate == 1 ? local.labVersion : 0;
    } else {
        return 0;
    }
    CVString c, v, url;
    QVDCAppendInt(c, local.id);
    QVDCAppendInt(v, version);
    CQVDBUrl builder;
    if (type == 8)
        builder.GetCityUrl(url, c, v);
    else if (type == 9)
        builder.GetCityBakUrl(url, c, v);
    else
        builder.GetCityLabUrl(url, c, v);
    // The mission is cleared only once the pair of format and kind is known to be valid; for
    // another pair it keeps its old content.
    mission.Clear();
    mission.type = type;
    mission.fileName = local.packageName;
    mission.url = url;
    return 1;
}

// Adds to missions without emptying it first. One mission object serves both parts of a split
// package, which works because BuildMission clears it before filling it. The results need no test,
// since these pairs of format and kind are ones it accepts.
bool CQVDCUserdatRecord::BuildMissions(CVArray<CQVDBMission>& missions) const {
    CQVDBMission m;
    if (format == QVDC_FORMAT_SINGLE) {
        BuildMission(m, format, 1);
        missions.Add(m);
        return true;
    }
    if (format != QVDC_FORMAT_SPLIT) return false;
    BuildMission(m, format, 16);
    missions.Add(m);
    BuildMission(m, format, 256);
    missions.Add(m);
    return true;
}

int CQVDCUserdatRecord::RemoveFiles(const CVString& folder, int fmt, int kind) const {
    const CVString& name = local.packageName;
    if (folder.IsEmpty() || name.IsEmpty() || !QVDCIsPackageName(name)) return 0;
    // At most two parts are deleted in one call. A pair of format and kind that matches nothing
    // leaves both entries null, and the call returns 1 without deleting anything.
    const char* extensions[2] = {nullptr, nullptr};
    if (fmt == QVDC_FORMAT_SINGLE && (kind == 1 || kind == 0)) {
        extensions[0] = ".dat";
    } else if (fmt == QVDC_FORMAT_SPLIT) {
        if (kind == 16 || kind == 0) extensions[0] = ".b";
        if (kind == 256) extensions[0] = ".p";
        if (kind == 0) extensions[1] = ".p";
    }
    int result = 1;
    for (const char* ext : extensions) {
        if (!ext) continue;
        CVString base = folder;
        base += name;
        base += ext;
        // For a package "abc" of format 1000 this tries abc.dat_seg, abc.dat_svc and then abc.dat.
        // A failure does not end the loop: the remaining files are still tried, and the result
        // stays 0.
        for (const char* suffix : {"_seg", "_svc", ""}) {
            CVString path = base;
            path += suffix;
            const std::string text = QVDCPathText(path);
            struct stat st;
            // A file that was never there is no failure, so a failed removal counts only when
            // something still stands at the path. lstat looks at the entry itself, so a link whose
            // target is gone is still seen.
            if (CVFile::Remove(path.GetBuffer()) != 1 && ::lstat(text.c_str(), &st) == 0) {
                const int e = errno;
                result = V_FAIL(0, "%s: cannot be removed: %s", text.c_str(), std::strerror(e));
            }
        }
    }
    return result;
}

// --------------------------------------------------------------- records

CQVDCUserdat::CQVDCUserdat() { lock.Create(nullptr); }

CQVDCUserdat::~CQVDCUserdat() {}

int CQVDCUserdat::Load(const CVString& dataFolder, const CVString& cfgFolder) {
    if (dataFolder.IsEmpty() || cfgFolder.IsEmpty()) return 0;
    folder = dataFolder;
    // Emptied before anything is read, so a load that fails early leaves no records of an earlier
    // folder behind.
    records.RemoveAll();
    const CVString path = QVDCPath(folder, kUserdatStem, kQVDCTextExtension);
    CQVDBBuffer buffer;
    const int read = QVDCReadFile(path, buffer);
    // A file that is there but could not be read is left alone; going on to Rebuild would remove
    // it.
    if (read == QVDC_READ_FAILED) return 0;
    if (read == QVDC_READ_OK) {
        QVDCJsonPtr root(QVDCParseGbk(buffer.data, buffer.length));
        buffer.Release();
        // An empty list is sound: no package was ever valid.
        if (root && cJSON_IsArray(root.get())) {
            // A complete record whose package file is gone is dropped.
            CVArray<CVString, CVString&> dat, bak, lab;
            // The folder is listed once for each extension and the records are checked against
            // these lists, instead of asking the file system for each record.
            ListFiles(folder, ".dat", dat);
            ListFiles(folder, ".b", bak);
            ListFiles(folder, ".p", lab);
            CVArray<CQVDCUserdatRecord> list;
            const cJSON* e = nullptr;
            int leftOut = 0;
            cJSON_ArrayForEach(e, root.get()) {
                CQVDCUserdatRecord r;
                if (!r.Parse(e)) {
                    ++leftOut;
                    continue;
                }
                const CQVDCUserdatHalf& l = r.local;
                // Only installed records are held against the files. One that is still
                // downloading, waiting or paused has no finished package to show yet and is kept.
                if (l.state == QVDC_STATE_INSTALLED) {
                    if (r.format == QVDC_FORMAT_SINGLE && !Listed(dat, l.packageName + ".dat")) continue;
                    // Each part is judged by its own state, so a missing label file matters only
                    // when the label part is recorded as installed.
                    if (r.format == QVDC_FORMAT_SPLIT &&
                        ((l.bakState == QVDC_STATE_INSTALLED && !Listed(bak, l.packageName + ".b")) ||
                         (l.labState == QVDC_STATE_INSTALLED && !Listed(lab, l.packageName + ".p"))))
                        continue;
                }
                list.Add(r);
            }
            QVDCNoteLeftOut(path, leftOut);
            // Works on the local list, after the stale records have been dropped; the member
            // records stay empty until the swap.
            AddUnrecorded(dat, cfgFolder, list);
            records.Swap(list);
            return Save();
        }
        V_FAIL(0, "%s: no records to read, rebuilt from the packages", QVDCPathText(path).c_str());
    }
    return Rebuild(cfgFolder);
}

void CQVDCUserdat::AddUnrecorded(const CVArray<CVString, CVString&>& packages, const CVString& cfgFolder,
                                 CVArray<CQVDCUserdatRecord>& list) {
    CVArray<CVString, CVString&> unrecorded;
    for (int i = 0; i < packages.GetSize(); ++i) {
        bool recorded = false;
        for (int j = 0; j < list.GetSize() && !recorded; ++j)
            recorded = list[j].local.packageName + ".dat" == packages[i];
        if (recorded) continue;
        CVString name = packages[i];
        unrecorded.Add(name);
    }
    // The city directory is loaded only when some package has no record, which spares reading it
    // on an ordinary load.
    if (unrecorded.GetSize() == 0) return;
    CQVDCDirectory directory;
    // Without the directory no city can be identified, so the list stays as it is and Load carries
    // on with the records it has.
    if (!directory.Load(cfgFolder)) return;
    for (int i = 0; i < unrecorded.GetSize(); ++i) {
        CQVDCUserdatRecord r;
        // Under another name than its city's the engine would never open it.
        if (!RecordOfPackage(folder, unrecorded[i], directory, r).empty() ||
            r.local.packageName + ".dat" != unrecorded[i])
            continue;
        bool cityRecorded = false;
        // Compared by city id, because a city may already be recorded under another package name.
        // The list grows inside the loop, so records added here count too, and FindById, which
        // returns the first match, is not left with a hidden second one.
        for (int j = 0; j < list.GetSize() && !cityRecorded; ++j) cityRecorded = list[j].local.id == r.local.id;
        if (!cityRecorded) list.Add(r);
    }
}

int CQVDCUserdat::Rebuild(const CVString& cfgFolder) {
    if (cfgFolder.IsEmpty() || folder.IsEmpty()) return 0;
    records.RemoveAll();
    const CVString path = QVDCPath(folder, kUserdatStem, kQVDCTextExtension);
    // What stands in the records file's place and is no file (a FIFO, a
    // device, a folder, a link that leads nowhere) is not ours to delete.
    struct stat st;
    const std::string name = QVDCPathText(path);
    // A missing file passes, as lstat fails. For a link, stat overwrites st with the target's
    // data, so the last test is about the target: a link to a regular file passes, one to a folder
    // or to nothing is refused.
    if (lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        (!S_ISLNK(st.st_mode) || stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
        return V_FAIL(0, "%s: not a regular file; it is left as it is", name.c_str());
    // The old file goes before the packages are looked at. When there are no packages or the
    // directory cannot be loaded, the function returns 0 with an empty list and writes no file.
    CVFile::Remove(path.GetBuffer());
    CVArray<CVString, CVString&> names;
    ListFiles(folder, ".dat", names);
    if (names.GetSize() == 0) return 0;
    CQVDCDirectory directory;
    if (!directory.Load(cfgFolder)) return 0;
    CVArray<CQVDCUserdatRecord> list;
    // The packages left out, each with the reason: said as one failure.
    std::string leftOut;
    int leftCount = 0;
    auto leave = [&](int i, const char* why) {
        // The counter is tested before it is raised, so the first entry gets no separator: "a.dat
        // (unreadable), b.dat (its city is not in the directory)".
        leftOut += (leftCount++ ? ", " : "") + QVDCPathText(names[i]) + " (" + why + ")";
    };
    for (int i = 0; i < names.GetSize(); ++i) {
        CQVDCUserdatRecord r;
        const std::string why = RecordOfPackage(folder, names[i], directory, r);
        if (why.empty())
            list.Add(r);
        else
            leave(i, why.c_str());
    }
    records.Swap(list);
    // Packages left out do not make the rebuild fail: the note is recorded, and the return value
    // is that of Save.
    if (leftCount)
        V_FAIL(0, "%s: %d package%s left out as damaged: %s", QVDCPathText(folder).c_str(), leftCount,
               leftCount == 1 ? "" : "s", leftOut.c_str());
    return Save();
}

int CQVDCUserdat::Save() {
    if (folder.IsEmpty()) return 0;
    CVString text("[\r\n");
    for (int i = 0; i < records.GetSize(); ++i) {
        text += records[i].ToText();
        // JSON allows no comma after the last element, so only records with a successor get one.
        // An empty list gives just the two brackets on separate lines, which Load accepts as a
        // sound file.
        text += i + 1 < records.GetSize() ? ",\r\n" : "\r\n";
    }
    text += "]";
    const CVString path = QVDCPath(folder, kUserdatStem, kQVDCTextExtension);
    // (The failure is not cleared first: a note of records left out by Load
    // stays when the write succeeds.)
    const int saved = QVDCWriteGbkFile(path, text);
    // Cleared after the write, so the text speaks of this write alone. When the write fails, the
    // thread's last failure is copied, or, if that is empty, a general message with the path.
    saveFailure.clear();
    if (!saved) {
        const char* why = _tamor_vi::VLastFailure().message;
        saveFailure = why[0] ? why : QVDCPathText(path) + ": cannot be written";
    }
    return saved;
}

// The pointer leads into the records array, so it must not be used after records are added,
// removed or swapped. Null when no record has the id.
CQVDCUserdatRecord* CQVDCUserdat::FindById(int id) {
    for (int i = 0; i < records.GetSize(); ++i)
        if (records[i].local.id == id) return &records[i];
    return nullptr;
}

CQVDCUserdatRecord* CQVDCUserdat::FindByPackageName(const CVString& name) {
    for (int i = 0; i < records.GetSize(); ++i)
        if (records[i].local.packageName == name) return &records[i];
    return nullptr;
}

// Returns 0 for an unknown id, for files that could not be deleted and for a failed save. In the
// last case the record is already gone from memory, though the file may still hold it.
int CQVDCUserdat::Remove(int id, int removeFiles) {
    if (folder.IsEmpty()) return 0;
    for (int i = 0; i < records.GetSize(); ++i) {
        if (records[i].local.id != id) continue;
        // A package whose files stay keeps its record: it is still there.
        if (removeFiles && !records[i].RemoveFiles(folder, records[i].format, 0)) return 0;
        records.RemoveAt(i);
        // Returning at once matters: after RemoveAt the following records have moved down by one,
        // and the loop index would skip the next. Only the first record with the id is removed.
        return Save();
    }
    return 0;
}

int CQVDCUserdat::RemoveAll() {
    if (folder.IsEmpty()) return 0;
    // The files go first, while the records still hold the package names and formats needed to
    // find them.
    for (int i = 0; i < records.GetSize(); ++i) records[i].RemoveFiles(folder, records[i].format, 0);
    records.RemoveAll();
    return Save();
}

// An installed package counts in full, another by its progress, cut to whole bytes at each step: a
// total of 1000 and a package of 500 bytes at 50 percent give 1250. A fresh half with size -1 and
// progress 0 adds nothing.
int CQVDCUserdat::GetTotalSize() {
    if (folder.IsEmpty()) return 0;
    int total = 0;
    for (int i = 0; i < records.GetSize(); ++i) {
        const CQVDCUserdatHalf& l = records[i].local;
        if (l.state == QVDC_STATE_INSTALLED)
            total += l.size;
        else
            total = static_cast<int>(static_cast<float>(total) +
                                     static_cast<float>(l.size) * (static_cast<float>(l.progress) / 100.0f));
    }
    return total;
}

// Names are added to out without emptying it, and the result tells whether out holds anything at
// the end. Pass an empty list if true is to mean that this call found a package.
bool CQVDCUserdat::GetPackageNamesInRect(unsigned int level, const CVRect* rect, int kind, CVArray<CVString>& out) {
    if (!rect || rect->IsRectEmpty()) return false;
    auto qualifies = [kind](const CQVDCUserdatRecord& r) {
        if (kind == 1) return r.format == QVDC_FORMAT_SINGLE;
        if (kind == 16) return r.format == QVDC_FORMAT_SPLIT && r.local.bakState == QVDC_STATE_INSTALLED;
        if (kind == 256) return r.format == QVDC_FORMAT_SPLIT && r.local.labState == QVDC_STATE_INSTALLED;
        return false;
    };
    for (int i = 0; i < records.GetSize(); ++i) {
        const CQVDCUserdatRecord& r = records[i];
        if (!qualifies(r) || !QVDCOverlaps(*rect, r.rect)) continue;
        if (level >= 11 && r.local.id != kOverviewId) {
            out.Add(r.local.packageName);
        } else if (level <= 10 && r.local.id == kOverviewId) {
            out.Add(r.local.packageName);
            // The overview is a single record, so nothing further can match at these levels.
            break;
        }
    }
    return out.GetSize() > 0;
}

bool CQVDCUserdat::MarkInterrupted() {
    bool changed = false;
    auto active = [](int state) { return state == QVDC_STATE_DOWNLOADING || state == QVDC_STATE_WAITING; };
    for (int i = 0; i < records.GetSize(); ++i) {
        CQVDCUserdatRecord& r = records[i];
        CQVDCUserdatHalf& l = r.local;
        // The parts of a split package are looked at only when the package as a whole was active.
        // A part already installed keeps its state, so just the unfinished one is marked as
        // paused.
        if (!active(l.state)) continue;
        l.state = QVDC_STATE_PAUSED;
        if (r.format == QVDC_FORMAT_SPLIT) {
            if (active(l.bakState)) l.bakState = QVDC_STATE_PAUSED;
            if (active(l.labState)) l.labState = QVDC_STATE_PAUSED;
        }
        changed = true;
    }
    // Written once after the loop, and not at all when nothing changed. The return value tells of
    // the change, not of whether the write succeeded.
    if (changed) Save();
    return changed;
}

bool CQVDCUserdat::BuildVersionLists(CVString& ids, CVString& versions, CVString& bakVersions, CVString& labVersions) {
    if (records.GetSize() == 0) return false;
    auto append = [](CVString& list, int value) {
        // The separator depends on the list's own content, so text already in the strings is
        // continued properly.
        if (!list.IsEmpty()) list += ",";
        QVDCAppendInt(list, value);
    };
    for (int i = 0; i < records.GetSize(); ++i) {
        const CQVDCUserdatRecord& r = records[i];
        append(ids, r.local.id);
        append(versions, r.local.version);
        // Single packages add nothing to the two part lists, so those do not line up with ids by
        // position. City 3 of format 1000 and city 7 of format 2000 give ids "3,7" but one entry
        // each in bakVersions and labVersions.
        if (r.format == QVDC_FORMAT_SPLIT) {
            append(bakVersions, r.local.bakVersion);
            append(labVersions, r.local.labVersion);
        }
    }
    return true;
}

// ---------------------------------------------------------------- Wi-Fi log

CQVDCWifilog::CQVDCWifilog() {}

CQVDCWifilog::~CQVDCWifilog() {}

int CQVDCWifilog::Load(const CVString& from) {
    records.RemoveAll();
    folder = from;
    if (folder.IsEmpty()) return 0;
    const CVString path = QVDCPath(folder, kWifilogStem, kQVDCTextExtension);
    CQVDBBuffer buffer;
    const int read = QVDCReadFile(path, buffer);
    // No file yet is the normal start of an empty log, so it counts as success; a file that cannot
    // be read or parsed does not.
    if (read == QVDC_READ_MISSING) return 1;
    if (read != QVDC_READ_OK) return 0;
    QVDCJsonPtr root(QVDCParseGbk(buffer.data, buffer.length));
    if (!root || !cJSON_IsArray(root.get())) return V_FAIL(0, "%s: not a JSON array", QVDCPathText(path).c_str());
    const cJSON* e = nullptr;
    int leftOut = 0;
    cJSON_ArrayForEach(e, root.get()) {
        CQVDCWifilogRecord r;
        // Only elements with a number under "i" are taken; the others are counted and noted
        // together after the loop.
        if (QVDCGetNumber(e, "i", &r.id))
            records.Add(r);
        else
            ++leftOut;
    }
    QVDCNoteLeftOut(path, leftOut);
    return 1;
}

int CQVDCWifilog::Add(int id) {
    for (int i = 0; i < records.GetSize(); ++i)
        if (records[i].id == id) return 0;
    // Taken before the id is added, since afterwards the list is never empty. From an empty log,
    // adding 5, 7 and 5 again returns 1, 2 and 0, and the last call writes nothing.
    const bool first = records.GetSize() == 0;
    CQVDCWifilogRecord r;
    r.id = id;
    records.Add(r);
    Save();
    return first ? 1 : 2;
}

int CQVDCWifilog::Clear() {
    records.RemoveAll();
    return Save();
}

// Writes one object for each id, such as {"i":5}, under the key that Load looks for. Without a
// folder, that is before Load or after a Load with an empty one, nothing is written and the result
// is 0.
int CQVDCWifilog::Save() {
    if (folder.IsEmpty()) return 0;
    CVString text("[\r\n");
    for (int i = 0; i < records.GetSize(); ++i) {
        text += "{\"i\":";
        QVDCAppendInt(text, records[i].id);
        text += "}";
        text += i + 1 < records.GetSize() ? ",\r\n" : "\r\n";
    }
    text += "]";
    return QVDCWriteGbkFile(QVDCPath(folder, kWifilogStem, kQVDCTextExtension), text);
}

}  // namespace _tamor_framework
