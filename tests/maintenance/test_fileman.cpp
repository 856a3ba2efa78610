// The sign file manager window offscreen, its jobs run at once against the
// simulated sign's file store on the letter and the packet protocol.
#include "foundation/common.h"
#include "maintenance/filejobs.h"
#include "maintenance/installthread.h"
#include "maintenance/instos.h"
#include "maintenance/widgets/fileman.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "signlink/comm.h"
#include "signlink/requests.h"
#include "signlink/signjob.h"
#include "signlink/widgets/progress.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/simsettings.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QKeyEvent>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <map>
#include <gtest/gtest.h>

using sim::TRequestFault;
using sim::TSimMemoryLink;
using sim::TSimRequestServer;
using sim::TSimSign;

namespace {

// Runs the window's jobs straight over an in-memory link to the sign.
class DirectRunner : public IFileJobRunner {
public:
    explicit DirectRunner(int version) : sign(version), server(sign), link(sign), requests(link)
    {
        sim::setProtocol(version);
        link.Open(true);
        context.Link = &link;
    }

    TFileJobResult Run(const TFileJob &job, const TShowRows &showRows) override
    {
        Jobs << job.Job;
        TFileJobResult result;
        try {
            switch (job.Job) {
            case 8: UploadFiles(context, requests, job.FileNames); break;
            case 9: DownloadFiles(context, requests, job.FileNames, job.TargetFolder); break;
            case 10:
                result.Directory =
                    ListDirectory(context, requests, [&](const TListingRow &row) { showRows({row}); });
                break;
            case 11: result.LastError = RenameFile(context, requests, job.OldName, job.NewName); break;
            case 12: RemoveFiles(context, requests, job.FileNames); break;
            }
            result.Succeeded = true;
        } catch (const Exception &e) {
            Failures << e.Message();
        }
        return result;
    }

    QString Restart() override
    {
        try {
            SendRestart(requests);
        } catch (const Exception &e) {
            return e.Message();
        }
        return QString();
    }
    void StopRestart() override {}

    TSimSign sign;
    TSimRequestServer server;
    TSimMemoryLink link;
    TSignRequests requests;
    TInstallContext context;
    QList<int> Jobs;
    QStringList Failures;
};

class TestForm : public TFilemanForm {
public:
    explicit TestForm(IFileJobRunner &runner) : TFilemanForm(runner) {}
    explicit TestForm(std::unique_ptr<IFileJobRunner> runner) : TFilemanForm(std::move(runner)) {}
    QStringList Files;
    QString Folder;
    QStringList Messages;

protected:
    QStringList ChooseFiles() override { return Files; }
    QString ChooseFolder() override { return Folder; }
    void ShowMessage(const QString &text, const QString &caption) override { Messages << caption + ": " + text; }
};

class FilemanWindow : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        HalfDuplexMode = true;
        runner.server.DiskTotal = 3000000;
        runner.server.Store("b.txt", "bee");
        runner.server.Store("A.bin", QByteArray(1234567, 'a'));
        runner.server.Store("c.dat", "sea");
        form.RefreshList();
        runner.server.Requests.clear();
        runner.Jobs.clear();
    }
    bool packet() const { return GetParam() >= 3; }
    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(dir.path()).filePath(name);
        testsupport::writeFile(path, bytes);
        return path;
    }
    QTableWidgetItem *row(const QString &caption)
    {
        const auto found = form.ListView1->findItems(caption, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    void select(const QStringList &captions)
    {
        form.ListView1->clearSelection();
        for (const QString &c : captions)
            form.ListView1->selectionModel()->select(form.ListView1->model()->index(row(c)->row(), 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    TVirtualClock clock;
    TScopedClock scoped{clock};
    DirectRunner runner{GetParam()};
    TestForm form{runner};
    QTemporaryDir dir;
};

INSTANTIATE_TEST_SUITE_P(Versions, FilemanWindow, ::testing::Values(1, 3));

}  // namespace

// Made at start-up, the window has no controls and asks the sign nothing;
// shown, it lists nothing until Refresh (or Execute) asks.
TEST(FilemanMade, NoControlsAndNoJobUntilFirstUse)
{
    TVirtualClock clock;
    TScopedClock scoped{clock};
    DirectRunner runner{3};
    runner.server.Store("b.txt", "bee");
    TestForm form{runner};
    EXPECT_TRUE(form.findChildren<QWidget *>().isEmpty());
    EXPECT_TRUE(form.Captions().isEmpty());
    form.show();
    ASSERT_NE(form.ListView1, nullptr);
    EXPECT_TRUE(runner.Jobs.isEmpty());
    form.BnRefesh->click();
    EXPECT_EQ(form.Captions(), QStringList{"b.txt"});
    EXPECT_EQ(runner.Jobs, QList<int>{10});
}

TEST_P(FilemanWindow, ListsTheSignsFilesSortedByName)
{
    EXPECT_EQ(form.windowTitle(), "Sign File Manager");
    EXPECT_EQ(form.Captions(), QStringList({"A.bin", "b.txt", "c.dat"}));
    // The letter protocol groups the size, the packet protocol does not.
    EXPECT_EQ(form.ListView1->item(0, 2)->text(), packet() ? "1234567" : "1,234,567");
    EXPECT_EQ(form.Label1->text(), "Total 3000000 bytes (1765427 bytes free)");
    EXPECT_EQ(form.ListView1->horizontalHeaderItem(0)->text(), "       Name");

    // Refresh lists again from scratch.
    runner.server.Store("d.txt", "d");
    form.BnRefesh->click();
    EXPECT_EQ(form.Captions(), QStringList({"A.bin", "b.txt", "c.dat", "d.txt"}));
}

namespace {

// The packed time of a file the sign stores: the 40-bit value of the sign's
// file header (bytes 13 to 17, least significant first), which runs in
// chronological order.
uint64_t storedTime(const sim::TStoredFile &file)
{
    uint64_t packed = 0;
    for (int i = 0; i < 5; ++i)
        packed |= uint64_t(uint8_t(file.Header[13 + i])) << (8 * i);
    return packed;
}

void setStoredTime(sim::TStoredFile &file, int year, int month, int day, int hour, int minute)
{
    const uint64_t packed = uint64_t(minute) * 64 + uint64_t(hour) * 4096 + uint64_t(day) * 131072 +
                            uint64_t(month) * 4194304 + uint64_t(year) * 67108864;
    for (int i = 0; i < 5; ++i)
        file.Header[13 + i] = char(packed >> (8 * i));
}

}  // namespace

// A sign with ten thousand files: each listing sorts once, after its last
// row, by the column and in the order the user chose, and Add, Remove and
// Refresh keep that choice. Names sort without regard to case, sizes as
// numbers and times in the order of the calendar, whatever their texts;
// rows that compare equal stay in the order the sign listed them, as
// sorting after every row kept them.
TEST_P(FilemanWindow, ManyFilesSortOnceInTheOrderTheUserChose)
{
    // The sign lists by byte order (capitals first). Some names differ only
    // in case; sizes of 0 to 150 bytes and days in February and October
    // repeat, and their texts sort otherwise than their values (99 after
    // 148, "2024.10.1" before "2024.2.1").
    constexpr int count = 10000;
    for (int i = 0; i < count; ++i) {
        const int k = (i * 7919) % count;
        const QByteArray name = (k % 3 ? "f" : "F") + QByteArray::number(k) + ".txt";
        runner.server.Store(name, QByteArray(k % 151, 'x'));
        setStoredTime(runner.server.Files[name], 2024, k % 2 ? 2 : 10, 1 + k % 28, k % 24, k % 7);
        if (k % 97 == 0)
            runner.server.Store(name.toLower() == name ? name.toUpper() : name.toLower(), "twin");
    }
    // The sign's files: their place in its listing and what each column sorts by.
    struct TListed {
        int Order;
        uint64_t Time;
        int64_t Size;
    };
    const auto listed = [&] {
        std::map<QString, TListed> files;
        for (const auto &[name, file] : runner.server.Files)
            files.emplace(QString::fromLatin1(name), TListed{int(files.size()), storedTime(file), file.Data.size()});
        return files;
    };
    QHeaderView *header = form.ListView1->horizontalHeader();
    // Lists once more through the window, counting the list's sorts, and
    // checks every row against the sign's listing and the header's order.
    const auto listAndCheck = [&](const std::function<void()> &command) {
        QSignalSpy sorts(form.ListView1->model(), &QAbstractItemModel::layoutChanged);
        command();
        EXPECT_LE(sorts.count(), 1) << "the list sorted once per row";
        const std::map<QString, TListed> files = listed();
        ASSERT_EQ(size_t(form.ListView1->rowCount()), files.size());
        const int column = header->sortIndicatorSection();
        const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
        // Negative: a before b, 0: equal, positive: b before a (ascending).
        const auto compare = [&](const QString &a, const QString &b) -> int64_t {
            const TListed &x = files.at(a), &y = files.at(b);
            switch (column) {
            case 0: return QString::compare(a, b, Qt::CaseInsensitive);
            case 1: return x.Time < y.Time ? -1 : x.Time > y.Time ? 1 : 0;
            default: return x.Size - y.Size;
            }
        };
        const QStringList captions = form.Captions();
        for (int r = 0; r < captions.size(); ++r) {
            ASSERT_EQ(files.count(captions[r]), 1u) << r;
            if (r == 0)
                continue;
            const int64_t order = compare(captions[r - 1], captions[r]);
            ASSERT_LE(ascending ? order : -order, 0)
                << "row " << r << " is out of order: " << form.ListView1->item(r - 1, column)->text().toStdString()
                << " before " << form.ListView1->item(r, column)->text().toStdString();
            if (order == 0) {
                ASSERT_LT(files.at(captions[r - 1]).Order, files.at(captions[r]).Order)
                    << "rows " << r - 1 << " and " << r << " that compare equal left the sign's order";
            }
        }
    };

    listAndCheck([&] { form.BnRefesh->click(); });
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    // After the fixture's three files, two that differ only in case, in the sign's order.
    EXPECT_EQ(form.Captions().mid(2, 3), QStringList({"c.dat", "F0.txt", "f0.txt"}));

    // The user sorts by time, oldest first, with a click on its header.
    form.show();
    const auto clickHeader = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    clickHeader(1);
    ASSERT_EQ(header->sortIndicatorSection(), 1);
    listAndCheck([&] { form.BnRefesh->click(); });

    // Then by size, largest first, with two clicks on its header.
    clickHeader(2);
    clickHeader(2);
    ASSERT_EQ(header->sortIndicatorSection(), 2);
    ASSERT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(form.ListView1->item(0, 2)->text().toStdString(), packet() ? "1234567" : "1,234,567");
    EXPECT_EQ(form.ListView1->item(1, 2)->text().toStdString(), "150");

    form.Files = {source("new.txt", "new")};
    listAndCheck([&] { form.BnAdd->click(); });
    EXPECT_EQ(runner.server.Files.count("new.txt"), 1u);
    select({"f1.txt", "F3.txt"});
    listAndCheck([&] { form.BnRemove->click(); });
    EXPECT_EQ(runner.server.Files.count("f1.txt"), 0u);
    listAndCheck([&] { form.BnRefesh->click(); });
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_P(FilemanWindow, ButtonsFollowTheSelection)
{
    EXPECT_FALSE(form.BnRead->isEnabled());
    EXPECT_FALSE(form.BnRemove->isEnabled());
    select({"b.txt"});
    EXPECT_TRUE(form.BnRead->isEnabled());
    EXPECT_TRUE(form.BnRemove->isEnabled());
    form.ListView1->clearSelection();
    EXPECT_FALSE(form.BnRead->isEnabled());
    EXPECT_FALSE(form.BnRemove->isEnabled());
    EXPECT_TRUE(form.BnAdd->isEnabled());
}

TEST_P(FilemanWindow, AddUploadsAndListsAgainButRefusesLongNamesBeforeAnyJob)
{
    form.Files = {source("thirteen.char", "x"), source("ok.txt", "y")};
    form.BnAdd->click();
    EXPECT_EQ(form.Messages, QStringList({"Error: File name \"thirteen.char\" is longer than 12 characters."}));
    EXPECT_TRUE(runner.Jobs.isEmpty());
    EXPECT_TRUE(runner.server.Requests.isEmpty());

    form.Messages.clear();
    form.Files = {source("one.txt", "1"), source("two.txt", "22"), source("three.txt", "333")};
    form.BnAdd->click();
    EXPECT_EQ(runner.Jobs, QList<int>({8, 10}));
    EXPECT_EQ(runner.server.Files.at("two.txt").Data, "22");
    EXPECT_EQ(form.Captions(), QStringList({"A.bin", "b.txt", "c.dat", "one.txt", "three.txt", "two.txt"}));
    EXPECT_TRUE(form.Messages.isEmpty());
}

TEST_P(FilemanWindow, RenameInPlace)
{
    // Onto another row's name (case ignored), or too long: refused, no traffic.
    const struct {
        const char *text;
        const char *message;
    } refused[] = {
        {"C.DAT", "Error: File \"C.DAT\" already exists."},
        {"thirteen.char", "Error: File name \"thirteen.char\" is longer than 12 characters."},
        {"B.TXT", nullptr},  // the row itself: nothing to rename
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.text);
        form.Messages.clear();
        form.ListView1Edited(row("b.txt"), QString::fromLatin1(r.text));
        EXPECT_EQ(form.Messages, r.message ? QStringList({QString::fromLatin1(r.message)}) : QStringList());
        EXPECT_EQ(form.Captions(), QStringList({"A.bin", "b.txt", "c.dat"}));
    }
    EXPECT_TRUE(runner.Jobs.isEmpty());
    EXPECT_TRUE(runner.server.Requests.isEmpty());

    // Edited as the user edits: the rename runs after the editor closed.
    row("b.txt")->setText(QStringLiteral("z.txt"));
    QCoreApplication::processEvents();
    EXPECT_EQ(runner.Jobs, QList<int>({11}));
    EXPECT_EQ(runner.server.Files.count("z.txt"), 1u);
    EXPECT_EQ(form.Captions(), QStringList({"A.bin", "c.dat", "z.txt"}));

    // A rename the sign refuses shows the old name again.
    if (packet())
        runner.server.Files.erase("c.dat");  // the sign lost it meanwhile
    else
        runner.server.AddFault(TRequestFault::BadStatus, 1, '5');
    form.ListView1Edited(row("c.dat"), QStringLiteral("d.dat"));
    EXPECT_EQ(form.Captions(), QStringList({"A.bin", "c.dat", "z.txt"}));
}

TEST_P(FilemanWindow, ReadAndRemoveTakeTheSelectedRows)
{
    const QString target = QDir(dir.path()).filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    select({"b.txt", "c.dat"});
    form.Folder = target;
    form.BnRead->click();
    EXPECT_EQ(testsupport::readFile(QDir(target).filePath("b.txt")), "bee");
    EXPECT_EQ(testsupport::readFile(QDir(target).filePath("c.dat")), "sea");
    // A download does not list again.
    EXPECT_EQ(runner.Jobs, QList<int>({9}));

    select({"A.bin", "c.dat"});
    form.BnRemove->click();
    EXPECT_EQ(runner.Jobs, QList<int>({9, 12, 10}));
    EXPECT_EQ(form.Captions(), QStringList({"b.txt"}));
}

// Clicks as a user makes them: a plain click selects its row alone, even a
// row of a larger selection, so Remove takes only what the user sees chosen;
// a rename starts by F2 or by a second, slow click on the one selected row.
TEST_P(FilemanWindow, APlainClickSelectsOneRowAndRenameNeedsThatRowAlone)
{
    form.show();
    QWidget *view = form.ListView1->viewport();
    const auto at = [&](const char *caption) { return form.ListView1->visualItemRect(row(caption)).center(); };
    const auto selected = [&] {
        QStringList names;
        for (const QModelIndex &i : form.ListView1->selectionModel()->selectedRows(0))
            names << i.data().toString();
        names.sort();
        return names;
    };
    // The rename editor, while one is open.
    const auto editor = [&]() -> QLineEdit * {
        for (QLineEdit *e : view->findChildren<QLineEdit *>())
            if (e->isVisible())
                return e;
        return nullptr;
    };
    const auto editing = [&] { return editor() != nullptr; };

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at("A.bin"));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at("c.dat"));
    EXPECT_EQ(selected(), QStringList({"A.bin", "c.dat"}));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at("c.dat"));
    EXPECT_EQ(selected(), QStringList({"c.dat"}));
    EXPECT_FALSE(editing());
    QCoreApplication::processEvents();
    EXPECT_FALSE(editing());

    // F2 renames the one selected row; Esc leaves it as it was.
    QTest::keyClick(form.ListView1, Qt::Key_F2);
    EXPECT_TRUE(editing());
    ASSERT_TRUE(editing());
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_FALSE(editing());
    QCoreApplication::processEvents();  // as a user's next click comes later
    // So does a second click on it, once the double-click time has passed.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at("c.dat"));
    EXPECT_TRUE(QTest::qWaitFor(editing, 20000)) << "a slow second click starts no rename";
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_FALSE(editing());
    EXPECT_TRUE(runner.Jobs.isEmpty());

    form.BnRemove->click();
    EXPECT_EQ(runner.Jobs, QList<int>({12, 10}));
    EXPECT_EQ(form.Captions(), QStringList({"A.bin", "b.txt"}));
    EXPECT_EQ(runner.server.Files.count("A.bin"), 1u) << "a file the user did not choose was removed";
}

TEST_P(FilemanWindow, AHostileNameFromTheSignIsShownButNeverUsed)
{
    runner.server.Store("../.profile", "evil");
    form.RefreshList();
    ASSERT_NE(row("../.profile"), nullptr);
    runner.Jobs.clear();
    runner.server.Requests.clear();

    select({"../.profile"});
    form.Folder = dir.path();
    form.BnRead->click();
    form.BnRemove->click();
    form.ListView1Edited(row("../.profile"), QStringLiteral("fine.txt"));
    EXPECT_EQ(form.Messages.size(), 3);
    EXPECT_TRUE(form.Messages.first().contains("can not be used as a sign file name")) << form.Messages.first().toStdString();
    EXPECT_TRUE(runner.Jobs.isEmpty());
    EXPECT_TRUE(runner.server.Requests.isEmpty());
    EXPECT_NE(row("../.profile"), nullptr);
}

TEST_P(FilemanWindow, RestartSendsOneZ)
{
    runner.server.EndBytes.clear();
    form.bnReset->click();
    EXPECT_EQ(runner.server.EndBytes, "z");
    EXPECT_EQ(form.Messages, QStringList({"Success: Reset OK!!!"}));
    EXPECT_TRUE(runner.server.Requests.isEmpty());

    form.Messages.clear();
    runner.link.Close();
    form.bnReset->click();
    ASSERT_EQ(form.Messages.size(), 1);
    EXPECT_TRUE(form.Messages.first().startsWith("Failure: "));
}

// ---- The program's runner: the maintenance thread under the progress window ----------------

namespace {

class FilemanThreads : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        HalfDuplexMode = true;
        sim::setProtocol(GetParam());
        server.Store("b.txt", "bee");
        server.Store("A.bin", QByteArray(1234567, 'a'));
    }
    std::function<TLinkServices()> services()
    {
        return [this] {
            TLinkServices s;
            s.CreateCommunication = [this](const TCommSign *) -> std::unique_ptr<TCommunication> {
                auto link = std::make_unique<TSimMemoryLink>(sign);
                link->Address = 1;
                return link;
            };
            return s;
        };
    }

    TVirtualClock clock;
    TScopedClock scoped{clock};
    TSimSign sign{GetParam()};
    TSimRequestServer server{sign};
    TProgressForm progress;
    // A user's stop, run on the window's thread while the job waits.
    std::function<void()> FStopUser;
    std::atomic<bool> FStopAsked{false};
    QSemaphore FStopped;
};

INSTANTIATE_TEST_SUITE_P(Versions, FilemanThreads, ::testing::Values(1, 3));

}  // namespace

TEST_P(FilemanThreads, JobsRunOnTheMaintenanceThreadAndRestartOnItsOwnJob)
{
    TestForm form{std::make_unique<TInstallFileJobs>(progress, services())};
    form.RefreshList();
    EXPECT_EQ(form.Captions(), QStringList({"A.bin", "b.txt"}));
    EXPECT_EQ(form.ListView1->item(0, 2)->text(), GetParam() >= 3 ? "1234567" : "1,234,567");
    EXPECT_TRUE(form.Label1->text().startsWith("Total 1048576 bytes"));

    form.ListView1Edited(form.ListView1->item(1, 0), QStringLiteral("c.txt"));
    EXPECT_EQ(form.Captions(), QStringList({"A.bin", "c.txt"}));
    {
        auto lock = sign.Lock();
        EXPECT_EQ(server.Files.count("c.txt"), 1u);
        server.EndBytes.clear();
    }
    form.bnReset->click();
    EXPECT_EQ(form.Messages, QStringList({"Success: Reset OK!!!"}));
    auto lock = sign.Lock();
    EXPECT_EQ(server.EndBytes, "z");
    EXPECT_EQ(std::count_if(sign.Frames.begin(), sign.Frames.end(),
                            [](const sim::TSimFrame &f) { return f.Data == "z"; }),
              1);
}

// Restart on the letter protocol waits for a sign that does not answer: Esc
// or the restart button, relabelled Cancel, stops the wait, the window takes
// commands again, and nothing reports a failure or a time-out. On the packet
// protocol the restart asks for no answer, so a silent sign does not hold it.
TEST_P(FilemanThreads, RestartWaitingForASilentSignStopsOnEscOrCancel)
{
    sign.AddFault(sim::TFault::Silence, 1000000);
    if (GetParam() >= 3) {
        TestForm form{std::make_unique<TInstallFileJobs>(progress, services())};
        form.EnsureWindow();
        form.bnReset->click();
        EXPECT_EQ(form.Messages, QStringList({"Success: Reset OK!!!"}));
        auto lock = sign.Lock();
        EXPECT_GT(sign.Ignored, 0);
        return;
    }
    for (const bool byEsc : {true, false}) {
        SCOPED_TRACE(byEsc ? "Esc" : "Cancel");
        TestForm form{std::make_unique<TInstallFileJobs>(progress, [this, &form] {
            TLinkServices s = services()();
            s.CreateCommunication = [this, &form](const TCommSign *) -> std::unique_ptr<TCommunication> {
                auto link = std::make_unique<TSimMemoryLink>(sign);
                link->Address = 1;
                // The sign's silence ran out a read: the user stops the
                // restart now, while the job still waits for the sign.
                link->OnTimeout = [this, &form] {
                    if (FStopAsked.exchange(true))
                        return;
                    QMetaObject::invokeMethod(&form, [this] { FStopUser(); }, Qt::QueuedConnection);
                    EXPECT_TRUE(FStopped.tryAcquire(1, 60000)) << "the window did not take the stop";
                };
                return link;
            };
            return s;
        })};
        form.EnsureWindow();
        FStopAsked = false;
        QString shownWhileWaiting;
        FStopUser = [&] {
            shownWhileWaiting = form.bnReset->text();
            if (byEsc) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&form, &esc);
            } else {
                form.bnReset->click();
            }
            FStopped.release();
        };
        form.bnReset->click();
        EXPECT_TRUE(FStopAsked);
        EXPECT_EQ(shownWhileWaiting, "Cancel");
        EXPECT_TRUE(form.Messages.isEmpty()) << form.Messages.join('|').toStdString();
        EXPECT_TRUE(form.BnRefesh->isEnabled());
        EXPECT_TRUE(form.ListView1->isEnabled());
        EXPECT_EQ(form.bnReset->text(), "Re&start");
        // The sign heard the restart once and took nothing: the stop ended
        // the job, not its tries running out.
        auto lock = sign.Lock();
        EXPECT_EQ(sign.Ignored, 1);
        EXPECT_TRUE(server.EndBytes.isEmpty());
        sign.Ignored = 0;
    }
}

// ---- Listing speed: the window shown, the sign over TCP -----------------------------------

namespace {

// Paints of a widget, counted.
struct TPaintCounter : QObject {
    int Paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        Paints += event->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace

// Ten thousand files listed through the shown window (the progress window
// over it, the sign behind TCP) take at most about three times the listing
// job alone on the same link: the rows reach the window in batches, not one
// repaint each. The least of up to seven runs of each, so a busy machine
// only slows both; the bound leaves room for that and for the sanitizers.
class FilemanListingSpeed : public ::testing::TestWithParam<int> {};

TEST_P(FilemanListingSpeed, TenThousandFilesWithTheWindowShownTakeAboutTheJobsTime)
{
    const int version = GetParam();
    constexpr int count = 10000;
    sim::setProtocol(version);
    TSimSign sign(version);
    TSimRequestServer server(sign);
    server.DiskTotal = 100u << 20;
    for (int i = 0; i < count; ++i)
        server.Store("f" + QByteArray::number(i) + ".txt", QByteArray(i % 151, 'x'));
    auto runner = sim::TSimRunner::OverTcp(sign);
    ASSERT_TRUE(runner);
    const auto services = [&] {
        TLinkServices s = SettingsLinkServices();
        s.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
            return std::make_unique<TTCPIPComms>("127.0.0.1", runner->Port());
        };
        return s;
    };
    const auto seconds = [](const std::function<void()> &run) {
        QElapsedTimer timer;
        timer.start();
        run();
        return double(timer.nsecsElapsed()) / 1e9;
    };
    const auto jobAlone = [&] {
        TInstallThread job(services(), nullptr);
        job.Job = TInstallThread::ijListDirectory;
        const double taken = seconds([&] {
            job.Resume();
            job.WaitFor();
        });
        EXPECT_TRUE(job.Succeeded()) << job.Failure().toStdString();
        return taken;
    };

    TProgressForm progress;
    TestForm form{std::make_unique<TInstallFileJobs>(progress, services)};
    form.EnsureWindow();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TPaintCounter painted;
    form.ListView1->viewport()->installEventFilter(&painted);
    double job = 1e9, window = 1e9;
    for (int run = 0; run < 7 && (run == 0 || window > 3 * job); ++run) {
        job = std::min(job, jobAlone());
        window = std::min(window, seconds([&] { form.RefreshList(); }));
        ASSERT_EQ(form.ListView1->rowCount(), count);
    }
    EXPECT_GT(painted.Paints, 0) << "the list was never painted";
    EXPECT_LE(window, 4.5 * job) << "window " << window << " s, the job alone " << job << " s";
    std::printf("v%d, %d files: window %.3f s, job alone %.3f s, ratio %.2f\n", version, count, window, job,
                window / job);
    runner->Stop();
}

INSTANTIATE_TEST_SUITE_P(Versions, FilemanListingSpeed, ::testing::Values(0, 1, 2, 3, 4));

// A sign that stays up while the program is started again: the new run's
// request ids start over, and its listing and upload still reach the sign.
TEST(FilemanSignSession, AProgramStartedAgainListsAndUploadsToTheSameSign)
{
    sim::setProtocol(3);
    HalfDuplexMode = true;
    TSimSign sign(3);
    TSimRequestServer server(sign);
    server.Store("a.txt", "abc");
    auto runner = sim::TSimRunner::OverTcp(sign);
    ASSERT_TRUE(runner);
    TLinkServices services = SettingsLinkServices();
    services.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
        return std::make_unique<TTCPIPComms>("127.0.0.1", runner->Port());
    };
    QTemporaryDir dir;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        PacketId = 0;  // a program started again
        TInstallThread list(services, nullptr);
        list.Job = TInstallThread::ijListDirectory;
        list.Resume();
        list.WaitFor();
        ASSERT_TRUE(list.Succeeded()) << list.Failure().toStdString();
        const QString path = QDir(dir.path()).filePath(QStringLiteral("up%1.bin").arg(run));
        testsupport::writeFile(path, QByteArray(700, char('0' + run)));
        TInstallThread upload(services, nullptr);
        upload.Job = TInstallThread::ijUploadFile;
        upload.FileNames = {path};
        upload.Resume();
        upload.WaitFor();
        ASSERT_TRUE(upload.Succeeded()) << upload.Failure().toStdString();
        auto lock = sign.Lock();
        ASSERT_EQ(server.Files.count("up" + QByteArray::number(run) + ".bin"), 1u);
    }
    runner->Stop();
}
