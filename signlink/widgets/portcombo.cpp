/*
 * Fills a serial-port combo box with the system's ports plus extra names, and does it only when
 * the box is first shown. A filter object parented to the box waits for the Show event, fills the
 * box with signals blocked, then removes and deletes itself, so the filling happens once.
 */
#include "signlink/widgets/portcombo.h"

#include "signlink/connfactory.h"

#include <QComboBox>
#include <QEvent>
#include <QSignalBlocker>

namespace {
class TPortFiller : public QObject {
public:
    TPortFiller(QComboBox *box, const QStringList &extra) : QObject(box), FExtra(extra) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            Fill(static_cast<QComboBox *>(watched));
            watched->removeEventFilter(this);
            deleteLater();
        }
        // The Show event is never consumed, so the box still shows as usual.
        return false;
    }

private:
    void Fill(QComboBox *box) const
    {
        QStringList ports;
        ListSerialPorts(ports);
        ports << FExtra;
        ports.sort(Qt::CaseInsensitive);
        // Only the text shown before counts: nobody is told of a change.
        const QSignalBlocker blocker(box);
        // With nothing shown, QComboBox makes the first added item current, so an empty box then
        // shows the first sorted port.
        const bool shown = box->currentIndex() >= 0 || !box->currentText().isEmpty();
        const QString text = box->currentText();
        box->addItems(ports);
        if (shown)
            box->setEditText(text);
    }

    QStringList FExtra;
};
}  // namespace

void FillPortsWhenShown(QComboBox *box, const QStringList &extra)
{
    box->installEventFilter(new TPortFiller(box, extra));
}
