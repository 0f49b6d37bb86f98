#pragma once
// Folder and file names put together as one path. A folder gets a final "/"
// before a name follows it unless it ends in a separator already: "/", or a
// backslash, which folder settings written on other systems end in. An
// empty folder stays empty: it names the current folder, never the root.
#include <string>

#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {

// The folder with a final "/" added when it ends in neither "/" nor "\";
// "" stays "".
std::string VEnsureTrailingSlash(std::string dir);
CVString VEnsureTrailingSlash(const CVString& dir);

// The folder, its final "/" and the name as given (a name that begins with
// "/" keeps it: "a/" and "/b" give "a//b", which names the same file).
std::string VJoinPath(const std::string& dir, const std::string& name);
CVString VJoinPath(const CVString& dir, const CVString& name);

}  // namespace _tamor_vi
