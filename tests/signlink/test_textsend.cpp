// A text window sent to a simulated sign in memory: its pages arrive as the
// sign's page files, exactly as the window exports them, with its sign
// script last; the window counts as sent and a quick send then sends nothing.
#include "platform/clock.h"
#include "platform/settings.h"
#include "signlink/commthread.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/jobrecorder.h"
#include "tests/support/sim/simsign.h"
#include "tests/support/testsupport.h"
#include "textedit/embedded.h"
#include "textedit/kqcaret.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/textform.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Opens in form a one-page text of 128 x 32 whose only cell is a time field
// "mmmm dddd" in Times New Roman, with the page's character spacing and the
// font's size given as the file holds them (32 bits, little-endian, in hex).
void openTimeFieldText(TTextForm &form, const QString &name, const char *charSpace, const char *fontSize)
{
    const QByteArray hex = QByteArray("8B4B51540D0A1A0A 01000000"
                                      "50414745 3C000000 80000000 20000000 00000000 00000000 00000000 00000000"
                                      "00000000 01000000 00000000 ") +
                           charSpace + " 00000000 00000000 08000000 00000000 00000000" +
                           "464F4E54 1A000000 01000000 0F 54696D6573204E657720526F6D616E 00 00 " + fontSize +
                           "54494D45 12000000 01000000 00000000 09 6D6D6D6D2064646464"
                           "54455854 08000000 000001FF 000004FF"
                           "46454E44 00000000";
    ASSERT_TRUE(testsupport::writeFile(name, testsupport::fromHex(hex.constData())));
    form.SetFileName(name);
    ASSERT_EQ(form.CMDocLoad(), 1);
}

// Sends form (job 1) to sign, at address 1 behind the in-memory link; true
// when the job succeeded. progress records what the job showed.
bool sendToMemorySign(TTextForm &form, sim::TSimSign &sign, sim::TJobRecorder &progress)
{
    sign.Address = 1;
    TCommThread thread(TCommThread::jbSend, sim::MemoryLinkServices(sign), &progress);
    thread.Document = &form;
    thread.Resume();
    thread.WaitFor();
    return thread.Succeeded();
}

TEST(TextSend, ATwoPageMessageLandsAsItsPageFilesAndTheScript)
{
    HalfDuplexMode = true;
    linkfixture::setProtocol(3);
    TVirtualClock clock;
    TScopedClock scoped{clock};
    {
        RegistryKey root;
        root.WriteInteger("SignWidth", 32);
        root.WriteInteger("SignHeight", 16);
    }
    TTextForm form;
    InsertText(form.Editor(), "AB");
    form.Editor().History.RecordTypedCell(kcPageBreak);
    InsertText(form.Editor(), "C");
    form.View().Changed();
    ASSERT_EQ(GetPageCount(form.Editor()), 2);

    sim::TSimSign sign(3);
    sign.Address = 1;
    sim::TSimRequestServer server(sign);
    TLinkServices services = sim::MemoryLinkServices(sign);
    auto send = [&](int job) {
        TCommThread thread(job, services, nullptr);
        thread.Document = &form;
        thread.Resume();
        thread.WaitFor();
        EXPECT_EQ(thread.FatalMessage(), QString());
        EXPECT_TRUE(thread.Succeeded());
    };
    send(TCommThread::jbSend);
    {
        auto lock = sign.Lock();
        EXPECT_EQ(server.StoredOrder, QList<QByteArray>({"0000.emb", "0001.emb", "autorun.rdf"}));
        for (int page = 0; page < 2; ++page)
            EXPECT_EQ(server.Files[PageFileName(page).toLatin1()].Data, ExportPageFile(form.Editor(), page));
        EXPECT_EQ(server.Files["autorun.rdf"].Data, form.WriteAutorunRdf());
        EXPECT_EQ(server.EndBytes, "z");
        server.StoredOrder.clear();
    }
    EXPECT_EQ(form.Sent, 1);

    // Unchanged: a quick send sends no file.
    send(TCommThread::jbQuickSend);
    {
        auto lock = sign.Lock();
        EXPECT_TRUE(server.StoredOrder.isEmpty());
    }
}

// The 164-byte text whose one time field ("mmmm dddd" in a font of 800
// points, character spacing 3000) took 15 s and 425 MB to export: the send
// stops at its first page with a message naming it, sends neither that page
// nor the sign script, and does not count as sent.
TEST(TextSend, APageTooLargeForItsFileStopsTheSendNamingThePageAndSendsNoScript)
{
    HalfDuplexMode = true;
    linkfixture::setProtocol(3);
    TVirtualClock clock;
    TScopedClock scoped{clock};
    QTemporaryDir dir;
    TTextForm form;
    openTimeFieldText(form, dir.filePath(QStringLiteral("spaced-time-field.kqt")), "B80B0000", "20030000");
    ASSERT_EQ(form.Editor().CharSpace, 3000);

    sim::TSimSign sign(3);
    sim::TSimRequestServer server(sign);
    sim::TJobRecorder progress;
    const auto start = testsupport::processorTime();
    EXPECT_FALSE(sendToMemorySign(form, sign, progress));
    // Far above what measuring the page takes: drawing its tables took 15 s.
    EXPECT_LT((testsupport::processorTime() - start).count(), 10000);
    EXPECT_EQ(progress.LastMessage().toStdString(),
              "Page 1 is too large for the sign: its picture and the characters of its live fields need more "
              "than 16777216 pixels. Please use smaller fonts, less character spacing or fewer live fields on "
              "the page.");
    {
        auto lock = sign.Lock();
        EXPECT_TRUE(server.StoredOrder.isEmpty());
        EXPECT_FALSE(server.Files.contains("autorun.rdf"));
    }
    EXPECT_EQ(form.Sent, 0);
}

// A time field whose characters, spaced 27392 pixels apart, are too wide for
// the page file's 16-bit fields: the page cannot be exported, and the send
// stops with that message before the sign is reached. The sign is not
// cleared and keeps its files, gets no clock, no page and no script.
TEST(TextSend, APageThatCannotBeExportedStopsTheSendBeforeTheSignIsCleared)
{
    HalfDuplexMode = true;
    linkfixture::setProtocol(3);
    TVirtualClock clock;
    TScopedClock scoped{clock};
    QTemporaryDir dir;
    TTextForm form;
    openTimeFieldText(form, dir.filePath(QStringLiteral("wide-time-field.kqt")), "006B0000", "0C000000");
    ASSERT_EQ(form.Editor().CharSpace, 27392);

    sim::TSimSign sign(3);
    sim::TSimRequestServer server(sign);
    server.Store("0000.emb", "the page shown now");
    server.Store("autorun.rdf", "its script");
    sim::TJobRecorder progress;
    EXPECT_FALSE(sendToMemorySign(form, sign, progress));
    EXPECT_TRUE(progress.LastMessage().startsWith("The page cannot be exported: the width of a live field ("))
        << progress.LastMessage().toStdString();
    auto lock = sign.Lock();
    EXPECT_EQ(sign.Delivered, QByteArray());
    EXPECT_EQ(server.Clears, 0);
    EXPECT_TRUE(server.Commands.isEmpty());
    EXPECT_EQ(server.Files.size(), 2u);
    EXPECT_EQ(server.Files["0000.emb"].Data, "the page shown now");
    EXPECT_EQ(form.Sent, 0);
}

}  // namespace
