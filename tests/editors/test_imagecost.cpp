// What an edit in the image window costs, counted: the pixels the window
// keeps to undo the edit and the bytes the undo journal grows by follow the
// pixels the edit changes, not the size of the picture. A pencil dot, a short
// line, a small fill and a small selection moved on a 64 x 32 picture and on
// full-colour photographs of 1920 x 1080 and 4096 x 2048; canvas handles
// dragged and the Resize dialog on a photograph at three colours and at full
// colour. Each is undone and redone through the window, which writes nothing
// more to the journal. (The times are bench_imagetools' to print.)
#include "editors/keptpixels.h"
#include "foundation/common.h"
#include "foundation/signcolor.h"
#include "platform/settings.h"
#include "tests/editors/imagestrokes.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Cost {
    qint64 Journal = 0; // bytes the edit's record added
    qint64 Kept = 0;    // the most bytes of pixels kept for undo when a record was written
};

class ImageCostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        type = SignColorType;
        SignColorType = sctTriColour65536;
        RegistryKey(QStringLiteral("\\Image")).DeleteValue(QStringLiteral("Zoom"));
        host.State.ForeColor = clRed;
        host.State.BackColor = clBlack;
        host.State.CanvasColor = clBlack;
    }
    void TearDown() override { SignColorType = type; }

    // The window showing the photograph, on screen.
    std::unique_ptr<TImageForm> Open(QSize size)
    {
        const QString path = dir.filePath(QStringLiteral("photo%1x%2.bmp").arg(size.width()).arg(size.height()));
        if (!QFile::exists(path) && !StrokePhoto(size).save(path))
            return nullptr;
        auto form = std::make_unique<TImageForm>(TDocumentHosts{&host, nullptr, &host});
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->resize(600, 400);
        host.Form = form.get();
        form->SetFileName(path);
        if (form->CMDocLoad() != 1)
            return nullptr;
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return nullptr;
        QCoreApplication::processEvents();
        return form;
    }

    // Runs the edit, its Undo and its Redo twice (undoing again between
    // runs), checking what each gives back and that Undo and Redo write
    // nothing; the edit stays done.
    Cost Measure(TImageForm &form, const std::function<void(TImageForm &)> &edit, const char *name)
    {
        Cost c;
        host.OnDocChanged = [&] {
            c.Kept = std::max(c.Kept, form.Tools().Backup.BytesKept() + form.Document().Base().BytesKept());
        };
        const QImage start = form.Bitmap().copy();
        QImage drawn;
        for (int run = 0; run < 2; ++run) {
            if (run > 0)
                form.miEditUndoClick();
            const int records = form.Journal().UndoCount();
            edit(form);
            EXPECT_EQ(form.Journal().UndoCount(), records + 1) << name;
            c.Journal = form.Journal().RecordSize(records);
            if (run == 0) {
                drawn = form.Bitmap().copy();
                EXPECT_NE(drawn, start) << name;
            }
            EXPECT_EQ(drawn, form.Bitmap()) << name;
            const qint64 journal = form.Journal().FileSize();
            form.miEditUndoClick();
            EXPECT_EQ(form.Bitmap(), start) << name << ": undo";
            form.miEditRedoClick();
            EXPECT_EQ(form.Bitmap(), drawn) << name << ": redo";
            EXPECT_EQ(form.Journal().FileSize(), journal) << name << ": undo and redo write nothing";
        }
        host.OnDocChanged = nullptr;
        return c;
    }

    FakeHost host;
    QTemporaryDir dir;
    int32_t type = 0;
};

TEST_F(ImageCostTest, AnEditCostsWhatItChangesNotThePicture)
{
    // Every stroke lies within the first tile: each of the two keepers
    // (the stroke's previews, undo's base) holds one tile of it at most.
    constexpr qint64 OneTileEach = 2LL * TKeptPixels::Tile * TKeptPixels::Tile * 4;
    std::vector<Cost> small;
    {
        auto form = Open(QSize(64, 32));
        ASSERT_TRUE(form);
        for (const TStroke &a : Strokes) {
            host.PressTool(a.Tool);
            small.push_back(Measure(*form, a.Run, a.Name));
        }
    }
    for (const QSize size : {QSize(1920, 1080), QSize(4096, 2048)}) {
        auto form = Open(size);
        ASSERT_TRUE(form);
        for (size_t i = 0; i < std::size(Strokes); ++i) {
            host.PressTool(Strokes[i].Tool);
            const Cost c = Measure(*form, Strokes[i].Run, Strokes[i].Name);
            const Cost &ref = small[i];
            SCOPED_TRACE(testing::Message() << Strokes[i].Name << " on " << size.width() << " x " << size.height()
                                            << ": journal " << c.Journal << " bytes, kept " << c.Kept
                                            << " (64 x 32: " << ref.Journal << ", " << ref.Kept << ")");
            // The record holds the area changed, the same on any picture.
            EXPECT_LE(c.Journal, ref.Journal + 1024);
            EXPECT_LT(c.Journal, 16 * 1024);
            EXPECT_GT(c.Kept, 0);
            EXPECT_LE(c.Kept, OneTileEach);
        }
    }
}

TEST_F(ImageCostTest, ACanvasEditJournalsThePixelsItChanged)
{
    const QSize size(640, 360);
    for (const int32_t colorType : {sctTriColour, sctTriColour65536}) {
        SignColorType = colorType;
        auto form = Open(size);
        ASSERT_TRUE(form);
        for (const TCanvasEdit &e : CanvasEdits) {
            const Cost c = Measure(*form, e.Run, e.Name);
            // The pixels cut or added, three bytes each at most, and the
            // record's own fields; a grow adds pixels of one colour only.
            const qint64 changed = e.ChangedPixels(size);
            SCOPED_TRACE(testing::Message() << e.Name << " at colour type " << colorType << ": journal "
                                            << c.Journal << " bytes for " << changed << " pixels changed");
            EXPECT_LE(c.Journal, 3 * changed + 256);
            form->miEditUndoClick(); // back to the photograph for the next
            ASSERT_EQ(form->Bitmap().size(), size);
        }
    }
}

} // namespace
