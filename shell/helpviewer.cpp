/*
 * Shows the help pages built into the program, as Qt resources, in a QTextBrowser with Contents,
 * Back and Forward buttons. A help context number becomes a page URL through a linear search of a
 * fixed table, and any number not in the table opens the contents page. The browser follows links
 * between pages itself and keeps the history; its backwardAvailable and forwardAvailable signals
 * enable and disable Back and Forward.
 */
#include "shell/helpviewer.h"

#include "foundation/common.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString ContentsPage = QStringLiteral("qrc:/help/index.html");

// One row of the table. Several contexts may share a page, and the first row with a matching
// context wins.
struct TContextPage {
    int Context;
    const char *Page; // file and section under ":/help/"
};

// The help contexts that the windows, menus and dialogs carry.
constexpr TContextPage ContextPages[] = {
    {100, "index.html"},
    {1000, "index.html#file"},
    {1001, "comm.html"},
    {1002, "index.html#window"},
    {1003, "index.html#help"},
    {200, "text.html"},
    {700, "text.html#edit"},
    {701, "text.html#view"},
    {702, "text.html#insert"},
    {703, "text.html#options"},
    {300, "text.html#pagesetup"},
    {301, "insert.html#symbol"},
    {302, "insert.html#time"},
    {303, "insert.html#sensor"},
    {304, "insert.html#counter"},
    {201, "image.html"},
    {400, "image.html#resize"},
    {401, "image.html#resize"},
    {202, "schedule.html"},
    {900, "schedule.html#edit"},
    {500, "schedule.html#root"},
    {501, "schedule.html#task"},
    {24, "schedule.html#task"},
    {502, "schedule.html#frame"},
    {25, "schedule.html#frame"},
    {600, "comm.html#setup"},
    {601, "comm.html#time"},
};
}

// Qt::Window makes the viewer a separate top-level window even though it has a parent, so it is
// deleted together with its owner.
THelpViewer::THelpViewer(QWidget *parent) : QWidget(parent, Qt::Window)
{
    // The pages live in the shell library; a static library registers its
    // resources only when asked.
    Q_INIT_RESOURCE(help);

    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(GetAppTitle() + QStringLiteral(" Help"));
    resize(640, 560);

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    FContents = button("btnHelpContents", QStringLiteral("Contents"));
    FBack = button("btnHelpBack", QStringLiteral("Back"));
    FForward = button("btnHelpForward", QStringLiteral("Forward"));
    // Both buttons start disabled because the history is empty until the first page is shown.
    FBack->setEnabled(false);
    FForward->setEnabled(false);

    FBrowser = new QTextBrowser(this);
    FBrowser->setObjectName(QStringLiteral("tbHelpPage"));
    FBrowser->setOpenLinks(true);
    // Links are followed inside the browser and are never handed to the desktop's web browser.
    FBrowser->setOpenExternalLinks(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FContents);
    buttons->addWidget(FBack);
    buttons->addWidget(FForward);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    layout->addWidget(FBrowser, 1);

    // Contents goes through setSource, so the contents page joins the history and Back returns to
    // the page shown before it.
    connect(FContents, &QToolButton::clicked, this, [this] { FBrowser->setSource(QUrl(ContentsPage)); });
    connect(FBack, &QToolButton::clicked, FBrowser, &QTextBrowser::backward);
    connect(FForward, &QToolButton::clicked, FBrowser, &QTextBrowser::forward);
    connect(FBrowser, &QTextBrowser::backwardAvailable, FBack, &QToolButton::setEnabled);
    connect(FBrowser, &QTextBrowser::forwardAvailable, FForward, &QToolButton::setEnabled);
}

QUrl THelpViewer::PageOfContext(int context)
{
    // For example, 401 shares its row's page with 400 and becomes qrc:/help/image.html#resize,
    // while 999 is not in the table and gives the contents page.
    for (const TContextPage &p : ContextPages)
        if (p.Context == context)
            return QUrl(QStringLiteral("qrc:/help/") + QLatin1String(p.Page));
    return QUrl(ContentsPage);
}

void THelpViewer::ShowContext(int context)
{
    FBrowser->setSource(PageOfContext(context));
}

void THelpViewer::keyPressEvent(QKeyEvent *event)
{
    // Esc closes the help as it closes a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    else
        QWidget::keyPressEvent(event);
}

QUrl THelpViewer::CurrentPage() const
{
    // The page shown now, including one reached through a link the user followed.
    return FBrowser->source();
}
