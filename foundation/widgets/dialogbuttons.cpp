#include "foundation/widgets/dialogbuttons.h"

#include "foundation/docprotocol.h"
#include "foundation/resstrings.h"

#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QWindow>

QHBoxLayout *OkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel, const QString &okCaption)
{
    ok = new QPushButton(okCaption, dialog);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

void CentreOnOwner(QDialog *dialog)
{
    const QWidget *owner = dialog->parentWidget();
    if (owner && owner->isVisible())
        dialog->move(owner->geometry().center() - dialog->rect().center());
}

bool RunModal(QDialog *dialog, const std::function<void()> &store)
{
    CentreOnOwner(dialog);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    store();
    return true;
}

int CaptionWidth(const QString &caption)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // Minimise, maximise and close, each about a title bar high, on one side
    // and the window icon on the other; window managers centre the caption
    // on the whole bar, so the wider side counts twice.
    const int buttons = 2 * 3 * (metrics.height() + 8);
    return metrics.horizontalAdvance(caption) + buttons + 16;
}

namespace {
// A zero-high item as wide as the caption needs, in a row of its own, so that
// every later layout keeps the width.
class TCaptionStrut : public QSpacerItem {
public:
    TCaptionStrut() : QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed) {}
};

// The window's strut, added to its layout the first time; null for a layout
// that has no row of its own to give it.
TCaptionStrut *captionStrut(QLayout *layout)
{
    for (int i = 0; i < layout->count(); ++i)
        if (auto *strut = dynamic_cast<TCaptionStrut *>(layout->itemAt(i)))
            return strut;
    auto *strut = new TCaptionStrut;
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        grid->addItem(strut, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    } else if (auto *box = qobject_cast<QBoxLayout *>(layout);
               box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop)) {
        box->addItem(strut);
    } else if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        form->addItem(strut);
    } else {
        delete strut;
        return nullptr;
    }
    return strut;
}

void widenToCaption(QWidget *window)
{
    int need = CaptionWidth(window->windowTitle());
    if (const QScreen *screen = window->screen())
        need = std::min(need, screen->availableGeometry().width());
    const int before = window->width();
    QLayout *layout = window->layout();
    if (TCaptionStrut *strut = layout ? captionStrut(layout) : nullptr) {
        const QMargins margins = window->contentsMargins() + layout->contentsMargins();
        strut->changeSize(need - margins.left() - margins.right(), 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout->invalidate();
        layout->activate();
    }
    if (window->width() < need) {
        if (window->minimumWidth() == window->maximumWidth())
            window->setFixedWidth(need);
        else
            window->resize(need, window->height());
    }
    // Kept where it was centred.
    if (window->width() != before)
        window->move(window->x() - (window->width() - before) / 2, window->y());
}

// Sees each window as it is shown: past the widget's own show handling (a
// message box sizes itself there) and before the window manager gets it.
class TCaptionGuard : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWindowType()) {
            auto *window = static_cast<QWindow *>(watched);
            if (auto *dialog = qobject_cast<QDialog *>(QWidget::find(window->winId())))
                widenToCaption(dialog);
        }
        return false;
    }
};
}  // namespace

void KeepCaptionsWhole()
{
    static QPointer<TCaptionGuard> guard;
    if (!guard) {
        guard = new TCaptionGuard(qApp);
        qApp->installEventFilter(guard);
    }
}

QMessageBox::StandardButton RunMessageBox(QWidget *window, IDocumentHost *host,
                                          const TDocumentMessageHandler &handler, const QString &caption,
                                          const QString &text, QMessageBox::StandardButtons buttons)
{
    if (handler)
        return handler(caption, text, buttons);
    const QMessageBox::Icon icon = buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Question
                                   : caption == LoadResString(SError)  ? QMessageBox::Critical
                                                                       : QMessageBox::Information;
    // A box on a window that is not shown would open at the screen's corner.
    QWidget *parent = window && window->isVisible() ? window : host ? host->DialogOwner() : nullptr;
    QMessageBox box(icon, caption, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}
