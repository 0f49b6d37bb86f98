/*
 * Defines how element records are copied, converted and emptied. Both element forms pass their
 * descriptive part to Attribute's assignment, so its handling of text2 applies to 2D copies and to
 * the 3D conversion alike.
 */
#include "framework/layer/GeoElement.h"

namespace _tamor_framework {

Attribute::Attribute()
    : in(0), dir(-1), type(0), reserved1(0), of(0), reserved2(0), nst(0), fst(0), point(0, 0), align(0) {}

Attribute::Attribute(const Attribute& other)
    : uid(other.uid),
      in(other.in),
      dir(other.dir),
      type(other.type),
      reserved1(other.reserved1),
      of(other.of),
      reserved2(other.reserved2),
      nst(other.nst),
      fst(other.fst),
      text(other.text),
      point(other.point),
      ext(other.ext),
      align(other.align) {}

// The target's text2 survives here, while the copy constructor leaves it empty. A new field has to
// be listed in both.
Attribute& Attribute::operator=(const Attribute& other) {
    if (this == &other) return *this;
    uid = other.uid;
    in = other.in;
    dir = other.dir;
    type = other.type;
    reserved1 = other.reserved1;
    of = other.of;
    reserved2 = other.reserved2;
    nst = other.nst;
    fst = other.fst;
    text = other.text;
    point = other.point;
    ext = other.ext;
    align = other.align;
    return *this;
}

CGeoElement& CGeoElement::operator=(const CGeoElement& other) {
    if (this == &other) return *this;
    attr = other.attr;
    geo = other.geo;
    return *this;
}

void CGeoElement3D::AssignFrom2D(const CGeoElement& element) {
    attr = element.attr;
    // The scaling happens inside this assignment between the two geometry types: 1234567 becomes
    // 12345.
    geo = element.geo;
}

void tagDataset3D::Clear() {
    // Has to run before SetSize(0), which leaves no elements to reach.
    for (int i = 0; i < elements.GetSize(); ++i) elements[i].geo.Clean();
    elements.SetSize(0);
}

}  // namespace _tamor_framework
