#pragma once
// Offline-data archives as a user copies them into the Documents folder,
// and zip files of any entries (for the import's tests).
//
// A province archive holds one package of a server tree written by
// WriteDataPackages:
//
//   TamorNavi/navi/<id>/           the package's files but the map packages,
//                                  and its side-loaded "<id>.cfg" listing them
//   TamorNavi/vmp/<d>/<name>.dat_svc   the map packages (types 4 and 8), d the
//                                  density letter ("h" or "l")
//
// The map packages travel under a ".dat_svc" name (their file name's stem),
// and "<id>.cfg" names them so, with the name the map engine installs a
// type-4 package under as its "rn", so that the data manager finds them
// where the import puts them and where the map engine puts them then. Package
// 0's type-9 file lives in the data root, outside both folders: it is left
// out of the archive and of its list.
#include <cstdint>
#include <string>
#include <vector>

namespace tamor_datagen {

struct ZipEntry {
    std::string name;  // as stored; a name ending in "/" is a folder
    std::string data;
    bool utf8Flag = false;  // general purpose bit 11: the name is UTF-8
    bool symlink = false;   // made on Unix as a symbolic link to data
    bool stored = false;    // no compression
};

// Writes entries in order into a zip file at path (its folder made),
// through the replacing writer: the archive replaces path only when whole,
// a failure leaves what was there, and a path that is not a regular file
// is refused. false with the path and reason.
bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, std::string* error);

// The archive's name for a province and density: "TamorNavi_<id>_<d>.zip".
std::string ProvinceArchiveName(int provinceId, char density);

struct ProvinceArchiveReport {
    std::vector<std::string> entries;  // entry names in archive order
    uint64_t unpackedSize = 0;         // sum of the files' sizes
    int mapPackages = 0;
};

// Writes the archive of province provinceId of the server tree at
// packagesDir to zipPath; density 'h' or 'l'. False with a message.
bool WriteProvinceArchive(const std::string& packagesDir, int provinceId, char density, const std::string& zipPath,
                          ProvinceArchiveReport* report, std::string* error);

}  // namespace tamor_datagen
