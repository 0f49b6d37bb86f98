#include "tools/datagen/ProvinceArchiveWriter.h"

#include <minizip/zip.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file/FileReplacer.h"
#include "tools/datagen/DataPackageWriter.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFile.h"

namespace fs = std::filesystem;

namespace tamor_datagen {

namespace {

bool ArchiveFail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Stem(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsMapPackage(int type) { return type == 4 || type == 8; }

// minizip writes through these into the replacer's temporary file: the
// archive reaches its path only by the rename at the end. The first
// failure's reason is kept for the message.
struct ZipSink {
    std::FILE* f;
    int err = 0;
    uLong Failed(uLong done) {
        if (!err) err = errno ? errno : EIO;
        return done;
    }
};
ZipSink* Sink(voidpf opaque) { return static_cast<ZipSink*>(opaque); }
voidpf ZipOpen(voidpf opaque, const void*, int) { return opaque; }
uLong ZipRead(voidpf opaque, voidpf, void* buf, uLong size) {
    return static_cast<uLong>(std::fread(buf, 1, size, Sink(opaque)->f));
}
uLong ZipWrite(voidpf opaque, voidpf, const void* buf, uLong size) {
    errno = 0;
    const uLong n = static_cast<uLong>(std::fwrite(buf, 1, size, Sink(opaque)->f));
    return n == size ? n : Sink(opaque)->Failed(n);
}
ZPOS64_T ZipTell(voidpf opaque, voidpf) {
    const off_t at = ftello(Sink(opaque)->f);
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}
long ZipSeek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    errno = 0;
    if (fseeko(Sink(opaque)->f, static_cast<off_t>(offset), whence) == 0) return 0;
    Sink(opaque)->Failed(0);
    return -1;
}
// The replacer closes the stream when it commits or abandons it; the
// buffered bytes go out here so that a full disk shows as a failure.
int ZipClose(voidpf opaque, voidpf) {
    errno = 0;
    if (std::fflush(Sink(opaque)->f) == 0) return 0;
    Sink(opaque)->Failed(0);
    return -1;
}
int ZipError(voidpf opaque, voidpf) { return std::ferror(Sink(opaque)->f); }

}  // namespace

bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, std::string* error) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) return ArchiveFail(error, parent.string() + ": " + ec.message());
    // Written beside the target and renamed over it only when whole: a
    // failed write leaves the old archive as it was, and what is not a
    // regular file (a FIFO, a device) is refused, never opened or removed.
    tamor_platform::FileReplacer out;
    if (!out.Begin(path)) return ArchiveFail(error, out.Failure());
    zlib_filefunc64_def io{};
    io.zopen64_file = ZipOpen;
    io.zread_file = ZipRead;
    io.zwrite_file = ZipWrite;
    io.ztell64_file = ZipTell;
    io.zseek64_file = ZipSeek;
    io.zclose_file = ZipClose;
    io.zerror_file = ZipError;
    ZipSink sink{out.Stream()};
    io.opaque = &sink;
    zipFile zf = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!zf) return ArchiveFail(error, path + ": cannot be created");
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        info.tmz_date = {0, 0, 12, 1, 5, 2023};  // a fixed date: the same entries give the same bytes
        uLong madeBy = 20;                       // MS-DOS, version 2.0
        if (e.symlink) {
            madeBy = (3u << 8) | 20;  // Unix: the high half of the external attributes is the mode
            info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
        } else if (EndsWith(e.name, "/")) {
            info.external_fa = 0x10;  // MS-DOS folder
        }
        const bool folder = EndsWith(e.name, "/");
        const int method = e.stored || folder ? 0 : Z_DEFLATED;
        if (zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy,
                                    e.utf8Flag ? 0x800 : 0, e.data.size() >= 0xFFFFFFFFu) != ZIP_OK) {
            ok = ArchiveFail(error, path + ": entry \"" + e.name + "\" cannot be added");
            break;
        }
        if (!e.data.empty() && zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) != ZIP_OK) {
            ok = ArchiveFail(error, path + ": entry \"" + e.name + "\" cannot be written");
            zipCloseFileInZip(zf);
            break;
        }
        if (zipCloseFileInZip(zf) != ZIP_OK) {
            ok = ArchiveFail(error, path + ": entry \"" + e.name + "\" cannot be closed");
            break;
        }
    }
    if (zipClose(zf, nullptr) != ZIP_OK && ok) ok = ArchiveFail(error, path + ": cannot be completed");
    // The system's reason where a write failed, as every writer says it.
    if (!ok && sink.err) ArchiveFail(error, "cannot write " + out.Target() + ": " + std::strerror(sink.err));
    if (!ok) return false;  // the replacer drops its temporary file
    // A disk that filled shows here, when the last bytes reach it.
    if (!out.Commit()) return ArchiveFail(error, out.Failure());
    return true;
}

std::string ProvinceArchiveName(int provinceId, char density) {
    return "TamorNavi_" + std::to_string(provinceId) + "_" + std::string(1, density) + ".zip";
}

bool WriteProvinceArchive(const std::string& packagesDir, int provinceId, char density, const std::string& zipPath,
                          ProvinceArchiveReport* report, std::string* error) {
    if (density != 'h' && density != 'l') return ArchiveFail(error, "the density is h or l");
    DataPackages d;
    if (!ReadDataPackages(packagesDir, &d, error)) return false;
    const ProvincePackage* found = d.Province(provinceId);
    if (!found)
        return ArchiveFail(error, packagesDir + ": no package of province " + std::to_string(provinceId) + " (" +
                                      std::to_string(d.provinces.size()) + " packages)");
    // The package as it travels: the map packages under their ".dat_svc"
    // names, package 0's root file left out.
    ProvincePackage pkg = *found;
    pkg.baseFiles.clear();
    std::vector<std::pair<PackageFile, std::string>> files;  // record as listed, server path
    for (const PackageFile& f : found->baseFiles) {
        if (f.type == 9) continue;
        PackageFile travel = f;
        // The map engine installs "<name>.dat_svc" as "<name>.dat", its
        // package name: the list names both so.
        if (IsMapPackage(f.type)) {
            travel.fn = Stem(f.fn) + ".dat_svc";
            if (f.type == 4) travel.rn = Stem(f.fn) + ".dat";
        }
        pkg.baseFiles.push_back(travel);
        files.emplace_back(travel, ServerPath(*found, f));
    }
    const std::string cfg = SideLoadedProvinceText(pkg, "");
    if (cfg.empty()) return ArchiveFail(error, "no memory for the province file");

    const std::string id = std::to_string(provinceId);
    const std::string navi = "TamorNavi/navi/" + id + "/";
    const std::string vmp = "TamorNavi/vmp/" + std::string(1, density) + "/";
    std::vector<ZipEntry> entries;
    ProvinceArchiveReport rep;
    auto add = [&](const std::string& name, std::string data) {
        ZipEntry e;
        e.name = name;
        rep.unpackedSize += data.size();
        e.data = std::move(data);
        entries.push_back(std::move(e));
    };
    add("TamorNavi/", "");
    add("TamorNavi/navi/", "");
    add(navi, "");
    for (const auto& [f, server] : files) {
        if (IsMapPackage(f.type)) continue;
        std::string bytes;
        if (!_tamor_vi::VReadWholeFile(packagesDir + "/" + server, &bytes))
            return ArchiveFail(error, _tamor_vi::VLastFailure().message);
        add(navi + f.fn, std::move(bytes));
    }
    add(navi + id + ".cfg", cfg);
    add("TamorNavi/vmp/", "");
    add(vmp, "");
    for (const auto& [f, server] : files) {
        if (!IsMapPackage(f.type)) continue;
        std::string bytes;
        if (!_tamor_vi::VReadWholeFile(packagesDir + "/" + server, &bytes))
            return ArchiveFail(error, _tamor_vi::VLastFailure().message);
        add(vmp + f.fn, std::move(bytes));
        ++rep.mapPackages;
    }
    for (const ZipEntry& e : entries) rep.entries.push_back(e.name);
    if (!WriteZip(zipPath, entries, error)) return false;
    if (report) *report = rep;
    return true;
}

}  // namespace tamor_datagen
