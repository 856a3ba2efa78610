// Sending a schedule: the send thread against a simulated sign in memory
// takes the schedule window's files (each text page "IIIIPPPP.emb", each
// picture "IIII.ext", a BMP as PNG), the sign script last; a quick send then
// takes only what changed; the help contexts of the window.
#include "tests/editors/rdffixture.h"

#include "editors/rdfrefresh.h"
#include "editors/rdfscript.h"
#include "editors/schedulesend.h"
#include "editors/widgets/rdfview.h"
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/kqfile.h"
#include "foundation/utilit.h"
#include "platform/clock.h"
#include "signlink/commthread.h"
#include "textedit/embedded.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"
#include "tests/support/sim/jobrecorder.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simsettings.h"

#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

namespace {

class ScheduleSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::setProtocol(3);
        TRdfForm::SetMessageBoxHandler([this](const QString &caption, const QString &text, auto) {
            Told << caption + ": " + text;
            return QMessageBox::Ok;
        });
        form.Document().SetScreenSize(128, 32);
        text = MakeKqt(dir, "News.kqt", 2);
        picture = MakeBmp(dir, "Logo.bmp", 16, 8);
        SetFileWriteTime(picture, DateTimeToFileTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))));
        ASSERT_TRUE(form.Document().AddTask(nullptr, text));
        TRdfNode *logo = form.Document().AddTask(nullptr, picture);
        ASSERT_TRUE(logo);
        logo->Task()->Left = 64;  // beside the text: no overlap
    }
    void TearDown() override { TRdfForm::SetMessageBoxHandler(nullptr); }

    // Runs one send job of the window the way the main window does.
    void send(int job) { send(job, form); }
    void send(int job, TRdfForm &form)
    {
        ASSERT_EQ(form.CMDocBeforeSend(), 0) << Told.join('\n').toStdString();
        TLinkServices services = sim::MemoryLinkServices(sim.sign);
        TCommThread thread(job, services, nullptr);
        thread.Document = &form;
        {
            auto lock = sim.sign.Lock();
            sim.server.StoredOrder.clear();
            sim.server.EndBytes.clear();
        }
        thread.Resume();
        thread.WaitFor();
        EXPECT_EQ(thread.FatalMessage(), QString());
        EXPECT_TRUE(thread.Succeeded());
    }
    // The picture edited in another program: new bytes stamped with day.
    // The background pass a send starts may still be running; one that ran
    // between the write and the stamp would carry the file under the time of
    // the write, later than any stamp that follows.
    void editPicture(int width, int day)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Refresher().RefreshRunning(); }, 60000));
        MakeBmp(dir, "Logo.bmp", width, 8);
        SetFileWriteTime(picture, DateTimeToFileTime(QDateTime(QDate(2024, 5, day), QTime(7, 8, 9))));
    }
    QList<QByteArray> stored()
    {
        auto lock = sim.sign.Lock();
        return sim.server.StoredOrder;
    }
    QByteArray file(const QByteArray &name)
    {
        auto lock = sim.sign.Lock();
        return sim.server.Files[name].Data;
    }

    // The sign holds the window's carried copy of the picture, in that colour.
    void expectPictureSent(TRdfForm &window, const QString &picture, QRgb colour)
    {
        const int source = window.Sources().IndexOfFile(picture);
        ASSERT_GE(source, 0);
        const QByteArray name = SourceSignFileName(source, picture).toLatin1();
        EXPECT_TRUE(stored().contains(name));
        QImage png;
        ASSERT_TRUE(png.loadFromData(file(name), "PNG"));
        EXPECT_EQ(png.pixel(8, 4) & 0xFFFFFF, colour);
    }

    TVirtualClock clock;
    TScopedClock scoped{clock};
    QTemporaryDir dir;
    QStringList Told;
    TRdfForm form;
    sim::TServedSign sim;
    QString text, picture;
};

TEST_F(ScheduleSend, SendTakesEveryPageAndPictureThenTheScript)
{
    send(TCommThread::jbSend);
    EXPECT_EQ(stored(), QList<QByteArray>({"00000000.emb", "00000001.emb", "0001.png", "autorun.rdf"}));

    // The pages as the page export makes them from the carried copy.
    TKQEdit edit;
    LoadFromFile(edit, text);
    EXPECT_EQ(file("00000000.emb"), ExportPageFile(edit, 0));
    EXPECT_EQ(file("00000001.emb"), ExportPageFile(edit, 1));
    EXPECT_TRUE(file("00000000.emb").startsWith(QByteArray(EmbSignature, 8)));
    // The BMP goes as a PNG of the same size.
    QImage png;
    ASSERT_TRUE(png.loadFromData(file("0001.png"), "PNG"));
    EXPECT_EQ(png.size(), QSize(16, 8));
    {
        // The picture is stamped with its file's time on disk: 07:08:09.
        auto lock = sim.sign.Lock();
        EXPECT_EQ(uint8_t(sim.server.Files["0001.png"].Header[13]) & 0x3F, 9);
    }
    // The script names exactly those files.
    const QByteArray script = file("autorun.rdf");
    EXPECT_EQ(script, form.WriteAutorunRdf());
    for (const char *name : {"00000000.emb", "00000001.emb", "0001.png"})
        EXPECT_TRUE(script.contains(name)) << name;
    {
        auto lock = sim.sign.Lock();
        EXPECT_EQ(sim.server.EndBytes, "z");
    }
    EXPECT_TRUE(form.Document().SourcesSent);
    for (int i = 0; i < form.Sources().Count(); ++i)
        EXPECT_TRUE(form.Sources().Items(i)->Sent) << i;
}

TEST_F(ScheduleSend, QuickSendTakesOnlyWhatChanged)
{
    send(TCommThread::jbSend);

    // Nothing changed: nothing but the end byte, which still says "sent".
    send(TCommThread::jbQuickSend);
    EXPECT_TRUE(stored().isEmpty());
    {
        auto lock = sim.sign.Lock();
        EXPECT_EQ(sim.server.EndBytes, "z");
    }

    // The picture edited in another program: the refresh copies it again.
    editPicture(20, 7);
    form.Document().Modified = false;
    form.CMDocRefreshSources();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Document().Modified; }, 60000));
    send(TCommThread::jbQuickSend);
    EXPECT_EQ(stored(), QList<QByteArray>({"0001.png", "autorun.rdf"}));
    QImage png;
    ASSERT_TRUE(png.loadFromData(file("0001.png"), "PNG"));
    EXPECT_EQ(png.size(), QSize(20, 8));

    // Edited again just before the send: the send finds it without waiting
    // for the background refresh.
    editPicture(24, 8);
    send(TCommThread::jbQuickSend);
    EXPECT_EQ(stored(), QList<QByteArray>({"0001.png", "autorun.rdf"}));
    ASSERT_TRUE(png.loadFromData(file("0001.png"), "PNG"));
    EXPECT_EQ(png.size(), QSize(24, 8));

    // An edit of the tree sends the script alone.
    form.Document().RootNode()->Child(0)->Child(0)->Frame()->Pause = 3000;
    form.Document().Edited();
    send(TCommThread::jbQuickSend);
    EXPECT_EQ(stored(), QList<QByteArray>({"autorun.rdf"}));
}

TEST_F(ScheduleSend, QuickSendAfterASaveThatDroppedASourceSendsTheRenumberedPicture)
{
    send(TCommThread::jbSend);
    // The text goes; the save drops its file and the picture becomes source 0,
    // a name that on the sign is still the first page's source.
    TRdfDocument &doc = form.Document();
    TRdfNode *news = doc.RootNode()->Child(0);
    form.Select(news);
    form.miEditCutClick();
    doc.SaveToFile(dir.filePath("show.rdf"));
    ASSERT_EQ(doc.Sources().Count(), 1);
    EXPECT_FALSE(doc.Sources().Items(0)->Sent);
    send(TCommThread::jbQuickSend);
    EXPECT_EQ(stored(), QList<QByteArray>({"0000.png", "autorun.rdf"}));
    EXPECT_TRUE(file("autorun.rdf").contains("0000.png"));
}

TEST_F(ScheduleSend, PicturesOfOneNameFromSeveralFoldersAllReachTheSignAfterSaveAndReopen)
{
    // Beside the fixture's Logo.bmp (red), two more logo.bmp from other folders.
    ASSERT_TRUE(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
    const QStringList pictures = {picture, MakeBmp(dir, "a/logo.bmp", 16, 8, QColor(0, 0, 255)),
                                  MakeBmp(dir, "b/logo.bmp", 16, 8, QColor(0, 255, 0))};
    const QList<QRgb> colours = {0xFF0000, 0x0000FF, 0x00FF00};
    for (int i = 1; i < 3; ++i) {
        TRdfNode *task = form.Document().AddTask(nullptr, pictures[i]);
        ASSERT_TRUE(task);
        task->Task()->Left = 64 + 16 * i;  // side by side: no overlap
    }
    const QString path = dir.filePath("logos.rdf");
    form.Document().SaveToFile(path);

    // Opened where the files on disk are gone: the copies stand in.
    for (const QString &file : pictures)
        ASSERT_TRUE(QFile::remove(file));
    TRdfForm reopened;
    reopened.SetFileName(path);
    ASSERT_EQ(reopened.CMDocLoad(), 1);
    send(TCommThread::jbSend, reopened);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectPictureSent(reopened, pictures[i], colours[i]);
    }
}

TEST_F(ScheduleSend, PicturesWhoseNamesDifferOnlyInCaseStayTwoThroughSaveReopenAndSend)
{
    // Beside the fixture's Logo.bmp (red), logo.bmp (green) in the same folder.
    const QStringList pictures = {picture, MakeBmp(dir, "logo.bmp", 16, 8, QColor(0, 255, 0))};
    const QList<QRgb> colours = {0xFF0000, 0x00FF00};
    TRdfNode *task = form.Document().AddTask(nullptr, pictures[1]);
    ASSERT_TRUE(task);
    task->Task()->Left = 96;
    const auto check = [&](TRdfForm &window) {
        ASSERT_EQ(window.Sources().Count(), 3);
        send(TCommThread::jbSend, window);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            // What the preview shows, and what the sign gets.
            QString copy;
            window.Sources().GetSourcePath(pictures[i], false, copy);
            EXPECT_EQ(QImage(copy).pixel(8, 4) & 0xFFFFFF, colours[i]);
            expectPictureSent(window, pictures[i], colours[i]);
        }
    };
    check(form);
    const QString path = dir.filePath("logos.rdf");
    form.Document().SaveToFile(path);

    // Reopened beside the files, then where they are gone and only the
    // carried copies stand in.
    for (const bool filesGone : {false, true}) {
        SCOPED_TRACE(filesGone);
        if (filesGone)
            for (const QString &file : pictures)
                ASSERT_TRUE(QFile::remove(file));
        TRdfForm reopened;
        reopened.SetFileName(path);
        ASSERT_EQ(reopened.CMDocLoad(), 1);
        check(reopened);
    }
}

TEST_F(ScheduleSend, AFailedSendLeavesEverythingToSend)
{
    TLinkServices services;
    services.CreateCommunication = [](const TCommSign *) -> std::unique_ptr<TCommunication> {
        throw EKqappException(EKqappException::ecCanNotOpenPort);
    };
    TCommThread thread(TCommThread::jbSend, services, nullptr);
    thread.Document = &form;
    thread.Resume();
    thread.WaitFor();
    EXPECT_FALSE(thread.Succeeded());
    EXPECT_FALSE(form.Document().SourcesSent);
    for (int i = 0; i < form.Sources().Count(); ++i)
        EXPECT_FALSE(form.Sources().Items(i)->Sent) << i;
}

// A carried text whose page would pass the page file cap (a time field of
// month and day names, 800 points, character spacing 3000): the send stops
// with a message naming the text and its page while it makes its files,
// before the sign is reached, so the sign gets nothing and keeps what it had.
TEST_F(ScheduleSend, ACarriedTextWithAPageTooLargeStopsTheSendNamingTheTextAndThePage)
{
    TKQEdit spaced;
    spaced.PageWidth = 128;
    spaced.PageHeight = 32;
    spaced.CharSpace = 3000;
    spaced.SelectedFont = TKQFont(QStringLiteral("Times New Roman"), 1, 0, 800);
    TKQTimeFormat names;
    names.SetFormat(QStringLiteral("mmmm dddd"));
    spaced.InsertTimeField(names);
    const QString path = dir.filePath(QStringLiteral("Spaced.kqt"));
    SaveToFile(spaced, path);
    TRdfNode *task = form.Document().AddTask(nullptr, path);
    ASSERT_TRUE(task);
    task->Task()->Top = 16;  // below the others: no overlap
    ASSERT_EQ(form.CMDocBeforeSend(), 0) << Told.join('\n').toStdString();

    TLinkServices services = sim::MemoryLinkServices(sim.sign);
    sim::TJobRecorder progress;
    {
        TCommThread thread(TCommThread::jbSend, services, &progress);
        thread.Document = &form;
        thread.Resume();
        thread.WaitFor();
        EXPECT_FALSE(thread.Succeeded());
    }
    EXPECT_EQ(progress.LastMessage().toStdString(),
              "Spaced.kqt: Page 1 is too large for the sign: its picture and the characters of its live fields "
              "need more than 16777216 pixels. Please use smaller fonts, less character spacing or fewer live "
              "fields on the page.");
    EXPECT_EQ(stored(), QList<QByteArray>());
    EXPECT_FALSE(form.Document().SourcesSent);
}

// A BMP sent as PNG that no longer reads as a picture fails the send, and
// the message names the picture's file.
TEST_F(ScheduleSend, APictureThatCannotBeReadIsNamedWhenTheSendFails)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Refresher().RefreshRunning(); }, 60000));
    QFile damaged(picture);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly) && damaged.write("BM garbage") > 0);
    damaged.close();
    SetFileWriteTime(picture, DateTimeToFileTime(QDateTime(QDate(2024, 5, 7), QTime(7, 8, 9))));
    ASSERT_EQ(form.CMDocBeforeSend(), 0) << Told.join('\n').toStdString();
    TLinkServices services = sim::MemoryLinkServices(sim.sign);
    sim::TJobRecorder progress;
    TCommThread thread(TCommThread::jbSend, services, &progress);
    thread.Document = &form;
    thread.Resume();
    thread.WaitFor();
    EXPECT_FALSE(thread.Succeeded());
    EXPECT_EQ(progress.LastMessage(), QDir::toNativeSeparators(picture) + QStringLiteral(": Invalid image"));
    EXPECT_FALSE(stored().contains("autorun.rdf"));
}

// A clock eight hours east of UTC for the test's time, then the one before.
struct TEastOfUtc {
    QByteArray Saved = qgetenv("TZ");
    bool HadZone = qEnvironmentVariableIsSet("TZ");
    TEastOfUtc()
    {
        qputenv("TZ", "UTC-8");
        tzset();
    }
    ~TEastOfUtc()
    {
        if (HadZone)
            qputenv("TZ", Saved);
        else
            qunsetenv("TZ");
        tzset();
    }
};

// Every file a schedule carries is stamped on the sign with the local time of
// its file, as the script and every other file are with the local time now:
// a picture written at 14:00 in UTC+8 is listed 14:00, not 06:00.
TEST_F(ScheduleSend, CarriedFilesAreStampedInLocalTimeAsEveryOtherFile)
{
    TEastOfUtc zone;
    ASSERT_EQ(QDateTime(QDate(2024, 5, 6), QTime(14, 0)).offsetFromUtc(), 8 * 3600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Refresher().RefreshRunning(); }, 60000));
    SetFileWriteTime(picture, DateTimeToFileTime(QDateTime(QDate(2024, 5, 6), QTime(14, 0, 7))));
    send(TCommThread::jbSend);
    const auto stamp = [&](const QByteArray &name) {
        auto lock = sim.sign.Lock();
        TKQFileTime time;
        time.SetPacked(reinterpret_cast<const uint8_t *>(sim.server.Files[name].Header.constData()) + 13);
        return time;
    };
    EXPECT_EQ(stamp("0001.png").AsString().toStdString(), "2024.5.6 14:00");
    const TKQFileTime script = stamp("autorun.rdf");
    const QDateTime scriptTime(QDate(int(script.Year()), int(script.Month()), int(script.Day())),
                               QTime(int(script.Hour()), int(script.Minute()), int(script.Second())));
    EXPECT_LT(std::abs(scriptTime.secsTo(QDateTime::currentDateTime())), 600) << script.AsString().toStdString();
}

TEST_F(ScheduleSend, ScrollingTextSendsItsPagesWithoutTheRunningPage)
{
    TScheduleSend plan(form.Document());
    TRdfSources &sources = form.Sources();
    const int scrolling = sources.IncludeSourceEx(text, true, 0);
    sources.Items(scrolling)->Used = true;
    // Marked by the tree: only the sources in use go.
    const TSendPlan full = plan.Plan(true);
    EXPECT_EQ(full.Files, QStringList({"00000000.emb", "00000001.emb", "0001.png"}));
    EXPECT_TRUE(full.Script);
    EXPECT_TRUE(full.SomethingSent);

    // In use as scrolling text: running mode's extra page is the sign's own.
    TRdfNode *task = form.Document().RootNode()->Child(0);
    task->Task()->SourceKind = TRdfTask::skTextLeft;
    TKQEdit running;
    LoadFromFile(running, text);
    SetRunningMode(running, true);
    const int pages = GetPageCount(running);
    ASSERT_GE(pages, 2);
    QStringList expected{"0001.png"};
    for (int p = 0; p < pages - 1; ++p)
        expected << SourcePageFileName(scrolling, p);
    EXPECT_EQ(plan.Plan(true).Files, expected);
}

TEST_F(ScheduleSend, HelpContextsOfTheWindow)
{
    EXPECT_EQ(form.property("HelpContext").toInt(), 202);
    EXPECT_EQ(form.findChild<QMenu *>("mnEdit")->property("HelpContext").toInt(), 900);
    const auto page = [&](const char *name) { return form.findChild<QWidget *>(QLatin1String(name)); };
    EXPECT_EQ(page("Task")->property("HelpContext").toInt(), 501);
    EXPECT_EQ(page("Frame")->property("HelpContext").toInt(), 502);
    EXPECT_EQ(page("Root")->property("HelpContext").toInt(), 500);
    for (QGroupBox *group : page("Task")->findChildren<QGroupBox *>())
        EXPECT_EQ(group->property("HelpContext").toInt(), 24);
    for (QGroupBox *group : page("Frame")->findChildren<QGroupBox *>())
        EXPECT_EQ(group->property("HelpContext").toInt(), 25);
}

} // namespace
