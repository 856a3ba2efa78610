// The image window inside the main window: its menus stand in the menu bar
// and their shortcuts work whichever control has the focus, and the frame
// list's current row is the frame the window draws on.
#include "fakedocument.h"

#include "editors/imagetools.h"
#include "editors/widgets/animpreview.h"
#include "editors/widgets/imageview.h"
#include "editors/widgets/rdfview.h"
#include "shell/main.h"
#include "foundation/png.h"
#include "foundation/signcolor.h"
#include "tests/editors/animfiles.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class ImageWindowTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        RegisterImageForm();
        TImageForm::SetMessageBoxHandler([](const QString &, const QString &, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        });
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        TImageForm::SetMessageBoxHandler({});
    }
    TImageForm *NewImage(bool animation)
    {
        auto *form = dynamic_cast<TImageForm *>(Form->NewDocument(animation ? 3 : 1));
        EXPECT_NE(form, nullptr);
        return form;
    }
    // Shortcuts reach only the active window.
    void Activate()
    {
        Form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
};
}  // namespace

TEST_F(ImageWindowTest, ItsMenusStandInTheMenuBarAndTheirKeysWorkFromTheToolBar)
{
    MakeForm();
    const QStringList frame = MenuTitles();
    TImageForm *image = NewImage(false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(MenuTitles(), QStringList({"File", "&Edit", "&View", "&Image", "Comm", "Window", "Help"}));
    EXPECT_EQ(image->findChild<QMenuBar *>(), nullptr); // no bar of its own
    EXPECT_EQ(image->mnEdit->property("HelpContext").toInt(), 800);
    EXPECT_EQ(image->mnImage->property("HelpContext").toInt(), 802);

    Activate();
    auto *zoom = Child<QComboBox>(*Form, "cbImageZoom");
    zoom->setFocus();
    ASSERT_EQ(image->ZoomLevel(), 6);
    ASSERT_TRUE(image->GridLines());
    QTest::keyClick(zoom, Qt::Key_G, Qt::ControlModifier);
    EXPECT_FALSE(image->GridLines());
    QTest::keyClick(zoom, Qt::Key_Q, Qt::ControlModifier); // 1 : 1
    EXPECT_EQ(image->ZoomLevel(), 3);
    EXPECT_EQ(zoom->currentIndex(), 0);
    QTest::keyClick(zoom, Qt::Key_P, Qt::ControlModifier); // zoom previous
    EXPECT_EQ(image->ZoomLevel(), 6);

    // An item the Edit menu showed disabled still answers its key later.
    emit image->mnEdit->aboutToShow();
    EXPECT_FALSE(image->miEditCopy->isEnabled()); // nothing selected
    emit image->mnEdit->aboutToHide();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(zoom, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(zoom, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), image->Bitmap().size());

    // Another window's menus take their place; closing leaves the frame's.
    Form->NewDocument(0);
    EXPECT_FALSE(Form->menuBar()->actions().contains(image->mnEdit->menuAction()));
    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuTitles(), frame);
}

TEST_F(ImageWindowTest, TheFrameListsCurrentRowIsTheFrameDrawnOn)
{
    MakeForm();
    TImageForm *anim = NewImage(true);
    ASSERT_NE(anim, nullptr);
    auto *frames = Child<QListWidget>(*Form, "lbAnimFrames");
    Child<QPushButton>(*Form, "btnAnimNew")->click();
    Child<QPushButton>(*Form, "btnAnimNew")->click();
    ASSERT_EQ(frames->count(), 3);
    EXPECT_EQ(anim->Document().CurrentFrame, 2);

    QTest::mouseClick(frames->viewport(), Qt::LeftButton, Qt::NoModifier,
                      frames->visualItemRect(frames->item(1)).center());
    EXPECT_EQ(anim->Document().CurrentFrame, 1);
    QTest::keyClick(frames, Qt::Key_Down);
    EXPECT_EQ(frames->currentRow(), 2);
    EXPECT_EQ(anim->Document().CurrentFrame, 2);
    QTest::keyClick(frames, Qt::Key_Home);
    EXPECT_EQ(anim->Document().CurrentFrame, 0);
    EXPECT_EQ(frames->currentRow(), 0);
    EXPECT_EQ(frames->count(), 3);
}

// After New, a typed delay, Up, a frame chosen and Delete, the preview shows
// the first frame for its delay and then moves on; the delay box takes each
// keystroke, so "50" typed after the "10" it shows is 1050.
TEST_F(ImageWindowTest, ThePreviewPlaysFramesAtTheirDelaysAfterTheFrameCommands)
{
    MakeForm();
    TImageForm *anim = NewImage(true);
    ASSERT_NE(anim, nullptr);
    auto *frames = Child<QListWidget>(*Form, "lbAnimFrames");
    auto *delay = Child<QLineEdit>(*Form, "edAnimFrameDelay");
    const auto click = [&](const char *button) { Child<QPushButton>(*Form, button)->click(); };
    const auto choose = [&](int row) {
        QTest::mouseClick(frames->viewport(), Qt::LeftButton, Qt::NoModifier,
                          frames->visualItemRect(frames->item(row)).center());
    };
    click("btnAnimNew");
    click("btnAnimNew");
    click("btnAnimNew");
    ASSERT_EQ(frames->count(), 4);
    choose(0);
    click("btnAnimNew");
    ASSERT_EQ(delay->text(), "10");
    delay->setFocus();
    delay->selectAll();
    QTest::keyClicks(delay, QStringLiteral("50"));
    click("btnAnimUp");
    choose(2);
    click("btnAnimDelete");
    const TAnimation &animation = anim->Document().Animation;
    ASSERT_EQ(animation.Count(), 4);
    ASSERT_EQ(animation.GetFrame(0).Delay, 50);

    int firstInterval = -1;
    bool movedOn = false;
    QTimer::singleShot(0, [&] {
        auto *preview = Form->findChild<TAnimPreviewDlg *>(QStringLiteral("AnimPreviewDlg"));
        if (!preview)
            return;
        firstInterval = preview->Timer()->interval();
        movedOn = QTest::qWaitFor([&] { return preview->FrameIndex == 1; }, 5000);
        preview->reject();
    });
    click("btnAnimPreview");
    EXPECT_EQ(firstInterval, 500);
    EXPECT_TRUE(movedOn);

    // Typed after the number the box shows, the digits make a longer delay.
    choose(1);
    delay->setFocus();
    delay->end(false);
    QTest::keyClicks(delay, QStringLiteral("50"));
    EXPECT_EQ(animation.GetFrame(1).Delay, 1050);
}

// The frame panel shows the active animation's frames and keeps none of a
// window that is gone: a long recording's pictures are given back when its
// window closes, whichever window becomes active then.
TEST_F(ImageWindowTest, TheFramePanelKeepsNoFramesOfAClosedAnimation)
{
    MakeForm();
    auto *frames = Child<QListWidget>(*Form, "lbAnimFrames");
    const auto freed = [](QList<TTiledImage> &kept) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        for (TTiledImage &image : kept)
            if (!image.IsDetached()) // another holder than this list
                return false;
        return true;
    };
    const auto frameCopies = [](TImageForm *anim) {
        QList<TTiledImage> kept;
        const TAnimation &animation = anim->Document().Animation;
        for (int i = 0; i < animation.Count(); ++i)
            kept << animation.GetFrame(i).Pixels();
        return kept;
    };

    // The last window closes.
    TImageForm *anim = NewImage(true);
    ASSERT_NE(anim, nullptr);
    Child<QPushButton>(*Form, "btnAnimNew")->click();
    Child<QPushButton>(*Form, "btnAnimNew")->click();
    ASSERT_EQ(frames->count(), 3);
    QList<TTiledImage> kept = frameCopies(anim);
    Form->CloseAllDocuments();
    EXPECT_EQ(frames->count(), 0);
    EXPECT_TRUE(freed(kept));

    // A text window stays and becomes active.
    anim = NewImage(true);
    ASSERT_NE(anim, nullptr);
    Child<QPushButton>(*Form, "btnAnimNew")->click();
    kept = frameCopies(anim);
    Form->NewDocument(0);
    anim->parentWidget()->close();
    EXPECT_EQ(frames->count(), 0);
    EXPECT_TRUE(freed(kept));
    Form->CloseAllDocuments();

    // Another animation stays: the panel shows its frames only.
    TImageForm *other = NewImage(true);
    ASSERT_NE(other, nullptr);
    anim = NewImage(true);
    ASSERT_NE(anim, nullptr);
    Child<QPushButton>(*Form, "btnAnimNew")->click();
    ASSERT_EQ(frames->count(), 2);
    kept = frameCopies(anim);
    anim->parentWidget()->close();
    EXPECT_TRUE(freed(kept));
    EXPECT_EQ(frames->count(), other->Document().Animation.Count());
    Form->CloseAllDocuments();
}

// The main window going while an image window is still open and active (as
// when the program ends without closing its documents first) takes the image
// window with it without the image window calling back into the main window
// whose own part is already gone.
TEST_F(ImageWindowTest, TheMainWindowGoesWithAnActiveImageWindowStillOpen)
{
    MakeForm();
    TImageForm *image = NewImage(false);
    ASSERT_NE(image, nullptr);
    Activate();
    ASSERT_TRUE(image->isActiveWindow());
    QPointer<TImageForm> watch(image);
    Form.reset();
    EXPECT_TRUE(watch.isNull());
}

// A small file of 8,000 one-pixel frames on a 512 x 256 screen, each frame
// a whole screen as the window shows it, opens in the image window with its
// frame list drawn, takes an edit, is saved and opened again, all within
// a bound of memory far below what every frame held as a whole screen needs.
TEST_F(ImageWindowTest, TinyFramesOnALargeScreenOpenEditSaveAndReopenInLittleMemory)
{
    MakeForm();
    QStringList errors;
    TImageForm::SetMessageBoxHandler([&](const QString &, const QString &text, QMessageBox::StandardButtons) {
        errors << text;
        return QMessageBox::No;
    });
    const QString name = MakeFile(QStringLiteral("tiny.gif"), testsupport::onePixelFramesGif(512, 256, 8000));
    auto *frames = Child<QListWidget>(*Form, "lbAnimFrames");
    const auto openImage = [&]() -> TImageForm * {
        if (!Form->OpenDocument(name))
            return nullptr;
        auto *form = dynamic_cast<TImageForm *>(Form->ActiveDocument());
        frames->grab(); // the list paints the pictures of the frames it shows
        return form;
    };
    const std::string raised = testsupport::withinAddressSpace(qint64(300) << 20, [&] {
        TImageForm *anim = openImage();
        if (!anim)
            return;
        frames->setCurrentRow(4000);
        frames->grab();
        TAnimDocument &doc = anim->Document();
        doc.EditBitmap(QRect(511, 255, 1, 1)).setPixel(511, 255, ColorToRgb(clRed));
        doc.UpdateCurrentFrame();
        doc.MarkModified();
        anim->CMDocSave();
        Form->CloseAllDocuments();
        openImage();
    });
    EXPECT_EQ(raised, "");
    EXPECT_EQ(errors, QStringList());
    auto *anim = dynamic_cast<TImageForm *>(Form->ActiveDocument());
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(frames->count(), 8000);
    const TAnimation &animation = anim->Document().Animation;
    ASSERT_EQ(animation.Count(), 8000);
    const QImage edited = animation.GetFrame(4000).Picture();
    ASSERT_EQ(edited.size(), QSize(512, 256));
    EXPECT_EQ(edited.pixel(511, 255), ColorToRgb(SnapToSignColor(clRed)));
    EXPECT_EQ(edited.pixel(4000 * 37 % 512, 4000 * 11 % 256), ColorToRgb(SnapToSignColor(clLime)));
    const QImage later = animation.GetFrame(7999).Picture();
    EXPECT_EQ(later.pixel(511, 255), ColorToRgb(clBlack));
    EXPECT_EQ(later.pixel(7999 * 37 % 512, 7999 * 11 % 256), ColorToRgb(SnapToSignColor(clLime)));
    EXPECT_EQ(animation.GetFrame(7999).Delay, 4);
    Form->CloseAllDocuments();
}

// A terminal recording, where each frame rewrites a few text rows and most
// tiles repeat from frame to frame, opens in the image window and is stepped
// through frame by frame from its frame list, holding what repeats once: a
// bound that the tiles under every frame's area held anew (13 MB) pass.
TEST_F(ImageWindowTest, AScreenRecordingSteppedThroughHoldsTheTilesThatRepeatOnce)
{
    MakeForm();
    constexpr int count = 400;
    const QString name = MakeFile(QStringLiteral("terminal.gif"), testsupport::terminalRecordingGif(count));
    auto *frames = Child<QListWidget>(*Form, "lbAnimFrames");
    TImageForm *anim = nullptr;
    const std::string raised = testsupport::withinAddressSpace(qint64(12) << 20, [&] {
        if (!Form->OpenDocument(name))
            return;
        anim = dynamic_cast<TImageForm *>(Form->ActiveDocument());
        frames->setFocus();
        for (int i = 1; i < count; ++i)
            QTest::keyClick(frames, Qt::Key_Down);
    });
    ASSERT_EQ(raised, "");
    // Painted out of the bound: Qt's painter scales on threads of its own,
    // and waits for ever on one it could not start.
    frames->grab();
    ASSERT_NE(anim, nullptr);
    const TAnimDocument &doc = anim->Document();
    ASSERT_EQ(doc.Animation.Count(), count);
    EXPECT_EQ(doc.CurrentFrame, count - 1);
    EXPECT_EQ(doc.Bitmap(), doc.Animation.GetFrame(count - 1).Picture());
    EXPECT_LT(doc.Animation.BytesHeld(), count * TTiledImage::TableBytes(doc.Bitmap().size()) + (qint64(3) << 20));
    Form->CloseAllDocuments();
}

// Ctrl+D is Send in the main menu and, in an image window, drops a floating
// selection: the image window takes it while it holds a selection, wherever
// the focus is in the main window, and it is Send otherwise.
TEST_F(ImageWindowTest, CtrlDDropsTheSelectionWhileThereIsOneAndSendsOtherwise)
{
    MakeForm();
    QList<int> commands;
    Form->SetSignCommands([&commands](int command) { commands << command; });
    TImageForm *image = NewImage(false);
    ASSERT_NE(image, nullptr);
    Activate();
    QWidget *const focusPlaces[] = {Child<QWidget>(*image, "pbImage"), Child<QComboBox>(*Form, "cbImageZoom")};
    for (QWidget *focus : focusPlaces) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus();
        // Ctrl and a letter as the keyboard gives them: the letter's control character.
        const auto ctrl = [focus](Qt::Key key) {
            QTest::sendKeyEvent(QTest::Click, focus, key, QString(QChar(key - Qt::Key_A + 1)), Qt::ControlModifier);
        };
        const QImage before = image->Bitmap();
        ctrl(Qt::Key_A);  // select all
        ctrl(Qt::Key_I);  // invert: the selection floats
        ASSERT_TRUE(image->Tools().Floating);
        ctrl(Qt::Key_D);
        EXPECT_TRUE(commands.isEmpty());
        EXPECT_FALSE(image->Tools().Floating);
        EXPECT_TRUE(image->Tools().SelectionEmpty());
        EXPECT_NE(image->Bitmap(), before);  // dropped in place, inverted

        // Nothing selected: Ctrl+D is Send.
        ctrl(Qt::Key_D);
        EXPECT_EQ(commands, QList<int>({1}));
        commands.clear();
    }
}

// A fill of a selection floats until it is dropped; typing a frame delay
// meanwhile drops it first, so one more Undo takes the fill back.
TEST_F(ImageWindowTest, AFillPendingWhenADelayIsTypedIsUndone)
{
    MakeForm();
    TImageForm *anim = NewImage(true);
    ASSERT_NE(anim, nullptr);
    Activate();
    QWidget *box = Child<QWidget>(*anim, "pbImage");
    const auto pixel = [anim](int x, int y) {
        const int unit = ImageToScreen(1, anim->ZoomLevel());
        return QPoint(ImageToScreen(x, anim->ZoomLevel()) + 6 + unit / 2, ImageToScreen(y, anim->ZoomLevel()) + 6 + unit / 2);
    };
    const auto ctrl = [box](Qt::Key key) {
        QTest::sendKeyEvent(QTest::Click, box, key, QString(QChar(key - Qt::Key_A + 1)), Qt::ControlModifier);
    };
    Child<QToolButton>(*Form, "btnMarquee")->click();
    // The rectangle follows the pointer from the first click to the second.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, pixel(2, 2));
    QTest::mouseMove(box, pixel(10, 8));
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, pixel(10, 8));
    ASSERT_FALSE(anim->Tools().SelectionEmpty());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Delete, Qt::ControlModifier); // Fill
    const QRgb red = anim->Bitmap().pixel(5, 5);
    ASSERT_NE(red, anim->Bitmap().pixel(20, 20));
    ASSERT_TRUE(anim->Tools().Floating);

    auto *delay = Child<QLineEdit>(*Form, "edAnimFrameDelay");
    delay->setFocus();
    delay->selectAll();
    QTest::keyClicks(delay, QStringLiteral("25"));
    EXPECT_EQ(anim->Document().Animation.GetFrame(0).Delay, 25);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(12, 2)); // outside the picture
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(anim->Bitmap().pixel(5, 5), red); // the fill stays until undone
    for (int n = 0; n < 3; ++n)
        ctrl(Qt::Key_Z);
    EXPECT_EQ(anim->Bitmap().pixel(5, 5), anim->Bitmap().pixel(20, 20));
    EXPECT_EQ(anim->Document().Animation.GetFrame(0).Picture().pixel(5, 5), anim->Bitmap().pixel(20, 20));
    EXPECT_EQ(anim->Document().Animation.GetFrame(0).Delay, 10);
}

// A picture handed over by a second start is laid out as one opened from
// the File menu: centred in its window, maximised or not.
TEST_F(ImageWindowTest, APictureHandedOverByASecondStartIsCentred)
{
    MakeForm();
    Activate();
    const bool maximized = MDIChildMaximized;
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = Dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(picture.save(path));
    for (const bool max : {true, false}) {
        SCOPED_TRACE(max);
        // Another window, maximised and then restored.
        MDIChildMaximized = true;
        NewImage(false);
        Form->MDIArea()->activeSubWindow()->showNormal();
        QCoreApplication::processEvents();
        MDIChildMaximized = max;
        ASSERT_TRUE(Form->ExecCopyDataCommand(QStringLiteral("open=") + path));
        auto *image = dynamic_cast<TImageForm *>(Form->ActiveDocument());
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->FileName(), path);
        if (!max)
            Form->MDIArea()->activeSubWindow()->resize(500, 400);
        QCoreApplication::processEvents();
        const QWidget *box = image->PaintBox();
        const QWidget *viewport = Child<QScrollArea>(*image, "ScrollBox")->viewport();
        ASSERT_GT(viewport->width(), box->width());
        ASSERT_GT(viewport->height(), box->height());
        EXPECT_EQ(box->mapTo(viewport, QPoint(0, 0)),
                  QPoint((viewport->width() - box->width()) / 2, (viewport->height() - box->height()) / 2));
        Form->CloseAllDocuments();
        QCoreApplication::processEvents();
    }
    MDIChildMaximized = maximized;
}

// A file that fails to open is told in an error box over the main window,
// not over the document window that is never shown.
TEST_F(ImageWindowTest, AFileThatFailsToOpenIsToldInAnErrorBoxOverTheMainWindow)
{
    RegisterRdfForm();
    TImageForm::SetMessageBoxHandler({});  // the real box
    MakeForm();
    Form->setGeometry(500, 300, 640, 400);
    Activate();
    // Two frames on a screen of 60000 x 60000 pixels; a schedule of no format.
    QByteArray huge = QByteArray("GIF89a") + QByteArray::fromHex("60ea60ea000000");
    for (int i = 0; i < 2; ++i)
        huge += QByteArray::fromHex("2c000000000100010000" "02024c0100");
    huge += ';';
    const struct {
        const char *name;
        QByteArray bytes;
        const char *text; // after the file's name, for a named refusal
        bool named;
    } cases[] = {{"huge.gif", huge, "The animation is too large to open", true}, {"bad.rdf", "no schedule", "", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget *parent = nullptr;
        QRect shown;
        QString text;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                icon = box->icon();
                parent = box->parentWidget();
                shown = box->frameGeometry();
                text = box->text();
                box->done(QMessageBox::Ok);
            }
        });
        watch.start(10);
        const QString path = MakeFile(c.name, c.bytes);
        EXPECT_FALSE(Form->OpenDocument(path));
        watch.stop();
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_EQ(parent, Form.get());
        EXPECT_TRUE(Form->frameGeometry().contains(shown.center())) << shown.x() << "," << shown.y();
        const QString name = c.named ? QDir::toNativeSeparators(path) + QStringLiteral(": ") : QString();
        EXPECT_TRUE(text.startsWith(name + QLatin1String(c.text))) << text.toStdString();
    }
    EXPECT_TRUE(Form->Documents().empty());
}

// A GIF keeps sizes in 16 bits: Save As ".gif" of a picture or an animation
// wider than that tells so and writes nothing, neither a new file nor over
// an old one, and the document stays unsaved under its old name.
TEST_F(ImageWindowTest, SaveAsGifOfAPictureTooWideForAGifTellsSoAndWritesNothing)
{
    MakeForm();
    QStringList errors;
    TImageForm::SetMessageBoxHandler([&](const QString &caption, const QString &text, QMessageBox::StandardButtons) {
        errors << caption + QStringLiteral(": ") + text;
        return QMessageBox::No;
    });
    QImage banner(70000, 16, QImage::Format_RGB32);
    banner.fill(Qt::black);
    for (int x = 0; x < banner.width(); x += 7)
        banner.setPixel(x, x % 16, qRgb(255, 0, 0));
    const QString png = Dir.filePath(QStringLiteral("banner.png"));
    ASSERT_TRUE(WritePngFile(png, banner));
    ASSERT_TRUE(Form->OpenDocument(png));
    auto *picture = dynamic_cast<TImageForm *>(Form->ActiveDocument());
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Bitmap().size(), QSize(70000, 16));
    picture->Document().MarkModified();

    TImageForm *anim = NewImage(true);
    ASSERT_NE(anim, nullptr);
    Child<QPushButton>(*Form, "btnAnimNew")->click();
    // The canvas stops at 4096 pixels: the second frame is given the banner.
    anim->Document().EditWholeBitmap() = picture->Bitmap();
    anim->Document().UpdateCurrentFrame();
    anim->Document().MarkModified();

    const QString message =
        QStringLiteral("Error: The picture is too large for a GIF file (at most 65535 x 65535 pixels).");
    for (TImageForm *window : {picture, anim}) {
        SCOPED_TRACE(window->IsAnimation() ? "animation" : "picture");
        const QString name = window->FileName();
        Form->MDIArea()->setActiveSubWindow(Form->SubWindowOf(window));
        ASSERT_EQ(Form->ActiveDocument(), window);
        for (const bool oldFile : {false, true}) {
            const QString gif = Dir.filePath(QStringLiteral("banner.gif"));
            QFile::remove(gif);
            if (oldFile)
                MakeFile(QStringLiteral("banner.gif"), "old");
            errors.clear();
            window->OnPickSaveName = [&](const QString &, int, const QString &) { return gif; };
            Form->miFileSaveAsClick();
            EXPECT_EQ(errors, QStringList{message});
            EXPECT_EQ(QFileInfo::exists(gif), oldFile);
            if (oldFile) {
                QFile kept(gif);
                ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
                EXPECT_EQ(kept.readAll(), QByteArray("old"));
            }
            EXPECT_EQ(window->FileName(), name);
            EXPECT_EQ(window->CMDocModified(), 1);
        }
    }
    Form->CloseAllDocuments();
}
