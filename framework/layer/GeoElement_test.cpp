/*
 * Checks the copy rules of Attribute, the conversion from 2D to 3D elements and the emptying of
 * both datasets. Filled supplies one populated attribute to both tests, directly in the first and
 * inside a 2D element in the second. That element is then converted, and both forms are stored in
 * their datasets.
 */
#include "framework/layer/GeoElement.h"

#include <gtest/gtest.h>

namespace {

using namespace _tamor_framework;
using _tamor_vi::CComplexPt;
using _tamor_vi::CVPointArray;
using _tamor_vi::CVString;

// The numbers differ from one another and from the constructor's defaults, so a field that is
// skipped or mixed up with another shows in the comparisons.
Attribute Filled() {
    Attribute a;
    a.uid = CVString("u-1");
    a.in = 3;
    a.dir = 90;
    a.type = 7;
    a.reserved1 = 11;
    a.of = 4;
    a.reserved2 = 12;
    a.nst = 61;
    a.fst = 62;
    a.text = CVString("Main St");
    a.text2 = CVString("arrow.png");
    a.point = _tamor_vi::CVPoint(5, 6);
    a.ext.SetInt(CVString("k"), 9);
    a.align = 2;
    return a;
}

TEST(GeoElementTest, AttributeCopiesAllButTheSecondText) {
    const Attribute fresh;
    EXPECT_EQ(fresh.dir, -1);
    EXPECT_EQ(fresh.in, 0);
    EXPECT_TRUE(fresh.uid.IsEmpty());

    const Attribute a = Filled();
    Attribute copy(a);
    Attribute assigned;
    // Set before the assignment, so that the last check can tell a kept text2 from one overwritten
    // or emptied.
    assigned.text2 = CVString("mine");
    assigned = a;
    for (const Attribute* b : {&copy, &assigned}) {
        EXPECT_EQ(b->uid.Compare(a.uid), 0);
        EXPECT_EQ(b->in, 3);
        EXPECT_EQ(b->dir, 90);
        EXPECT_EQ(b->type, 7);
        EXPECT_EQ(b->reserved1, 11);
        EXPECT_EQ(b->of, 4);
        EXPECT_EQ(b->reserved2, 12);
        EXPECT_EQ(b->nst, 61);
        EXPECT_EQ(b->fst, 62);
        EXPECT_EQ(b->text.Compare(a.text), 0);
        EXPECT_EQ(b->point, a.point);
        EXPECT_EQ(b->ext.GetInt(CVString("k")), 9);
        EXPECT_EQ(b->align, 2);
    }
    EXPECT_TRUE(copy.text2.IsEmpty());
    EXPECT_EQ(assigned.text2.Compare(CVString("mine")), 0);
}

// The 3D form takes the attribute and the geometry in map units (times 100
// divided away, toward zero), and keeps its own names.
TEST(GeoElementTest, AssignFrom2DDividesByAHundred) {
    CGeoElement e;
    e.attr = Filled();
    CVPointArray part;
    // The values separate truncation from flooring and rounding: -899 gives -8 rather than -9, and
    // 199 gives 1 rather than 2.
    part.Add({1234567, -899});
    part.Add({250, 199});
    e.geo.AddPart(&part);
    e.geo.SetType(CComplexPt::TYPE_LINE);

    CGeoElement3D e3;
    e3.name1 = CVString("normal.png");
    e3.AssignFrom2D(e);
    EXPECT_EQ(e3.attr.nst, 61);
    EXPECT_EQ(e3.name1.Compare(CVString("normal.png")), 0);
    ASSERT_EQ(e3.geo.GetPartSize(), 1);
    const _tamor_vi::CVPoint3Array* p = e3.geo.GetPart(0);
    // Ends the test on a wrong count, before the points are indexed below.
    ASSERT_EQ(p->GetSize(), 2);
    EXPECT_EQ((*p)[0].x, 12345);
    EXPECT_EQ((*p)[0].y, -8);
    EXPECT_EQ((*p)[1].x, 2);
    EXPECT_EQ((*p)[1].y, 1);
    EXPECT_EQ((*p)[1].z, 0);

    tagDataset3D set;
    EXPECT_EQ(set.header[0], 0);
    set.elements.Add(e3);
    // A second element makes Clear's loop run more than once before the array is emptied.
    set.elements.Add(e3);
    set.Clear();
    EXPECT_EQ(set.elements.GetSize(), 0);
    tagDataset flat;
    flat.elements.Add(e);
    EXPECT_EQ(flat.elements[0].geo.GetPartPointCount(0), 2);
    EXPECT_TRUE(flat.elements[0].attr.text2.IsEmpty());  // copies leave the second text behind
    flat.Clear();
    EXPECT_EQ(flat.elements.GetSize(), 0);
}

}  // namespace
