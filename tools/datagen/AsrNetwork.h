#pragma once
// The recogniser's grammar files: the main grammar ("f_1.asr": command
// words in text slots, place names in the city's language-model slot, three
// net trees with the gram ids the voice manager turns into orders), the
// garbage grammar ("f_2.asr"), and a city's compiled place-name slot
// ("<city>.c_b") with its start, end and self links ("<city>.c_c"), compiled
// through the network's own in-memory path. Layouts: asr_layout.md.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "asr/LM.h"
#include "asr/NET.h"

namespace tamor_datagen {

// The name of every city's place-name slot.
extern const char* const kAsrPlaceSlot;

const std::string& AsrMainGrammarText();
const std::string& AsrGarbageGrammarText();
// A grammar file: the preamble, then the scrambled text.
std::vector<uint8_t> AsrGrammarBytes(const std::string& text);

// One spoken example of every gram of the main grammar; "<place>" stands
// for a place name.
struct AsrGramSample {
    int tree, gram;
    std::vector<std::string> words;
};
const std::vector<AsrGramSample>& AsrGramSamples();

// Turns the phrases of a slot built from text into the language model's
// word numbers and gives every node its look-ahead (the lowest start cost
// of the words below it); false with the reason for a phrase the model
// does not know.
bool AsrMarkLmSlot(easr::Slot* slot, easr::LM& lm, std::string* error);

// The words a slot's tree can end in, by walking it from its heads: the
// phrases, or in a language-model slot the texts of lm's words.
std::set<std::string> AsrSlotWords(const easr::Slot& slot, const easr::LM* lm);

// Slot and slot-link files of slots and links built in a network; empty with
// the reason when a tree cannot be written.
std::vector<uint8_t> AsrSlotFileBytes(const std::vector<const easr::Slot*>& slots, std::string* error);
std::vector<uint8_t> AsrSlotLinkFileBytes(const std::vector<const easr::SlotLink*>& links, std::string* error);

// A slot of the phrases compiled in net (bound to its models) with its
// links from the start, to the end and to itself, as the bytes of a slot and
// a slot-link file; with lm, the phrases are its words (AsrMarkLmSlot).
// Given place names, the slot file also holds them whole in the slot
// easr::kPlaceNamesSlot (no links). False with the reason.
bool AsrSlotFilesOf(easr::NET& net, const std::string& name, const std::vector<std::string>& phrases, easr::LM* lm,
                    std::vector<uint8_t>* slotFile, std::vector<uint8_t>* linkFile, std::string* error,
                    const std::vector<std::string>& placeNames = {});

// The synthetic dictionary, the user word 肯德基 and the model of a seed in
// memory, for tests, fuzz targets and benchmarks (the pools must exist).
struct AsrModelSet {
    easr::PRONDICT dict;
    easr::USER user;
    easr::HMMMap hmm;
};
bool LoadAsrModelSet(AsrModelSet* set, uint64_t seed, std::string* error);

// The city's place-name slot over its language model's words, with the links
// from the start, to the end and to itself, and the slot of its places (the
// names the language model was made of) into cbPath and ccPath; navi0 holds
// the dictionary, user words, model and state map. False with the reason.
bool WriteAsrCitySlots(const std::string& navi0, const std::string& lmPath, const std::vector<std::string>& places,
                       const std::string& cbPath, const std::string& ccPath, std::string* error);

}  // namespace tamor_datagen
