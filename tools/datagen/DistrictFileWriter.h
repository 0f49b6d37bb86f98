#pragma once
// The district file of the application package ("NaviDistrict.cfg"): the
// provinces and cities the city picker lists, as UTF-8 JSON
//
//   {"wl": [{"pi": province id, "pn": name, "py": pinyin,
//            "pl": [{"ci": city id, "cn": name, "rc": 0 or 1}]}]}
//
// One province per district of the region, in district order: its id the
// offline item id of its data package (the district number), its name and
// pinyin the province's; its cities the district's areas in band order with
// the search data's city ids (PoiModel's district tree, which the search
// pages and the traffic check look cities up by) and the catalogue's
// names, "rc" 1 for the cities whose traffic the catalogue offers.
#include <string>

#include "tools/datagen/RegionModel.h"

namespace tamor_datagen {

constexpr char kDistrictFileName[] = "NaviDistrict.cfg";

// The pinyin of a district's province ("beijing" for 1), "" outside 1..33.
const char* ProvincePinyin(int district);

// The file's text; false with the reason when the region's catalogue
// cannot be built.
bool DistrictFileJson(const RegionModel& model, std::string* out, std::string* why);
// Writes it to path (replacing a file there).
bool WriteDistrictFile(const RegionModel& model, const std::string& path, std::string* why);

}  // namespace tamor_datagen
