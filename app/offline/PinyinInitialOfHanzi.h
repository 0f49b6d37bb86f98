#pragma once
#include <string>

// The initial letter of a Chinese character's pinyin reading (lower case),
// used to sort lists of items, cities and places. Characters outside
// U+4E00..U+9FA5 give their low byte, so ASCII letters and digits map to
// themselves; U+9FA6 gives the table's closing 0.
signed char PinyinInitialOfHanzi(unsigned short c);

// The upper-case initial a place name sorts under: the reading of its
// first characters in place names where that differs from their common
// reading (重庆 C, 长沙 C, 厦门 X), else the first character's
// PinyinInitialOfHanzi. name is UTF-16.
char PlaceNameInitial(const std::u16string& name);
