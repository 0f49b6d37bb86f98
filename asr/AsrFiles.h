#pragma once
// The recogniser's files in the Documents folder: the shared models in
// navi/0/ and each city's grammar data in navi/<province folder>/, named
// by the city's id. Read by the voice page's manager, the trainer's
// loader and the command's asr subcommands alike.
#include <string>

namespace easr {

struct AsrFileSet {
    std::string shared;          // DOCS/navi/0
    std::string dictionary;      // f_5.asr: dictionary and phone set
    std::string userWords;       // f_6.txt
    std::string acousticModel;   // f_3.asr
    std::string stateMap;        // f_4.asr
    std::string mainGrammar;     // f_1.asr
    std::string garbageGrammar;  // f_2.asr
    std::string cityFolder;      // DOCS/navi/<province folder>
    std::string languageModel;   // <city>.c_a
    std::string slots;           // <city>.c_b
    std::string slotLinks;       // <city>.c_c

    static AsrFileSet For(const std::string& docs, int provinceFolder, int cityId) {
        AsrFileSet f;
        f.shared = docs + "/navi/0";
        f.dictionary = f.shared + "/f_5.asr";
        f.userWords = f.shared + "/f_6.txt";
        f.acousticModel = f.shared + "/f_3.asr";
        f.stateMap = f.shared + "/f_4.asr";
        f.mainGrammar = f.shared + "/f_1.asr";
        f.garbageGrammar = f.shared + "/f_2.asr";
        f.cityFolder = docs + "/navi/" + std::to_string(provinceFolder);
        const std::string stem = f.cityFolder + "/" + std::to_string(cityId);
        f.languageModel = stem + ".c_a";
        f.slots = stem + ".c_b";
        f.slotLinks = stem + ".c_c";
        return f;
    }
};

}  // namespace easr
