/*
 * Provides a document window for the shell tests that answers the document interface from plain
 * public fields and logs each command it receives as one line in Log. Every instance adds itself
 * to a static list while it is alive, so a test can reach the windows that the main form created
 * through the registered factories. ShellFixture points the private config at a temporary folder,
 * swaps message boxes for a recorder that answers Ok, and registers a factory for each of the
 * three document kinds. TearDown destroys the form first and only then unregisters those kinds and
 * restores the handler, the config path and the code page.
 */
#pragma once
// A stand-in document window for the shell tests: it answers the document
// protocol from fields the test sets and records what it was sent.
#include "foundation/docprotocol.h"
#include "platform/codepage.h"
#include "platform/settings.h"
#include "platform/privateprofile.h"
#include "shell/main.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest calls this when an assertion on QString values fails, so the message shows the text
// in quotes rather than raw bytes.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// The control of that object name below a window; the test fails without it.
template <class T>
T *Child(const QObject &parent, const char *name)
{
    // findChild searches the whole tree below the parent by default. EXPECT_NE records a failure
    // but lets the test go on, so callers can still get nullptr.
    T *child = parent.findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << "no control " << name;
    return child;
}

class FakeDocument : public QWidget, public IDocumentWindow {
public:
    FakeDocument(const TDocumentHosts &hosts, TDocumentKind kind, bool animation)
        : Hosts(hosts), Kind(kind), Animation(animation)
    {
        // The constructor adds the window and the destructor erases it, so All() holds only live
        // windows without any explicit cleanup.
        All().push_back(this);
    }
    ~FakeDocument() override { std::erase(All(), this); }

    static std::vector<FakeDocument *> &All()
    {
        // This list is shared by every test in the program, and the fixture never clears it, so it
        // depends on each window being destroyed.
        static std::vector<FakeDocument *> docs;
        return docs;
    }

    TDocumentKind DocumentKind() const override { return Kind; }
    bool IsAnimation() const override { return Animation; }
    void SetFileName(const QString &fileName) override
    {
        FileName = fileName;
        setWindowTitle(fileName);
    }
    // Reports the Modified field unchanged, so a test sets Modified to make the form treat the
    // document as unsaved.
    int CMDocModified() override { return Modified; }
    // Clears Modified only when SaveAnswer is nonzero, and returns that answer, so setting
    // SaveAnswer to 0 makes a save fail and leaves the document modified.
    int CMDocSave() override
    {
        Log << "save";
        if (SaveAnswer)
            Modified = 0;
        return SaveAnswer;
    }
    int CMDocSaveAs() override
    {
        Log << "saveas";
        return 1;
    }
    int CMDocLoad() override
    {
        Log << "load";
        return LoadAnswer;
    }
    QString CMDocFileName() override { return FileName; }
    int CMDocPrint() override
    {
        Log << "print";
        return 1;
    }
    void CMDocRefreshSources() override { Log << "refresh"; }
    void CMDocResetSent() override { Log << "resetsent"; }
    void CMAppActivated() override { Log << "activated"; }
    void CMAppDeactivated() override { Log << "deactivated"; }
    void CMColorTypeChanged() override { Log << "colortype"; }
    // Log lines carry their arguments, for example "grid 1 2", so a test can compare exact strings
    // in the order the commands arrived.
    void CMGridLines(int wParam, int lParam) override { Log << QStringLiteral("grid %1 %2").arg(wParam).arg(lParam); }
    void FormKeyDown(QKeyEvent *e) override { Log << QStringLiteral("keydown %1").arg(e->key()); }
    void FormKeyUp(QKeyEvent *e) override { Log << QStringLiteral("keyup %1").arg(e->key()); }
    void UpdateAnimPanel() override { Log << "animpanel"; }
    void ApplyToolbarFont() override { Log << "font"; }
    void ApplyToolbarColor() override { Log << "color"; }
    void ApplyToolbarOutline() override { Log << "outline"; }
    void ApplyToolbarOutlineColor() override { Log << "outlinecolor"; }
    void ApplyToolbarHorzAlign() override { Log << "horzalign"; }
    void ApplyToolbarVertAlign() override { Log << "vertalign"; }
    void ApplyToolbarZoom() override { Log << "zoom"; }
    void ToolChanged(int tool, int reason) override { Log << QStringLiteral("tool %1 %2").arg(tool).arg(reason); }
    void SetZoomLevel(int level) override { Log << QStringLiteral("zoomlevel %1").arg(level); }
    void PerformAnimCommand(const TAnimCommand &c) override
    {
        Log << QStringLiteral("anim %1 %2 %3").arg(c.Command).arg(c.Frame).arg(c.Delay);
    }

    // The fields are public so that a test can set the answers before it drives the form and read
    // Log afterwards.
    TDocumentHosts Hosts;
    TDocumentKind Kind;
    bool Animation;
    QString FileName;
    int Modified = 0;
    int SaveAnswer = 1;
    int LoadAnswer = 1;
    // When true, closeEvent ignores the event and the window stays open, as if its save question
    // had been cancelled.
    bool RefuseClose = false;
    QStringList Log;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (RefuseClose)
            event->ignore();
        else
            event->accept();
    }
};

// Empty settings, a private config.ini, the fake document kinds and a message
// box that records instead of blocking.
class ShellFixture : public ::testing::Test {
protected:
    struct Box {
        QString caption;
        QString text;
    };

    void SetUp() override
    {
        Ini = Dir.filePath(QStringLiteral("config.ini"));
        PrivateProfile::SetConfigIniPath(Ini);
        // Records the caption and text and returns Ok without showing anything, so no test blocks
        // on a modal box.
        TMainForm::SetMessageBoxHandler([this](QWidget *, QMessageBox::Icon, const QString &caption,
                                               const QString &text, QMessageBox::StandardButtons) {
            Boxes.push_back({caption, text});
            return QMessageBox::Ok;
        });
        for (TDocumentKind kind : {TDocumentKind::Text, TDocumentKind::Rdf, TDocumentKind::Image})
            RegisterDocumentKind(kind, [kind](const TDocumentHosts &hosts, bool animation) {
                return new FakeDocument(hosts, kind, animation);
            });
    }

    // The titles of the main window's menu bar, in order.
    QStringList MenuTitles() const
    {
        QStringList titles;
        for (QAction *a : Form->menuBar()->actions())
            titles << a->text();
        return titles;
    }

    void TearDown() override
    {
        // The form goes first so that anything it does while closing its documents still reaches
        // the recording handler and the registered kinds.
        Form.reset();
        for (TDocumentKind kind : {TDocumentKind::Text, TDocumentKind::Rdf, TDocumentKind::Image})
            UnregisterDocumentKind(kind);
        TMainForm::SetMessageBoxHandler({});
        PrivateProfile::SetConfigIniPath(QString());
        SetAnsiCodePage(CodePageWindows1252);  // a form made with another locale set it
    }

    void WriteIni(const QByteArray &text)
    {
        QFile f(Ini);
        // Truncate replaces any earlier contents completely.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // A file of that name in the temporary folder.
    QString MakeFile(const QString &name, const QByteArray &bytes = "x")
    {
        // The default content "x" makes the file non-empty.
        const QString path = Dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    TMainForm &MakeForm()
    {
        Form = std::make_unique<TMainForm>();
        Form->show();
        return *Form;
    }

    // The folder, with config.ini and every MakeFile file in it, is removed when the fixture is
    // destroyed, so each test starts without them.
    QTemporaryDir Dir;
    QString Ini;
    // Every message box the form raised, in order. Tests check that it is empty when no message is
    // expected.
    std::vector<Box> Boxes;
    std::unique_ptr<TMainForm> Form;
};
