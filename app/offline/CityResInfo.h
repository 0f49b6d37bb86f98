#pragma once
// One offline item as the offline pages show it, with its texts.
#include <cstdint>
#include <optional>
#include <string>

class CityResInfo {
public:
    std::string cityID;
    std::string cityName;
    int downloadRatio = 0;
    uint64_t baseSize = 0;
    int updateRatio = 0;
    uint64_t updateSize = 0;
    int status = -1;

    // Not downloaded, and the data announces no package for it (size 0):
    // there is nothing to download.
    bool hasNoPackage() const { return baseSize == 0 && (status < 0 || status > 8); }
    // The status line of the item; none for 8, -1 and unknown statuses.
    std::optional<std::string> tipMainPage() const;
    // The size text of baseSize.
    std::string tipBaseSize() const;
    // The name as a row shows it: with its size in brackets ("北京市(932K)"),
    // the name alone for an item without a package.
    std::string rowTitle() const;
    // "1023B", "1K", "5M", "5.1M", "1G": the size shown for a package.
    static std::string convertSizeTip(uint64_t size);
};
