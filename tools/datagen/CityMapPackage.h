#pragma once
// Offline city packages of the synthetic region, as map_package_layout.md
// describes: a city's package of levels 11 to 20 (four index entries, the
// vector map's level-table rows 0 to 3) or the overview package of levels
// 3 to 10 (rows 4 to 11), cut from the region's map units.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/CatalogWriter.h"
#include "tools/datagen/MapPackageWriter.h"
#include "tools/datagen/MapUnitContent.h"

namespace tamor_datagen {

struct CityMapPackageSpec {
    int cityId = 0;
    int dataVersion = 0;
    // The city's bound in map units; the units it touches are written.
    int64_t left = 0, bottom = 0, right = 0, top = 0;
    bool overview = false;
    // Base for format 1000 (".dat"); Background (".b") or Label (".p") for
    // format 2000.
    MapUnitContentKind kind = MapUnitContentKind::Base;
    bool deflate = true;
};

// The level-table rows of a package: 0 to 3, or 4 to 11 for the overview.
std::vector<int> CityMapPackageRows(bool overview);

// The package of a catalogue city (format 1000, or 2000 with kind
// Background or Label), as `mapdata gen` writes it and the stand-in map
// data service answers it.
CityMapPackageSpec CatalogCityPackageSpec(const CatalogRecord& city,
                                          MapUnitContentKind kind = MapUnitContentKind::Base);
// The overview package (city id 1, "quanguo") over the whole region.
CityMapPackageSpec OverviewPackageSpec(const MapUnitSource& source);

bool BuildCityMapPackage(const MapUnitSource& source, const CityMapPackageSpec& spec, std::vector<unsigned char>* out,
                         std::string* error);

}  // namespace tamor_datagen
