#pragma once
// MovePath: puts a file or a folder in its new place as one step. A rename
// where both lie on one file system; where they do not (the destination on
// a card, or a link to one) the content is copied beside the destination
// and renamed over it only once whole, and only then is the source
// removed; a source that could not be removed then (its folder read-only)
// is refused before anything is copied. A failed move leaves the
// destination as it was and the source where it is.
#include <string>

namespace tamor_platform {

// Moves from (a regular file or a folder) to to, replacing a file there (a
// folder there must be empty). False with *error ("FROM -> TO: REASON")
// when it could not be done.
bool MovePath(const std::string& from, const std::string& to, std::string* error);

}  // namespace tamor_platform
