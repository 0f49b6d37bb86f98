#pragma once
// The compact JSON text of the statistics records: no spaces or line breaks,
// UTF-8 as stored, only the quote, the backslash and the controls \b \t \n \f
// \r escaped by name (other controls as \u00XX), numbers in their shortest
// form with integral values written without a decimal point.
#include <string>

#include "platform/plist/PlistValue.h"

// False (and out left empty) for values JSON cannot hold: data, dates,
// opaque objects, NaN or infinite numbers.
bool TamorMobStatJSONText(const tamor_platform::PlistValue& value, std::string* out);
