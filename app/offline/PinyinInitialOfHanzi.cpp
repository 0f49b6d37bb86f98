#include "app/offline/PinyinInitialOfHanzi.h"

#include <cctype>

#include "app/offline/PinyinTable.h"

signed char PinyinInitialOfHanzi(unsigned short c) {
    if (c >= 0x4E00 && c <= 0x9FA6) return static_cast<signed char>(kPinyinInitialTable[c - 0x4E00]);
    return static_cast<signed char>(c & 0xFF);
}

namespace {

// Place names whose first characters read otherwise than the table has
// them: the beginning of the name and the initial it sorts under.
const struct {
    const char16_t* start;
    char initial;
} kPlaceReadings[] = {
    {u"重庆", 'C'},  // chong, not zhong
    {u"长", 'C'},    // chang (长沙, 长春, 长治), not zhang
    {u"厦门", 'X'},  // xia, not sha
    {u"番禺", 'P'},  // pan, not fan
    {u"单县", 'S'},  // shan, not dan
    {u"莘县", 'S'},  // shen, not xin
    {u"铅山", 'Y'},  // yan, not qian
    {u"尉氏", 'Y'},  // yu, not wei
    {u"蔚县", 'Y'},  // yu, not wei
    {u"六安", 'L'},  // lu
    {u"枞阳", 'Z'},  // zong, not cong
};

}  // namespace

char PlaceNameInitial(const std::u16string& name) {
    if (name.empty()) return 0;
    for (const auto& r : kPlaceReadings)
        if (name.compare(0, std::char_traits<char16_t>::length(r.start), r.start) == 0) return r.initial;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(PinyinInitialOfHanzi(name[0]))));
}
