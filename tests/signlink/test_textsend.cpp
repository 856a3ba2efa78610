// A text window sent to a simulated sign in memory: its pages arrive as the
// sign's page files, exactly as the window exports them, with its sign
// script last; the window counts as sent and a quick send then sends nothing.
#include "platform/clock.h"
#include "platform/settings.h"
#include "signlink/commthread.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simsign.h"
#include "textedit/embedded.h"
#include "textedit/kqcaret.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/textform.h"

#include <gtest/gtest.h>

namespace {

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
    TLinkServices services;
    services.CreateCommunication = [&sign](const TCommSign *) -> std::unique_ptr<TCommunication> {
        auto link = std::make_unique<sim::TSimMemoryLink>(sign);
        link->Address = 1;
        return link;
    };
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

}  // namespace
