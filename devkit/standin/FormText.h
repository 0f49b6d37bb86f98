#pragma once
// The texts of HTML forms and query strings as the stand-in services read
// them: percent-encoding with "+" for a blank.
#include <string>

namespace tamor_devkit {

// "%41+b" gives "A b"; a "%" without two hex digits stays as it is.
std::string FormDecode(const std::string& s);
// The decoded value of the first field of that name in "a=1&b=2" (a form
// body or the query of a target); empty when there is none.
std::string FormField(const std::string& fields, const std::string& name);

}  // namespace tamor_devkit
