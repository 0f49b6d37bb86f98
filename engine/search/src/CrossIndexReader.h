#pragma once
// The road-crossing index: there is no such data offline, so the reader
// never becomes ready and crossing look-ups find nothing.
#include "engine/search/src/SEBaseModule.h"
#include "vi/vos/vsi/VFile.h"

namespace navi_engine_search {

class CrossIndexReader : public SEBaseDataModule {
public:
    CrossIndexReader() = default;
    ~CrossIndexReader() override { m_file.Close(); }

    int Init(const _tamor_vi::CVString&, int) override { return 1; }
    int IsReady() override { return 0; }
    int UnInit() override { return 1; }
    unsigned int GetMemSize() override { return 20; }
    int GetVersion(char*, unsigned int) override { return 0; }
    int GetDataVersion(char*, unsigned int) override { return 0; }
    int IsLittleEndian() override { return 0; }
    virtual int GetReserved1() { return 0; }
    virtual int GetReserved2() { return 0; }

private:
    _tamor_vi::CVFile m_file;  // never opened
};

}  // namespace navi_engine_search
