#include "app/offline/PinyinInitialOfHanzi.h"

#include "app/offline/PinyinTable.h"

signed char PinyinInitialOfHanzi(unsigned short c) {
    if (c >= 0x4E00 && c <= 0x9FA6) return static_cast<signed char>(kPinyinInitialTable[c - 0x4E00]);
    return static_cast<signed char>(c & 0xFF);
}
