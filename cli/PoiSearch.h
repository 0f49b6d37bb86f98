#pragma once
// What the commands that search POIs share: the search configuration as the
// logic layer fills it, a result printed as a line, and a quiet engine log.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/search/src/SearchEngine.h"
#include "engine/search/src/SearchRecords.h"

namespace tamor_cli {

// Offline search over the data folder dir, the folder names as the logic
// layer gives them. false when the folder's name is too long.
bool SearchConfig(const std::string& dir, _NE_Search_Config_t* config);
// UTF-8 of a zero-terminated UTF-16 field of at most max units.
std::string Wide(const unsigned short* units, int max);
// A coordinate in 1e-5 degree as decimal degrees.
std::string Degrees(int32_t v);
// "RANK. name | address | telephones | lon,lat | weight W | district D | id
// 0x...", or "RANK. city ID NAME: N results" for a city entry.
void PrintPoi(int rank, const _NE_Search_POIInfo_t& p, const char* indent);

// Sends the engine's log to nowhere while it lives (when on).
class QuietEngineLog {
public:
    explicit QuietEngineLog(bool on);
    ~QuietEngineLog();
    QuietEngineLog(const QuietEngineLog&) = delete;
    QuietEngineLog& operator=(const QuietEngineLog&) = delete;

private:
    std::FILE* m_null = nullptr;
};

}  // namespace tamor_cli
