#pragma once
// A check of a model file's bytes, kept at the end of the 256-byte preamble
// that the readers otherwise skip: "crc32 " and the CRC-32 of every byte
// after the preamble in 8 hex digits. A bit flipped in a table of numbers
// or in a network's references leaves the file's layout whole; the check
// tells it. Files written before the check was kept have none and are read
// as before; a tag a bit or two away from "crc32 " is a damaged check, not
// none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace easr {

constexpr std::size_t kModelPreamble = 256;
// Where the check lies in the preamble (16 bytes, the last two zero).
constexpr std::size_t kModelCheckAt = kModelPreamble - 16;

// Where the model id lies in the preamble (16 bytes, the last two zero).
constexpr std::size_t kModelIdAt = kModelCheckAt - 16;

enum class ModelCheck { kNone, kHolds, kFails };

ModelCheck CheckModelBytes(const uint8_t* bytes, std::size_t size);
// Writes the check of a whole file's bytes into its preamble; false when the
// bytes are shorter than the preamble or its text reaches the check.
bool StampModelCheck(std::vector<uint8_t>* bytes);
// For the readers of a file: true when its check holds or it has none; else
// a SERIOUS report and the thread's failure, both naming path.
bool ModelCheckHolds(const std::vector<uint8_t>& bytes, const char* path);
// For the readers of a file whose contents they refused: unless the
// thread's failure recorded since `serial` names path already, records one
// that does, with the reader's last report as the reason.
void NameRefusedFile(const char* path, unsigned long serial);

// The check of a text file (the user words): a first line "crc32 " and the
// CRC-32 of every byte after that line in 8 hex digits. A file without it
// (its first line a word) is read as before. A UTF-8 byte-order mark that an
// editor put in front is no part of the text: the check is read after it
// (*checkLineBytes counts the mark too).
ModelCheck CheckTextBytes(const uint8_t* bytes, std::size_t size, std::size_t* checkLineBytes);
// The text with its check line put first.
std::string StampTextCheck(const std::string& text);
// The model id of a text file: a line "model " and 8 hex digits right after
// its check line (or first, after a byte-order mark, when it has none);
// false when it carries none.
bool ModelIdOfText(const uint8_t* bytes, std::size_t size, uint32_t* id);
// Puts the model id line after the check line of a text whose check holds
// (over an id line already there) and writes the check again; false when
// the text has no check or it fails.
bool StampTextModelId(std::vector<uint8_t>* bytes, uint32_t id);

// The model id in a file's preamble: false when it carries none.
bool ModelIdOf(const uint8_t* bytes, std::size_t size, uint32_t* id);
// The same from the head of the file at path (false too when it cannot be
// read: its reader says why).
bool ModelIdOfFile(const char* path, uint32_t* id);
// Writes the model id into a file's preamble (over an id already there);
// false when the bytes are shorter than the preamble or its text reaches
// the id.
bool StampModelId(std::vector<uint8_t>* bytes, uint32_t id);
// For the loaders: a SERIOUS report and the thread's failure naming path,
// a file whose model id is not the one of the files loaded with it.
void ReportAnotherModel(const char* path, uint32_t id, uint32_t modelId);

}  // namespace easr
