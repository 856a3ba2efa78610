// The image document window: a new picture's size, the paint box's mapping,
// hit codes and painting, the canvas handles, saving by extension (checked
// with Qt's own readers), loading, the close query, the clipboard, colour
// type changes and what it gives the send thread.
#include "editors/rdfscript.h"
#include "editors/widgets/drag.h"
#include "editors/widgets/imageview.h"
#include "editors/widgets/imgprop.h"
#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "platform/settings.h"
#include "signlink/commthread.h"
#include "tests/editors/animfiles.h"
#include "tests/editors/imagehost.h"
#include "tests/support/sim/jobrecorder.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simsettings.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace {

constexpr QRgb Black = 0xFF000000u;
constexpr QRgb Red = 0xFFFF0000u;
constexpr QRgb Blue = 0xFF0000FFu;

class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegistryKey root;
        root.DeleteValue(QStringLiteral("SignWidth"));
        root.DeleteValue(QStringLiteral("SignHeight"));
        RegistryKey image(QStringLiteral("\\Image"));
        image.DeleteValue(QStringLiteral("Zoom"));
        host.State.ForeColor = clRed;
        host.State.BackColor = clBlack;
        TImageForm::SetMessageBoxHandler([this](const QString &caption, const QString &text, QMessageBox::StandardButtons) {
            messages << caption + QStringLiteral(": ") + text;
            return answer;
        });
    }
    void TearDown() override { TImageForm::SetMessageBoxHandler({}); }
    std::unique_ptr<TImageForm> Make(bool animation = false)
    {
        auto form = std::make_unique<TImageForm>(TDocumentHosts{&host, nullptr, &host}, animation);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->resize(600, 400);
        host.Form = form.get();
        return form;
    }
    static QPoint Screen(const TImageForm &form, int x, int y) { return ScreenPoint(form, x, y); }
    QString Path(const QString &name) const { return dir.filePath(name); }

    FakeHost host;
    QTemporaryDir dir;
    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
};

TEST_F(ImageViewTest, NewPictureHasTheSignSizeOr32AndIsBlack)
{
    auto plain = Make();
    EXPECT_EQ(plain->Bitmap().size(), QSize(32, 32));
    EXPECT_TRUE(IsBitmapBlack(plain->Bitmap()));
    EXPECT_FALSE(plain->Modified());
    EXPECT_EQ(plain->ZoomLevel(), 6);
    EXPECT_EQ(plain->PrevZoomLevel(), 3);

    RegistryKey root;
    root.WriteInteger(QStringLiteral("SignWidth"), 96);
    root.WriteInteger(QStringLiteral("SignHeight"), 100000); // clamped
    auto sized = Make();
    EXPECT_EQ(sized->Bitmap().size(), QSize(96, MaxSignHeight));
    EXPECT_TRUE(IsBitmapBlack(sized->Bitmap()));
}

TEST_F(ImageViewTest, HitCodesAroundThePaintBox)
{
    auto form = Make();
    form->SetZoom(3); // 32 x 32 image: box 44 x 44
    ASSERT_EQ(form->PaintBox()->size(), QSize(44, 44));
    struct Case {
        int x, y, code;
    } cases[] = {
        {0, 0, 1},   {20, 2, 2},  {43, 0, 3},  {2, 22, 4},  {40, 20, 5}, {3, 40, 6},
        {22, 43, 7}, {42, 42, 8}, {6, 6, 9},   {37, 37, 9}, {12, 2, 0},  {2, 12, 0},
    };
    for (const Case &c : cases) {
        TPoint p;
        EXPECT_EQ(form->HitTest(c.x, c.y, p), c.code) << c.x << "," << c.y;
    }
    TPoint p;
    form->HitTest(16, 9, p);
    EXPECT_EQ(p, (TPoint{10, 3}));
}

TEST_F(ImageViewTest, MouseDrawsAtTheMappedPixelAtEveryZoom)
{
    for (int zoom = 3; zoom <= 6; ++zoom) {
        auto form = Make();
        form->SetZoom(zoom);
        host.State.Tool = 3;
        form->OnImageMouseDown(0, 0, Screen(*form, 5, 7));
        form->OnImageMouseMove(0, Screen(*form, 9, 2));
        form->OnImageMouseUp(0, 0, Screen(*form, 9, 2));
        EXPECT_EQ(form->Bitmap().pixel(5, 7), Red) << zoom;
        EXPECT_EQ(form->Bitmap().pixel(9, 2), Red) << zoom;
        EXPECT_EQ(form->Bitmap().pixel(6, 7), Black) << zoom;
        EXPECT_EQ(host.DrawStatus, QStringLiteral("9, 2"));
        EXPECT_TRUE(form->Modified());
        EXPECT_EQ(form->PaintBox()->size(), QSize(ImageToScreen(32, zoom) + 12, ImageToScreen(32, zoom) + 12));
    }
}

TEST_F(ImageViewTest, PaintingMagnifiesWithGridFrameAndHandles)
{
    QImage bitmap(4, 3, QImage::Format_RGB32);
    bitmap.fill(Black);
    bitmap.setPixel(1, 2, Red);
    for (int zoom : {3, 5, 6}) {
        const QSize box(ImageToScreen(4, zoom) + 12, ImageToScreen(3, zoom) + 12);
        QImage buffer(box, QImage::Format_RGB32);
        PaintImageView(buffer, QRect(QPoint(0, 0), box), box, bitmap, zoom, true);
        const int unit = ImageToScreen(1, zoom);
        // Inside the red pixel (clear of its grid line) and next to it.
        EXPECT_EQ(buffer.pixel(6 + unit + unit - 1, 6 + 2 * unit + unit - 1), Red) << zoom;
        EXPECT_EQ(buffer.pixel(6 + 2 * unit + unit - 1, 6 + 2 * unit + unit - 1), Black) << zoom;
        // The grid line at the left edge of column 1, only from 1:4.
        EXPECT_EQ(buffer.pixel(6 + unit, 6 + unit / 2 + 1) == 0xFF202020u, zoom >= 5) << zoom;
        EXPECT_EQ(buffer.pixel(5, 5), 0xFF800000u) << zoom;   // frame
        EXPECT_EQ(buffer.pixel(0, 0), Black) << zoom;          // handle
        EXPECT_EQ(buffer.pixel(box.width() / 2, box.height() / 2 - 1) != 0xFF008080u, true);
        if (zoom >= 5) {
            EXPECT_EQ(buffer.pixel(box.width() / 2 + 4, 1), 0xFF008080u) << zoom; // margin
        }
        // A part of the box paints the same pixels as the whole.
        const QRect part(7, 7, box.width() - 14, box.height() / 2);
        QImage piece(part.size(), QImage::Format_RGB32);
        PaintImageView(piece, part, box, bitmap, zoom, true);
        EXPECT_EQ(piece, buffer.copy(part)) << zoom;
    }
}

TEST_F(ImageViewTest, DraggingTheTopLeftHandleGrowsTheCanvas)
{
    const int32_t saved = SignColorType;
    SignColorType = sctTriColour; // blue is a colour the sign shows
    auto form = Make();
    form->SetZoom(4); // 2 screen pixels per image pixel
    host.State.CanvasColor = clBlue;
    form->Document().EditBitmap(QRect(0, 0, 1, 1)).setPixel(0, 0, Red);
    form->OnImageMouseDown(0, 0, QPoint(1, 1));
    ASSERT_NE(form->Ghost(), nullptr);
    form->OnImageMouseMove(0, QPoint(-3, -3));
    EXPECT_EQ(host.DrawStatus, QStringLiteral("34 x 34"));
    form->OnImageMouseUp(0, 0, QPoint(-3, -3));
    EXPECT_EQ(form->Ghost(), nullptr);
    ASSERT_EQ(form->Bitmap().size(), QSize(34, 34));
    EXPECT_EQ(form->Bitmap().pixel(2, 2), Red);
    EXPECT_EQ(form->Bitmap().pixel(0, 0), Blue);
    EXPECT_EQ(host.ImageSize, QSize(34, 34));

    // The left handle cannot pass the right edge; Esc cancels.
    form->SetZoom(3);
    const int w = form->PaintBox()->width();
    form->OnImageMouseDown(0, 0, QPoint(2, w / 2 > 0 ? form->PaintBox()->height() / 2 : 0));
    ASSERT_NE(form->Ghost(), nullptr);
    form->OnImageMouseMove(0, QPoint(2 + 40, form->PaintBox()->height() / 2));
    EXPECT_GE(form->Ghost()->width(), 3);
    form->OnImageMouseMove(0, QPoint(2 + 400, form->PaintBox()->height() / 2));
    EXPECT_GE(form->Ghost()->width(), 3);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    form->FormKeyDown(&esc);
    EXPECT_EQ(form->Ghost(), nullptr);
    EXPECT_EQ(form->Bitmap().size(), QSize(34, 34));
    SignColorType = saved;
}

// Each format written by its extension and read back by Qt's readers.
TEST_F(ImageViewTest, SavesByExtensionReadableByQt)
{
    struct Case {
        const char *name;
        const char *format;
        bool lossless; // JPEG is checked for its size only
    } cases[] = {
        {"a.bmp", "bmp", true}, {"b.gif", "gif", true}, {"c.png", "png", true},
        {"d.jpg", "jpeg", false}, {"photo.PNG", "png", true},
    };
    for (int32_t type : {sctTriColour, sctTriColour65536}) {
        SignColorType = type;
        auto form = Make();
        QImage &bitmap = form->Document().EditWholeBitmap();
        bitmap = QImage(20, 10, QImage::Format_RGB32);
        bitmap.fill(Black);
        for (int x = 0; x < 20; ++x)
            bitmap.setPixel(x, x % 10, x % 2 ? Red : 0xFF00FF00u);
        for (const Case &c : cases) {
            const QString path = Path(QString::number(type) + QLatin1String(c.name));
            form->SaveToFile(path);
            QImageReader reader(path);
            EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.name;
            const QImage read = reader.read().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(read.size(), QSize(20, 10)) << c.name;
            if (c.lossless) {
                EXPECT_EQ(read, bitmap) << c.name << " type " << type;
            }
        }
    }
    SignColorType = sctTriColour;
    auto form = Make();
    try {
        form->SaveToFile(Path(QStringLiteral("photo.tif")));
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unsupported image format."));
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("photo.tif"))));
    auto anim = Make(true);
    try {
        anim->SaveToFile(Path(QStringLiteral("anim.png")));
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Animation must be saved as GIF format."));
    }
    anim->SaveToFile(Path(QStringLiteral("anim.gif")));
    EXPECT_EQ(QImageReader(Path(QStringLiteral("anim.gif"))).format(), QByteArray("gif"));
}

TEST_F(ImageViewTest, AShapeInProgressIsCancelledBeforeASendOrASave)
{
    // Line, rectangle and ellipse after their first click; a polygon of two
    // vertices that is not closed. The sign gets what the user sees as drawn,
    // and the saved file is the same.
    for (const int tool : {4, 5, 7, 6}) {
        SCOPED_TRACE(tool);
        auto form = Make();
        const QString file = Path(QStringLiteral("shape%1.png").arg(tool));
        form->SetFileName(file);
        host.State.Tool = tool;
        const auto startShape = [&] {
            form->OnImageMouseDown(0, 0, Screen(*form, 1, 1));
            form->OnImageMouseUp(0, 0, Screen(*form, 1, 1));
            if (tool == 6) {
                form->OnImageMouseMove(0, Screen(*form, 9, 1));
                form->OnImageMouseDown(0, 0, Screen(*form, 9, 1));
                form->OnImageMouseUp(0, 0, Screen(*form, 9, 1));
            }
            form->OnImageMouseMove(0, Screen(*form, 9, 7));
            ASSERT_FALSE(IsBitmapBlack(form->Bitmap())); // the rubber band shows
        };

        startShape();
        const TSendPlan plan = form->PlanSend(true);
        const TSendFile sent = form->MakeSendFile(0);
        EXPECT_FALSE(form->Tools().Drawing);
        EXPECT_FALSE(form->Modified());
        EXPECT_TRUE(IsBitmapBlack(QImage::fromData(sent.Data).convertToFormat(QImage::Format_RGB32)));
        form->MarkSent(plan);
        // No rubber band comes back after the send.
        form->OnImageMouseMove(0, Screen(*form, 5, 5));
        EXPECT_TRUE(IsBitmapBlack(form->Bitmap()));

        startShape();
        EXPECT_EQ(form->CMDocSave(), 1);
        EXPECT_FALSE(form->Tools().Drawing);
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), sent.Data);
    }
}

TEST_F(ImageViewTest, UntitledOpensTheSaveDialogAndANamedFileSavesDirectly)
{
    auto form = Make();
    int asked = 0;
    QString offeredFilter;
    int offeredIndex = 0;
    form->OnPickSaveName = [&](const QString &filter, int index, const QString &) {
        ++asked;
        offeredFilter = filter;
        offeredIndex = index;
        return Path(QStringLiteral("chosen.png"));
    };
    form->SetFileName(QStringLiteral("Untitled.png"));
    form->Document().Modified = true;
    EXPECT_EQ(form->CMDocSave(), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(offeredIndex, 3);
    EXPECT_TRUE(offeredFilter.contains(QStringLiteral("Png Images (*.png)")));
    EXPECT_EQ(form->FileName(), Path(QStringLiteral("chosen.png")));
    EXPECT_EQ(host.Recent, QStringList{Path(QStringLiteral("chosen.png"))});
    EXPECT_FALSE(form->Modified());

    QDir(dir.path()).mkdir(QStringLiteral("signs"));
    const QString named = Path(QStringLiteral("signs/Untitled.png"));
    form->SetFileName(named);
    EXPECT_EQ(form->CMDocSave(), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QFile::exists(named));
}

TEST_F(ImageViewTest, CloseQueryKeepsTheWindowOnCancelOrFailedSave)
{
    auto form = Make();
    const QString path = Path(QStringLiteral("kept.png"));
    form->SetFileName(path);
    form->SaveToFile(path);
    form->Tools().ResizeCanvas(0, 0, 40, 40);
    ASSERT_TRUE(form->Modified());

    answer = QMessageBox::Cancel;
    QCloseEvent cancel;
    QApplication::sendEvent(form.get(), &cancel);
    EXPECT_FALSE(cancel.isAccepted());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Close File: Save changes to ") + path + QStringLiteral("?"));

    // A save that fails keeps the window open and modified, and the old
    // file as it was: first a name the writers refuse, then a folder no
    // file can be made in.
    answer = QMessageBox::Yes;
    const QString refused = Path(QStringLiteral("kept.tif"));
    {
        QFile old(refused);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
    }
    for (const QString &name : {refused, QStringLiteral("/proc/kept.png")}) {
        form->SetFileName(name);
        messages.clear();
        QCloseEvent failed;
        QApplication::sendEvent(form.get(), &failed);
        EXPECT_FALSE(failed.isAccepted()) << name.toStdString();
        EXPECT_TRUE(form->Modified()) << name.toStdString();
        EXPECT_EQ(messages.size(), 2) << name.toStdString(); // the question and the error
    }
    QFile f(refused);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old bytes"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/kept.png")));

    answer = QMessageBox::No;
    QCloseEvent discard;
    QApplication::sendEvent(form.get(), &discard);
    EXPECT_TRUE(discard.isAccepted());
}

TEST_F(ImageViewTest, AFloatingEditCountsAsAChangeAndIsSavedOnClose)
{
    // Fill on a selection leaves the result floating until it is dropped; the
    // window must not close without asking, or the fill is lost.
    auto form = Make();
    const QString path = Path(QStringLiteral("filled.png"));
    form->SetFileName(path);
    form->SaveToFile(path);
    form->Document().Modified = false;
    form->miSelectAll->trigger();
    const int posted = host.DocChanged;
    form->miEditFill->trigger();
    ASSERT_TRUE(form->Tools().Floating);
    EXPECT_EQ(form->CMDocModified(), 1);
    EXPECT_GT(host.DocChanged, posted); // the main window's Save follows

    answer = QMessageBox::Yes;
    QCloseEvent close;
    QApplication::sendEvent(form.get(), &close);
    EXPECT_TRUE(close.isAccepted());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32).pixel(3, 3), Red);
}

TEST_F(ImageViewTest, LoadKeepsThePixelsAndAFailedLoadChangesNothing)
{
    SignColorType = sctTriColour;
    auto first = Make();
    host.State.Tool = 5;
    host.State.ShapeFillMode = 1;
    host.State.BackColor = 0x00FF00;
    first->OnImageMouseDown(0, 0, Screen(*first, 2, 3));
    first->OnImageMouseMove(0, Screen(*first, 20, 12));
    first->OnImageMouseUp(0, 0, Screen(*first, 20, 12));
    first->OnImageMouseDown(0, 0, Screen(*first, 20, 12));
    const QString path = Path(QStringLiteral("round.png"));
    first->SaveToFile(path);

    auto second = Make();
    second->SetFileName(path);
    EXPECT_EQ(second->CMDocLoad(), 1);
    EXPECT_EQ(second->Bitmap(), first->Bitmap());
    EXPECT_FALSE(second->Modified());
    EXPECT_FALSE(second->IsAnimation());

    const QString bad = Path(QStringLiteral("bad.png"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\n garbage");
    f.close();
    second->SetFileName(bad);
    EXPECT_EQ(second->CMDocLoad(), 0);
    EXPECT_EQ(second->Bitmap(), first->Bitmap());
    EXPECT_EQ(messages.size(), 1);
}

// A picture or an animation too wide for a GIF is sent as none: the send
// tells why and the sign gets no file.
TEST_F(ImageViewTest, SendingAGifTooWideForTheFormatTellsSoAndSendsNothing)
{
    sim::setProtocol(3);
    for (const bool animation : {false, true}) {
        SCOPED_TRACE(animation ? "animation" : "picture");
        auto form = Make(animation);
        form->SetFileName(Path(QStringLiteral("banner.gif")));
        if (animation)
            form->PerformAnimCommand({4}); // a second frame
        // The canvas stops at 4096 pixels: the document is given the banner.
        TAnimDocument &doc = form->Document();
        doc.EditWholeBitmap() = QImage(70000, 16, QImage::Format_RGB32);
        doc.EditWholeBitmap().fill(Qt::black);
        doc.UpdateCurrentFrame();
        sim::TServedSign sim;
        const TLinkServices services = sim::MemoryLinkServices(sim.sign);
        sim::TJobRecorder progress;
        TCommThread thread(TCommThread::jbSend, services, &progress);
        thread.Document = form.get();
        thread.Resume();
        thread.WaitFor();
        EXPECT_FALSE(thread.Succeeded());
        EXPECT_EQ(progress.LastMessage(),
                  QStringLiteral("The picture is too large for a GIF file (at most 65535 x 65535 pixels)."));
        auto lock = sim.sign.Lock();
        EXPECT_FALSE(sim.server.Files.contains("0000.gif"));
        EXPECT_FALSE(sim.server.Files.contains("autorun.rdf"));
        EXPECT_TRUE(form->PlanSend(false).SomethingSent); // still to send
    }
}

namespace {

// A GIF of solid-coloured or many-coloured frames, each with a table of its
// own (as GIFs made elsewhere come); every frame's pixels are its table's
// indexes in order, row by row.
QByteArray GifOfFrames(QSize size, const QList<QList<QRgb>> &tables)
{
    QByteArray gif("GIF89a");
    const auto u16 = [&gif](int v) { gif.append(char(v & 0xFF)).append(char(v >> 8)); };
    u16(size.width());
    u16(size.height());
    gif.append(3, '\0'); // no global table, background 0, aspect 0
    for (const QList<QRgb> &table : tables) {
        gif.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8); // 100 ms, no transparency
        gif.append('\x2C');
        u16(0);
        u16(0);
        u16(size.width());
        u16(size.height());
        gif.append(char(0x87)); // a local table of 256 entries
        for (int i = 0; i < 256; ++i) {
            const QRgb c = table.value(i);
            gif.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
        QByteArray pixels;
        for (int p = 0; p < size.width() * size.height(); ++p)
            pixels.append(char(p % table.size()));
        testsupport::AppendLzwImageData(gif, 8, pixels);
    }
    gif.append('\x3B');
    return gif;
}

// Each frame as the window shows it.
QList<QImage> ShownFrames(TImageForm &form)
{
    QList<QImage> frames;
    for (int i = 0; i < form.Document().Animation.Count(); ++i) {
        form.PerformAnimCommand({0, i});
        frames << form.Bitmap().convertToFormat(QImage::Format_RGB32);
    }
    return frames;
}

} // namespace

// An animation goes to the file and to the sign in the colours the window
// shows: exactly where the frames' colours fit one GIF colour table, and
// where they do not, the window shows them as they will be saved and sent.
TEST_F(ImageViewTest, AnAnimationIsSavedAndSentInTheColoursTheWindowShows)
{
    sim::setProtocol(3);
    QList<QRgb> many1, many2;
    for (int i = 0; i < 256; ++i) {
        many1 << qRgb(i, (i * 7) & 255, (i * 13) & 255);
        many2 << qRgb((i * 5) & 255, 255 - i, 100);
    }
    struct Case {
        const char *Name;
        QSize Size;
        QList<QList<QRgb>> Tables;
        QRgb Kept; // a colour the window shows in its last frame, or 0 for none known
    } cases[] = {
        {"red, blue, green", QSize(64, 32), {{qRgb(255, 0, 0)}, {qRgb(0, 0, 255)}, {qRgb(0, 128, 0)}}, qRgb(0, 128, 0)},
        {"two tables of 256 colours", QSize(32, 16), {many1, many2}, 0},
    };
    const int saved = SignColorType;
    for (const Case &c : cases)
        for (int colorType : {4, 5, 6, 7, 8}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", colour type " << colorType);
            SignColorType = colorType;
            const QString source = Path(QStringLiteral("anim.gif"));
            ASSERT_TRUE(testsupport::writeFile(source, GifOfFrames(c.Size, c.Tables)));
            auto form = Make();
            form->SetFileName(source);
            ASSERT_EQ(form->CMDocLoad(), 1);
            ASSERT_TRUE(form->IsAnimation());
            const QList<QImage> shown = ShownFrames(*form);
            ASSERT_EQ(shown.size(), c.Tables.size());
            if (c.Kept && colorType >= 5)
                EXPECT_EQ(shown.last().pixel(0, 0), c.Kept);

            const QString copy = Path(QStringLiteral("copy.gif"));
            form->SaveToFile(copy);
            auto reopened = Make();
            reopened->SetFileName(copy);
            ASSERT_EQ(reopened->CMDocLoad(), 1);
            const QList<QImage> back = ShownFrames(*reopened);
            ASSERT_EQ(back.size(), shown.size());
            for (qsizetype i = 0; i < shown.size(); ++i) {
                int differ = 0;
                for (int y = 0; y < c.Size.height(); ++y)
                    for (int x = 0; x < c.Size.width(); ++x)
                        differ += shown[i].pixel(x, y) != back[i].pixel(x, y);
                EXPECT_EQ(differ, 0) << "frame " << i << ": shown " << std::hex << shown[i].pixel(0, 0)
                                     << ", after saving " << back[i].pixel(0, 0);
            }

            // Send puts the saved file's bytes on the sign.
            sim::TServedSign sim;
            const TLinkServices services = sim::MemoryLinkServices(sim.sign);
            sim::TJobRecorder progress;
            TCommThread thread(TCommThread::jbSend, services, &progress);
            thread.Document = form.get();
            thread.Resume();
            thread.WaitFor();
            ASSERT_TRUE(thread.Succeeded()) << progress.LastMessage().toStdString();
            auto lock = sim.sign.Lock();
            ASSERT_TRUE(sim.server.Files.count("0000.gif"));
            EXPECT_EQ(sim.server.Files.at("0000.gif").Data, testsupport::readFile(copy));
        }
    SignColorType = saved;
}

namespace {

// n distinct colours, none black, none of the three of the small animation.
QRgb NthColour(int n)
{
    return qRgb(1 + n % 251, 7 + (n / 251) * 31, 201);
}

// A picture of the size whose pixels take n distinct colours in turn.
QImage ManyColours(QSize size, int n)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, NthColour((y * size.width() + x) % n));
    return picture;
}

int PixelsDiffering(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return differ;
}

int DistinctColours(const QList<QImage> &frames)
{
    std::set<QRgb> colours;
    for (const QImage &f : frames)
        for (int y = 0; y < f.height(); ++y)
            for (int x = 0; x < f.width(); ++x)
                colours.insert(f.pixel(x, y) & 0xFFFFFF);
    return int(colours.size());
}

} // namespace

// An animation edited past what one GIF colour table holds shows, from the
// moment the edit lands, the colours that saving and sending write: a paste
// or pencil dots of 300 new colours on three colours. An edit whose colours
// fit the table keeps every one exactly, and Undo brings back the frames as
// they were.
TEST_F(ImageViewTest, AnEditPastOneColourTableShowsWhatIsSavedAndSent)
{
    enum TEdit { edPaste, edPencil };
    struct Case {
        const char *Name;
        TEdit Edit;
        int Colours;
        bool Exact; // the edit's colours are kept as they were drawn
    } cases[] = {
        {"paste of 300 colours", edPaste, 300, false},
        {"paste of 200 colours", edPaste, 200, true},
        {"300 pencil dots", edPencil, 300, false},
        {"252 pencil dots", edPencil, 252, true},
    };
    const int saved = SignColorType;
    const QSize size(64, 32);
    const QList<QList<QRgb>> tables = {{qRgb(255, 0, 0)}, {qRgb(0, 0, 255)}, {qRgb(0, 128, 0)}};
    for (const Case &c : cases)
        for (int colorType : {5, 7, 8}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", colour type " << colorType);
            SignColorType = colorType;
            const QString source = Path(QStringLiteral("anim.gif"));
            ASSERT_TRUE(testsupport::writeFile(source, GifOfFrames(size, tables)));
            auto form = Make();
            form->SetFileName(source);
            ASSERT_EQ(form->CMDocLoad(), 1);
            const QList<QImage> opened = ShownFrames(*form);
            form->PerformAnimCommand({0, 1});

            const QImage picture = ManyColours(QSize(20, 15), c.Colours);
            QImage floating; // the window while the paste floats
            if (c.Edit == edPaste) {
                QGuiApplication::clipboard()->setImage(picture);
                form->miEditPasteClick();
                ASSERT_TRUE(form->Tools().Floating);
                floating = form->Bitmap().copy();
                form->Tools().KeyDrop();
            } else {
                host.State.Tool = 3;
                for (int i = 0; i < c.Colours; ++i) {
                    host.State.ForeColor = RgbToColor(NthColour(i));
                    const QPoint at = Screen(*form, i % 20, i / 20);
                    form->OnImageMouseDown(0, 0, at);
                    form->OnImageMouseUp(0, 0, at);
                }
            }
            const QList<QImage> shown = ShownFrames(*form);
            ASSERT_EQ(shown.size(), 3);
            if (!floating.isNull()) {
                EXPECT_EQ(PixelsDiffering(floating, shown[1]), 0) << "the paste changed colours when it was dropped";
            }
            EXPECT_LE(DistinctColours(shown), 256);
            // The edit's pixels, row by row from the top left: the pasted
            // picture, or one pencil dot for each colour.
            const int drawn = c.Edit == edPaste ? picture.width() * picture.height() : c.Colours;
            int keptExactly = 0;
            for (int i = 0; i < drawn; ++i)
                keptExactly += shown[1].pixel(i % 20, i / 20) == picture.pixel(i % 20, i / 20);
            if (c.Exact) {
                EXPECT_EQ(keptExactly, drawn);
            } else {
                EXPECT_LT(keptExactly, drawn);
            }

            const QString copy = Path(QStringLiteral("edited.gif"));
            form->SaveToFile(copy);
            EXPECT_EQ(form->MakeSendFile(0).Data, testsupport::readFile(copy));
            auto reopened = Make();
            reopened->SetFileName(copy);
            ASSERT_EQ(reopened->CMDocLoad(), 1);
            const QList<QImage> back = ShownFrames(*reopened);
            ASSERT_EQ(back.size(), shown.size());
            for (qsizetype i = 0; i < shown.size(); ++i)
                EXPECT_EQ(PixelsDiffering(shown[i], back[i]), 0) << "frame " << i;

            // Undo takes the edit back to the colours the frames had.
            form->PerformAnimCommand({0, 1});
            while (form->Journal().CanUndo() && PixelsDiffering(form->Bitmap(), opened[1]) != 0)
                form->miEditUndoClick();
            const QList<QImage> undone = ShownFrames(*form);
            for (qsizetype i = 0; i < opened.size(); ++i)
                EXPECT_EQ(PixelsDiffering(undone[i], opened[i]), 0) << "frame " << i << " after Undo";
        }
    SignColorType = saved;
}

// A picture of more colours than a GIF's table, saved as GIF: the window
// shows what the file holds from the save on, and what a GIF picture is
// edited to stays within one table, as an animation's frames do.
TEST_F(ImageViewTest, APictureSavedAsGifShowsWhatTheFileHolds)
{
    const int saved = SignColorType;
    for (int colorType : {5, 8}) {
        SCOPED_TRACE(testing::Message() << "colour type " << colorType);
        SignColorType = colorType;
        // Every colour of the type's fixed palette, then 45 others.
        QImage picture = ManyColours(QSize(20, 15), 300);
        for (int i = 1; i < 256; ++i)
            picture.setPixel((i - 1) % 20, (i - 1) / 20, ColorToRgb(SignPalette(colorType)[size_t(i)]));
        const QString png = Path(QStringLiteral("many.png"));
        ASSERT_TRUE(picture.save(png));
        auto form = Make();
        form->SetFileName(png);
        ASSERT_EQ(form->CMDocLoad(), 1);
        EXPECT_EQ(PixelsDiffering(form->Bitmap(), picture), 0) << "a PNG keeps every colour";
        host.State.Tool = 3;
        host.State.ForeColor = RgbToColor(qRgb(250, 2, 3));
        form->OnImageMouseDown(0, 0, Screen(*form, 4, 14));
        form->OnImageMouseUp(0, 0, Screen(*form, 4, 14));

        const QString gif = Path(QStringLiteral("many.gif"));
        const auto reopen = [&] {
            auto reopened = Make();
            reopened->SetFileName(gif);
            EXPECT_EQ(reopened->CMDocLoad(), 1);
            return reopened->Bitmap().copy();
        };
        form->OnPickSaveName = [&gif](const QString &, int, const QString &) { return gif; };
        ASSERT_EQ(form->CMDocSaveAs(), 1);
        EXPECT_EQ(PixelsDiffering(form->Bitmap(), reopen()), 0);
        EXPECT_EQ(form->MakeSendFile(0).Data, testsupport::readFile(gif));

        // Undo takes back the colours the save took and then the dot: the
        // picture as it was opened, every colour exact. Saved again, the
        // window shows what the GIF holds.
        form->miEditUndoClick();
        form->miEditUndoClick();
        EXPECT_EQ(PixelsDiffering(form->Bitmap(), picture), 0);
        ASSERT_EQ(form->CMDocSave(), 1);
        EXPECT_EQ(PixelsDiffering(form->Bitmap(), reopen()), 0);

        // Pencil dots of new colours on the GIF picture.
        host.State.Tool = 3;
        for (int i = 0; i < 40; ++i) {
            host.State.ForeColor = RgbToColor(qRgb(3 + i, 250 - i, 9));
            const QPoint at = Screen(*form, i % 20, i / 20);
            form->OnImageMouseDown(0, 0, at);
            form->OnImageMouseUp(0, 0, at);
        }
        const QImage drawn = form->Bitmap().copy();
        ASSERT_EQ(form->CMDocSave(), 1);
        EXPECT_EQ(PixelsDiffering(drawn, reopen()), 0);
    }
    SignColorType = saved;
}

// At the colour types whose pictures hold a palette (8 levels a channel and
// fewer), what comes into the window takes the palette's colours at once: a
// pasted photograph in an animation or a picture, and an animation changed
// from full colour, show what saving and sending write.
TEST_F(ImageViewTest, AtPaletteTypesTheWindowShowsThePaletteColours)
{
    const int saved = SignColorType;
    const QImage photo = ManyColours(QSize(20, 15), 300);
    for (int colorType : {3, 4}) {
        for (const char *ext : {".gif", ".bmp"}) {
            SCOPED_TRACE(testing::Message() << "colour type " << colorType << ", " << ext);
            SignColorType = colorType;
            const bool animation = QLatin1String(ext) == QLatin1String(".gif");
            auto form = Make(animation);
            form->SetFileName(Path(QStringLiteral("Untitled") + QLatin1String(ext)));
            QGuiApplication::clipboard()->setImage(photo);
            form->miEditPasteClick();
            const QImage floating = form->Bitmap().copy();
            form->Tools().KeyDrop();
            EXPECT_EQ(PixelsDiffering(floating, form->Bitmap()), 0) << "the paste changed colours when it was dropped";
            const QString file = Path(QStringLiteral("palette") + QLatin1String(ext));
            form->SaveToFile(file);
            if (animation) { // (a picture named ".bmp" goes to the sign as PNG)
                EXPECT_EQ(form->MakeSendFile(0).Data, testsupport::readFile(file));
            }
            auto reopened = Make();
            reopened->SetFileName(file);
            ASSERT_EQ(reopened->CMDocLoad(), 1);
            EXPECT_EQ(PixelsDiffering(form->Bitmap(), reopened->Bitmap()), 0);
        }

        // A full-colour animation changed to the type.
        SCOPED_TRACE(testing::Message() << "full colour changed to colour type " << colorType);
        SignColorType = sctTriColour65536;
        auto form = Make(true);
        form->SetFileName(Path(QStringLiteral("Untitled.gif")));
        QGuiApplication::clipboard()->setImage(photo);
        form->miEditPasteClick();
        form->Tools().KeyDrop();
        SignColorType = colorType;
        form->CMColorTypeChanged();
        const QString file = Path(QStringLiteral("changed.gif"));
        form->SaveToFile(file);
        auto reopened = Make();
        reopened->SetFileName(file);
        ASSERT_EQ(reopened->CMDocLoad(), 1);
        EXPECT_EQ(PixelsDiffering(form->Bitmap(), reopened->Bitmap()), 0);
    }
    SignColorType = saved;
}

// Keeping a long animation within one colour table costs what an edit
// changes: after the first edit has counted the frames' colours, a pencil
// dot reads the tiles it made and replaced, whichever of 800 frames it is on.
TEST_F(ImageViewTest, KeepingOneColourTableReadsWhatAnEditChanged)
{
    const int saved = SignColorType;
    SignColorType = sctTriColour65536;
    const QString path = Path(QStringLiteral("terminal.gif"));
    ASSERT_TRUE(testsupport::writeFile(path, testsupport::terminalRecordingGif(800)));
    auto form = Make();
    form->SetFileName(path);
    ASSERT_EQ(form->CMDocLoad(), 1);
    ASSERT_EQ(form->Document().Animation.Count(), 800);
    host.State.Tool = 3;
    const auto dot = [&](int frame, int i) {
        form->PerformAnimCommand({0, frame});
        host.State.ForeColor = RgbToColor(qRgb(40 + i, 90, 200));
        const QPoint at = Screen(*form, 5 + i, 7);
        form->OnImageMouseDown(0, 0, at);
        form->OnImageMouseUp(0, 0, at);
    };
    dot(400, 0);
    const qint64 read = form->Document().ColorCensus().TilesRead();
    EXPECT_GT(form->Document().ColorCensus().Distinct(), 1);
    for (int i = 1; i <= 20; ++i)
        dot(i * 37, i);
    EXPECT_LE(form->Document().ColorCensus().TilesRead() - read, 2 * 20);
    SignColorType = saved;
}

// Opening a GIF reads the file once, whatever it holds: an animation, one
// picture, or more frames than a frame list takes (of which little more than
// the part that lists them is read).
TEST_F(ImageViewTest, AGifIsReadOnceWhenItOpens)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        int load;  // what CMDocLoad answers
        int frames;
        QString message;
    };
    // Frames that hold nothing new on a screen so large that what every
    // frame costs however little it holds passes the cap.
    const QSize screen(2000, 1500);
    const int costly = int((TAnimation::MaxTotalBytes - qint64(screen.width()) * screen.height() * 4)
                           / TAnimation::FrameBaseBytes(screen)) + 1;
    const Case cases[] = {
        {"five.gif", testsupport::tinyFramesGif(4, 3, 5), 1, 5, {}},
        {"one.gif", testsupport::tinyFramesGif(4, 3, 1), 1, 1, {}},
        {"million.gif", testsupport::tinyFramesGif(1, 1, 1000000), 0, 1,
         QStringLiteral("Error: %1: The animation is too large to open (more than 30000 frames).")},
        {"costly.gif", testsupport::tinyFramesGif(screen.width(), screen.height(), costly), 0, 1,
         QStringLiteral("Error: %1: The animation is too large to open (") + QString::number(costly)
             + QStringLiteral(" frames of 2000 x 1500).")},
        {"damaged.gif", testsupport::tinyFramesGif(4, 3, 5).chopped(1), 0, 1, QStringLiteral("Error: %1: Invalid image")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QLatin1String(c.name));
        ASSERT_TRUE(testsupport::writeFile(path, c.bytes));
        messages.clear();
        auto form = Make();
        testsupport::OpenCounter opens(path);
        const qint64 read = testsupport::bytesRead();
        ASSERT_GE(read, 0);
        form->SetFileName(path);
        EXPECT_EQ(form->CMDocLoad(), c.load);
        EXPECT_EQ(opens.Opens(), 1);
        EXPECT_LT(testsupport::bytesRead() - read, std::min<qint64>(c.bytes.size() + 4096, 4 << 20));
        EXPECT_EQ(form->Document().Animation.Count(), c.frames);
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message.arg(path)});
    }
}

// LZW data that run on past a full frame are skipped, not decoded: a GIF
// opens in the time its pixels take, however long its codes go on. The
// strings of the codes past each frame are thousands of values long, so a
// reader that decodes them takes seconds for every 100 KB.
TEST_F(ImageViewTest, LzwDataPastAFullFrameAreSkippedWhenItOpens)
{
    struct Case {
        const char *name;
        int side;       // of the square frames and screen
        int frames;
        qsizetype codes; // bytes of LZW codes a frame
    };
    const Case cases[] = {
        {"one-pixel.gif", 1, 1, 111000},
        {"one-pixel-1mb.gif", 1, 1, 1 << 20},
        {"three-big-frames.gif", 1024, 3, 350000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QLatin1String(c.name)), commented = Path(QStringLiteral("commented.gif"));
        ASSERT_TRUE(testsupport::writeFile(path, testsupport::pastFrameGif(c.side, c.side, c.frames, c.codes)));
        ASSERT_TRUE(
            testsupport::writeFile(commented, testsupport::pastFrameGif(c.side, c.side, c.frames, c.codes, true)));
        constexpr int rounds = 3;
        std::vector<std::unique_ptr<TImageForm>> past, plain;
        for (int round = 0; round < rounds; ++round) {
            past.push_back(Make());
            past.back()->SetFileName(path);
            plain.push_back(Make());
            plain.back()->SetFileName(commented);
        }
        // Against the same pixels with the bytes past them in a comment:
        // decoding the codes past the frames takes well over ten times as
        // long as the pixels.
        const testsupport::TLeastCosts least = testsupport::leastOfInterleaved(
            rounds, [&](int round) { EXPECT_EQ(plain[size_t(round)]->CMDocLoad(), 1); },
            [&](int round) { EXPECT_EQ(past[size_t(round)]->CMDocLoad(), 1); });
        EXPECT_LT(least.B, 3 * least.A + std::chrono::milliseconds(5))
            << least.B.count() / 1000 << " us against " << least.A.count() / 1000 << " us with a comment";
        EXPECT_EQ(messages, QStringList());
        for (const auto &form : {past.back().get(), plain.back().get()}) {
            ASSERT_EQ(form->Document().Animation.Count(), c.frames);
            const QImage last = form->Document().Animation.GetFrame(c.frames - 1).Picture();
            EXPECT_EQ(last.pixel(0, 0), Red);
            EXPECT_EQ(last.pixel(c.side - 1, c.side - 1), Red);
        }
    }
}

TEST_F(ImageViewTest, ClipboardCopyAndPaste)
{
    auto form = Make();
    form->Document().EditBitmap(QRect(3, 3, 1, 1)).setPixel(3, 3, Red);
    host.State.Tool = 0;
    form->Tools().SetSelection(TRect{2, 2, 6, 6});
    form->miEditCopyClick();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(4, 4));
    EXPECT_EQ(copied.pixel(1, 1) | 0xFF000000u, Red);

    auto other = Make();
    host.State.Tool = 3;
    other->miEditPasteClick();
    EXPECT_EQ(host.State.Tool, 0);
    EXPECT_TRUE(other->Tools().Floating);
    EXPECT_EQ(other->Bitmap().pixel(1, 1), Red);
    other->OnEditMenuClick();
    EXPECT_TRUE(other->miEditPaste->isEnabled());
    EXPECT_TRUE(other->miEditCut->isEnabled());
}

TEST_F(ImageViewTest, MenusFollowTheStroke)
{
    auto form = Make();
    host.State.Tool = 4;
    form->OnEditMenuClick();
    EXPECT_FALSE(form->miEditUndo->isEnabled());
    EXPECT_FALSE(form->miEditCopy->isEnabled()); // no selection
    form->OnImageMouseDown(0, 0, Screen(*form, 1, 1));
    form->OnImageMouseMove(0, Screen(*form, 8, 1));
    form->OnImageMenuClick();
    EXPECT_FALSE(form->ImageItems[0]->isEnabled()); // no transform during a stroke
    form->OnEditMenuClick();
    EXPECT_FALSE(form->miEditFill->isEnabled());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    form->FormKeyDown(&enter);
    EXPECT_EQ(form->Bitmap().pixel(8, 1), Red);
    form->OnImageMenuClick();
    EXPECT_TRUE(form->ImageItems[0]->isEnabled());
    form->OnEditMenuClick();
    EXPECT_TRUE(form->miEditUndo->isEnabled());
    form->miEditUndoClick();
    EXPECT_TRUE(IsBitmapBlack(form->Bitmap()));
    form->OnEditMenuClick();
    EXPECT_TRUE(form->miEditRedo->isEnabled());
    form->miEditRedoClick();
    EXPECT_EQ(form->Bitmap().pixel(8, 1), Red);

    // Undo in the middle of a stroke cancels the stroke before it undoes:
    // the rubber band cannot draw back over what undo brought.
    form->OnImageMouseDown(0, 0, Screen(*form, 1, 5));
    form->OnImageMouseMove(0, Screen(*form, 8, 5));
    form->miEditUndoClick();
    EXPECT_FALSE(form->Tools().Drawing);
    form->OnImageMouseMove(0, Screen(*form, 9, 6));
    EXPECT_TRUE(IsBitmapBlack(form->Bitmap()));

    EXPECT_EQ(form->ImageItems[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(form->miEditFill->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
}

TEST_F(ImageViewTest, ResizeDialogOnTheWholeImageAndOnTheSelection)
{
    const int32_t saved = SignColorType;
    const auto restore = qScopeGuard([saved] { SignColorType = saved; });
    SignColorType = sctTriColour; // blue is a colour the sign shows
    auto form = Make();
    host.State.CanvasColor = clBlue;
    form->Document().EditBitmap(QRect(0, 0, 1, 1)).setPixel(0, 0, Red);
    form->OnRunPropDialog = [](TImagePropDlg &dialog, int tag) {
        dialog.Prepare(tag);
        EXPECT_EQ(dialog.Target(), 0);
        EXPECT_EQ(dialog.SourceBitmap.size(), QSize(32, 32));
        dialog.SetWidthValue(40);
        dialog.SetHeightValue(20);
        return true;
    };
    form->OnImageStretchClick(0);
    ASSERT_EQ(form->Bitmap().size(), QSize(40, 20));
    EXPECT_EQ(form->Bitmap().pixel(0, 0), Red);
    EXPECT_EQ(form->Bitmap().pixel(39, 0), Blue); // the new canvas
    EXPECT_TRUE(form->Modified());
    EXPECT_EQ(host.ImageSize, QSize(40, 20));

    // On the selection: the stretched area floats at the selection's corner.
    host.State.Tool = 0;
    form->Tools().SetSelection(TRect{0, 0, 2, 2});
    form->OnRunPropDialog = [](TImagePropDlg &dialog, int tag) {
        dialog.Prepare(tag);
        EXPECT_EQ(dialog.Target(), 1);
        EXPECT_EQ(dialog.SourceBitmap.size(), QSize(2, 2));
        dialog.cbStretch->setChecked(true);
        dialog.SetWidthValue(4);
        dialog.SetHeightValue(4);
        return true;
    };
    form->OnImageStretchClick(0);
    EXPECT_TRUE(form->Tools().Floating);
    EXPECT_EQ(form->Tools().Selection, (TRect{0, 0, 4, 4}));
    EXPECT_EQ(form->Bitmap().pixel(1, 1), Red);
    EXPECT_EQ(form->Bitmap().pixel(2, 2) | 0xFF000000u, Black);
}

TEST_F(ImageViewTest, KeysMoveThePointerZoomAndCancel)
{
    auto form = Make();
    host.State.Tool = 4;
    const QRgb preview = ColorToRgb(ShapePreviewColor(clRed)) | 0xFF000000u;
    form->OnImageMouseDown(0, 0, Screen(*form, 1, 5));
    form->OnImageMouseUp(0, 0, Screen(*form, 1, 5));
    form->OnImageMouseMove(0, Screen(*form, 5, 5));
    EXPECT_EQ(form->Bitmap().pixel(5, 5), preview);
    // The arrow moves the pointer one image pixel even where the system
    // does not move the real one; the rubber band follows at once.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    form->FormKeyDown(&right);
    EXPECT_TRUE(right.isAccepted());
    EXPECT_EQ(form->Bitmap().pixel(6, 5), preview);
    EXPECT_EQ(host.DrawStatus, QStringLiteral("6, 5"));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    form->FormKeyDown(&esc);
    EXPECT_FALSE(form->Tools().Drawing);
    EXPECT_TRUE(IsBitmapBlack(form->Bitmap()));
    EXPECT_FALSE(form->Modified());

    QKeyEvent out(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier);
    form->FormKeyDown(&out);
    EXPECT_EQ(form->ZoomLevel(), 5);
    EXPECT_EQ(host.Zoom, 5);
    QKeyEvent in(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier);
    form->FormKeyDown(&in);
    form->FormKeyDown(&in); // already at 1:8
    EXPECT_EQ(form->ZoomLevel(), 6);
    form->SetZoom(3);
    EXPECT_FALSE(form->miViewGrid->isEnabled());
    form->SetZoom(form->PrevZoomLevel());
    EXPECT_EQ(form->ZoomLevel(), 6);
    EXPECT_TRUE(form->miViewGrid->isEnabled());
}

TEST_F(ImageViewTest, ColourTypeChangeRemapsEveryFrame)
{
    SignColorType = sctTriColour65536;
    auto form = Make(true);
    form->Document().EditWholeBitmap().fill(qRgb(200, 40, 220));
    form->Document().UpdateCurrentFrame();
    host.State.Tool = 0;
    form->PerformAnimCommand({4}); // a second frame, black
    form->Document().EditWholeBitmap().fill(qRgb(20, 200, 30));
    form->Document().UpdateCurrentFrame();
    SignColorType = sctBiColour;
    form->CMColorTypeChanged();
    SignColorType = sctTriColour;
    EXPECT_EQ(form->Document().Animation.GetFrame(0).Picture().pixel(0, 0) | 0xFF000000u, Red);
    EXPECT_EQ(form->Document().Animation.GetFrame(1).Picture().pixel(0, 0) | 0xFF000000u, 0xFF00FF00u);
}

TEST_F(ImageViewTest, SendsThePictureAndItsScript)
{
    const bool convert = ConvertBmpToPng;
    ConvertBmpToPng = true;
    auto form = Make();
    form->SetFileName(Path(QStringLiteral("sign.bmp")));
    TSendPlan plan = form->PlanSend(false);
    EXPECT_EQ(plan.Files, QStringList{QStringLiteral("0000.png")});
    EXPECT_TRUE(plan.Script);
    const TSendFile file = form->MakeSendFile(0);
    EXPECT_EQ(file.Name, QStringLiteral("0000.png"));
    EXPECT_TRUE(file.Data.startsWith("\x89PNG"));
    TStreamWriter expected;
    WriteImageAutorunRdf(expected, QStringLiteral("0000.png"), 32, 32, false);
    EXPECT_EQ(form->WriteAutorunRdf(), expected.Data());
    form->MarkSent(plan);
    EXPECT_TRUE(form->PlanSend(false).Files.isEmpty()); // quick send: nothing changed
    EXPECT_FALSE(form->PlanSend(true).Files.isEmpty());
    form->Tools().ResizeCanvas(0, 0, 8, 8);
    EXPECT_FALSE(form->Sent());
    ConvertBmpToPng = false;
    EXPECT_EQ(form->PlanSend(false).Files, QStringList{QStringLiteral("0000.bmp")});
    ConvertBmpToPng = convert;
}

// The sign is told the size of the picture it gets: for an animation whose
// frames differ in size, the GIF's screen, which holds the largest of each.
TEST_F(ImageViewTest, AnAnimationOfFramesOfTwoSizesIsAnnouncedWithItsGifScreen)
{
    auto form = Make(true);
    form->SetFileName(Path(QStringLiteral("show.gif")));
    ASSERT_EQ(form->Bitmap().size(), QSize(32, 32));
    form->PerformAnimCommand({4});  // a second frame, then 96 x 16
    form->Tools().ResizeCanvas(0, 0, 96, 16);
    for (const int shown : {1, 0}) {
        SCOPED_TRACE(shown);
        form->PerformAnimCommand({0, shown});
        ASSERT_EQ(form->Document().CurrentFrame, shown);
        // As the send thread asks: the files, then the script.
        const TSendPlan plan = form->PlanSend(true);
        ASSERT_EQ(plan.Files, QStringList{QStringLiteral("0000.gif")});
        const QByteArray gif = form->MakeSendFile(0).Data;
        ASSERT_GE(gif.size(), 10);
        EXPECT_EQ(uint8_t(gif[6]) | uint8_t(gif[7]) << 8, 96);
        EXPECT_EQ(uint8_t(gif[8]) | uint8_t(gif[9]) << 8, 32);
        TStreamWriter expected;
        WriteImageAutorunRdf(expected, QStringLiteral("0000.gif"), 96, 32, true);
        EXPECT_EQ(form->WriteAutorunRdf(), expected.Data());
    }
}


// A line after its first click when a frame command comes: it is finished
// in its own colour and recorded before the command, on the frame it was
// drawn on, as Enter would finish it.
TEST_F(ImageViewTest, AStrokePendingWhenAFrameCommandComesIsFinishedFirst)
{
    struct Case {
        int command;
        int drawnOn; // the frame's index after the command
    } cases[] = {{0, 0}, {1, 0}, {4, 0}, {6, 0}, {7, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        auto form = Make(true);
        form->PerformAnimCommand({4}); // two frames
        form->PerformAnimCommand({0, c.command == 6 ? 1 : 0});
        host.State.Tool = 4;
        form->OnImageMouseDown(0, 0, Screen(*form, 1, 1));
        form->OnImageMouseMove(0, Screen(*form, 6, 1));
        form->OnImageMouseUp(0, 0, Screen(*form, 6, 1));
        ASSERT_TRUE(form->Tools().Drawing);
        const int records = form->Journal().UndoCount();
        form->PerformAnimCommand({c.command, c.command == 0 ? 1 : 0, 25});
        EXPECT_FALSE(form->Tools().Drawing);
        EXPECT_EQ(form->Journal().RecordKind(records), TImageUndo::ukPixels);
        const QImage drawn = form->Document().Animation.GetFrame(c.drawnOn).Picture();
        EXPECT_EQ(drawn.pixel(3, 1) | 0xFF000000u, Red);
        EXPECT_EQ(drawn.pixel(3, 2) | 0xFF000000u, Black);
    }
}

// Ctrl+Z while a selection is dragged: the drag ends where it shows and is
// recorded, and that is what Undo takes back; the edit before it stays, and
// Redo brings the dragged picture back. A paste that grew the canvas goes
// with its growth.
TEST_F(ImageViewTest, UndoWhileDraggingASelectionTakesBackTheDrag)
{
    QImage large(48, 40, QImage::Format_RGB32);
    large.fill(Blue);
    large.setPixel(3, 3, Red);
    struct Case {
        const char *Name;
        bool Paste;
    } cases[] = {{"a selection moved", false}, {"a paste larger than the picture", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto form = Make();
        host.State.Tool = 3;
        host.State.ForeColor = clRed;
        form->OnImageMouseDown(0, 0, Screen(*form, 2, 2)); // the edit before
        form->OnImageMouseUp(0, 0, Screen(*form, 2, 2));
        host.State.ForeColor = clBlue;
        form->OnImageMouseDown(0, 0, Screen(*form, 11, 11));
        form->OnImageMouseUp(0, 0, Screen(*form, 11, 11));
        const QImage before = form->Bitmap().copy();
        if (c.Paste) {
            QGuiApplication::clipboard()->setImage(large);
            form->miEditPasteClick();
            ASSERT_TRUE(form->Tools().Floating);
        } else {
            host.PressTool(0);
            form->OnImageMouseDown(0, 0, Screen(*form, 10, 10));
            form->OnImageMouseMove(0, Screen(*form, 14, 14));
            form->OnImageMouseUp(0, 0, Screen(*form, 14, 14));
            form->OnImageMouseDown(0, 0, Screen(*form, 14, 14));
            form->OnImageMouseUp(0, 0, Screen(*form, 14, 14));
        }
        form->OnImageMouseDown(0, 0, Screen(*form, 12, 12));
        form->OnImageMouseMove(0, Screen(*form, 16, 15));
        const QImage dragged = form->Bitmap().copy();
        ASSERT_NE(dragged, before);
        form->miEditUndo->trigger();
        form->OnImageMouseMove(0, Screen(*form, 18, 18));
        form->OnImageMouseUp(0, 0, Screen(*form, 18, 18));
        EXPECT_FALSE(form->Tools().Floating);
        EXPECT_EQ(PixelsDiffering(form->Bitmap(), before), 0);
        EXPECT_EQ(host.ImageSize, QSize(32, 32));
        form->OnEditMenuClick();
        EXPECT_TRUE(form->miEditRedo->isEnabled());
        form->miEditRedo->trigger();
        EXPECT_EQ(PixelsDiffering(form->Bitmap(), dragged), 0);
        form->miEditUndo->trigger();
        form->miEditUndo->trigger();
        EXPECT_EQ(form->Bitmap().pixel(2, 2), Red) << "the edit before the drag was taken back";
        EXPECT_EQ(form->Bitmap().pixel(11, 11), Black);
    }
}

// What undo and redo give back: every frame's pixels and delay.
struct TFramesState {
    QList<QImage> Pictures;
    QList<int> Delays;
    bool operator==(const TFramesState &) const = default;
};

TFramesState FramesOf(TImageForm &form)
{
    TFramesState s;
    const TAnimation &animation = form.Document().Animation;
    for (int i = 0; i < animation.Count(); ++i) {
        s.Pictures << animation.GetFrame(i).Picture();
        s.Delays << animation.GetFrame(i).Delay;
    }
    return s;
}

// Saving changes the picture only when the file was written, and then as a
// step: a full-colour picture of 2,048 colours saved as GIF shows what the
// GIF holds, Undo gives back exactly what was shown before the save (and
// before that the dot drawn first), Redo the GIF's colours again. A save
// into a folder that does not exist leaves the picture, its name, its change
// mark and its history as they were.
TEST_F(ImageViewTest, ASaveChangesThePictureOnlyAsAStepOnceTheFileIsWritten)
{
    const int32_t savedType = SignColorType;
    const auto restore = qScopeGuard([savedType] { SignColorType = savedType; });
    SignColorType = sctTriColour65536;
    const QString png = Path(QStringLiteral("photo.png"));
    ASSERT_TRUE(ManyColours(QSize(64, 32), 2048).save(png));
    struct Case {
        const char *Name;
        bool Dot;
        const char *Target;
        bool Written;
    } cases[] = {
        {"Save As GIF", false, "photo.gif", true},
        {"a dot, then Save As GIF", true, "photo.gif", true},
        {"Save As into a missing folder", false, "missing/photo.gif", false},
        {"a dot, then Save As into a missing folder", true, "missing/photo.gif", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto form = Make();
        form->SetFileName(png);
        ASSERT_EQ(form->CMDocLoad(), 1);
        const QImage opened = form->Bitmap().copy();
        if (c.Dot) {
            host.State.Tool = 3;
            host.State.ForeColor = RgbToColor(qRgb(223, 95, 0));
            form->OnImageMouseDown(0, 0, Screen(*form, 5, 5));
            form->OnImageMouseUp(0, 0, Screen(*form, 5, 5));
        }
        const QImage shown = form->Bitmap().copy();
        const int records = form->Journal().UndoCount();
        const bool modified = form->Modified();
        messages.clear();
        const QString target = Path(QLatin1String(c.Target));
        form->OnPickSaveName = [&target](const QString &, int, const QString &) { return target; };
        EXPECT_EQ(form->CMDocSaveAs(), c.Written ? 1 : 0);
        if (!c.Written) {
            EXPECT_EQ(messages.size(), 1);
            EXPECT_EQ(form->FileName(), png);
            EXPECT_EQ(PixelsDiffering(form->Bitmap(), shown), 0);
            EXPECT_EQ(form->Journal().UndoCount(), records);
            EXPECT_EQ(form->Modified(), modified);
            continue;
        }
        // The window shows what the file holds, and so does a PNG saved next.
        const QImage fitted = form->Bitmap().copy();
        EXPECT_GT(PixelsDiffering(fitted, shown), 0);
        EXPECT_FALSE(form->Modified());
        auto reopened = Make();
        reopened->SetFileName(target);
        ASSERT_EQ(reopened->CMDocLoad(), 1);
        EXPECT_EQ(PixelsDiffering(fitted, reopened->Bitmap()), 0);
        const QString png2 = Path(QStringLiteral("photo2.png"));
        form->OnPickSaveName = [&png2](const QString &, int, const QString &) { return png2; };
        ASSERT_EQ(form->CMDocSaveAs(), 1);
        EXPECT_EQ(PixelsDiffering(fitted, QImage(png2)), 0);

        form->OnEditMenuClick();
        EXPECT_TRUE(form->miEditUndo->isEnabled());
        form->miEditUndoClick();
        EXPECT_EQ(PixelsDiffering(form->Bitmap(), shown), 0) << "Undo of the save";
        EXPECT_TRUE(form->Modified());
        if (c.Dot) {
            form->miEditUndoClick();
            EXPECT_EQ(PixelsDiffering(form->Bitmap(), opened), 0) << "Undo of the dot";
            form->miEditRedoClick();
        }
        form->miEditRedoClick();
        EXPECT_EQ(PixelsDiffering(form->Bitmap(), fitted), 0) << "Redo to the end";
    }
}

// A change of the sign's colour type to one of fewer colours and back is two
// steps: Undo gives back every frame as it was before each, a dot drawn
// before them too, and Redo to the end what was shown before the Undos. The
// document counts as changed, so Save is offered.
TEST_F(ImageViewTest, AColourTypeChangeIsAStepThatUndoTakesBack)
{
    const int32_t savedType = SignColorType;
    const auto restore = qScopeGuard([savedType] { SignColorType = savedType; });
    QList<QList<QRgb>> tables;
    for (int f = 0; f < 3; ++f) {
        tables << QList<QRgb>();
        for (int i = 0; i < 32; ++i)
            tables.last() << qRgb(40 + 6 * i, 255 - 60 * f - i, 7 * i);
    }
    struct Case {
        int32_t From, To;
    } cases[] = {
        {sctTriColour65536, sctSingleColour},
        {sctTriColour65536, sctBiColour64},
        {sctTriColour512, sctBiColour},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "colour type " << c.From << " to " << c.To << " and back");
        SignColorType = c.From;
        const QString source = Path(QStringLiteral("anim.gif"));
        ASSERT_TRUE(testsupport::writeFile(source, GifOfFrames(QSize(16, 8), tables)));
        auto form = Make();
        form->SetFileName(source);
        ASSERT_EQ(form->CMDocLoad(), 1);
        ASSERT_EQ(form->Document().Animation.Count(), 3);
        const TFramesState opened = FramesOf(*form);
        host.State.Tool = 3;
        host.State.ForeColor = RgbToColor(qRgb(223, 95, 0));
        form->OnImageMouseDown(0, 0, Screen(*form, 1, 1));
        form->OnImageMouseUp(0, 0, Screen(*form, 1, 1));
        ASSERT_EQ(form->CMDocSave(), 1);
        const TFramesState dotted = FramesOf(*form);
        const int changes = host.DocChanged;

        SignColorType = c.To;
        form->CMColorTypeChanged();
        const TFramesState poorer = FramesOf(*form);
        EXPECT_FALSE(poorer == dotted);
        EXPECT_TRUE(form->Modified());
        EXPECT_GT(host.DocChanged, changes);
        SignColorType = c.From;
        form->CMColorTypeChanged();
        const TFramesState back = FramesOf(*form);
        form->OnEditMenuClick();
        ASSERT_TRUE(form->miEditUndo->isEnabled());

        form->miEditUndoClick();
        if (!(back == poorer)) {
            EXPECT_TRUE(FramesOf(*form) == poorer) << "Undo of the change back";
            form->miEditUndoClick();
        }
        EXPECT_TRUE(FramesOf(*form) == dotted) << "Undo of the change to fewer colours";
        form->miEditUndoClick();
        EXPECT_TRUE(FramesOf(*form) == opened) << "Undo of the dot";
        for (int n = 0; n < 10 && form->Journal().CanRedo(); ++n)
            form->miEditRedoClick();
        EXPECT_TRUE(FramesOf(*form) == back) << "Redo to the end";
    }
}

// A colour type change of a long screen recording, whose frames share most
// of their tiles, journals each tile once, not each frame whole: its step
// costs less than the frames hold; Undo gives the frames back sharing their
// tiles as they did, not a copy of each.
TEST_F(ImageViewTest, AColourTypeChangeOfALongAnimationJournalsEachTileOnce)
{
    const int32_t savedType = SignColorType;
    const auto restore = qScopeGuard([savedType] { SignColorType = savedType; });
    SignColorType = sctTriColour65536;
    const QString path = Path(QStringLiteral("terminal.gif"));
    ASSERT_TRUE(testsupport::writeFile(path, testsupport::terminalRecordingGif(300)));
    auto form = Make();
    form->SetFileName(path);
    ASSERT_EQ(form->CMDocLoad(), 1);
    const TAnimation &frames = form->Document().Animation;
    ASSERT_EQ(frames.Count(), 300);
    const qint64 held = frames.BytesHeld();
    const TAnimation opened = frames; // (shares the tiles)
    SignColorType = sctBiColour64;
    form->CMColorTypeChanged();
    const int step = form->Journal().UndoCount() - 1;
    ASSERT_EQ(form->Journal().RecordKind(step), TImageUndo::ukWhole);
    const qint64 journaled = form->Journal().RecordSize(step);
    EXPECT_LT(journaled, held) << "a frame is " << 640 * 421 * 4 << " bytes as the window shows it";
    form->miEditUndoClick();
    EXPECT_TRUE(TTiledImage::SamePixels(PixelsOf(frames), PixelsOf(opened)));
    EXPECT_LE(frames.BytesHeld(), held);
}

// Seeded random edits through the window: the drawing tools with the mouse
// and keys, the Edit and Image menus with the resize dialog, the canvas's
// handles, every command of the frame panel, changes of the sign's colour
// type to any other (fewer colours too) and saves as GIF, PNG and BMP or
// into a missing folder, in any order and between the clicks of a stroke
// (Ctrl+Z too): edits of a part of a frame mixed with edits of whole frames
// and of the frame list, of an animation or a still picture. A reference
// keeps every frame whole as each step left it: every Undo gives back
// exactly the frames shown before the step it takes back, every Redo those
// shown after it; undo goes back to the new picture and redo forward to
// what the edits made.
TEST_F(ImageViewTest, RandomEditsUndoToTheStartAndRedoToTheEnd)
{
    QImage clip(5, 4, QImage::Format_RGB32);
    clip.fill(Blue);
    clip.setPixel(1, 1, Red);
    QImage large(36, 34, QImage::Format_RGB32); // grows a new picture's canvas
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, qRgb(7 * x, 255 - 7 * y, 3 * (x + y)));
    const int32_t type = SignColorType;
    const auto restore = qScopeGuard([type] { SignColorType = type; });
    const int32_t types[] = {sctSingleColour,  sctBiColour,      sctTriColour,       sctSingleColour8, sctBiColour64,
                             sctTriColour512, sctSingleColour256, sctBiColour65536, sctTriColour65536};
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
        SignColorType = types[pick(int(std::size(types)))];
        const bool animation = pick(3) != 0;
        auto form = Make(animation);
        form->SetFileName(Path(animation ? QStringLiteral("Untitled.gif") : QStringLiteral("Untitled.png")));
        form->SetZoom(pick(2) ? 6 : 5);
        host.State.Tool = 3;
        const TFramesState start = FramesOf(*form);
        QStringList steps; // told when the sequence fails, to follow it by hand
        const auto trace = [&] {
            return QStringLiteral("seed %1: %2").arg(seed).arg(steps.join(QStringLiteral("; "))).toStdString();
        };
        // The frames as each step left them, by the steps kept before them,
        // with the record of that step: a record since replaced (an Undo,
        // then another edit) makes them a state no longer in the journal.
        struct TShown {
            TFramesState Frames;
            QByteArray Step;
        };
        const auto stepBefore = [&form](int count) {
            return count > 0 ? form->Journal().ReadRecordBytes(count - 1) : QByteArray();
        };
        std::map<int, TShown> shown{{form->Journal().UndoCount(), {start, stepBefore(form->Journal().UndoCount())}}};
        // After an Undo or a Redo the frames are those kept for the step
        // reached; after any other action they are what is kept, unless a
        // stroke is pending.
        const auto follow = [&](bool undo, bool redo) {
            const int count = form->Journal().UndoCount();
            if (form->Tools().Drawing)
                return;
            const QByteArray step = stepBefore(count);
            const auto it = shown.find(count);
            if ((undo || redo) && it != shown.end() && it->second.Step == step) {
                EXPECT_TRUE(FramesOf(*form) == it->second.Frames)
                    << trace() << (undo ? " (undone to step " : " (redone to step ") << count << ")";
            }
            shown[count] = {FramesOf(*form), step};
        };
        bool held = false;
        const auto at = [&] {
            const QImage &b = form->Bitmap();
            return Screen(*form, pick(b.width() + 2) - 1, pick(b.height() + 2) - 1);
        };
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QKeyEvent in(QEvent::KeyPress, k, m);
            form->FormKeyDown(&in);
        };
        for (int step = 0; step < 40; ++step) {
            const int action = pick(19);
            steps << QString::number(action);
            const bool pending = form->Tools().Drawing;
            switch (action) {
            case 0: {
                const int tool = pick(9);
                steps.last() += QStringLiteral(" tool %1").arg(tool);
                host.PressTool(tool);
                break;
            }
            case 1:
            case 2:
                if (!held) {
                    const int button = pick(4) == 0 ? 1 : 0;
                    const int shift = pick(3) == 0 ? (pick(2) ? ssShift : ssCtrl) : 0;
                    const QPoint p = at();
                    steps.last() += QStringLiteral(" press %1 %2 %3,%4").arg(button).arg(shift).arg(p.x()).arg(p.y());
                    form->OnImageMouseDown(button, shift, p);
                    held = true;
                }
                break;
            case 3:
            case 4: {
                const QPoint p = at();
                steps.last() += QStringLiteral(" move %1,%2").arg(p.x()).arg(p.y());
                form->OnImageMouseMove(0, p);
                break;
            }
            case 5:
                if (held) {
                    form->OnImageMouseUp(0, 0, form->Ghost() ? form->PaintBox()->rect().bottomRight() : at());
                    held = false;
                }
                break;
            case 6: {
                const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Up, Qt::Key_Down, Qt::Key_Left,
                                        Qt::Key_Right, Qt::Key_D};
                const int k = pick(7);
                steps.last() += QStringLiteral(" key %1").arg(k);
                key(keys[k], k == 6 ? Qt::ControlModifier : Qt::NoModifier);
                break;
            }
            case 7: {
                const int tag = pick(6);
                steps.last() += QStringLiteral(" transform %1").arg(tag);
                form->OnImageTransform(tag);
                break;
            }
            case 8: {
                const int edit = pick(6);
                steps.last() += QStringLiteral(" edit %1").arg(edit);
                switch (edit) {
                case 0: form->OnEditClearClick(0); break;
                case 1: form->OnEditClearClick(1); break;
                case 2: form->OnSelectAllClick(); break;
                case 3: form->miEditCutClick(); break;
                case 4:
                    QGuiApplication::clipboard()->setImage(pick(3) ? clip : large);
                    form->miEditPasteClick();
                    break;
                default: form->miEditCopyClick(); break;
                }
                break;
            }
            case 9:
            case 10: {
                if (!animation)
                    break;
                // The frame panel, while anything may be pending.
                const int commands[] = {0, 1, 4, 5, 6, 7};
                const int command = commands[pick(6)];
                const int frame = pick(form->Document().Animation.Count());
                const int delay = 1 + pick(300);
                steps.last() += QStringLiteral(" anim %1 %2 %3").arg(command).arg(frame).arg(delay);
                if (command == 1) { // typed digit by digit
                    const QString typed = QString::number(delay);
                    for (qsizetype n = 1; n <= typed.size(); ++n)
                        form->PerformAnimCommand({1, 0, typed.left(n).toInt()});
                } else {
                    form->PerformAnimCommand({command, frame, 0});
                }
                break;
            }
            case 11:
                if (!held) { // a handle: a corner or the middle of an edge
                    const QRect box = form->PaintBox()->rect();
                    const int xs[] = {2, box.width() / 2, box.width() - 3};
                    const int ys[] = {2, box.height() / 2, box.height() - 3};
                    int h = pick(8);
                    h += h >= 4; // not the middle
                    steps.last() += QStringLiteral(" handle %1").arg(h);
                    form->OnImageMouseDown(0, 0, QPoint(xs[h % 3], ys[h / 3]));
                    held = true;
                }
                break;
            case 12:
                form->miEditUndoClick();
                break;
            case 13:
                form->miEditRedoClick();
                break;
            case 14: {
                const char *names[] = {"saved.gif", "saved.png", "saved.bmp", "missing/saved.gif"};
                const char *name = names[pick(4)];
                steps.last() += QStringLiteral(" save as %1").arg(QLatin1String(name));
                const QString path = Path(QLatin1String(name));
                form->OnPickSaveName = [path](const QString &, int, const QString &) { return path; };
                const TFramesState before = FramesOf(*form);
                const int records = form->Journal().UndoCount();
                if (form->CMDocSaveAs() == 0 && !pending) { // a save that fails changes nothing
                    EXPECT_TRUE(FramesOf(*form) == before) << trace();
                    EXPECT_EQ(form->Journal().UndoCount(), records) << trace();
                }
                break;
            }
            case 15: {
                SignColorType = types[pick(int(std::size(types)))];
                steps.last() += QStringLiteral(" colour type %1").arg(int(SignColorType));
                form->CMColorTypeChanged();
                break;
            }
            case 16: {
                const int w = 1 + pick(40), h = 1 + pick(40), tag = pick(2);
                const bool stretch = pick(2) != 0;
                steps.last() += QStringLiteral(" resize %1 %2 x %3 %4").arg(tag).arg(w).arg(h).arg(stretch);
                form->OnRunPropDialog = [=](TImagePropDlg &dialog, int t) {
                    dialog.Prepare(t);
                    dialog.cbStretch->setChecked(stretch);
                    dialog.SetWidthValue(w);
                    dialog.SetHeightValue(h);
                    return true;
                };
                form->OnImageStretchClick(tag);
                break;
            }
            default: {
                const QPoint p = at();
                steps.last() += QStringLiteral(" move %1,%2").arg(p.x()).arg(p.y());
                form->OnImageMouseMove(0, p);
                break;
            }
            }
            follow(action == 12, action == 13);
        }
        // The user lets go of the mouse and finishes what is pending.
        if (held)
            form->OnImageMouseUp(0, 0, at());
        key(Qt::Key_Return);
        key(Qt::Key_D, Qt::ControlModifier);
        follow(false, false);
        // A sequence that ended in undos ends where redo takes it back.
        for (int n = 0; n < 1000 && form->Journal().CanRedo(form->Tools().Drawing); ++n) {
            form->miEditRedoClick();
            follow(false, true);
        }
        const TFramesState end = FramesOf(*form);
        for (int n = 0; n < 1000 && form->Journal().CanUndo(form->Tools().Floating); ++n) {
            form->miEditUndoClick();
            follow(true, false);
        }
        EXPECT_TRUE(FramesOf(*form) == start) << trace();
        for (int n = 0; n < 1000 && form->Journal().CanRedo(form->Tools().Drawing); ++n) {
            form->miEditRedoClick();
            follow(false, true);
        }
        EXPECT_TRUE(FramesOf(*form) == end) << trace();
        if (HasFailure())
            break;
    }
}

} // namespace
