/*
 * Installs offline province data from zip archives: they are listed and checked, unpacked, and the
 * one province found in the working folder is moved to where the engine reads it. unZipLocalRes
 * drives this and ends in importResFileToNaviPath, which sets the data in use aside in two holding
 * folders before new files take their place. The engine, asked through the model, has the last
 * word, and its refusal is rolled back. A failure travels as a return value plus a message
 * recorded by V_FAIL and read with VLastFailure. The archives are deleted only after a successful
 * install.
 */
#include "app/offline/OfflineResUnZip.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "app/common/DeviceInfo.h"
#include "app/offline/OfflineResModel.h"
#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"
#include "engine/userdata/data_manager/src/navi_engine_data_path.h"
#include "engine/userdata/data_manager/src/navi_engine_util_manager.h"
#include "platform/device/Device.h"
#include "platform/file/FileMove.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VLog.h"

namespace fs = std::filesystem;

namespace {

// Both the top folder inside the archives and, once they are unpacked, the working folder below
// documentsFolder. The two must be the same name, since entries are unpacked under the paths they
// carry.
constexpr char kWorkFolder[] = "TamorNavi";
// The two holding folders take the province folder and the map packages that are being replaced.
// Their names must not change between runs, since restoreStaleHoldings looks in them for what an
// interrupted import left.
constexpr char kNaviHolding[] = "datanavi";
constexpr char kMapHolding[] = "mapvmp";
constexpr char kMapSuffix[] = ".dat_svc";
constexpr int kProvinceIdLimit = 37;
// Room for 255 bytes and a terminator. minizip writes the terminator only when the name is shorter
// than the buffer, so checkEntryName refuses 256 bytes and more before the text is used.
constexpr std::size_t kNameBuffer = 256;
// The mission store keeps an import's size as a signed 32-bit number.
constexpr uint64_t kImportSizeLimit = uint64_t(1) << 31;

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Takes the length of a sequence from its lead byte and then checks the bytes that follow. E4 BD
// A0: E4 >> 4 is 14, so three bytes, and both followers have the form 10xxxxxx. The GBK pair C4
// E3: C4 >> 5 is 6, so two bytes, but E3 & C0 is C0 and not 80, so it is not UTF-8 and the name
// gets converted.
bool ValidUtf8(const unsigned char* s, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is tested before the loop so that s[i + k] stays below n. C0 and C1 could
        // only begin overlong forms of ASCII, and F5 and up lie beyond U+10FFFF.
        if (!len || i + len > n || (len == 2 && c < 0xC2) || (len == 4 && c > 0xF4)) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        // E0 followed by less than A0 is an overlong form. ED followed by A0 or more would be a
        // surrogate (U+D800 to U+DFFF), which UTF-8 does not allow.
        if (len == 3 && ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0))) return false;
        // F0 followed by less than 90 is overlong; F4 followed by 90 or more goes past U+10FFFF.
        if (len == 4 && ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] >= 0x90))) return false;
        i += len;
    }
    return true;
}

// Converts by way of 16-bit units. A GBK character takes one or two bytes, so n units are enough,
// and a 16-bit unit needs at most three bytes in UTF-8, hence units * 3. A failed conversion gives
// an empty string, which checkEntryName refuses.
std::string GbkToUtf8(const unsigned char* s, std::size_t n) {
    std::vector<unsigned short> wide(n + 1);
    const int units =
        _tamor_vi::CVCMMap::MultiByteToWideChar(0, s, static_cast<int>(n), wide.data(), static_cast<int>(wide.size()));
    if (units <= 0) return std::string();
    std::string out(static_cast<std::size_t>(units) * 3 + 1, '\0');
    const int bytes = _tamor_vi::CVCMMap::UnicodeToUtf8(wide.data(), units, reinterpret_cast<unsigned char*>(&out[0]),
                                                        static_cast<int>(out.size()));
    out.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
    return out;
}

// Symbolic links exist only for the hosts that keep a Unix mode in the high
// half of the external attributes (Unix, and the Mac's Unix).
bool IsSymlinkEntry(const unz_file_info64& info) {
    // The high byte of the version field names the host that made the entry. For a Unix link of
    // mode 0120777 the high half of the attributes is A1FF; masked with F000 that leaves A000,
    // which is S_IFLNK.
    const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xFF;
    if (host != 3 && host != 19) return false;
    return ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// Names of a folder, hidden ones left out, sorted; false when it cannot be
// listed.
bool ListSorted(const std::string& dir, std::vector<std::string>* out) {
    // With the error_code form a missing folder gives false and no exception. The caller's list
    // keeps its old content in that case.
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    out->clear();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.') out->push_back(name);
    }
    // A file system lists names in no promised order. Sorting makes the choice of the density
    // folder and the wording of the messages repeatable.
    std::sort(out->begin(), out->end());
    return true;
}

// symlink_status does not follow a link, so a link whose target is gone still counts as something
// standing there. IsDirectory and IsRegularFile look the same way: a link to a folder or a file is
// neither of the two.
bool Exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool IsDirectory(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

bool IsRegularFile(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

// The installed folders may lie on another file system than the working
// folder (a card, or a link to one): the move copies there and renames.
bool Move(const std::string& from, const std::string& to) {
    // The reason is recorded through V_FAIL, because importResFileToNaviPath picks it up with
    // VLastFailure when it rolls back.
    std::string error;
    if (tamor_platform::MovePath(from, to, &error)) return true;
    return V_FAIL(false, "%s", error.c_str());
}

// A missing path and a failed removal are both ignored, so it can be used for clearing up without
// a check beforehand.
void RemoveAll(const std::string& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// The bytes of the regular files below a folder.
uint64_t ContentSize(const std::string& dir) {
    // Links are neither followed nor counted, and a folder that is missing or cannot be opened
    // gives 0.
    uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_regular_file(e) && !it->is_symlink(e)) total += it->file_size(e);
    }
    return total;
}

// A province id as the engine's item ids are written: decimal, no sign, no
// leading zero, below 37.
bool IsProvinceId(const std::string& s) {
    // The length is tested before std::stoi sees the text, so the number cannot overflow. "0" and
    // "36" pass; "37", "07" and "-1" do not.
    if (s.empty() || s.size() > 2 || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return std::stoi(s) < kProvinceIdLimit;
}

// The province folder an archive entry lies in ("TamorNavi/navi/<id>/..."),
// or empty.
std::string ProvinceOfEntry(const std::string& entry) {
    const std::string prefix = std::string(kWorkFolder) + "/navi/";
    // For "TamorNavi/navi/5/5.cfg" the prefix has 15 characters, the next slash is at 16 and the
    // result is "5". A file lying directly in navi/ has no further slash and belongs to no
    // province. Names starting with a dot are passed over, as ListSorted does after unpacking.
    if (entry.compare(0, prefix.size(), prefix) != 0) return std::string();
    const std::size_t slash = entry.find('/', prefix.size());
    if (slash == std::string::npos || slash == prefix.size() || entry[prefix.size()] == '.') return std::string();
    return entry.substr(prefix.size(), slash - prefix.size());
}

// The province an archive's name says it holds ("TamorNavi_<id>_<d>.zip",
// as the package's list names them), or empty for another name.
std::string ProvinceOfArchiveName(const std::string& name) {
    const std::string prefix = std::string(kWorkFolder) + "_";
    if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, ".zip")) return std::string();
    // For "TamorNavi_12_3.zip" this gives "12_3": the underscore is at 2 and the length is 2 + 2,
    // so exactly one character follows it, and "12" is returned. The 4 taken off is the length of
    // ".zip".
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t under = middle.find('_');
    if (under == std::string::npos || middle.size() != under + 2) return std::string();
    const std::string id = middle.substr(0, under);
    return id.find_first_not_of("0123456789") == std::string::npos ? id : std::string();
}

// Two ids the same number ("01" is 1); texts that are not numbers compare as
// they are.
bool SameNumber(const std::string& a, const std::string& b) {
    auto digits = [](const std::string& s) {
        // Eight digits at most, so std::stoi below cannot run out of the range of int.
        return !s.empty() && s.size() < 9 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    return digits(a) && digits(b) ? std::stoi(a) == std::stoi(b) : a == b;
}

// "1", "1 and 2", "1, 2 and 3".
std::string Enumeration(const std::vector<std::string>& items) {
    std::string out;
    // The first item is tested before the last, so a single item gets no " and " in front.
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// Owns one file descriptor and closes it at the end of its scope, which the many early returns of
// extractArchive rely on. A negative number means that none is held. Copying is forbidden because
// two owners would close the same number twice, and by the second time it may belong to another
// file.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    // Gives the descriptor up without closing it; whoever takes it has to close it or hand it to
    // another Fd.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Lets a unique_ptr close the archive on each way out. unzClose also closes an entry that is still
// open for reading.
struct UnzCloser {
    void operator()(void* uf) const { unzClose(uf); }
};
using UnzPtr = std::unique_ptr<void, UnzCloser>;

}  // namespace

const char* OfflineResImportResultText(int code) {
    switch (code) {
        case kOfflineResImportInstalled:
            return "installed and registered";
        case kOfflineResImportNoSpace:
            return "not enough free space for an archive";
        case kOfflineResImportBadArchive:
            return "bad arguments, or an archive is unusable";
        case kOfflineResImportFailed:
            return "installing failed, or the engine refused the province";
        default:
            return "unknown result";
    }
}

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when PreviousData grows. The empty text is for a value outside the enumeration.
const char* OfflineResUnZip::previousDataText(PreviousData p) {
    switch (p) {
        case PreviousData::kUntouched:
            return "the data in use were not touched";
        case PreviousData::kRestored:
            return "what it had put in place was taken out; the data in use are as they were";
        case PreviousData::kHeld:
            return "the previous data could not all be put back: they wait in datanavi/ and mapvmp/";
    }
    return "";
}

// documentsFolder is only a default here, since unZipLocalRes replaces it with the folder it is
// given. A null model is accepted, but then no import can succeed.
OfflineResUnZip::OfflineResUnZip(OfflineResModel* model) : model_(model) {
    documentsFolder = tamor_platform::Device::DocumentsDirectory();
    std::string density = navi_engine_data_manager::DensityFolderName(
        navi_engine_data_manager::DensityClassForDpi(navi_engine_data_manager::ScreenDpi()));
    // The slash has to go because importResFileToNaviPath wants exactly one character and adds the
    // slashes of its paths itself.
    if (!density.empty() && density.back() == '/') density.pop_back();
    densityFolder = density;
}

std::string OfflineResUnZip::path(const std::string& relative) const {
    return _tamor_vi::VJoinPath(documentsFolder, relative);
}

// Turns the name stored in an archive into a relative path for use below documentsFolder, or
// refuses it. The result has no "..", "." or empty parts, and it ends in a slash only for a
// folder, by which extractArchive tells folders from files. The caller's string is written only on
// success.
bool OfflineResUnZip::checkEntryName(const char* name, std::size_t size, bool utf8Flag, bool symlink,
                                     std::string* out) {
    if (!name || size == 0) return V_FAIL(false, "an entry without a name");
    // Has to come before the memchr: size is the length the archive states, not the number of
    // bytes that were copied into the buffer, so a larger one would be read past its end.
    if (size >= kNameBuffer) return V_FAIL(false, "an entry name of %zu bytes (at most 255)", size);
    // System calls stop at the first NUL while the checks here go by the full length, so such a
    // name would be checked as one path and opened as another.
    if (std::memchr(name, '\0', size)) return V_FAIL(false, "an entry name with a NUL byte");
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    // A name flagged as UTF-8 is taken as it stands. Without the flag, bytes that form valid UTF-8
    // are kept too, and only the rest are read as GBK. The tests below need the converted text:
    // the second byte of a GBK character can be 5C, which would look like a backslash.
    std::string text = utf8Flag || ValidUtf8(bytes, size) ? std::string(name, size) : GbkToUtf8(bytes, size);
    if (text.empty()) return V_FAIL(false, "an entry name that is neither UTF-8 nor GBK");
    if (symlink) return V_FAIL(false, "\"%s\": a symbolic link", text.c_str());
    if (text[0] == '/') return V_FAIL(false, "\"%s\": an absolute name", text.c_str());
    if (text.find('\\') != std::string::npos) return V_FAIL(false, "\"%s\": a backslash in the name", text.c_str());
    const bool folder = text.back() == '/';
    std::string joined;
    std::size_t start = 0;
    // Rebuilds the path part by part. "a//./b/" splits into "a", "", ".", "b" and "", of which "a"
    // and "b" stay, so joined becomes "a/b" and the final slash is put back below. After the last
    // part start is size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part == "..") return V_FAIL(false, "\"%s\": a \"..\" part leaves the folder", text.c_str());
        if (!part.empty() && part != ".") {
            if (!joined.empty()) joined += '/';
            joined += part;
        }
        start = end + 1;
    }
    // A folder entry that comes down to nothing, such as "./", is the top folder itself and passes
    // with an empty result. A plain "." is refused, since it names no file.
    if (joined.empty() && !folder) return V_FAIL(false, "\"%s\": no file name", text.c_str());
    *out = folder && !joined.empty() ? joined + "/" : joined;
    return true;
}

// Reads the archive's directory only, no entry data, to add up sizes and collect province folders.
// The sizes are the declared ones, and extractArchive later holds each entry to its own. An
// archive without entries succeeds with hasEntries false; out is filled only on success.
bool OfflineResUnZip::listArchive(const std::string& name, LocalResInfo* out, bool* hasEntries) {
    const std::string file = path(name);
    UnzPtr uf(unzOpen64(file.c_str()));
    if (!uf) return V_FAIL(false, "%s: not a readable zip archive", file.c_str());
    unz_global_info64 global;
    if (unzGetGlobalInfo64(uf.get(), &global) != UNZ_OK)
        return V_FAIL(false, "%s: its directory cannot be read", file.c_str());
    LocalResInfo info;
    info.zipName = name;
    *hasEntries = global.number_entry > 0;
    if (!*hasEntries) {
        *out = info;
        return true;
    }
    if (unzGoToFirstFile(uf.get()) != UNZ_OK) return V_FAIL(false, "%s: its first entry cannot be read", file.c_str());
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        char entry[kNameBuffer];
        unz_file_info64 fi;
        if (unzGetCurrentFileInfo64(uf.get(), &fi, entry, sizeof entry, nullptr, 0, nullptr, 0) != UNZ_OK)
            return V_FAIL(false, "%s: entry %llu cannot be read", file.c_str(), static_cast<unsigned long long>(i));
        std::string checked;
        // Bit 0x800 of an entry's flags marks a name stored as UTF-8. One refused name refuses the
        // whole archive, at a time when nothing has been unpacked yet.
        if (!checkEntryName(entry, fi.size_filename, (fi.flag & 0x800) != 0, IsSymlinkEntry(fi), &checked))
            return V_FAIL(false, "%s: %s", file.c_str(), std::string(_tamor_vi::VLastFailure().message).c_str());
        const std::string province = ProvinceOfEntry(checked);
        // A province is noted once, however many entries lie in its folder, because unZipLocalRes
        // takes a second element to mean a second province.
        if (!province.empty() &&
            std::find(info.provinces.begin(), info.provinces.end(), province) == info.provinces.end())
            info.provinces.push_back(province);
        info.zipSize += fi.compressed_size;
        info.unZipSize += fi.uncompressed_size;
        // Not called after the last entry: minizip would answer with its end-of-list code, which
        // would pass for a failure here.
        if (i + 1 < global.number_entry && unzGoToNextFile(uf.get()) != UNZ_OK)
            return V_FAIL(false, "%s: entry %llu cannot be reached", file.c_str(),
                          static_cast<unsigned long long>(i + 1));
    }
    std::sort(info.provinces.begin(), info.provinces.end());
    *out = info;
    return true;
}

// Stops at the first failure and leaves behind what it has written by then; clearing the working
// folder is the part of unZipLocalRes.
bool OfflineResUnZip::extractArchive(const std::string& name) {
    const std::string file = path(name);
    UnzPtr uf(unzOpen64(file.c_str()));
    if (!uf) return V_FAIL(false, "%s: not a readable zip archive", file.c_str());
    unz_global_info64 global;
    if (unzGetGlobalInfo64(uf.get(), &global) != UNZ_OK)
        return V_FAIL(false, "%s: its directory cannot be read", file.c_str());
    std::error_code ec;
    fs::create_directories(documentsFolder, ec);
    // The folder is held open as a descriptor, and each entry is reached from it one name at a
    // time, so that every step can refuse a link.
    Fd base(::open(documentsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) return V_FAIL(false, "%s: cannot be opened: %s", documentsFolder.c_str(), std::strerror(errno));
    // Starts with the full size and halves it as long as the nothrow new gives null. When even one
    // byte fails the size becomes 0, the loop ends and the null buffer is reported.
    std::size_t bufferSize = kBufferSize;
    std::unique_ptr<char[]> buffer;
    while (bufferSize > 0 && !(buffer.reset(new (std::nothrow) char[bufferSize]), buffer)) bufferSize /= 2;
    if (!buffer) return V_FAIL(false, "no memory for the unpacking buffer");
    if (global.number_entry == 0) return true;
    if (unzGoToFirstFile(uf.get()) != UNZ_OK) return V_FAIL(false, "%s: its first entry cannot be read", file.c_str());

    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        char entry[kNameBuffer];
        unz_file_info64 fi;
        if (unzGetCurrentFileInfo64(uf.get(), &fi, entry, sizeof entry, nullptr, 0, nullptr, 0) != UNZ_OK)
            return V_FAIL(false, "%s: entry %llu cannot be read", file.c_str(), static_cast<unsigned long long>(i));
        std::string rel;
        // Checked again: the file may have changed since the listing.
        if (!checkEntryName(entry, fi.size_filename, (fi.flag & 0x800) != 0, IsSymlinkEntry(fi), &rel))
            return V_FAIL(false, "%s: %s", file.c_str(), std::string(_tamor_vi::VLastFailure().message).c_str());
        if (unzOpenCurrentFile(uf.get()) != UNZ_OK)
            return V_FAIL(false, "%s: \"%s\" cannot be opened", file.c_str(), rel.c_str());
        // Walk the folders from the Documents folder, never through a link.
        Fd dir(::dup(base.get()));
        // For "a/b/c.txt" the slash at 1 makes and opens "a" and start becomes 2; the slash at 3
        // does the same for "b" and start becomes 4; no slash follows, so the leaf is "c.txt". For
        // "a/b/" the last start equals the length and the leaf is empty.
        std::size_t start = 0;
        bool ok = dir.get() >= 0;
        std::string leaf;
        while (ok) {
            const std::size_t slash = rel.find('/', start);
            if (slash == std::string::npos) {
                leaf = rel.substr(start);
                break;
            }
            const std::string part = rel.substr(start, slash - start);
            // EEXIST is the usual answer once an earlier entry has made the folder. If something
            // else has that name the openat below fails: O_DIRECTORY refuses a file, O_NOFOLLOW a
            // link.
            if (::mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) ok = false;
            Fd next(ok ? ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
            if (next.get() < 0) ok = false;
            // Closes the parent and takes over the child's descriptor, so a deep path does not use
            // up descriptors. After a failure this stores -1, and ok ends the loop.
            dir.reset(next.release());
            start = slash + 1;
        }
        if (!ok) {
            unzCloseCurrentFile(uf.get());
            return V_FAIL(false, "%s: the folder of \"%s\" cannot be made: %s", documentsFolder.c_str(), rel.c_str(),
                          std::strerror(errno));
        }
        if (leaf.empty()) {  // a folder entry
            unzCloseCurrentFile(uf.get());
        } else {
            // O_NOFOLLOW does for the last name what the walk does for the folders: if a link
            // stands there, the open fails and its target is not written to.
            Fd out(::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (out.get() < 0) {
                unzCloseCurrentFile(uf.get());
                return V_FAIL(false, "%s%s: cannot be written: %s", path("").c_str(), rel.c_str(),
                              std::strerror(errno));
            }
            uint64_t written = 0;
            for (;;) {
                const int n = unzReadCurrentFile(uf.get(), buffer.get(), static_cast<unsigned>(bufferSize));
                if (n < 0) {
                    unzCloseCurrentFile(uf.get());
                    return V_FAIL(false, "%s: \"%s\" cannot be read (%d)", file.c_str(), rel.c_str(), n);
                }
                if (n == 0) break;
                written += static_cast<uint64_t>(n);
                // More than the entry declares would pass the free-space check.
                if (written > fi.uncompressed_size) {
                    unzCloseCurrentFile(uf.get());
                    return V_FAIL(false, "%s: \"%s\" holds more than its %llu bytes", file.c_str(), rel.c_str(),
                                  static_cast<unsigned long long>(fi.uncompressed_size));
                }
                // Fewer bytes written than asked for, as on a disk that fills up, counts as a
                // failure; the rest is not tried again.
                if (::write(out.get(), buffer.get(), static_cast<std::size_t>(n)) != n) {
                    unzCloseCurrentFile(uf.get());
                    return V_FAIL(false, "%s%s: short write: %s", path("").c_str(), rel.c_str(), std::strerror(errno));
                }
            }
            // Closed by hand and not by the destructor, because close can report a write error
            // that shows up late. release gives up the number first, so the destructor does not
            // close it a second time.
            if (::close(out.release()) != 0)
                return V_FAIL(false, "%s%s: cannot be completed: %s", path("").c_str(), rel.c_str(),
                              std::strerror(errno));
            // minizip compares the CRC in this call, so damage inside an entry may show only now,
            // after its file has been written.
            const int closed = unzCloseCurrentFile(uf.get());
            if (closed == UNZ_CRCERROR) return V_FAIL(false, "%s: \"%s\" fails its CRC", file.c_str(), rel.c_str());
            if (closed != UNZ_OK)
                return V_FAIL(false, "%s: \"%s\" cannot be closed (%d)", file.c_str(), rel.c_str(), closed);
            // The check sum is only compared once the whole entry was read.
            if (written != fi.uncompressed_size)
                return V_FAIL(false, "%s: \"%s\" ends after %llu of %llu bytes", file.c_str(), rel.c_str(),
                              static_cast<unsigned long long>(written),
                              static_cast<unsigned long long>(fi.uncompressed_size));
        }
        if (i + 1 < global.number_entry && unzGoToNextFile(uf.get()) != UNZ_OK)
            return V_FAIL(false, "%s: entry %llu cannot be reached", file.c_str(),
                          static_cast<unsigned long long>(i + 1));
    }
    return true;
}

// Works in three passes: all archives are listed and judged, then unpacked one by one, then the
// province is installed. A refusal in the first pass comes before any file is written. Only the
// first zipFilesNumber names are used. The archives share one working folder, so several may carry
// parts of one province; with two different provinces importResFileToNaviPath refuses, and the
// archives stay.
int OfflineResUnZip::unZipLocalRes(const std::string& folder, int zipFilesNumber,
                                   const std::vector<std::string>& zipFileName) {
    infos_.clear();
    installed_.clear();
    if (folder.empty() || zipFileName.empty() || zipFilesNumber < 1 ||
        static_cast<std::size_t>(zipFilesNumber) > zipFileName.size())
        return V_FAIL(kOfflineResImportBadArchive, "no folder or no archive names");
    // Archive names come from the package's list or the user: plain names
    // in the folder only.
    for (int i = 0; i < zipFilesNumber; ++i) {
        const std::string& n = zipFileName[static_cast<std::size_t>(i)];
        if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || n.find('\0') != std::string::npos)
            return V_FAIL(kOfflineResImportBadArchive, "\"%s\": not a file name of the folder", n.c_str());
    }
    documentsFolder = _tamor_vi::VEnsureTrailingSlash(folder);

    for (int i = 0; i < zipFilesNumber; ++i) {
        const std::string& name = zipFileName[static_cast<std::size_t>(i)];
        LocalResInfo info;
        bool hasEntries = false;
        // An unusable archive is the user's: kept, as one whose entries
        // turn out damaged while unpacking is, with what is wrong said.
        if (!listArchive(name, &info, &hasEntries)) {
            const _tamor_vi::VFailure failure = _tamor_vi::VLastFailure();
            return V_FAIL(kOfflineResImportBadArchive, "%s", failure.message);
        }
        // An archive is one province's, the one its name gives: another's
        // content, or a second province beside it, would be installed under
        // the wrong item or lost with the archive.
        if (info.provinces.size() > 1)
            return V_FAIL(kOfflineResImportBadArchive,
                          "%s holds provinces %s (TamorNavi/navi/<id>/): an archive holds one province; nothing was "
                          "installed",
                          name.c_str(), Enumeration(info.provinces).c_str());
        // "TamorNavi_01_2.zip" with the folder navi/1 passes, since SameNumber takes 01 and 1 as
        // equal. An archive with another kind of name, or without a province folder, is not
        // compared.
        const std::string named = ProvinceOfArchiveName(name);
        if (!named.empty() && info.provinces.size() == 1 && !SameNumber(info.provinces.front(), named))
            return V_FAIL(kOfflineResImportBadArchive,
                          "%s holds province %s, not province %s as its name says; nothing was installed", name.c_str(),
                          info.provinces.front().c_str(), named.c_str());
        // 2147483647 bytes still fit the signed size, 2147483648 do not. importResFileToNaviPath
        // checks the limit again on the unpacked files, because several archives can add up to
        // more.
        if (info.unZipSize >= kImportSizeLimit)
            return V_FAIL(kOfflineResImportFailed, "%s: %llu bytes unpacked; 2 GiB or more cannot be registered",
                          name.c_str(), static_cast<unsigned long long>(info.unZipSize));
        // An archive without entries stays out of infos_, so it is neither unpacked nor deleted
        // afterwards.
        if (hasEntries) infos_.push_back(info);
    }
    // The smallest archive is unpacked first; the stable sort keeps the caller's order among equal
    // sizes.
    std::stable_sort(infos_.begin(), infos_.end(),
                     [](const LocalResInfo& a, const LocalResInfo& b) { return a.unZipSize < b.unZipSize; });
    for (const LocalResInfo& info : infos_) {
        // Asked again for each archive, because the one before it has used up space.
        // availableDiskSpace, when set, answers in place of the device.
        const int64_t free = availableDiskSpace ? availableDiskSpace() : qnavi::UIDevice::availableDiskSpaceAt(folder);
        // A negative number stands for a failed reading; the import stops here and does not unpack
        // without knowing the room.
        if (free < 0)
            return V_FAIL(kOfflineResImportNoSpace, "%s: the free space cannot be read", documentsFolder.c_str());
        // The first half guards the second: size plus margin is added up only when the sum fits
        // int64_t.
        if (info.unZipSize > static_cast<uint64_t>(INT64_MAX - kFreeSpaceMargin) ||
            free < static_cast<int64_t>(info.unZipSize) + kFreeSpaceMargin)
            return V_FAIL(kOfflineResImportNoSpace, "%s: %lld bytes free, %s needs %llu and %lld to spare",
                          documentsFolder.c_str(), static_cast<long long>(free), info.zipName.c_str(),
                          static_cast<unsigned long long>(info.unZipSize), static_cast<long long>(kFreeSpaceMargin));
        if (!extractArchive(info.zipName)) {
            // Nothing of a half-unpacked archive is installed; the archive
            // stays for another try.
            const _tamor_vi::VFailure failure = _tamor_vi::VLastFailure();
            // This also drops what earlier archives of the same call had unpacked there, since
            // they share the folder.
            RemoveAll(path(kWorkFolder));
            return V_FAIL(kOfflineResImportBadArchive, "%s", failure.message);
        }
    }
    const int result = importResFileToNaviPath();
    // The archives are the user's only copy until their content is in
    // place: they go once it is installed, and stay for another try otherwise.
    if (result == kOfflineResImportInstalled)
        for (const LocalResInfo& info : infos_) {
            // An archive that cannot be deleted does not change the result, as its data are
            // installed by now.
            std::error_code ec;
            fs::remove(path(info.zipName), ec);
        }
    return result;
}

// Suppose an import stopped after navi/5 had gone to datanavi/5 and before the new folder arrived:
// navi/5 is missing, so the held one moves back. Had the new folder arrived, navi/5 would exist
// and the held copy would be deleted.
void OfflineResUnZip::restoreStaleHoldings() {
    // Left by an import that was interrupted: what was replaced goes back
    // where nothing took its place, else it is stale.
    std::vector<std::string> names;
    // Usually there is no holding folder; ListSorted then gives false and the step is skipped.
    if (ListSorted(path(kNaviHolding), &names)) {
        for (const std::string& n : names) {
            const std::string held = path(kNaviHolding) + "/" + n;
            if (!Exists(path("navi/" + n))) {
                std::error_code ec;
                fs::create_directories(path("navi"), ec);
                if (Move(held, path("navi/" + n))) continue;
            }
            RemoveAll(held);
        }
    }
    // Map packages are held file by file, not as a folder, so each is decided for itself. They go
    // back to the density folder from which importResFileToNaviPath takes them.
    if (ListSorted(path(kMapHolding), &names)) {
        const std::string vmp = path("vmp/" + densityFolder);
        for (const std::string& n : names) {
            const std::string held = path(kMapHolding) + "/" + n;
            if (!Exists(vmp + "/" + n)) {
                std::error_code ec;
                fs::create_directories(vmp, ec);
                if (Move(held, vmp + "/" + n)) continue;
            }
            RemoveAll(held);
        }
    }
}

namespace {

// The province list an archive carries gives each file's MD5: a file that
// lost a block before it was packed is a whole zip entry of the right size
// and still not the province's data. Every file the list names is looked
// for where the engine keeps it (map packages in the archive's density
// folder mapFolder, the others in the province's folder), relative to the
// archive's folder work. The first that is missing or does not match, with
// why, or empty; a file the list does not give passes, and one it gives
// without an MD5 only needs to be there.
std::string ProvinceFileNotOfItsList(const std::string& work, const std::string& folder, const std::string& mapFolder,
                                     const std::string& list) {
    // The engine's functions used here take a CVString, while the paths of this code are UTF-8.
    auto wide = [](const std::string& utf8) {
        _tamor_vi::CVString s;
        _tamor_vi::CVCMMap::Utf8ToString(s, reinterpret_cast<const unsigned char*>(utf8.data()),
                                         static_cast<int>(utf8.size()));
        return s;
    };
    // An archive without the list passes here; whether the province is accepted is then up to
    // checkImportData.
    if (!IsRegularFile(work + "/" + list)) return std::string();
    namespace dm = navi_engine_data_manager;
    dm::CNaviEngineUtilManager util;
    dm::_NE_DM_ProvinceInfo_t info;
    // Zeroed so that a count or pointer that the reading does not set is 0 or null, which the loop
    // below takes as no files.
    std::memset(&info, 0, sizeof info);
    // A list that cannot be read is the engine's to refuse.
    if (util.ReadProvinceFile(wide(work + "/" + list), &info) != dm::NE_DM_Cfg_Complete) return std::string();
    std::string bad;
    // Pass 0 goes through the base files, pass 1 through the incremental ones. Both loops also end
    // as soon as bad has a text, so the first fault found is the one reported.
    for (int pass = 0; pass < 2 && bad.empty(); ++pass) {
        const dm::_NE_DM_FileInfo_t* files = pass == 0 ? info.baseFiles : info.incrementFiles;
        const int count = pass == 0 ? info.baseCount : info.incrementCount;
        for (int i = 0; files && i < count && bad.empty(); ++i) {
            const dm::_NE_DM_FileInfo_t& f = files[i];
            // The country-wide root file lies outside the province.
            if (f.type == 9) continue;
            // The name is a fixed array that may be filled to its end without a terminator, so
            // strnlen limits the reading.
            const std::string name(f.fileName, strnlen(f.fileName, sizeof f.fileName));
            // Only plain names are looked up. A slash or ".." would lead out of the two folders,
            // so such an entry is passed over.
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;
            // Types 4 and 8 are map packages. With "navi/5/" and "vmp/h/" as the two folders, a
            // type 4 file "x" is looked for at "vmp/h/x", and a file of another type at
            // "navi/5/x".
            const std::string rel = (f.type == 4 || f.type == 8 ? mapFolder : folder) + name;
            const std::string file = work + "/" + rel;
            // An update's files may come later; the base is the province.
            if (!IsRegularFile(file)) {
                if (pass == 0) bad = rel + ": named by " + list + ", not in the archive";
                continue;
            }
            const std::string md5(f.md5, strnlen(f.md5, sizeof f.md5));
            if (!md5.empty() && !dm::SampledMd5Matches(wide(file), f.md5))
                bad = rel + ": its MD5 is not the one " + list + " gives (damaged before it was packed)";
        }
    }
    // The loops end through bad and do not return, so the file arrays of a list that was read are
    // freed whatever was found.
    dm::FreeProvinceFiles(&info);
    return bad;
}

}  // namespace

// Goes in a fixed order: put back old holdings, check the unpacked data and the room, move the old
// data aside, move the new in, ask the engine. Until the first move aside a refusal has nothing to
// undo; after it, failures go through rollBack. The old data are kept on disk until the engine has
// accepted the new.
int OfflineResUnZip::importResFileToNaviPath() {
    installed_.clear();
    cityId.clear();
    fileSize = 0;
    previousData = PreviousData::kUntouched;
    // The text becomes the last folder of the map path. With an empty text, "." or "/" that path
    // would be vmp/ itself, and the packages would lie one level too high.
    if (densityFolder.size() != 1 || densityFolder == "." || densityFolder == "/")
        return V_FAIL(kOfflineResImportFailed, "\"%s\": not a density folder", densityFolder.c_str());
    // Has to run before this import fills the holding folders. Otherwise leftovers would mix with
    // what is set aside now, and removeHoldings would delete them at the end.
    restoreStaleHoldings();
    const std::string work = path(kWorkFolder);
    // Deletes the working folder on each return below, so a refused import leaves nothing unpacked
    // behind. The archives lie beside that folder and are not touched.
    struct RemoveWork {
        std::string dir;
        ~RemoveWork() { RemoveAll(dir); }
    } removeWork{work};

    // Everything is looked at before installed data are touched.
    std::vector<std::string> names;
    if (!IsDirectory(work + "/navi") || !ListSorted(work + "/navi", &names) || names.empty())
        return V_FAIL(kOfflineResImportFailed, "%s/navi: no province folder", work.c_str());
    if (names.size() > 1)
        return V_FAIL(kOfflineResImportFailed, "%s/navi holds provinces %s: one is installed at a time", work.c_str(),
                      Enumeration(names).c_str());
    const std::string id = names.front();
    if (!IsProvinceId(id) || !IsDirectory(work + "/navi/" + id))
        return V_FAIL(kOfflineResImportFailed, "%s/navi/%s: not a province id below %d", work.c_str(), id.c_str(),
                      kProvinceIdLimit);
    // The archive's density folder is the first one-character folder in sorted order and need not
    // be the device's own. The packages are read from it and installed into densityFolder.
    std::string d;
    if (!IsDirectory(work + "/vmp") || !ListSorted(work + "/vmp", &names))
        return V_FAIL(kOfflineResImportFailed, "%s/vmp: missing", work.c_str());
    for (const std::string& n : names)
        if (n.size() == 1 && IsDirectory(work + "/vmp/" + n)) {
            d = n;
            break;
        }
    if (d.empty()) return V_FAIL(kOfflineResImportFailed, "%s/vmp: no density folder", work.c_str());
    const std::string from = work + "/vmp/" + d;
    std::vector<std::string> maps;
    if (ListSorted(from, &names))
        for (const std::string& n : names)
            if (n.size() > std::strlen(kMapSuffix) && EndsWith(n, kMapSuffix) && IsRegularFile(from + "/" + n))
                maps.push_back(n);
    if (maps.empty()) return V_FAIL(kOfflineResImportFailed, "%s: no map package (\"*%s\")", from.c_str(), kMapSuffix);
    // Works out beforehand what fileSize will come to. Finding the size too large for registration
    // only after the moves would mean undoing them.
    uint64_t importSize = ContentSize(work + "/navi/" + id);
    for (const std::string& f : maps) {
        std::error_code e;
        const uint64_t size = fs::file_size(from + "/" + f, e);
        importSize += e ? 0 : size;
    }
    if (importSize >= kImportSizeLimit)
        return V_FAIL(kOfflineResImportFailed, "%s: %llu bytes; 2 GiB or more cannot be registered", work.c_str(),
                      static_cast<unsigned long long>(importSize));
    // For province 5 this is navi/5/5.cfg.
    const std::string list = "navi/" + id + "/" + id + ".cfg";
    const std::string damaged = ProvinceFileNotOfItsList(work, "navi/" + id + "/", "vmp/" + d + "/", list);
    if (!damaged.empty()) return V_FAIL(kOfflineResImportFailed, "%s; nothing was installed", damaged.c_str());

    std::error_code ec;
    // The target folders must exist for the moves, and also for the stat below that tells which
    // file system each lies on.
    fs::create_directories(path("navi"), ec);
    const std::string vmp = path("vmp/" + densityFolder);
    fs::create_directories(vmp, ec);

    // On another file system (a card) the new data are copied in after
    // what they replace has been moved off it: without room for them there
    // the data in use would be moved aside for nothing.
    {
        uint64_t newMaps = 0, oldMaps = 0;
        for (const std::string& f : maps) {
            std::error_code e;
            const uint64_t size = fs::file_size(from + "/" + f, e);
            newMaps += e ? 0 : size;
            const uint64_t old = IsRegularFile(vmp + "/" + f) ? fs::file_size(vmp + "/" + f, e) : 0;
            oldMaps += e ? 0 : old;
        }
        const std::string oldNavi = path("navi/" + id);
        const struct {
            std::string dir;
            uint64_t need, freed;
        } places[] = {
            {path("navi"), ContentSize(work + "/navi/" + id), IsDirectory(oldNavi) ? ContentSize(oldNavi) : 0},
            {vmp, newMaps, oldMaps}};
        struct stat workStat {};
        for (const auto& place : places) {
            // Within one file system a move is a rename and needs no room, so the place is
            // skipped. It is also skipped when one of the two folders cannot be examined.
            struct stat st {};
            if (::stat(work.c_str(), &workStat) != 0 || ::stat(place.dir.c_str(), &st) != 0 ||
                st.st_dev == workStat.st_dev)
                continue;
            const int64_t free = qnavi::UIDevice::availableDiskSpaceAt(place.dir);
            // With 100 MB free, 300 MB of old data and 350 MB of new, 400 is enough. With 450 MB
            // of new data it is refused, and the message gives 450 - 300 = 150 MB. That
            // subtraction cannot wrap, because need is larger than freed by then. A free space
            // that cannot be read does not refuse the import here.
            if (free >= 0 && static_cast<uint64_t>(free) + place.freed < place.need)
                return V_FAIL(kOfflineResImportFailed,
                              "%s: %lld bytes free, the province needs %llu; nothing was installed", place.dir.c_str(),
                              static_cast<long long>(free), static_cast<unsigned long long>(place.need - place.freed));
        }
    }
    fs::create_directories(path(kNaviHolding), ec);
    fs::create_directories(path(kMapHolding), ec);

    // What has been done, so that it can be undone.
    bool naviSaved = false, naviInstalled = false;
    // Like the two flags above, these are extended only after a move has succeeded, so rollBack
    // undoes just the moves that were made.
    std::vector<std::string> mapsSaved, mapsInstalled;
    const std::string navi = path("navi/" + id);
    // Takes the new data out before the old go back, since both use the same place. When nothing
    // was moved it returns true and leaves previousData at kUntouched.
    auto rollBack = [&]() {
        if (!naviSaved && !naviInstalled && mapsSaved.empty() && mapsInstalled.empty()) return true;
        bool back = true;
        if (naviInstalled) RemoveAll(navi);
        if (naviSaved) back = Move(path(kNaviHolding) + "/" + id, navi) && back;
        for (const std::string& f : mapsInstalled) RemoveAll(vmp + "/" + f);
        // Move stands before "&& back" so that it is still tried after an earlier failure. The
        // other way round, one package that cannot go back would keep all later ones in the
        // holding folder.
        for (const std::string& f : mapsSaved) back = Move(path(kMapHolding) + "/" + f, vmp + "/" + f) && back;
        installed_.clear();
        previousData = back ? PreviousData::kRestored : PreviousData::kHeld;
        return back;
    };
    auto removeHoldings = [&] {
        RemoveAll(path(kNaviHolding));
        RemoveAll(path(kMapHolding));
    };
    // What could not go back (a full card) stays in the holding folders,
    // which the next import puts back first: previousData says which.
    auto fail = [&](const _tamor_vi::VFailure failure) {
        // The failure comes in by value because the moves in rollBack can record failures of their
        // own, and the first one is the one to report. The holdings go only when everything is
        // back; until then they have the only copy of some old data.
        if (rollBack()) removeHoldings();
        return V_FAIL(kOfflineResImportFailed, "%s", failure.message);
    };

    if (Exists(navi)) {
        if (!Move(navi, path(kNaviHolding) + "/" + id)) return fail(_tamor_vi::VLastFailure());
        naviSaved = true;
    }
    std::vector<std::string> naviFiles;
    // The list and the size are taken while the files are still in the working folder, as the move
    // empties it. Paths relative to it, such as navi/5/5.cfg, hold below documentsFolder as well.
    for (fs::recursive_directory_iterator it(work + "/navi/" + id, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) naviFiles.push_back(fs::relative(it->path(), work).string());
    std::sort(naviFiles.begin(), naviFiles.end());
    fileSize += ContentSize(work + "/navi/" + id);
    if (!Move(work + "/navi/" + id, navi)) return fail(_tamor_vi::VLastFailure());
    naviInstalled = true;
    installed_ = naviFiles;

    for (const std::string& f : maps) {
        const std::string target = vmp + "/" + f;
        // What the package replaces: a copy under its own name, and the one
        // the map engine installed from an earlier copy (its name without
        // "_svc"), which the engine's check of the new one deletes.
        for (const std::string& old : {f, f.substr(0, f.size() - 4)}) {
            // For "a.dat_svc" the two names are "a.dat_svc" and, without the last four characters,
            // "a.dat". Either may be absent, which is no failure.
            if (!Exists(vmp + "/" + old)) continue;
            if (!Move(vmp + "/" + old, path(kMapHolding) + "/" + old)) return fail(_tamor_vi::VLastFailure());
            mapsSaved.push_back(old);
        }
        std::error_code e;
        // Read before the move, while the file is still at this path.
        const uint64_t size = fs::file_size(from + "/" + f, e);
        if (!Move(from + "/" + f, target)) return fail(_tamor_vi::VLastFailure());
        mapsInstalled.push_back(f);
        fileSize += e ? 0 : size;
        installed_.push_back("vmp/" + densityFolder + "/" + f);
    }
    // What is wanted has been moved out by now. removeWork runs once more on return and then finds
    // nothing.
    RemoveAll(work);

    // Set before the engine is asked, so after a refusal it names the province that was refused.
    cityId = id;
    // checkImportData is given only the id, so the files must be in their final place before it is
    // asked. Without a model there is no one to register the data, and that counts as a refusal.
    if (!model_ || !model_->checkImportData(id)) {
        // The engine's removal deletes the files of the province's list, the
        // old data among them once they are back. So the engine is asked
        // only when nothing goes back; otherwise the refused files go here,
        // the old data and their mission stay, and the engine looks at the
        // restored folder again.
        const bool restoring = naviSaved || !mapsSaved.empty();
        if (model_ && !restoring) model_->remove(id);
        const bool back = rollBack();
        // If something could not go back, the holding folders stay and the engine is not asked to
        // look at the half-restored data.
        if (back) removeHoldings();
        if (model_ && restoring && back) model_->checkImportData(id);
        return V_FAIL(kOfflineResImportFailed, "the engine refused province %s", id.c_str());
    }
    model_->releaseTheLock(true);
    // fileSize covers the same files as importSize, so it is below 2^31 and the casts keep its
    // value.
    model_->import(id, static_cast<int32_t>(static_cast<uint32_t>(fileSize)));
    // Comes last because until here the holding folders have the only copy of the replaced data;
    // after this the import cannot be undone.
    removeHoldings();
    return kOfflineResImportInstalled;
}
