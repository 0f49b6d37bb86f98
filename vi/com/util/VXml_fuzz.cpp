// libFuzzer target: markup text. The first byte says how the rest becomes
// text: UTF-8, or raw UTF-16 units. The tree is built, walked and freed, and
// the lexer is run over the same text on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vi/com/util/VXml.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vbase/VString.h"

using namespace _tamor_vi;

namespace {

int Walk(const tagVXmlNode* node, int depth) {
    int n = 0;
    for (; node; node = node->next) {
        ++n;
        VXmlIsNotElement(node);
        n += node->text.GetLength() > 0 ? 1 : 0;
        if (depth < 10000) n += Walk(node->child, depth + 1);
    }
    return n;
}

}  // namespace

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    CVString text;
    if (data[0] & 1) {
        std::vector<unsigned short> units;
        for (size_t i = 1; i + 1 < size; i += 2) {
            unsigned short u = static_cast<unsigned short>(data[i] | (data[i + 1] << 8));
            if (u == 0) break;
            units.push_back(u);
        }
        units.push_back(0);
        text = units.data();
    } else if (!CVCMMap::Utf8ToString(text, data + 1, static_cast<int>(size - 1))) {
        return 0;
    }
    tagVXmlNode* root = VXmlParse(text);
    Walk(root, 0);
    VXmlFree(root);

    tagVXmlLexer lexer{};
    lexer.text = text.GetBuffer();
    if (!lexer.text) return 0;
    for (int i = 0; i <= text.GetLength() + 1; ++i)
        if (VXmlNextToken(&lexer) == VXML_TOKEN_END) break;
    std::free(lexer.token);
    return 0;
}
