#pragma once
// Offline data the user brings as zip archives copied into the Documents
// folder: the archives are checked, unpacked into the working folder
// "TamorNavi/" and installed into "navi/<id>/" and "vmp/<e>/", after which
// the engine is asked to accept the province and the import is registered
// as a finished mission. One object per unpacking call, run on the
// caller's background thread.
//
// Folders under the Documents folder: TamorNavi/ (the archives' top folder,
// so the working folder), navi/<id>/ and vmp/<e>/ (installed data),
// datanavi/ and mapvmp/ (holding folders for what an import replaces, so
// that a refused or half-done import can put it back).
//
// What an archive may hold is checked before anything of it is written: an
// entry name that is absolute, has a ".." part, a backslash or a NUL, or a
// symbolic-link entry makes the archive unusable. Files are created below
// the Documents folder without following links.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OfflineResModel;

// One archive found by the listing pass.
struct LocalResInfo {
    std::string zipName;     // the archive's file name
    uint64_t zipSize = 0;    // sum of the entries' compressed sizes
    uint64_t unZipSize = 0;  // sum of the entries' uncompressed sizes
    // The provinces it holds: the folders its entries name below
    // "TamorNavi/navi/", sorted.
    std::vector<std::string> provinces;
};

// Results of OfflineResUnZip::unZipLocalRes.
enum OfflineResImportResult {
    kOfflineResImportInstalled = 101,   // installed and registered
    kOfflineResImportNoSpace = 102,     // not enough free space for an archive
    kOfflineResImportBadArchive = 103,  // bad arguments, or an archive is unusable
    kOfflineResImportFailed = 104,      // installing failed or the engine refused (see previousData)
};
// The text of a result; "unknown result" for other values.
const char* OfflineResImportResultText(int code);

class OfflineResUnZip {
public:
    // The size of the unpacking buffer; less is taken when that much
    // memory cannot be had.
    static constexpr std::size_t kBufferSize = 204800;
    // Free space kept beyond an archive's unpacked size.
    static constexpr int64_t kFreeSpaceMargin = 5242880;

    // model: the offline data model asked to accept and register the
    // province (not owned; null refuses every install).
    explicit OfflineResUnZip(OfflineResModel* model);

    // Unpacks the first zipFilesNumber archives of zipFileName in folder (the
    // Documents folder), the smaller unpacked size first, and installs what
    // they hold: one of the codes above. The archives are deleted only once
    // their content is installed (101); on any other result they are kept.
    int unZipLocalRes(const std::string& folder, int zipFilesNumber, const std::vector<std::string>& zipFileName);
    // Installs the unpacked working folder of the Documents folder: 101, or
    // 104 with the installed data as they were before.
    int importResFileToNaviPath();

    // The archives of the last listing pass, smaller unpacked size first.
    const std::vector<LocalResInfo>& localResInfos() const { return infos_; }
    // What the last install put in place, relative to the Documents folder
    // ("navi/<id>/<file>", "vmp/<e>/<file>"), in the order installed.
    const std::vector<std::string>& installedFiles() const { return installed_; }

    // The entry name of an archive as a relative path below the unpacking
    // folder, UTF-8 (a name without the UTF-8 flag that is not valid UTF-8
    // is read as GBK); a folder keeps its final "/". False (with the last
    // failure set) for a name that is unusable.
    static bool checkEntryName(const char* name, std::size_t size, bool utf8Flag, bool symlink, std::string* out);

    std::string cityId;     // the province installed
    uint64_t fileSize = 0;  // bytes installed

    // What became of the data in use when an import did not install (104).
    enum class PreviousData {
        kUntouched,  // nothing under navi/ or vmp/ was changed
        kRestored,   // what was installed is gone again and what it replaced is back
        kHeld,       // some of what it replaced waits in datanavi/ or mapvmp/ (the next import puts it back)
    };
    PreviousData previousData = PreviousData::kUntouched;
    // Those words, for the result line.
    static const char* previousDataText(PreviousData p);

    // The Documents folder (unZipLocalRes sets it from its folder).
    std::string documentsFolder;
    // The installed density folder's one-letter name: the data manager's
    // map-package folder unless set.
    std::string densityFolder;
    // Free bytes for the unpacking, -1 when unknown: the file system of the
    // Documents folder unless set.
    std::function<int64_t()> availableDiskSpace;

private:
    bool listArchive(const std::string& name, LocalResInfo* out, bool* hasEntries);
    bool extractArchive(const std::string& name);
    void restoreStaleHoldings();
    std::string path(const std::string& relative) const;

    OfflineResModel* model_;
    std::vector<LocalResInfo> infos_;
    std::vector<std::string> installed_;
};
