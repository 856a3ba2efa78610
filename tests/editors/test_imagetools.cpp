// The headless drawing tools: the screen mapping, snapping, transforms, the
// shapes' colours for every colour type, polygons, the floating selection,
// the eraser, canvas growth, paste and cut, and a flood fill of the largest
// sign.
#include "editors/animation.h"
#include "editors/imagetools.h"
#include "editors/imageundo.h"

#include <QSet>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Opaque ARGB constants; At() forces the alpha byte on, so a pixel read back compares equal to
// these whatever its stored top byte holds.
constexpr QRgb Black = 0xFF000000u;
constexpr QRgb Red = 0xFFFF0000u;   // clRed
constexpr QRgb Green = 0xFF00FF00u; // clLime
constexpr QRgb Blue = 0xFF0000FFu;  // clBlue

QRgb At(const QImage &image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

// An image window's document and tools, with the main window's tool state
// in `state` and its select-tool button pressed through the hook.
class ToolsTest : public ::testing::Test {
protected:
    // Builds a fresh document of w x h in one colour, then the journal and the tools, each on the
    // one before it; a test that calls Open again replaces all three. The first ukSelect record is
    // the journal's base, which is why one canvas change later leaves an UndoCount of 2.
    void Open(int w, int h, QRgb fill = Black)
    {
        doc = std::make_unique<TAnimDocument>();
        doc->EditWholeBitmap() = QImage(w, h, QImage::Format_RGB32);
        doc->EditWholeBitmap().fill(fill);
        // Copies the new bitmap into the current frame so the two agree before anything is
        // recorded.
        doc->UpdateCurrentFrame();
        journal = std::make_unique<TImageUndo>(*doc);
        journal->PushUndo(TImageUndo::ukSelect);
        tools = std::make_unique<TImageTools>(*doc, *journal);
        // The hook returns `state` by value, so a test changes `state` itself, even after Use, and
        // the tools see the change on their next read.
        tools->Hooks.Tools = [this] { return state; };
        // Acts like a toolbar press: the tool is stored first, then ToolChanged is told whether
        // the same tool was pressed again; Paste goes through this hook, which is why state.Tool
        // reads 0 after a paste.
        tools->Hooks.PressTool = [this](int tool) {
            const int old = state.Tool;
            state.Tool = tool;
            tools->ToolChanged(tool, old == tool ? tcSameTool : tcOtherTool);
        };
        state.ForeColor = clRed;
        state.BackColor = clBlack;
        state.CanvasColor = clBlack;
    }
    // Red, green and blue are each a colour the sign shows.
    void SetUp() override
    {
        // SignColorType is global, so it is saved here and restored in TearDown for the tests that
        // change it.
        savedType = SignColorType;
        SignColorType = sctTriColour;
        Open(16, 12);
    }
    void TearDown() override { SignColorType = savedType; }
    int32_t savedType = 0;
    const QImage &image() const { return doc->Bitmap(); }
    // The picture, to draw on before the tools act.
    QImage &paint() { return doc->EditWholeBitmap(); }
    void Use(int tool) { tools->Hooks.PressTool(tool); }
    // Press, drag and release with one button.
    void Drag(TPoint a, TPoint b, int button = 0, int shift = 0)
    {
        // The press must start a stroke; PressEndsStroke answers true when this button's press
        // only finishes or cancels the stroke in progress.
        ASSERT_FALSE(tools->PressEndsStroke(button));
        tools->PressOnImage(a, button, shift);
        tools->Move(b, shift);
        tools->Release();
    }
    // A two-click tool: drag, then the second click with the same button.
    void Shape(TPoint a, TPoint b, int shift = 0)
    {
        Drag(a, b, 0, shift);
        // The second click with the same button finishes the shape, so PressEndsStroke answers
        // true and the shape is left drawn.
        EXPECT_TRUE(tools->PressEndsStroke(0));
    }

    std::unique_ptr<TAnimDocument> doc;
    std::unique_ptr<TImageUndo> journal;
    std::unique_ptr<TImageTools> tools;
    TImageToolState state;
};

// Zoom 3 is one screen pixel per image pixel and each step up doubles it: 5 image pixels are 10 at
// zoom 4, 20 at 5 and 40 at 6, negative lengths scale the same way, and each maps back exactly.
TEST(ImageMapping, ScreenAndImageLengthsAtEveryZoom)
{
    struct Case {
        int zoom, image, screen, back;
    } cases[] = {
        {3, 5, 5, 5},   {4, 5, 10, 5},  {5, 5, 20, 5},  {6, 5, 40, 5},  {3, -5, -5, -5},
        {6, -1, -8, -1}, {6, 0, 0, 0},   {4, 3, 6, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ImageToScreen(c.image, c.zoom), c.screen) << c.zoom << " " << c.image;
        EXPECT_EQ(ScreenToImage(c.screen, c.zoom), c.back) << c.zoom << " " << c.screen;
    }
    // Screen positions inside a magnified pixel belong to it; the quotient
    // is cut toward zero on both sides of the origin.
    EXPECT_EQ(ScreenToImage(15, 6), 1);
    EXPECT_EQ(ScreenToImage(-15, 6), -1);
    // At zoom 5 a pixel is 4 screen pixels wide, so 7 / 4 gives 1; at zoom 4 it is 2, so 3 / 2
    // gives 1.
    EXPECT_EQ(ScreenToImage(7, 5), 1);
    EXPECT_EQ(ScreenToImage(3, 4), 1);
}

// Snapping keeps the end on an axis or a diagonal from the start: (10, 3) lies near the x axis and
// goes to (10, 0), (10, 4) goes to the diagonal at the shorter offset, (4, 4), and signs are kept,
// so (-10, 4) becomes (-4, 4).
TEST(ImageSnap, SnapTo45Table)
{
    struct Case {
        TPoint b, snapped;
    } cases[] = {
        {{10, 4}, {4, 4}},    {{10, 3}, {10, 0}},   {{3, 10}, {0, 10}},   {{-10, -3}, {-10, 0}},
        {{-10, 4}, {-4, 4}},  {{5, 7}, {5, 5}},     {{0, 9}, {0, 9}},     {{6, -6}, {6, -6}},
    };
    for (const Case &c : cases) {
        TPoint b = c.b;
        // SnapTo45 changes its second argument in place, hence the copy of c.b.
        SnapTo45(TPoint{0, 0}, b);
        EXPECT_EQ(b, c.snapped) << c.b.X << "," << c.b.Y;
    }
    TPoint b{12, 6}; // from (2, 2): dx 10, dy 4
    SnapTo45(TPoint{2, 2}, b);
    // Offsets count from the start point: dx 10, dy 4 snap to (4, 4), and added back to (2, 2)
    // they give (6, 6).
    EXPECT_EQ(b, (TPoint{6, 6}));
}

// The tags as these checks pin them: 2 turns the picture so its top-right corner lands at the top
// left and 10 x 4 becomes 4 x 10, 4 turns it the other way, 3 undoes itself when applied twice, 0
// mirrors left to right and 1 top to bottom.
TEST(ImageTransform, RotateFlipAndInvert)
{
    QImage src(10, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            src.setPixel(x, y, qRgb(x * 20, y * 60, 0));
    const QImage r90 = TransformBitmap(src, 2);
    ASSERT_EQ(r90.size(), QSize(4, 10));
    EXPECT_EQ(r90.pixel(0, 0), src.pixel(9, 0)); // the old top-right
    EXPECT_EQ(r90.pixel(3, 9), src.pixel(0, 3));
    const QImage r270 = TransformBitmap(src, 4);
    EXPECT_EQ(r270.pixel(0, 0), src.pixel(0, 3));
    // Tags 2 and 4 are inverses: applied in turn they give back the source exactly.
    EXPECT_EQ(TransformBitmap(TransformBitmap(src, 2), 4), src);
    EXPECT_EQ(TransformBitmap(TransformBitmap(src, 3), 3), src);
    EXPECT_EQ(TransformBitmap(src, 0).pixel(0, 1), src.pixel(9, 1));
    EXPECT_EQ(TransformBitmap(src, 1).pixel(2, 0), src.pixel(2, 3));

    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, Red);
    two.setPixel(1, 0, Black);
    // Tag 5 inverts, and the result depends on the colour type passed, here sctBiColour, not the
    // global one.
    const QImage inverted = TransformBitmap(two, 5, sctBiColour);
    EXPECT_EQ(At(inverted, 0, 0), 0xFF00FF00u); // red's complement on a red-green sign
    EXPECT_EQ(At(inverted, 1, 0), 0xFFFFFF00u);
}

TEST_F(ToolsTest, RotatingTheWholeImageRecordsIt)
{
    Open(10, 4);
    paint().setPixel(9, 0, Red);
    // With no selection Transform acts on the whole image: (9, 0) of the 10 x 4 picture lands at
    // (0, 0) of the 4 x 10 result, frame 0 takes the new size, and one Undo brings back 10 x 4.
    tools->Transform(2);
    ASSERT_EQ(image().size(), QSize(4, 10));
    EXPECT_EQ(At(image(), 0, 0), Red);
    EXPECT_TRUE(doc->Modified);
    EXPECT_EQ(doc->Animation.GetFrame(0).Bitmap().size(), QSize(4, 10));
    journal->Undo();
    EXPECT_EQ(doc->Bitmap().size(), QSize(10, 4));
}

TEST_F(ToolsTest, BorderOnlyKeepsTheInsideAndFillOnlyFillsTheBox)
{
    Use(5);
    paint().fill(Blue);
    state.ShapeFillMode = 0;
    // Mode 0 draws only the outline; the corners are inclusive, so the border covers columns 2 to
    // 9 and rows 2 to 7 and the blue inside stays.
    Shape({2, 2}, {9, 7});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool border = (x == 2 || x == 9 || y == 2 || y == 7) && x >= 2 && x <= 9 && y >= 2 && y <= 7;
            EXPECT_EQ(At(image(), x, y), border ? Red : Blue) << x << "," << y;
        }
    paint().fill(Blue);
    // Mode 2 paints the whole inclusive box in the pen colour.
    state.ShapeFillMode = 2;
    Shape({2, 2}, {9, 7});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool box = x >= 2 && x <= 9 && y >= 2 && y <= 7;
            EXPECT_EQ(At(image(), x, y), box ? Red : Blue) << x << "," << y;
        }
}

TEST_F(ToolsTest, PreviewUsesThePreviewColourAndTheOtherButtonCancels)
{
    Use(5);
    state.ShapeFillMode = 0;
    tools->PressOnImage({1, 1}, 0);
    // While the drag is held the rubber band is drawn into the bitmap itself in ShapePreviewColor
    // of the pen, so (1, 1) reads that colour and not red.
    tools->Move({6, 6});
    EXPECT_EQ(At(image(), 1, 1), ColorToRgb(ShapePreviewColor(clRed)) | 0xFF000000u);
    EXPECT_TRUE(tools->PressEndsStroke(1)); // the right button cancels
    EXPECT_EQ(At(image(), 1, 1), Black);
    EXPECT_FALSE(tools->Drawing);
    // A cancelled shape is never recorded, so the document stays unmodified.
    EXPECT_FALSE(doc->Modified);
}

// Every shape, fill style and pen width, on every colour type: the pixels
// after the stroke are the pen colour, the fill colour or what was there.
TEST_F(ToolsTest, ShapesUseOnlyPenFillOrOriginalColours)
{
    // The 24 x 20 canvas holds the shapes' corners at (3, 2) and (20, 15) and the polygon's
    // vertices at (3, 3), (18, 4) and (10, 16).
    Open(24, 20);
    for (int32_t type = 0; type < SignColorTypeCount; ++type) {
        SignColorType = type;
        // Pen and fill are snapped to the type, so a pixel drawn with them can match
        // ColorToRgb(pen) or ColorToRgb(fill) exactly.
        const TColor pen = SnapToSignColor(RGBColor(255, 0, 0), type);
        const TColor fill = SnapToSignColor(RGBColor(0, 255, 0), type);
        for (int tool : {5, 7, 8, 6})
            for (int mode = 0; mode < 3; ++mode)
                for (int width : {0, 2, 4}) {
                    QImage original(24, 20, QImage::Format_RGB32);
                    for (int y = 0; y < 20; ++y)
                        for (int x = 0; x < 24; ++x)
                            original.setPixel(x, y, ColorToRgb(SnapToSignColor(RGBColor(x * 11, y * 13, (x ^ y) * 7), type)));
                    MapToPaletteColors(original, type); // as a frame of the type holds them
                    paint() = original;
                    Use(tool);
                    state.ForeColor = pen;
                    state.BackColor = fill;
                    state.ShapeFillMode = mode;
                    state.LineWidth = width;
                    // The polygon takes three clicked vertices, each click after a move to it, and
                    // Enter closes it; the other tools use the two-click Shape.
                    if (tool == 6) {
                        tools->PressOnImage({3, 3}, 0);
                        tools->Move({18, 4});
                        tools->PressOnImage({18, 4}, 0);
                        tools->Move({10, 16});
                        tools->PressOnImage({10, 16}, 0);
                        tools->KeyEnter();
                    } else {
                        Shape({3, 2}, {20, 15});
                    }
                    // Drawing false means the stroke was finished and no rubber band is left in
                    // the bitmap.
                    ASSERT_FALSE(tools->Drawing);
                    int changed = 0;
                    for (int y = 0; y < 20; ++y)
                        for (int x = 0; x < 24; ++x) {
                            const QRgb c = At(image(), x, y);
                            // The fill colour is accepted only in mode 1; in modes 0 and 2 each
                            // changed pixel has to be the pen colour.
                            const bool ok = c == (ColorToRgb(pen) | 0xFF000000u)
                                            || (mode == 1 && c == (ColorToRgb(fill) | 0xFF000000u))
                                            || c == (original.pixel(x, y) | 0xFF000000u);
                            ASSERT_TRUE(ok) << "type " << type << " tool " << tool << " mode " << mode
                                            << " width " << width << " at " << x << "," << y;
                            changed += c != (original.pixel(x, y) | 0xFF000000u);
                        }
                    // Some pixel must change, or a stroke that drew nothing would pass the colour
                    // check.
                    EXPECT_GT(changed, 0) << "type " << type << " tool " << tool;
                }
    }
}

// Two clicked vertices and a rubber band to (12, 9): Enter keeps only the clicked vertices, so the
// edge from (2, 2) to (10, 2) is drawn and (12, 9) stays black.
TEST_F(ToolsTest, PolygonOfTwoVerticesDrawsAndOfOneCancels)
{
    Use(6);
    state.ShapeFillMode = 0;
    tools->PressOnImage({2, 2}, 0);
    tools->Move({10, 2});
    tools->PressOnImage({10, 2}, 0);
    tools->Move({12, 9});
    tools->KeyEnter();
    EXPECT_FALSE(tools->Drawing);
    EXPECT_FALSE(tools->PolygonMode);
    EXPECT_EQ(At(image(), 2, 2), Red);
    EXPECT_EQ(At(image(), 6, 2), Red);
    EXPECT_EQ(At(image(), 12, 9), Black); // the rubber band is gone
    EXPECT_TRUE(doc->Modified);

    // With only one clicked vertex Enter cancels: nothing is drawn and nothing recorded.
    Open(16, 12);
    Use(6);
    tools->PressOnImage({2, 2}, 0);
    tools->Move({10, 5});
    tools->KeyEnter();
    EXPECT_FALSE(tools->Drawing);
    EXPECT_TRUE(IsBitmapBlack(image()));
    EXPECT_FALSE(doc->Modified);
}

TEST_F(ToolsTest, PolygonClosesWithinEightScreenPixels)
{
    // The first vertex is (2, 2). At zoom 6 a pixel is 8 screen pixels, so (3, 2) is 8 away and
    // does not close; at zoom 3, (9, 9) is 7 off on each axis and closes though its straight-line
    // distance is about 9.9, while (10, 2) at 8 does not; at zoom 4, (5, 5) is 6 off on each axis.
    struct Case {
        int zoom;
        TPoint pointer;
        bool closes;
    } cases[] = {
        {6, {2, 2}, true}, {6, {3, 2}, false}, {3, {9, 9}, true}, {3, {10, 2}, false}, {4, {5, 5}, true},
    };
    for (const Case &c : cases) {
        Open(24, 24);
        Use(6);
        tools->ZoomLevel = c.zoom;
        tools->PressOnImage({2, 2}, 0);
        tools->Move({20, 2});
        tools->PressOnImage({20, 2}, 0);
        tools->Move({20, 20});
        tools->PressOnImage({20, 20}, 0);
        tools->Move(c.pointer);
        EXPECT_EQ(tools->NearStart(), c.closes) << c.zoom << " " << c.pointer.X;
        // A click that closes ends the polygon, so PolygonMode is the opposite of closes.
        tools->PressOnImage(c.pointer, 0);
        EXPECT_EQ(tools->PolygonMode, !c.closes) << c.zoom << " " << c.pointer.X;
    }
    // With Alt only the first vertex itself closes.
    Open(24, 24);
    Use(6);
    tools->ZoomLevel = 3;
    tools->PressOnImage({2, 2}, 0);
    tools->Move({20, 2});
    tools->PressOnImage({20, 2}, 0);
    tools->Move({20, 20});
    tools->PressOnImage({20, 20}, 0);
    tools->Move({3, 3}, ssAlt);
    // (3, 3) is one screen pixel from the first vertex at zoom 3, well inside the reach without
    // Alt, yet it does not close.
    EXPECT_FALSE(tools->NearStart());
    tools->Move({2, 2}, ssAlt);
    EXPECT_TRUE(tools->NearStart());
}

TEST_F(ToolsTest, LiftingWithCtrlCopiesAndWithoutMoves)
{
    for (const bool ctrl : {false, true}) {
        Open(16, 12);
        paint().setPixel(3, 3, Red);
        Use(0);
        Shape({2, 2}, {5, 5}); // selects (2,2)-(5,5)
        EXPECT_EQ(tools->Selection, (TRect{2, 2, 5, 5}));
        // Dragging from inside the selection lifts it; the offset (6, 3) from (3, 3) to (9, 6)
        // moves the rectangle from (2, 2, 5, 5) to (8, 5, 11, 8) and the red pixel with it.
        Drag({3, 3}, {9, 6}, 0, ctrl ? ssCtrl : 0);
        EXPECT_TRUE(tools->Floating);
        EXPECT_EQ(tools->Selection, (TRect{8, 5, 11, 8}));
        EXPECT_EQ(At(image(), 9, 6), Red);
        tools->KeyEnter(); // drops it
        EXPECT_FALSE(tools->Floating);
        EXPECT_EQ(At(image(), 9, 6), Red);
        // Without Ctrl the lifted area leaves black behind; with Ctrl the source keeps its red
        // pixel.
        EXPECT_EQ(At(image(), 3, 3), ctrl ? Red : Black) << ctrl;
        EXPECT_TRUE(doc->Modified);
    }
}

TEST_F(ToolsTest, RightButtonSwapsColours)
{
    // The eraser paints the other colour: with the right button, the foreground.
    Use(1);
    state.EraserSize = 0; // 4 x 4
    Drag({8, 8}, {8, 8}, 1);
    // The square pressed at (8, 8) covers columns and rows 6 to 9: (6, 6) and (9, 9) are painted,
    // (5, 5) and (10, 10) are not.
    EXPECT_EQ(At(image(), 6, 6), Red);
    EXPECT_EQ(At(image(), 9, 9), Red);
    EXPECT_EQ(At(image(), 10, 10), Black);
    EXPECT_EQ(At(image(), 5, 5), Black);
    // The pencil draws the background colour with the right button.
    paint().fill(Blue);
    Use(3);
    // The pencil paints both the pressed pixel and the one moved to; (3, 1), past the drag, keeps
    // the blue fill.
    Drag({1, 1}, {2, 1}, 1);
    EXPECT_EQ(At(image(), 1, 1), Black);
    EXPECT_EQ(At(image(), 2, 1), Black);
    EXPECT_EQ(At(image(), 3, 1), Blue);
}

TEST_F(ToolsTest, LineSnapsWithShiftAndEndsOnItsLastPixel)
{
    Use(4);
    state.LineWidth = 0;
    // Shift snaps (10, 4) to (4, 4) as in the snap table, so the line runs along the diagonal and
    // (10, 4) is never painted.
    Shape({0, 0}, {10, 4}, ssShift);
    EXPECT_EQ(At(image(), 4, 4), Red);
    EXPECT_EQ(At(image(), 2, 2), Red);
    EXPECT_EQ(At(image(), 10, 4), Black);
    EXPECT_EQ(At(image(), 5, 5), Black);
}

TEST_F(ToolsTest, FloodFillIsFourConnected)
{
    Use(2);
    // A diagonal wall of blue: the fill does not leak through its corners.
    for (int i = 0; i < 12; ++i)
        paint().setPixel(i, i, Blue);
    // Pressing at (10, 2), above the diagonal, fills only the triangle where x > y; (0, 5) below
    // it stays black and the wall stays blue.
    Drag({10, 2}, {10, 2});
    EXPECT_EQ(At(image(), 15, 0), Red);
    EXPECT_EQ(At(image(), 1, 0), Red);
    EXPECT_EQ(At(image(), 0, 5), Black);
    EXPECT_EQ(At(image(), 5, 5), Blue);
    EXPECT_TRUE(doc->Modified);
}

TEST(ImageFloodFill, LargestSignWithAWindingRegion)
{
    // Walls with one gap each, alternating at the top and the bottom, make
    // the region a single path 4096 columns long.
    QImage image(4096, 512, QImage::Format_RGB32);
    image.fill(Black);
    // Walls stand at every odd column; the gap alternates by (x / 2) % 2, at row 0 for x = 1, 5, 9
    // and at row 511 for x = 3, 7, 11, so each even column is entered at one end and left at the
    // other.
    for (int x = 1; x < 4096; x += 2) {
        for (int y = 0; y < 512; ++y)
            image.setPixel(x, y, Blue);
        image.setPixel(x, (x / 2) % 2 ? 511 : 0, Black);
    }
    FloodFill(image, 0, 0, Red);
    qint64 red = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 4096; ++x)
            red += At(image, x, y) == Red;
    // 2048 even columns of 512 pixels, plus one gap pixel in each of the 2048 walls.
    EXPECT_EQ(red, 2048LL * 512 + 2048);
    // (4094, 200) lies in the last even column, at the far end of the path.
    EXPECT_EQ(At(image, 4094, 200), Red);
}

TEST_F(ToolsTest, GrowingLeftAndUpKeepsThePicture)
{
    Open(4, 3);
    paint().setPixel(0, 0, Red);
    state.CanvasColor = clBlue;
    tools->ResizeCanvas(0, 0, 4, 3);
    EXPECT_FALSE(doc->Modified); // an unchanged canvas records nothing
    // Growing 2 to the left and 2 at the top: the old (0, 0) lands at (2, 2), and the new rows and
    // columns take the canvas colour blue.
    tools->ResizeCanvas(2, 2, 6, 5);
    ASSERT_EQ(image().size(), QSize(6, 5));
    EXPECT_EQ(At(image(), 2, 2), Red);
    EXPECT_EQ(At(image(), 3, 2), Black);
    EXPECT_EQ(At(image(), 0, 0), Blue);
    EXPECT_EQ(At(image(), 1, 4), Blue);
    EXPECT_TRUE(doc->Modified);
    // The base selection record from Open and the one canvas change; the unchanged resize added
    // none.
    EXPECT_EQ(journal->UndoCount(), 2);
}

TEST_F(ToolsTest, PasteGrowsWithTheCanvasColourAndFloats)
{
    Open(4, 3);
    state.CanvasColor = clBlue;
    QImage picture(6, 2, QImage::Format_RGB32);
    picture.fill(Red);
    // A picture wider than the canvas widens it to 6 while the height stays 3, switches to the
    // select tool through the PressTool hook, and floats at the top left.
    tools->Paste(picture);
    EXPECT_EQ(state.Tool, 0);
    ASSERT_EQ(image().size(), QSize(6, 3));
    EXPECT_TRUE(tools->Floating);
    EXPECT_EQ(tools->Selection, (TRect{0, 0, 6, 2}));
    EXPECT_EQ(At(image(), 5, 1), Red);
    EXPECT_EQ(At(image(), 5, 2), Blue); // grown area under the picture's reach
    EXPECT_EQ(At(image(), 0, 2), Black);
}

TEST_F(ToolsTest, CutOfAFloatingSelectionDropsTheFloat)
{
    paint().setPixel(3, 3, Red);
    Use(0);
    Shape({2, 2}, {5, 5});
    // Ctrl drags a copy by (5, 5): the float covers (7, 7, 10, 10) with its red pixel at (8, 8).
    Drag({3, 3}, {8, 8}, 0, ssCtrl);
    ASSERT_TRUE(tools->Floating);
    const QImage cut = tools->Cut();
    // The selection (2, 2, 5, 5) is 3 x 3 because its right and bottom edges are exclusive; the
    // red pixel sits one in from its corner.
    ASSERT_EQ(cut.size(), QSize(3, 3));
    EXPECT_EQ(At(cut, 1, 1), Red);
    EXPECT_FALSE(tools->Floating);
    EXPECT_FALSE(tools->Drawing);
    EXPECT_EQ(At(image(), 8, 8), Black);
    EXPECT_EQ(At(image(), 3, 3), Red); // copied, not moved
    // Nothing brings the float back.
    tools->KeyEnter();
    tools->DrawToolStroke();
    EXPECT_EQ(At(image(), 8, 8), Black);
}

TEST_F(ToolsTest, TransformOfASelectionFloatsItCentred)
{
    paint().fill(Blue);
    Use(0);
    // A 6 x 2 selection turned by tag 2 becomes 2 x 6 around the same centre (5, 3), covering
    // columns 4 to 6 and rows 0 to 6.
    Shape({2, 2}, {8, 4}); // 6 x 2
    tools->Transform(2);
    EXPECT_TRUE(tools->Floating);
    EXPECT_EQ(tools->Selection, (TRect{4, 0, 6, 6}));
    EXPECT_EQ(At(image(), 2, 2), Black); // lifted
    EXPECT_FALSE(tools->IsBusy());
    // KeyDrop puts the float down and clears the selection.
    tools->KeyDrop();
    EXPECT_FALSE(tools->Floating);
    EXPECT_TRUE(tools->SelectionEmpty());
}

TEST_F(ToolsTest, FillAndClearTheSelection)
{
    Use(0);
    Shape({1, 1}, {4, 4});
    state.ForeColor = clLime;
    // FillOrClear(0) fills the selection (1, 1, 4, 4) with the foreground lime; column and row 4
    // lie outside it, so (4, 4) stays black.
    tools->FillOrClear(0);
    EXPECT_EQ(At(image(), 1, 1), Green);
    EXPECT_EQ(At(image(), 4, 4), Black);
    // Enter drops the filled float, and one Undo then takes the whole fill back.
    tools->KeyEnter();
    EXPECT_EQ(At(image(), 3, 3), Green);
    journal->Undo();
    EXPECT_EQ(At(doc->Bitmap(), 3, 3), Black);
}

} // namespace
