#pragma once
// The initial letter of a Chinese character's pinyin reading (lower case),
// used to sort lists of items, cities and places. Characters outside
// U+4E00..U+9FA5 give their low byte, so ASCII letters and digits map to
// themselves; U+9FA6 gives the table's closing 0.
signed char PinyinInitialOfHanzi(unsigned short c);
