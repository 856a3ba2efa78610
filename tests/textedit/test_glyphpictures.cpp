// The pictures of drawn characters that the editor keeps to draw them again
// quickly: bounded by their bytes, however many characters a text draws
// large, and the pages drawn from them unchanged.
#include "tests/textedit/layoutfixture.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace layouttest;

namespace {

// A character drawn in many colours is as many pictures as characters drawn
// alike: 1,500 "H" of 120 points, each in its own custom colour, one line
// (two characters) a page. Each picture holds 80 x 100 pixels of ink, 48 MB
// in all; those kept stay within their bound (and one picture that passes it).
TEST(GlyphPictures, PaintingEveryPageOfManyLargeCharactersKeepsTheirPicturesWithinTheirBytes)
{
    Editor ed(200, 200);
    TKQEdit &e = ed.e;
    e.FontList[0] = TKQFont(testsupport::TestFontFamily(), 1, 0, 120);
    constexpr int characters = 1500;
    for (int i = 0; i < characters; ++i) {
        const TColor fore = TColor(0x404040 + i);
        const int pair = e.TextColorList.FindOrAdd(TKQTextColor(fore, clBlack));
        Put(e, {TKQCell(kcColor | kcCustomColor | TKQCell(pair)), "H"});
    }
    e.Reformat();
    ASSERT_GE(e.TextInfo.Count(), characters / 2);

    QImage first;
    size_t most = 0;
    for (int page = 0; page < e.TextInfo.Count(); ++page) {
        QImage bitmap;
        e.RenderPage(bitmap, page);
        if (page == 0)
            first = bitmap;
        most = std::max(most, e.KQColor.GlyphPictureBytes());
    }
    const size_t picture = 80 * 100 * 4;
    EXPECT_GT(most, size_t(100) * picture);  // they are kept
    EXPECT_LE(most, (size_t(32) << 20) + picture) << most;

    // A page drawn again from pictures made anew is the page drawn first.
    QImage again;
    e.RenderPage(again, 0);
    EXPECT_EQ(again, first);
}

}  // namespace
