#pragma once
// One pinyin initial (lower-case ASCII) per character from U+4E00 to U+9FA5,
// then a zero byte; generated once by tools/pinyin/gen_pinyin_table.py.
extern const char kPinyinInitialTable[20903];
