// Writes the seed corpus of the unit fuzz target: every calc and region unit
// of a generated tiny region (plain and deflated) as a unit image, one file
// each. Usage: tamor_rpdb_unit_corpus OUTDIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/guidance/route_plan/offline/data/RPDBParser.h"
#include "engine/guidance/route_plan/offline/data/RPText.h"
#include "engine/guidance/route_plan/offline/data/RPUnitCheck.h"
#include "tools/datagen/RegionModel.h"
#include "tools/datagen/RouteDataWriter.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileReplacer.h"

using namespace navi;

// Writes the same model out twice, uses CRPDBParser to find where each unit lies, and cuts the raw
// bytes from a copy of the file held in memory. Returns 2 for wrong usage and 1 when generating or
// parsing a district file fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "%s", "usage: tamor_rpdb_unit_corpus OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    // The generated region sits inside OUTDIR during the run and is removed at the end, so that it
    // does not stay among the seeds.
    const std::string data = out + "/.region";
    std::filesystem::create_directories(out);
    tamor_datagen::RegionModel model;
    tamor_datagen::GenerateRegion("tiny", 7, &model);
    int written = 0;
    for (int variant = 0; variant < 2; ++variant) {
        tamor_datagen::RouteDataOptions opt;
        opt.SetAllDeflated(variant == 1);
        std::string err;
        // Clears what an earlier pass or run left, so the second pass reads only files written
        // with its own options.
        std::filesystem::remove_all(data);
        if (!tamor_datagen::WriteRouteData(model, data, opt, nullptr, &err)) {
            std::fprintf(stderr, "corpus: %s\n", err.c_str());
            return 1;
        }
        for (const auto& d : model.districts) {
            std::string name = tamor_datagen::RouteDataFileName(d.number);
            std::string path = data + "/" + name + "/" + name + ".rp";
            std::ifstream f(path, std::ios::binary);
            std::vector<unsigned char> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            std::vector<unsigned short> p16 = RPUtf8ToUtf16(path);
            // Open takes a bare pointer with no length, and the converter adds no terminator, so
            // one is appended here.
            p16.push_back(0);
            CRPDBParser p;
            uint32_t hs = 0;
            _RPDB_HeaderBlock_t hb{};
            // The header size has to be fetched first because ReadHeader takes it as an argument.
            if (p.Open(p16.data()) != RPDB_OK || p.GetHeaderSize(&hs) != RPDB_OK || p.ReadHeader(hs, &hb) != RPDB_OK)
                return 1;
            for (uint32_t l = 0; l < hb.header.levelCount; ++l) {
                const _RPDB_LevelRecord_t& lv = hb.levels[l];
                CRPCalcTable ct;
                CRPRegionTable rt;
                if (p.ReadCalcTable(lv.calcSectionOffset, lv.calcTableSize, &ct) != RPDB_OK ||
                    p.ReadRegionTable(lv.regionSectionOffset, lv.regionTableSize, &rt) != RPDB_OK)
                    return 1;
                for (uint32_t r = 0; r < ct.regionCount; ++r) {
                    auto emit = [&](bool region, bool deflated, uint64_t at, uint32_t stored, uint32_t unpacked,
                                    uint32_t idBase) {
                        // A deflated unit takes up its stored size in the file, a plain one its
                        // unpacked size.
                        uint32_t n = deflated ? stored : unpacked;
                        // A unit that would run past the end of the file is dropped before a
                        // number is taken, so the output names stay consecutive.
                        if (at + n > file.size()) return;
                        std::vector<unsigned char> img = RPMakeUnitImage(
                            region, true, deflated, idBase, unpacked,
                            std::vector<unsigned char>(file.begin() + at, file.begin() + at + n));
                        std::string fn = out + "/unit-" + std::to_string(written++);
                        if (!_tamor_vi::CVFileReplacer::WriteWhole(fn, img.data(), img.size()))
                            std::fprintf(stderr, "%s\n", _tamor_vi::VLastFailure().message);
                    };
                    const auto& c = ct.entries[r];
                    // Entry offsets count from the start of their section: section 4096 and entry
                    // 100 give 4196. The section offset is widened to 64 bits before the addition
                    // so that the sum cannot wrap at 32 bits.
                    emit(false, lv.flags & kRPLevelCalcDeflated, uint64_t(lv.calcSectionOffset) + c.offset, c.storedSize,
                         c.unpackedSize, lv.linkIdBase + c.idOffset);
                    const auto& g = rt.entries[r];
                    emit(true, lv.flags & kRPLevelRegionDeflated, uint64_t(lv.regionSectionOffset) + g.offset,
                         g.storedSize, g.unpackedSize, 0);
                }
            }
        }
    }
    std::filesystem::remove_all(data);
    std::printf("%d seed units in %s\n", written, out.c_str());
    return 0;
}
