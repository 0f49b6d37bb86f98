#pragma once
// A route data file read whole, the way the route database reads its parts:
// what is checked before a downloaded file takes the place of the one in use.
#include <cstdint>
#include <string>

#include "engine/guidance/route_plan/offline/data/RPDBUnits.h"
#include "engine/guidance/route_plan/offline/data/RPMeshDBParser.h"

namespace navi {

// Loads the mesh index of an opened parser into mesh: the size its header
// claims (at most fileSize), the image read and parsed, the data version
// this build reads. RPDB_OK, or the failure (recorded with path).
int RPLoadMeshIndex(CRPMeshDBParser& parser, const std::string& path, uint64_t fileSize, CRPMeshIndex* mesh,
                    uint32_t* size);

// The file at path as a mesh index or as a district route file (header
// block, calc and region tables, every unit of every level, name block and
// area table): RPDB_OK when it reads whole as either; otherwise the
// failure, recorded with what each reader found. Not whole: no more than
// what opening the file for use reads (the mesh index, or a district
// file's header block).
int RPCheckRouteFile(const unsigned short* path, bool whole = true);

}  // namespace navi
