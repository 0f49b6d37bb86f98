#pragma once
// Telephone entries of the POI records: a u16 header w with the kind in its
// top two bits and A = w & 0x3FFF, then one to three u16 fields:
//   kind 0: g            the number A * 65536 + g
//   kind 1: g, h         the number g * 65536 + h, extension A
//   kind 2: g, h         area code (or mobile prefix, 400, 800) A, number g * 65536 + h
//   kind 3: g, h, e      the same with extension e
// The data writer and the POI reader both go through these, so that a
// number reads back as the text it was written for.
#include <cstdint>

namespace navi_engine_search {

inline unsigned PoiTelephoneKind(unsigned short w) { return w >> 14; }
inline unsigned PoiTelephoneA(unsigned short w) { return w & 0x3FFFu; }
inline unsigned short PoiTelephoneHeader(unsigned kind, unsigned a) {
    return static_cast<unsigned short>(((kind & 3u) << 14) | (a & 0x3FFFu));
}
// Bytes of an entry with this header, the header included: 4, 6, 6 or 8.
inline unsigned PoiTelephoneEntryBytes(unsigned short w) {
    static const unsigned kBytes[4] = {4, 6, 6, 8};
    return kBytes[PoiTelephoneKind(w)];
}

// The text of an entry (fields it does not have are ignored): the number
// printed as a signed decimal, with "0" before area codes below 100 and
// others above 200 except 400 and 800, a hyphen after every code but a
// mobile prefix (100 to 199), and "-extension" where there is one. out ends
// in a zero within max bytes; the length of the text.
int FormatPoiTelephone(unsigned short w, unsigned short g, unsigned short h, unsigned short e, char* out, unsigned max);

}  // namespace navi_engine_search
