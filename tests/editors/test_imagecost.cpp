// What an edit in the image window costs: the time the user waits and the
// bytes the undo journal grows by follow the pixels the edit changes, not
// the size of the picture. A pencil dot, a short line, a small fill and a
// small selection moved, each then undone and redone, through the window
// shown on screen with its paints, on a 64 x 32 picture and on full-colour
// pictures of 1920 x 1080 and 4096 x 2048.
#include "foundation/common.h"
#include "foundation/signcolor.h"
#include "platform/settings.h"
#include "tests/editors/imagehost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The block of one colour that the fill fills (every other pixel differs
// from it and from its neighbours).
const QRect Block(20, 8, 12, 12);
constexpr QRgb BlockColour = 0xFF010203u;

// A photograph's worth of colours: no two neighbours alike, so nothing
// compresses the whole picture away; and the block.
QImage Photo(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = 0xFF800000u | (seed >> 8 & 0x7FFFFFu);
        }
    }
    for (int y = Block.top(); y <= Block.bottom(); ++y)
        for (int x = Block.left(); x <= Block.right(); ++x)
            img.setPixel(x, y, BlockColour);
    return img;
}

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

struct Action {
    const char *Name;
    int Tool;
    std::function<void(TImageForm &)> Run;
};

void Click(TImageForm &form, int x, int y)
{
    form.OnImageMouseDown(0, 0, ScreenPoint(form, x, y));
    form.OnImageMouseUp(0, 0, ScreenPoint(form, x, y));
}

// The pointer dragged from a to b in ten moves, the button held.
void Drag(TImageForm &form, QPoint a, QPoint b)
{
    form.OnImageMouseDown(0, 0, ScreenPoint(form, a.x(), a.y()));
    for (int i = 1; i <= 10; ++i) {
        const QPoint p = a + (b - a) * i / 10;
        form.OnImageMouseMove(0, ScreenPoint(form, p.x(), p.y()));
    }
    form.OnImageMouseUp(0, 0, ScreenPoint(form, b.x(), b.y()));
}

const Action actions[] = {
    {"pencil dot", 3, [](TImageForm &f) { Click(f, 10, 5); }},
    // The second click finishes the line.
    {"short line", 4,
     [](TImageForm &f) {
         Drag(f, QPoint(2, 20), QPoint(40, 28));
         Click(f, 40, 28);
     }},
    {"small fill", 2, [](TImageForm &f) { Click(f, Block.center().x(), Block.center().y()); }},
    // An 8 x 8 selection, lifted, moved by (6, 10) and dropped with Enter.
    {"selection moved", 0,
     [](TImageForm &f) {
         Drag(f, QPoint(40, 4), QPoint(48, 12));
         Click(f, 48, 12);
         Drag(f, QPoint(44, 8), QPoint(50, 18));
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         f.FormKeyDown(&enter);
     }},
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
        if (!QFile::exists(path) && !Photo(size).save(path))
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
    Cost Measure(TImageForm &form, const Action &a)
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
        for (const Action &a : actions)
            small.push_back(Measure(*form, a));
    }
    struct Size {
        QSize Picture;
        double GoalMs; // the most an action, Undo or Redo may take in a release build
    } sizes[] = {{QSize(1920, 1080), 50}, {QSize(4096, 2048), 100}};
    for (const Size &s : sizes) {
        auto form = Open(s.Picture);
        ASSERT_TRUE(form);
        for (size_t i = 0; i < std::size(actions); ++i) {
            const Cost c = Measure(*form, actions[i]);
            const Cost &ref = small[i];
            SCOPED_TRACE(testing::Message() << actions[i].Name << " on " << s.Picture.width() << " x "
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
