/*
 * A dialog listing the files on the sign and running file jobs on them through an IFileJobRunner:
 * 10 lists, 8 adds, 9 reads, 11 renames and 12 removes. TInstallFileJobs is the runner that runs
 * each job as a TInstallThread under the progress window, and restarts the sign with a separate
 * thread that can be stopped. Listing rows arrive in batches through a callback and are sorted
 * once at the end. Each name cell keeps its confirmed name under Qt::UserRole. FSettingCaption
 * stops edits made by the program from being taken as renames. FRestarting and FRestartStopped
 * route a second click, Esc or the close box into stopping the restart.
 */
#include "maintenance/widgets/fileman.h"

#include "foundation/kqexception.h"
#include "foundation/resstrings.h"
#include "foundation/widgets/kqdlgs.h"
#include "maintenance/installthread.h"
#include "platform/exceptions.h"
#include "signlink/signjob.h"
#include "signlink/widgets/progress.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Rows sort by name without regard to case, as the sign's names do.
class TCaptionItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // The names "abc" and "ABD" sort as a then b then d, so letter case has no effect on the
    // order.
    bool operator<(const QTableWidgetItem &other) const override
    {
        return QString::compare(text(), other.text(), Qt::CaseInsensitive) < 0;
    }
};

// A time or a size: shown as text, sorted by its value.
class TValueItem : public QTableWidgetItem {
public:
    // This role holds the sort key apart from the shown text, so times and sizes sort by their
    // number and not by how they are written.
    static constexpr int ValueRole = Qt::UserRole + 1;
    TValueItem(const QString &text, uint64_t value) : QTableWidgetItem(text)
    {
        setData(ValueRole, QVariant::fromValue<qulonglong>(value));
        // Only the name column can be edited.
        setFlags(flags() & ~Qt::ItemIsEditable);
    }
    bool operator<(const QTableWidgetItem &other) const override
    {
        // An item without the role reads as 0 and sorts first.
        return data(ValueRole).toULongLong() < other.data(ValueRole).toULongLong();
    }
};

// Restart: one 'z' to the sign of the link settings, holding the link's
// lease like every sign job, without the progress window.
class TRestartSignJob : public TSignJobThread {
public:
    // The null progress form is why no progress window is shown.
    explicit TRestartSignJob(TLinkServices services) : TSignJobThread(std::move(services), nullptr) {}
    // The job lives on the stack in Restart, so the thread is stopped and joined before its
    // members are destroyed.
    ~TRestartSignJob() override { StopAndWait(); }
    QString Failure;

protected:
    void Execute() override
    {
        // leased becomes true only if RunLeased actually ran the lambda, that is, only if the link
        // was obtained.
        bool leased = false;
        RunLeased([this, &leased] {
            leased = true;
            // Any failure the link reports is kept in Failure, which Restart returns.
            RunOnLink(
                nullptr, stConnecting, [](TSignRequests &requests, TCommunication &) { SendRestart(requests); },
                [this](const QString &message) { Failure = message; });
        });
        // A stop while waiting for the link is the user's, not the sign's.
        if (!leased && !Terminated())
            Failure = EKqappException(EKqappException::ecTimeout).Message();
    }
};

}  // namespace

// ---- TInstallFileJobs ---------------------------------------------------------------------

TInstallFileJobs::TInstallFileJobs(TProgressForm &progress, std::function<TLinkServices()> services)
    : FProgress(progress), FServices(std::move(services))
{
}

TFileJobResult TInstallFileJobs::Run(const TFileJob &fileJob, const TShowRows &showRows)
{
    // Each call builds a new thread with fresh link services from FServices and copies the job's
    // fields into it.
    TInstallThread job(FServices(), &FProgress);
    job.Job = fileJob.Job;
    job.FileNames = fileJob.FileNames;
    job.TargetFolder = fileJob.TargetFolder;
    job.OldName = fileJob.OldName;
    job.NewName = fileJob.NewName;
    job.ShowListingRows = showRows;
    RunUnderProgress(FProgress, job);
    TFileJobResult result;
    // The result is read only after RunUnderProgress returns.
    result.Succeeded = job.Succeeded();
    result.LastError = job.LastError;
    result.Directory = job.Directory;
    return result;
}

QString TInstallFileJobs::Restart()
{
    TRestartSignJob job(FServices());
    // FRestartJob points at the stack job only while it runs, so StopRestart can reach it. It is
    // cleared before returning, so a later StopRestart does nothing.
    FRestartJob = &job;
    job.Resume();
    job.WaitFor();
    FRestartJob = nullptr;
    // A fatal message takes precedence over the link failure. An empty result means the restart
    // succeeded.
    if (!job.FatalMessage().isEmpty())
        return job.FatalMessage();
    return job.Failure;
}

void TInstallFileJobs::StopRestart()
{
    if (FRestartJob)
        FRestartJob->Terminate();
}

// ---- TFilemanForm ---------------------------------------------------------------------------

TFilemanForm::TFilemanForm(IFileJobRunner &runner, QWidget *parent) : QDialog(parent), FRunner(runner)
{
    setObjectName(QStringLiteral("FilemanForm"));
    setWindowTitle(QStringLiteral("Sign File Manager"));
}

void TFilemanForm::EnsureWindow()
{
    // The widgets are built on the first call only. Every later call returns here because
    // ListView1 is set. Each command calls this, so it also works before the window has been
    // shown.
    if (ListView1)
        return;
    ListView1 = new QTableWidget(0, 3, this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setHorizontalHeaderLabels(
        {QStringLiteral("       Name"), QStringLiteral("     Last   Modified"), QStringLiteral("       Size")});
    ListView1->setColumnWidth(0, 84);
    ListView1->setColumnWidth(1, 152);
    ListView1->setColumnWidth(2, 160);
    ListView1->verticalHeader()->hide();
    ListView1->setShowGrid(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // F2 renames; a click renames only once its row is the one selected row
    // (ListView1Change), so a click in a larger selection narrows it.
    ListView1->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // Sorting starts on the name column, ascending.
    ListView1->setSortingEnabled(true);
    ListView1->sortByColumn(0, Qt::AscendingOrder);
    ListView1->setMinimumSize(420, 260);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));

    BnAdd = NamedButton(this, "BnAdd", QStringLiteral("&Add"));
    BnRead = NamedButton(this, "BnRead", QStringLiteral("&Read"));
    BnRemove = NamedButton(this, "BnRemove", QStringLiteral("Re&move"));
    BnRefesh = NamedButton(this, "BnRefesh", QStringLiteral("Re&fresh"));
    bnReset = NamedButton(this, "bnReset", QStringLiteral("Re&start"));
    BnExit = NamedButton(this, "BnExit", QStringLiteral("Close"));

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {BnAdd, BnRead, BnRemove, BnRefesh, bnReset})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(BnExit);
    auto *top = new QHBoxLayout;
    top->addWidget(ListView1, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(Label1);

    connect(BnAdd, &QPushButton::clicked, this, &TFilemanForm::BnAddClick);
    connect(BnRead, &QPushButton::clicked, this, &TFilemanForm::BnReadClick);
    connect(BnRemove, &QPushButton::clicked, this, &TFilemanForm::BnRemoveClick);
    connect(BnRefesh, &QPushButton::clicked, this, &TFilemanForm::RefreshList);
    connect(bnReset, &QPushButton::clicked, this, &TFilemanForm::bnResetClick);
    connect(BnExit, &QPushButton::clicked, this, &TFilemanForm::BnExitClick);
    connect(ListView1, &QTableWidget::itemSelectionChanged, this, &TFilemanForm::ListView1Change);
    connect(ListView1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // The handler ignores three cases: items the program is setting, any column but the name,
        // and text that still equals the confirmed name.
        if (FSettingCaption || item->column() != 0 || item->text() == item->data(Qt::UserRole).toString())
            return;
        // The rename runs once the editor has closed, not inside its commit.
        const QPersistentModelIndex at(ListView1->model()->index(item->row(), 0));
        const QString text = item->text();
        QMetaObject::invokeMethod(
            this,
            [this, at, text] {
                // The row may have gone in the meantime, for example through a refresh.
                if (at.isValid())
                    ListView1Edited(ListView1->item(at.row(), 0), text);
            },
            Qt::QueuedConnection);
    });
    // The buttons start matching an empty selection.
    ListView1Change();
}

TFilemanForm::TFilemanForm(std::unique_ptr<IFileJobRunner> runner, QWidget *parent)
    : TFilemanForm(*runner, parent)
{
    // FRunner was bound to *runner by the delegating constructor. Moving the unique_ptr does not
    // move the runner, so the reference stays valid for the form's life.
    FOwnedRunner = std::move(runner);
}

void TFilemanForm::setVisible(bool visible)
{
    // The widgets are built before the first show, however the dialog is shown.
    if (visible)
        EnsureWindow();
    QDialog::setVisible(visible);
}

int TFilemanForm::Execute()
{
    RefreshList();
    return exec();
}

QStringList TFilemanForm::Captions() const
{
    QStringList captions;
    // Before the window is built, the result is empty.
    for (int row = 0; ListView1 && row < ListView1->rowCount(); ++row)
        captions << ListView1->item(row, 0)->text();
    return captions;
}

QStringList TFilemanForm::SelectedCaptions() const
{
    QStringList names;
    for (int row = 0; row < ListView1->rowCount(); ++row)
        if (ListView1->item(row, 0)->isSelected())
            names << ListView1->item(row, 0)->data(Qt::UserRole).toString();
    return names;
}

void TFilemanForm::ListView1Change()
{
    const qsizetype rows = ListView1->selectionModel()->selectedRows().size();
    BnRemove->setEnabled(rows > 0);
    BnRead->setEnabled(rows > 0);
    // A click renames only when exactly one row is selected.
    ListView1->setEditTriggers(rows == 1 ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                                         : QAbstractItemView::EditKeyPressed);
}

// ---- Listing ------------------------------------------------------------------------------

void TFilemanForm::AddRows(const QList<TListingRow> &rows)
{
    if (rows.isEmpty())
        return;
    // With the flag set, the itemChanged handler ignores the setItem calls below.
    FSettingCaption = true;
    int at = ListView1->rowCount();
    // New rows are appended after the existing ones, because batches arrive in several calls
    // during one listing.
    ListView1->setRowCount(at + int(rows.size()));
    for (const TListingRow &row : rows) {
        auto *caption = new TCaptionItem(row.Name);
        // The confirmed name starts as the listed name. Renames compare against it and revert to
        // it.
        caption->setData(Qt::UserRole, row.Name);
        caption->setFlags(caption->flags() | Qt::ItemIsEditable);
        ListView1->setItem(at, 0, caption);
        ListView1->setItem(at, 1, new TValueItem(row.Time, row.TimeOrder));
        auto *size = new TValueItem(row.Size, row.Bytes);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ListView1->setItem(at, 2, size);
        ++at;
    }
    FSettingCaption = false;
}

void TFilemanForm::ShowListingRows(const QList<TListingRow> &rows)
{
    QList<TListingRow> files;
    files.reserve(rows.size());
    for (const TListingRow &row : rows) {
        // A row with a total is a summary line: its text goes to the label and no table row is
        // made. When several come, the last one wins.
        if (!row.Total.isEmpty())
            Label1->setText(row.Total);
        else
            files << row;
    }
    AddRows(files);
}

void TFilemanForm::ShowDirectory(const TSignDirectory &directory)
{
    // An empty file list adds nothing and leaves the label as the streamed rows set it.
    if (directory.Files.isEmpty())
        return;
    Label1->setText(DiskTotalText(directory.DiskTotal, directory.DiskFree));
    QList<TListingRow> rows;
    rows.reserve(directory.Files.size());
    for (const TKQFile &file : directory.Files)
        rows << DirectoryRow(file);
    AddRows(rows);
}

void TFilemanForm::RefreshList()
{
    EnsureWindow();
    ListView1->setRowCount(0);
    Label1->clear();
    // This resets the buttons for the now empty selection.
    ListView1Change();
    // Rows come in the sign's order and are sorted once, after the last, by
    // the column and in the order the user chose: sorting as each row came
    // cost a sort per row.
    ListView1->setSortingEnabled(false);
    // The guard turns sorting back on at any exit, including an exception from the runner.
    const auto sortOnce = qScopeGuard([this] { ListView1->setSortingEnabled(true); });
    TFileJob job;
    job.Job = 10;
    const TFileJobResult result = FRunner.Run(job, [this](const QList<TListingRow> &rows) { ShowListingRows(rows); });
    // Directory rows are added only when the job succeeded. Streamed rows are shown either way.
    if (result.Succeeded)
        ShowDirectory(result.Directory);
}

// ---- Operations ------------------------------------------------------------------------------

bool TFilemanForm::NamesUsable(const QStringList &names)
{
    for (const QString &name : names) {
        try {
            // The first name that CheckSignName rejects ends the check with its message, so
            // nothing is sent.
            CheckSignName(name);
        } catch (const Exception &e) {
            ShowMessage(e.Message(), LoadResString(SError));
            return false;
        }
    }
    return true;
}

void TFilemanForm::BnAddClick()
{
    EnsureWindow();
    const QStringList paths = ChooseFiles();
    if (paths.isEmpty())
        return;
    QStringList names;
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        // A single name that is too long refuses the whole batch before any check or transfer.
        if (name.size() > MaxNameLength) {
            ShowMessage(FormatCatalogue(LoadResString(SFileNameTooLong), {name, QString::number(MaxNameLength)}),
                        LoadResString(SError));
            return;
        }
        names << name;
    }
    if (!NamesUsable(names))
        return;
    TFileJob job;
    job.Job = 8;
    job.FileNames = paths;
    // The result is not checked. The list is refreshed either way, so it shows what the sign now
    // holds.
    FRunner.Run(job, {});
    RefreshList();
}

void TFilemanForm::BnReadClick()
{
    EnsureWindow();
    const QStringList names = SelectedCaptions();
    // Nothing selected means nothing to do and no message.
    if (names.isEmpty() || !NamesUsable(names))
        return;
    const QString folder = ChooseFolder();
    if (folder.isEmpty())
        return;
    TFileJob job;
    job.Job = 9;
    job.FileNames = names;
    job.TargetFolder = folder;
    // No refresh follows, because reading files does not change the sign.
    FRunner.Run(job, {});
}

void TFilemanForm::BnRemoveClick()
{
    EnsureWindow();
    const QStringList names = SelectedCaptions();
    if (names.isEmpty() || !NamesUsable(names))
        return;
    TFileJob job;
    job.Job = 12;
    job.FileNames = names;
    FRunner.Run(job, {});
    RefreshList();
}

void TFilemanForm::SetCaption(QTableWidgetItem *item, const QString &text)
{
    // The flag keeps the itemChanged handler from taking this change as a rename.
    FSettingCaption = true;
    item->setText(text);
    item->setData(Qt::UserRole, text);
    FSettingCaption = false;
}

void TFilemanForm::ListView1Edited(QTableWidgetItem *item, const QString &text)
{
    // old is the confirmed name, so every refusal below puts it back in the cell.
    const QString old = item->data(Qt::UserRole).toString();
    // Whatever the sign did not confirm shows the name it still has.
    auto refuse = [&](const QString &message) {
        SetCaption(item, old);
        if (!message.isEmpty())
            ShowMessage(message, LoadResString(SError));
    };
    if (text.size() > MaxNameLength) {
        refuse(FormatCatalogue(LoadResString(SFileNameTooLong), {text, QString::number(MaxNameLength)}));
        return;
    }
    // The check covers every row's confirmed name, including the edited row, and ignores case.
    // Renaming "abc" to "ABC" matches its own row and is reverted without a message.
    for (int row = 0; row < ListView1->rowCount(); ++row) {
        QTableWidgetItem *other = ListView1->item(row, 0);
        if (other->data(Qt::UserRole).toString().compare(text, Qt::CaseInsensitive) != 0)
            continue;
        // The edited row itself: only the case changed, and the sign's names
        // ignore case, so there is nothing to rename.
        refuse(other == item ? QString() : FormatCatalogue(LoadResString(SFileNamedAlreadyExists), {text}));
        return;
    }
    // Here NamesUsable only shows the message for the first of the two names that CheckSignName
    // rejects. The cell has already been reverted.
    if (!IsPlainSignName(old) || !IsPlainSignName(text)) {
        SetCaption(item, old);
        NamesUsable({old, text});
        return;
    }
    TFileJob job;
    job.Job = 11;
    job.OldName = old;
    job.NewName = text;
    const TFileJobResult result = FRunner.Run(job, {});
    // Only a run that succeeded with LastError 0 confirms the new name.
    if (result.Succeeded && result.LastError == 0)
        SetCaption(item, text);
    else
        SetCaption(item, old);
}

void TFilemanForm::bnResetClick()
{
    EnsureWindow();
    // While a restart runs, the same button, relabelled Cancel, stops it.
    if (FRestarting) {
        StopRestart();
        return;
    }
    // The window takes no other command while it waits for the sign; the
    // restart button, relabelled, and Esc stop the wait.
    FRestarting = true;
    // The stop flag is cleared so that a stop from an earlier run cannot hide this run's result.
    FRestartStopped = false;
    SetCommandsEnabled(false);
    bnReset->setText(QStringLiteral("Cancel"));
    const QString failure = FRunner.Restart();
    bnReset->setText(QStringLiteral("Re&start"));
    SetCommandsEnabled(true);
    FRestarting = false;
    // A restart the user stopped ends without any message.
    if (FRestartStopped)
        return;
    if (failure.isEmpty())
        ShowMessage(LoadResString(SResetOK), LoadResString(SSuccess));
    else
        ShowMessage(failure, LoadResString(SFailure));
}

void TFilemanForm::StopRestart()
{
    FRestartStopped = true;
    FRunner.StopRestart();
}

void TFilemanForm::SetCommandsEnabled(bool enabled)
{
    // bnReset is not in this list, so it stays usable as Cancel while everything else is off.
    for (QWidget *w : std::initializer_list<QWidget *>{ListView1, BnAdd, BnRefesh, BnExit})
        w->setEnabled(enabled);
    // When enabling, Read and Remove follow the current selection rather than being turned on
    // unconditionally.
    if (enabled)
        ListView1Change();
    else {
        BnRead->setEnabled(false);
        BnRemove->setEnabled(false);
    }
}

void TFilemanForm::reject()
{
    // Esc and the window's close box stop a running restart instead of closing.
    if (FRestarting)
        StopRestart();
    else
        QDialog::reject();
}

void TFilemanForm::BnExitClick()
{
    // After closing, the parent is raised and activated so focus returns to it.
    close();
    if (QWidget *main = parentWidget()) {
        main->raise();
        main->activateWindow();
    }
}

// ---- Dialogs ---------------------------------------------------------------------------------

QStringList TFilemanForm::ChooseFiles()
{
    // "*" where the sign's own filter says "*.*": names without a dot count too.
    return QFileDialog::getOpenFileNames(this, QString(), QString(), QStringLiteral("All File(*.*) (*)"));
}

QString TFilemanForm::ChooseFolder()
{
    return QFileDialog::getExistingDirectory(this, LoadResString(SSaveTo));
}

void TFilemanForm::ShowMessage(const QString &text, const QString &caption)
{
    // Only the success caption gets the information icon. Every other caption shows a warning.
    if (caption == LoadResString(SSuccess))
        QMessageBox::information(this, caption, text);
    else
        QMessageBox::warning(this, caption, text);
}
