// libFuzzer target: the word segmenter's model files and keywords. The input
// is a dictionary file, a name model file and a keyword, laid out as
//   u16 dictionary length, u16 name model length, u8 switches,
//   the dictionary, the name model, the keyword (the rest);
// what parses becomes a model (a dictionary alone with an empty name model)
// that cuts the keyword with the switches, and the look-ups run over the
// keyword's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/search/wordseg-lite/wordseglite.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Every refusal is one line on standard error; the runs need none. The
    // fuzzer is asked to close the target's standard error and keep its
    // own, so its report and statistics still reach the log.
    static std::vector<char*> args(*argv, *argv + *argc);
    static char closeStderr[] = "-close_fd_mask=2";
    args.push_back(closeStderr);
    args.push_back(nullptr);
    *argv = args.data();
    *argc = static_cast<int>(args.size()) - 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const size_t dictLen = data[0] | data[1] << 8, nameLen = data[2] | data[3] << 8;
    const unsigned switches = data[4] | (data[4] & 0x80 ? 0xFFFFFF00u : 0);
    size_t at = 5;
    if (dictLen > size - at) return 0;
    const uint8_t* dictBytes = data + at;
    at += dictLen;
    if (nameLen > size - at) return 0;
    const uint8_t* nameBytes = data + at;
    at += nameLen;
    const char* text = reinterpret_cast<const char*>(data + at);
    const int textLen = static_cast<int>(size - at);

    wordseglite_model_t* model = static_cast<wordseglite_model_t*>(std::calloc(1, sizeof(wordseglite_model_t)));
    wordseglite_dict_t* dict = static_cast<wordseglite_dict_t*>(std::calloc(1, sizeof(wordseglite_dict_t)));
    model->m_pDict = dict;
    const bool haveDict = wordseglite_dict_parse(dictBytes, static_cast<long>(dictLen), dict) == 1;
    if (!wordseglite_parse_humanname_model(model, nameBytes, static_cast<long>(nameLen))) {
        static const unsigned char empty[16] = {};
        if (!wordseglite_parse_humanname_model(model, empty, sizeof empty)) __builtin_trap();
    }
    if (textLen > 0) {
        wordseglite_match_t m[WORDSEGLITE_MAX_MATCHES];
        for (int k = 0; k < textLen; ++k) {
            wordseglite_dict_prefix(dict, text + k, textLen - k, m, WORDSEGLITE_MAX_MATCHES);
            wordseglite_dict_exact(dict, text, k + 1);
        }
        const wordseglite_humanname_t* h = model->m_pHumanname;
        long long s[4];
        for (int k = 1; k <= textLen && k <= 24; ++k) {
            wordseglite_get_nameprob(h->ppszCname, h->iCnameCount, h->piCprob, text, k, s);
            wordseglite_humanname_check_exist(h->ppszLeftRule, h->iLeftCount, text, k);
            wordseglite_get_multinameprob(h->ppszFname, h->iFnameCount, h->piFprob, text, k, 0x3C00, k & 1, s);
        }
    }
    if (haveDict && textLen > 0) {
        // The second dictionary is the first one again, so that the
        // correction step and the non-name look-ups run too.
        model->m_pDict2 = model->m_pDict;
        wordseglite_out_t* out = wordseglite_create_out(textLen + 1);
        if (out && wordseglite_general_segment(model, text, textLen, out, switches)) {
            int end = 0;
            for (int i = 0; i < out->iCount; ++i) {
                // The words cover the text's bytes in order, each at least one.
                if (out->piOffset[i] != end || out->piLength[i] <= 0) __builtin_trap();
                end += out->piLength[i];
            }
            if (end > textLen) __builtin_trap();
        }
        wordseglite_destroy_out(&out);
        model->m_pDict2 = nullptr;
    }
    wordseglite_destroy_model(&model);
    return 0;
}
