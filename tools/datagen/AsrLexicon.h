#pragma once
// The synthetic lexicon of the recogniser: a phone set of about thirty
// phones beside "sil", "sp" and "*", syllable readings of the characters of
// the command words, the voice cities, the region's place names, letters and
// digits (some with two or three readings), one acoustic recipe per phone,
// and the writers of the dictionary ("f_5.asr"), the user words ("f_6.txt")
// and a city's language model ("<city>.c_a"). Layouts: asr_layout.md.
#include <cstdint>
#include <string>
#include <vector>

namespace tamor_datagen {

struct AsrCity {
    const char* name;
    int cityId;
    int provinceId;
};
// The nine voice cities.
const std::vector<AsrCity>& AsrCities();
// The words of spoken commands ("导航", "回家", ...).
const std::vector<std::string>& AsrCommandWords();

// "sil", "sp", "*" and the phones, in index order from 1.
const std::vector<std::string>& AsrPhones();
// Phone index (1-based) of a name, 0 when none.
int AsrPhoneIndex(const std::string& name);
// The phones of one toneless pinyin syllable ("zhang" → zh a NG).
std::vector<int> SyllablePhones(const std::string& syllable);

struct AsrReading {
    std::vector<std::string> syllables;
};
struct AsrEntry {
    std::string word;  // UTF-8: a character, a word, a digit or a lower-case letter
    std::vector<AsrReading> readings;
};

// The dictionary: every known character, the multi-character words, the
// letters and digits; sorted by byte order.
std::vector<AsrEntry> AsrDictionary();
// The readings of a text character by character (its first readings), or
// empty when a character has none.
bool TextReadings(const std::string& text, std::vector<AsrReading>* all);
// Whether a text holds a character whose first reading is a syllable of
// one phone (yi, yu, wu: the phone written twice).
bool HoldsOnePhoneSyllable(const std::string& text);
// The UTF-8 characters of a text.
std::vector<std::string> Utf8Chars(const std::string& text);

// Bytes into a file: false with the reason.
bool WriteAsrFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error);
// Gives the model files written together one model id (the CRC-32 of their
// bytes after the preamble, in order), so that the recogniser tells a file
// of another model among them; false with the reason. The user words
// (a text with its check line) among them take the id as a line after
// their check, and add nothing to it.
bool StampAsrModelId(const std::vector<std::string>& paths, std::string* error);
// Gives the files `to` the model id of `from` (a model trained again for
// the files it was trained from); nothing when `from` carries none.
bool CopyAsrModelId(const std::string& from, const std::vector<std::string>& to, std::string* error);

// f_5.asr: false with the reason.
bool WriteAsrDictionary(const std::string& path, const std::vector<AsrEntry>& entries, std::string* error);
// Its bytes; empty with the reason.
std::vector<unsigned char> AsrDictionaryBytes(const std::vector<AsrEntry>& entries, std::string* error);
// f_6.txt from the user words (word, reading); sorted by word, a word's
// lines adjacent, after the check line of the bytes that follow it.
struct AsrUserWord {
    std::string word;
    AsrReading reading;
};
bool WriteAsrUserWords(const std::string& path, std::vector<AsrUserWord> words, std::string* error);
// The phone line of a reading: phones with "sp" after every syllable.
std::string UserPronText(const AsrReading& r);

// <city>.c_a: a trigram model over the sentences (each a list of words).
bool WriteAsrLanguageModel(const std::string& path, const std::vector<std::vector<std::string>>& sentences,
                           std::string* error);

// One acoustic recipe per phone: two tones with noise, 60 to 150 ms.
struct PhoneRecipe {
    double f1, f2;  // Hz
    int ms;
};
PhoneRecipe AsrPhoneRecipe(int phone);
// Renders phones at 8 kHz between stretches of quiet noise (leadMs before,
// tailMs after); speechStart and speechEnd get the sample positions of the
// first and after the last spoken sample. phoneEnds, when given, gets the
// sample position after each phone. A jitter stretches or shortens each
// phone by up to that many percent (drawn from the seed), so renderings of
// the same phones differ in timing as well as in noise.
void RenderAsrUtterance(const std::vector<int>& phones, uint64_t seed, int leadMs, int tailMs,
                        std::vector<int16_t>* samples, int* speechStart, int* speechEnd,
                        std::vector<int>* phoneEnds = nullptr, int lengthJitterPercent = 0);
// The phones of spoken words (each character's first reading) with the
// short pause "sp" after every syllable; false when a word has no reading.
bool AsrSpokenPhones(const std::vector<std::string>& words, std::vector<int>* phones);

}  // namespace tamor_datagen
