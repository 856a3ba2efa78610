#pragma once
// "Sign File Manager": the files of the sign that the link settings name,
// listed sorted by name; Add uploads local files, Read copies sign files into
// a folder, Remove and an edited name remove and rename on the sign, Restart
// tells the sign to restart. Each operation is a maintenance job under the
// progress window; every name is checked before a job starts, so a refused
// name never reaches the sign. Made at start-up, it makes its controls when it
// is first shown or used.
#include "maintenance/filejobs.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class TJobThread;
class TProgressForm;
struct TLinkServices;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// One job of the window as the maintenance thread runs it.
struct TFileJob {
    // 8 upload, 9 download, 10 list, 11 rename, 12 remove.
    int Job = 10;
    QStringList FileNames;
    QString TargetFolder;
    QString OldName;
    QString NewName;
};

struct TFileJobResult {
    bool Succeeded = false;
    int32_t LastError = -1;
    // The packet protocol's listing (job 10).
    TSignDirectory Directory;
};

// How the window reaches the sign.
class IFileJobRunner {
public:
    virtual ~IFileJobRunner() = default;
    // The rows of a letter-protocol listing, as many as came at once.
    using TShowRows = std::function<void(const QList<TListingRow> &rows)>;
    // Runs job under the progress window and returns after its end; the rows
    // of a letter-protocol listing reach showRows on this thread as they
    // arrive, in batches.
    virtual TFileJobResult Run(const TFileJob &job, const TShowRows &showRows) = 0;
    // Tells the sign of the link settings to restart, off this thread; the
    // failure's message, empty after a success.
    virtual QString Restart() = 0;
    // Stops a running Restart (called from within it, on this thread).
    virtual void StopRestart() = 0;
};

// The window's jobs as the program runs them: the maintenance thread under
// the progress window on the sign of the link settings, and the restart as a
// small job of its own off the user-interface thread.
class TInstallFileJobs : public IFileJobRunner {
public:
    TInstallFileJobs(TProgressForm &progress, std::function<TLinkServices()> services);
    TFileJobResult Run(const TFileJob &job, const TShowRows &showRows) override;
    QString Restart() override;
    void StopRestart() override;

private:
    TProgressForm &FProgress;
    TJobThread *FRestartJob = nullptr;
    std::function<TLinkServices()> FServices;
};

class TFilemanForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxNameLength = TKQDirEntry::NameSize;

    TFilemanForm(IFileJobRunner &runner, QWidget *parent = nullptr);
    // The window keeps the runner for its whole life.
    TFilemanForm(std::unique_ptr<IFileJobRunner> runner, QWidget *parent = nullptr);

    QTableWidget *ListView1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *BnAdd = nullptr;
    QPushButton *BnRead = nullptr;
    QPushButton *BnRemove = nullptr;
    QPushButton *BnRefesh = nullptr;
    QPushButton *bnReset = nullptr;
    QPushButton *BnExit = nullptr;

    // Makes the controls above, once; showing the window, Execute, the list
    // and the buttons' commands make them too.
    void EnsureWindow();

    // Lists the sign's files, then shows the window modally.
    int Execute();
    void RefreshList();
    void BnAddClick();
    void BnReadClick();
    void BnRemoveClick();
    void bnResetClick();
    void BnExitClick();
    // A row's name was edited to text.
    void ListView1Edited(QTableWidgetItem *item, const QString &text);

    // The captions of the rows, in the order shown.
    QStringList Captions() const;

protected:
    // The local files to add ("All File(*.*)", several at once).
    virtual QStringList ChooseFiles();
    // The folder that receives read files ("Save to"); empty: cancelled.
    virtual QString ChooseFolder();
    virtual void ShowMessage(const QString &text, const QString &caption);
    void reject() override;
    void setVisible(bool visible) override;

private:
    void ShowListingRows(const QList<TListingRow> &rows);
    void ShowDirectory(const TSignDirectory &directory);
    // Appends the rows as they come; the list sorts them once, after the
    // listing (RefreshList).
    void AddRows(const QList<TListingRow> &rows);
    void ListView1Change();
    void StopRestart();
    void SetCommandsEnabled(bool enabled);
    QStringList SelectedCaptions() const;
    // Every name passes the sign-name check; else a message, and false.
    bool NamesUsable(const QStringList &names);
    void SetCaption(QTableWidgetItem *item, const QString &text);

    std::unique_ptr<IFileJobRunner> FOwnedRunner;
    IFileJobRunner &FRunner;
    // Set while the window itself changes a caption.
    bool FSettingCaption = false;
    bool FRestarting = false;
    // The user stopped the running restart: no message follows.
    bool FRestartStopped = false;
};
