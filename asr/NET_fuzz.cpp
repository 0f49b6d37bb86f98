// The grammar network's readers on arbitrary slot files, slot-link files and
// grammar texts: all three come with downloaded data. Input starting with
// 'S' is a slot file; with 'L' a slot-link file over a valid slot file; any
// other input is a grammar text (plain) over valid slot and link
// files. What is read must be usable: links are made and trees selected.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "asr/MemPool.h"
#include "asr/NET.h"
#include "asr/ReportError.h"
#include "asr/Scramble.h"
#include "tools/datagen/AsrNetwork.h"

namespace {

struct World {
    tamor_datagen::AsrModelSet models;
    std::vector<uint8_t> slotFile, linkFile;
    bool ok = false;
    World() {
        easr::SetReportStream(std::fopen("/dev/null", "w"));
        if (!easr::MemPool::AddStandardPools() || !tamor_datagen::LoadAsrModelSet(&models, 1, nullptr)) return;
        easr::NET net;
        net.statOut = nullptr;
        net.SetHMMSet(&models.hmm, &models.dict, &models.user);
        ok = tamor_datagen::AsrSlotFilesOf(net, "$PLACE_CORE", {"北京", "长安路", "肯德基"}, nullptr, &slotFile,
                                           &linkFile, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    if (!w.ok) return 0;
    easr::NET net;
    net.statOut = nullptr;
    net.SetHMMSet(&w.models.hmm, &w.models.dict, &w.models.user);
    if (size > 0 && data[0] == 'S') {
        if (net.ReadSlotBytes(data + 1, size - 1) >= 0)
            for (const auto& s : net.Slots()) net.find(nullptr, s.get(), true), net.find(s.get(), s.get(), true);
    } else if (size > 0 && data[0] == 'L') {
        net.ReadSlotBytes(w.slotFile.data(), w.slotFile.size());
        net.ReadSlotLinkBytes(data + 1, size - 1);
    } else {
        net.ReadSlotBytes(w.slotFile.data(), w.slotFile.size());
        net.ReadSlotLinkBytes(w.linkFile.data(), w.linkFile.size());
        // The fuzzer works on plain text; the file holds it scrambled.
        std::vector<uint8_t> g(easr::kNetPreamble, 0);
        for (std::size_t i = 0; i < size; ++i) g.push_back(easr::ScrambleByte(data[i]));
        if (net.BuildNetBytes(g.data(), g.size()))
            for (int t = 0; t < net.nNetTree; ++t) net.SetCurrNetTreeID(t);
    }
    net.Free();
    return 0;
}
