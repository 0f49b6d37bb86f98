#pragma once
// The 6-bit digit codec of the geometry text, Douglas-Peucker simplification
// of a geometry's parts by zoom level, and a Base64 encoder.
//
// A digit is one character of
// "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", worth
// its position. An absolute point is "=" and six digits each of x and y,
// as unsigned 32-bit values, least significant digit first. A delta point
// is four digits each of dx and dy in 24-bit sign-magnitude (a negative d
// as 0x800000 + |d|), used while both fit in 0x7FFFFF. A parts text is the
// type character ("." point, "-" line, "*" area), then each part's points
// (the first absolute, the others deltas from the point before or absolute
// when the delta does not fit), each part ended by ";".
#include "vi/com/util/ComplexPt.h"
#include "vi/vos/vbase/VString.h"

namespace _tamor_vi {

class CSpatialUtil {
public:
    // Appends the 13-character absolute point.
    static void EncodeAbsPoint(unsigned x, unsigned y, CVString& out);
    // Reads the absolute point at s (its first character is not looked at):
    // 0, -1 when fewer than 13 characters are there, another negative value
    // for a character outside the digits.
    static int DecodeAbsPoint(const char* s, _VPoint& out);
    // Adds the delta at s to point: 0, -1 when fewer than 8 characters are
    // there, another negative value for a bad digit.
    static int DecodeDelta(const char* s, _VPoint& point);
    // Position in the digit alphabet, -1 for other characters.
    static int DigitValue(char c);
    // 1, 2 or 3 for a text starting with ".", "-" or "*"; 0 otherwise.
    static int TypeOfPartsText(const char* s);

    // Writes the parts text of a geometry: its length; -1 for a null
    // geometry, -3 for a type other than 1-3.
    static int EncodeParts(const CComplexPt* geometry, CVString& out);
    // Adds the parts of a parts text to a geometry whose type is set: 1;
    // -1 for a text shorter than 2 characters or a null geometry; 0 for a
    // type character that is not the geometry's, a truncated point or a bad
    // digit. Points after the last ";" are dropped.
    static int DecodeParts(const char* s, CComplexPt* geometry);

    // Appends to dst each part of src simplified for a zoom level (1-20):
    // points closer than 4 * 2^(18 - level) map units to the line through
    // their neighbours that remain are dropped; parts of fewer than 2
    // points disappear. dst then takes src's type and bound. dst's part
    // count, or 0 (dst untouched) for null arguments or another level.
    static int SimplifyComplexPt(const CComplexPt* src, unsigned level, CComplexPt* dst);
    // The same over the points [start, start + count) of each part; parts
    // not holding the whole range are dropped.
    static int SimplifyComplexPtRange(const CComplexPt* src, int start, int count, unsigned level, CComplexPt* dst);

    // Base64 (RFC 4648 alphabet, "=" padding) of the zero-terminated in,
    // zero-terminated into out, which holds capacity bytes. The encoded
    // length; -1 for null arguments or when the text and its zero byte do
    // not fit (out is then the empty text when it holds a byte).
    static int Base64Encode(char* out, int capacity, const char* in);
};

}  // namespace _tamor_vi
