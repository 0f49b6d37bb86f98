#pragma once
// The completion stamp of a generated set of files. A generator puts the
// stamp into its folder in its unfinished form before it writes anything
// (replacing the stamp of an older generation there), and its real text
// after the last file: a folder whose stamp is still unfinished holds a cut
// generation, new files beside old ones (an unfinished stamp may say more
// after its first line). A folder with no stamp at all was
// not written by a generator (hand-made, or from before stamps were kept)
// and is read as it is.
#include <string>

namespace tamor_datagen {

// The text of a stamp whose generation has not finished.
constexpr char kGenerationUnfinished[] = "generation not finished\n";

// Marks the set of stampPath's folder as being written (the folder is
// created when missing), detail following the unfinished line. false with
// the file and why.
bool BeginGeneration(const std::string& stampPath, std::string* why, const std::string& detail = std::string());

// Replaces the unfinished stamp with text, the set being whole. false with
// the file and why.
bool FinishGeneration(const std::string& stampPath, const std::string& text, std::string* why);

// For readers: false, with why naming the folder and the stamp, when the
// stamp at stampPath says its generation was cut; true when it is finished
// or there is no stamp.
bool GenerationWhole(const std::string& stampPath, std::string* why);

}  // namespace tamor_datagen
