// `tamor-navi wordseg`: cuts texts into words with the search engine's word
// segmenter and a folder of its models, as the offline search cuts its
// keywords.
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "engine/search/src/WordSegLite.h"
#include "engine/search/wordseg-lite/wordseglite.h"
#include "vi/vos/vbase/VPath.h"
#include "vi/vos/vsi/VFileCheck.h"

namespace tamor_cli {

namespace {

// The same description serves the registration at the end and Wordseg, which builds it again to
// hand to UsageError. The switch and flag values in the help texts are hexadecimal: the plain
// output prints a flag as 0x10, while the JSON output writes the same flag as the decimal number
// 16.
OptionSpec WordsegSpec() {
    OptionSpec s("wordseg", "cut texts into words with the search engine's word segmenter");
    s.Value("models", "DIR", "the folder of the models: dict.model, name.model and userDict.model (if there)")
        .Value("switches", "HEX",
               "the strategy switches (default FFFFFFFE, as the search uses): 1 Latin merge with % - ., 2 book "
               "titles, 4 Chinese person names, 8 transliterated names, 10 Chinese numerals")
        .Flag("json", "print one JSON object: module, model, texts: [{text, words: [{text, offset, length, flags}]}]")
        .Positional("TEXT...", {"TEXT  a keyword (UTF-8)"})
        .Notes(
            "Prints for each text its words with their byte offset, byte length and flags (1 joined or cut "
            "anew, 2 Latin letters and digits, 4 book title, 10 Chinese person name, 20 transliterated name, 40 "
            "Chinese numeral), and the module and model versions. `searchdata gen` writes the models into "
            "DIR/0/.\n");
    return s;
}

// Takes one to eight hexadecimal digits, in either case, with or without a leading 0x; "0xFF" and
// "ff" both give 255. On false, *out is left as it was.
bool ParseSwitches(const std::string& s, unsigned* out) {
    std::string t = s;
    // A bare "0x" is too short to be stripped here and then fails the digit check on its x.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    // Eight digits are at most 32 bits, so the conversion below cannot overflow. The digit check
    // also keeps out signs and blanks, which strtoul would accept.
    if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    *out = static_cast<unsigned>(std::strtoul(t.c_str(), nullptr, 16));
    return true;
}

// A model that is there and is no regular file (a folder, a FIFO) is an
// error, never waited on or read as missing.
bool Exists(const std::string& path) {
    // lstat does not follow links, so a dangling symbolic link counts as there. So does a path
    // that fails with anything but ENOENT, such as a folder that may not be searched: the caller
    // then checks the file and reports it instead of going on without it.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

int Wordseg(const Args& a) {
    const OptionSpec spec = WordsegSpec();
    if (!a.Has("models") || a.Get("models").empty()) return UsageError(spec, "no model folder given (--models DIR)");
    if (a.Positional().empty()) return UsageError(spec, "no text given");
    unsigned switches = navi_engine_search::WordSegLite::kSwitches;
    if (a.Has("switches") && !ParseSwitches(a.Get("switches"), &switches))
        return UsageError(spec, "switches '" + a.Get("switches") + "' are not a hexadecimal number of 32 bits");
    const std::string dir = _tamor_vi::VEnsureTrailingSlash(a.Get("models"));
    const std::string dict = dir + "dict.model", names = dir + "name.model", user = dir + "userDict.model";
    for (const std::string& f : {dict, names, user}) {
        // The first two models are required and always checked; the user dictionary is checked
        // only if it is there.
        if ((f != user || Exists(f)) && !_tamor_vi::VCheckReadableFile(f)) {
            std::fprintf(stderr, "wordseg: %s\n", FailureText().c_str());
            return 1;
        }
    }
    wordseglite_model_t* model =
        wordseglite_load_model(dict.c_str(), names.c_str(), Exists(user) ? user.c_str() : nullptr);
    if (!model) {
        std::fprintf(stderr, "wordseg: the models in %s cannot be read\n", dir.c_str());
        return 1;
    }
    // One result buffer serves all the texts, so each text's words must be copied out before the
    // next is cut. If it could not be created, the loop below fails every text.
    wordseglite_out_t* out = wordseglite_create_out(navi_engine_search::WordSegLite::kMaxWords);
    char module[32] = {}, version[256] = {};
    wordseglite_get_version(model, module, sizeof module, version, sizeof version);
    const bool json = a.Has("json");
    // The tree is built in both modes but printed only with --json; the plain lines are printed as
    // the texts are cut.
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "module", module);
    cJSON_AddStringToObject(root, "model", version);
    cJSON* texts = cJSON_AddArrayToObject(root, "texts");
    if (!json) std::printf("module version %s, model version %s\n", module, version);
    int status = 0;
    for (const std::string& text : a.Positional()) {
        // The size is tested before the cast to int. A text that fails is left out of the JSON
        // array and makes the exit status 1, but the texts after it are still cut.
        if (text.empty() || text.size() >= static_cast<size_t>(navi_engine_search::WordSegLite::kMaxWords) || !out ||
            !wordseglite_general_segment(model, text.data(), static_cast<int>(text.size()), out, switches)) {
            std::fprintf(stderr, "wordseg: '%s' cannot be cut (empty, or %d bytes or more)\n", text.c_str(),
                         navi_engine_search::WordSegLite::kMaxWords);
            status = 1;
            continue;
        }
        cJSON* tj = cJSON_CreateObject();
        cJSON_AddStringToObject(tj, "text", text.c_str());
        cJSON* words = cJSON_AddArrayToObject(tj, "words");
        if (!json) std::printf("%s: %d word%s\n", text.c_str(), out->iCount, out->iCount == 1 ? "" : "s");
        for (int i = 0; i < out->iCount; ++i) {
            // Offsets and lengths count bytes, not characters: offset 3 with length 6 takes bytes
            // 3 to 8, two Chinese characters of three bytes each in UTF-8.
            const std::string w =
                text.substr(static_cast<size_t>(out->piOffset[i]), static_cast<size_t>(out->piLength[i]));
            cJSON* wj = cJSON_CreateObject();
            cJSON_AddStringToObject(wj, "text", w.c_str());
            cJSON_AddNumberToObject(wj, "offset", out->piOffset[i]);
            cJSON_AddNumberToObject(wj, "length", out->piLength[i]);
            cJSON_AddNumberToObject(wj, "flags", out->piProperty[i]);
            // The array now owns the word object, as texts will own tj, so deleting root frees
            // them all.
            cJSON_AddItemToArray(words, wj);
            if (!json)
                std::printf("  offset %d length %d flags 0x%02x  %s\n", out->piOffset[i], out->piLength[i],
                            out->piProperty[i], w.c_str());
        }
        cJSON_AddItemToArray(texts, tj);
    }
    if (json) {
        // The printed string is an allocation of its own, not part of the tree, and is null when
        // printing fails.
        char* s = cJSON_PrintUnformatted(root);
        std::printf("%s\n", s ? s : "{}");
        cJSON_free(s);
    }
    cJSON_Delete(root);
    wordseglite_destroy_out(&out);
    wordseglite_destroy_model(&model);
    return status;
}

TamorCommand wordsegCmd("wordseg", WordsegSpec, Wordseg);

}  // namespace

}  // namespace tamor_cli
