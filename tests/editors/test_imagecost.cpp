// What an edit in the image window costs: the time the user waits and the
// bytes the undo journal grows by follow the pixels the edit changes, not
// the size of the picture. A pencil dot, a short line, a small fill and a
// small selection moved, each then undone and redone, through the window
// shown on screen with its paints, on a 64 x 32 picture and on full-colour
// pictures of 1920 x 1080 and 4096 x 2048.
#include "foundation/common.h"
#include "foundation/signcolor.h"
#include "platform/settings.h"
#include "tests/editors/imagestrokes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Counts the paint box's paints: a step timed without its paint times nothing.
class PaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Cost {
    double Action = 1e9, Undo = 1e9, Redo = 1e9; // ms, the least of the runs
    qint64 Journal = 0;                          // bytes the action's record added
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
    }
    void TearDown() override { SignColorType = type; }

    // The window showing the picture, on screen.
    std::unique_ptr<TImageForm> Open(QSize size)
    {
        const QString path = dir.filePath(QStringLiteral("photo%1.bmp").arg(size.width()));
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
        form->PaintBox()->installEventFilter(&paints);
        QCoreApplication::processEvents();
        return form;
    }

    // A step, and the paint of what it changed, in milliseconds.
    double Timed(TImageForm &form, const std::function<void()> &step)
    {
        const int before = paints.Paints;
        QElapsedTimer timer;
        timer.start();
        step();
        form.PaintBox()->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        EXPECT_GT(paints.Paints, before) << "the window did not paint";
        return ms;
    }

    // Runs the action, Undo and Redo a few times (undoing again between
    // runs), checking what each gives back; the picture stays drawn.
    Cost Measure(TImageForm &form, const TStroke &a)
    {
        host.PressTool(a.Tool);
        Cost c;
        const QImage start = form.Bitmap().copy();
        QImage drawn;
        for (int run = 0; run < 3; ++run) {
            if (run > 0) {
                form.miEditUndoClick();
                QCoreApplication::processEvents();
            }
            const int records = form.Journal().UndoCount();
            c.Action = std::min(c.Action, Timed(form, [&] { a.Run(form); }));
            EXPECT_EQ(form.Journal().UndoCount(), records + 1) << a.Name;
            c.Journal = form.Journal().RecordSize(records);
            if (run == 0) {
                drawn = form.Bitmap().copy();
                EXPECT_TRUE(drawn != start) << a.Name;
            }
            c.Undo = std::min(c.Undo, Timed(form, [&] { form.miEditUndoClick(); }));
            EXPECT_TRUE(form.Bitmap() == start) << a.Name << ": undo";
            c.Redo = std::min(c.Redo, Timed(form, [&] { form.miEditRedoClick(); }));
            EXPECT_TRUE(form.Bitmap() == drawn) << a.Name << ": redo";
        }
        return c;
    }

    FakeHost host;
    QTemporaryDir dir;
    PaintCounter paints;
    int32_t type = 0;
};

TEST_F(ImageCostTest, AnEditCostsWhatItChangesNotThePicture)
{
    std::vector<Cost> small;
    {
        auto form = Open(QSize(64, 32));
        ASSERT_TRUE(form);
        for (const TStroke &a : Strokes)
            small.push_back(Measure(*form, a));
    }
    struct Size {
        QSize Picture;
        double GoalMs; // the most an action, Undo or Redo may take in a release build
    } sizes[] = {{QSize(1920, 1080), 50}, {QSize(4096, 2048), 100}};
    for (const Size &s : sizes) {
        auto form = Open(s.Picture);
        ASSERT_TRUE(form);
        for (size_t i = 0; i < std::size(Strokes); ++i) {
            const Cost c = Measure(*form, Strokes[i]);
            const Cost &ref = small[i];
            SCOPED_TRACE(testing::Message() << Strokes[i].Name << " on " << s.Picture.width() << " x "
                                            << s.Picture.height() << ": " << c.Action << " / " << c.Undo << " / "
                                            << c.Redo << " ms (64 x 32: " << ref.Action << " / " << ref.Undo
                                            << " / " << ref.Redo << "), journal " << c.Journal << " bytes (64 x 32: "
                                            << ref.Journal << ")");
            // The record holds the area changed, the same on any picture.
            EXPECT_LE(c.Journal, ref.Journal + 1024);
            EXPECT_LT(c.Journal, 256 * 1024);
            // Against the small picture, with room for a busy machine and
            // the sanitizers, which slow both alike.
            for (const auto &[ours, small] : {std::pair{c.Action, ref.Action}, std::pair{c.Undo, ref.Undo},
                                              std::pair{c.Redo, ref.Redo}}) {
                EXPECT_LT(ours, 10 * small + 30);
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
                EXPECT_LT(ours, s.GoalMs);
#endif
            }
        }
    }
}

} // namespace
