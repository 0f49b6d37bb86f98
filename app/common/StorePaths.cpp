#include "app/common/StorePaths.h"

#include "app/common/QNaviTool.h"
#include "platform/plist/Plist.h"

namespace qnavi {

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string StoreFilePath(const std::string& library, const std::string& folder, const std::string& file) {
    if (library.empty()) return std::string();
    const std::string caches = WithSlash(library) + "QNaviCaches";
    if (!QNaviTool::createDirectory(caches)) return std::string();
    const std::string dir = caches + "/" + folder;
    if (!QNaviTool::createDirectory(dir)) return std::string();
    return dir + "/" + file;
}

void LoadStoreFile(const std::string& path, QMutableDictionary* into) {
    if (path.empty()) return;
    tamor_platform::PlistValue root;
    if (tamor_platform::LoadPlist(path, &root) && root.isDictionary())
        into->addEntriesFromDictionary(root.dictionaryValue());
}

bool WriteStoreFile(const std::string& path, const QMutableDictionary& dict) {
    return tamor_platform::WritePlistXml(path, tamor_platform::PlistValue(dict.copy()));
}

}  // namespace qnavi
