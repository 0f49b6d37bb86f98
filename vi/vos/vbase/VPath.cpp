/*
 * Joins folder and name for byte strings and for CVString by one rule. Both VJoinPath overloads go
 * through VEnsureTrailingSlash, which tests just the last unit of a non-empty folder, and then
 * append the name unexamined.
 */
#include "vi/vos/vbase/VPath.h"

namespace _tamor_vi {

namespace {

bool IsSeparator(unsigned short c) { return c == '/' || c == '\\'; }

}  // namespace

std::string VEnsureTrailingSlash(std::string dir) {
    if (!dir.empty() && !IsSeparator(static_cast<unsigned char>(dir.back()))) dir += '/';
    return dir;
}

CVString VEnsureTrailingSlash(const CVString& dir) {
    CVString out(dir);
    const int n = out.GetLength();
    if (n > 0 && !IsSeparator(out.GetAt(n - 1))) out += static_cast<unsigned short>('/');
    return out;
}

std::string VJoinPath(const std::string& dir, const std::string& name) { return VEnsureTrailingSlash(dir) + name; }

CVString VJoinPath(const CVString& dir, const CVString& name) {
    CVString out = VEnsureTrailingSlash(dir);
    out += name;
    return out;
}

}  // namespace _tamor_vi
