#pragma once
// A district's POIs in one POI file as a posting list: the ranges of the
// cells the district's cell list names (PoiReader::GetDistrictRanges). The
// key of a handle is (district id << 16) | weight; every posting carries
// the score of the weight: 8 * its low nibble + 2 * the low nibble of its
// high byte.
#include <cstdint>

#include "engine/search/src/PoiReader.h"
#include "engine/search/src/SEBaseModule.h"

namespace navi_engine_search {

class AreaIndexReader : public SEPoiIndexBaseModule {
public:
    AreaIndexReader() = default;
    ~AreaIndexReader() override = default;

    // The records of the POI file whose district table the handles read
    // (not owned).
    void SetPoiReader(PoiReader* poi) { m_poi = poi; }

    int Init(const _tamor_vi::CVString&, int) override {
        m_ready = 1;
        return 1;
    }
    int UnInit() override {
        m_ready = 0;
        return 1;
    }
    unsigned int GetMemSize() override { return 0; }

    void* OpenHandleById(int key) override;
    unsigned int GetIndexSize(void* handle) override;
    unsigned int GetIndexVector(void* handle, OffsetData* out, unsigned int max) override;
    void SkipTo(void* handle, unsigned int target) override;
    bool DeliversRuns() const override { return true; }
    int NextRun(void* handle, unsigned int target, OffsetData* first, uint32_t* last) override;
    void CloseHandle(void* handle) override;

    static uint8_t ScoreOfWeight(uint16_t weight) {
        return static_cast<uint8_t>(8 * (weight & 0xF) + 2 * ((weight >> 8) & 0xF));
    }

private:
    PoiReader* m_poi = nullptr;
};

}  // namespace navi_engine_search
