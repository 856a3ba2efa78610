#pragma once
// The sign commands of the main window: Quick Send, Send, Adjust Time, Sign
// Info and Sign Snapshot through the send thread; Power Off and On, Restart
// and Clear Memory through the maintenance thread. Each runs its job under
// the progress window and returns when the window closed.
#include "signlink/commthread.h"

#include <QList>
#include <functional>

class IDocumentWindow;
class QWidget;
class TProgressForm;

class TSignCommands {
public:
    struct TDocuments {
        std::function<IDocumentWindow *()> Active;
        std::function<QList<IDocumentWindow *>()> All;
        // A queued call on a document window.
        std::function<void(IDocumentWindow *, const std::function<void(IDocumentWindow *)> &)> Post;
    };

    TSignCommands(QWidget *owner, TProgressForm &progress, std::function<TLinkServices()> services,
                  TDocuments documents);

    // Send (job 1), Quick Send (job 0) and Adjust Time (job 2), by tag.
    void miCommSendAllClick(int tag);
    void miCommSignInfoClick();
    void miSignPictureClick();

    // Power off (5), power on (4), restart (6), clear memory (3): the
    // maintenance job of that number, without a dialog or broadcast test.
    void OnSpecialClick(int tag);

    // Runs one job under the progress window; Cancel reaches this job only.
    void RunJob(TSignJobThread &job);

private:
    QWidget *FOwner;
    TProgressForm &FProgress;
    std::function<TLinkServices()> FServices;
    TDocuments FDocuments;
};
