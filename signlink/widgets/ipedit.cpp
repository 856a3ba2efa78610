/*
 * Four one-line octet editors sit in a fixed-size sunken frame with dots between them, so that
 * together they edit one IPv4 address. Each octet knows its index and its owner, and the owner's
 * private MoveTo (reached through friendship) moves focus and cursor between octets, so the four
 * boxes are keyed like one field. The boxes hold plain text. Values are clamped only when they are
 * read, by OctetValue, which Address and GetValue both use; SetAddress and SetValue write text
 * straight into the boxes.
 */
#include "signlink/widgets/ipedit.h"

#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStringList>

namespace {
// The largest number an octet box may hold; larger texts are cut down to it on leaving a box and
// when read.
constexpr int MaxOctet = 255;
}

TIpOctetEdit::TIpOctetEdit(TIpEdit *owner, int index) : QLineEdit(owner), Index(index), FOwner(owner)
{
    setObjectName(QStringLiteral("Octet%1").arg(index));
    // Three characters hold any value from 0 to 255; a fourth digit cannot be typed.
    setMaxLength(3);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    // The first octet is the control's tab stop; the others are reached by clicks and keys.
    setFocusPolicy(index == 0 ? Qt::StrongFocus : Qt::ClickFocus);
    // An octet shows what it is worth: a number above 255 cannot go into the address.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        // A box left with "300" shows "255" afterwards; an empty box or one that is no number
        // stays as it is.
        if (text().toInt(&ok) > MaxOctet && ok)
            setText(QString::number(MaxOctet));
    });
}

void TIpOctetEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    const int key = event->key();
    // The cursor sits at the very start with nothing selected; only then do Left, Up and Backspace
    // cross into the previous octet.
    const bool atStart = cursorPosition() == 0 && !hasSelectedText();
    const bool atEnd = cursorPosition() == text().size() && !hasSelectedText();
    // A space or a dot in the last octet is swallowed and moves nowhere.
    if (typed == QLatin1String(" ") || typed == QLatin1String(".")) {
        // Entering the next octet selects it, so that typing replaces it.
        if (Index < 3) {
            FOwner->MoveTo(Index + 1, 0);
            FOwner->Octet(Index + 1)->selectAll();
        }
        return;
    }
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (atStart && Index > 0) {
            FOwner->MoveTo(Index - 1, -1);
            return;
        }
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (atEnd && Index < 3) {
            FOwner->MoveTo(Index + 1, 0);
            return;
        }
        break;
    case Qt::Key_Home:
        // Home and End always jump to the ends of the whole address, never only within this octet.
        FOwner->MoveTo(0, 0);
        return;
    case Qt::Key_End:
        FOwner->MoveTo(3, -1);
        return;
    case Qt::Key_Backspace:
        // Backspace at the start of an octet moves to the end of the previous one and deletes its
        // last digit, as one field would.
        if (atStart && Index > 0) {
            FOwner->MoveTo(Index - 1, -1);
            TIpOctetEdit *previous = FOwner->Octet(Index - 1);
            previous->backspace();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Printable keys other than digits are dropped.
    const bool digit = typed.size() == 1 && typed.at(0) >= QLatin1Char('0') && typed.at(0) <= QLatin1Char('9');
    // Control keys such as Tab, Delete and Return have no printable text, so they still reach
    // QLineEdit.
    if (!typed.isEmpty() && typed.at(0).isPrint() && !digit)
        return;
    QLineEdit::keyPressEvent(event);
}

TIpEdit::TIpEdit(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(121, 21);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        // The octets get indices 0 to 3, which the key handling uses to tell the first and last
        // octet.
        FOctets[i] = new TIpOctetEdit(this, i);
        row->addWidget(FOctets[i], 1);
        if (i < 3) {
            FDots[i] = new QLabel(QStringLiteral("."), this);
            FDots[i]->setAlignment(Qt::AlignCenter);
            row->addWidget(FDots[i]);
        }
    }
    // Focusing the control focuses the first octet, which is also the only tab stop.
    setFocusProxy(FOctets[0]);
}

int TIpEdit::OctetValue(int index) const
{
    bool ok = false;
    const int value = FOctets[index]->text().toInt(&ok);
    // An empty box gives 0. So does a negative text such as one put in by SetAddress.
    if (!ok || value < 0)
        return 0;
    return value > MaxOctet ? MaxOctet : value;
}

QString TIpEdit::Address() const
{
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << QString::number(OctetValue(i));
    return parts.join(QLatin1Char('.'));
}

void TIpEdit::SetAddress(const QString &text)
{
    // Parts after the fourth are ignored, so "1.2.3.4.5" fills the boxes with 1, 2, 3 and 4.
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        FOctets[i]->setText(i < parts.size() ? parts.at(i) : QString());
}

uint32_t TIpEdit::GetValue() const
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(OctetValue(i)) << (8 * i);
    return value;
}

void TIpEdit::SetValue(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        FOctets[i]->setText(QString::number((value >> (8 * i)) & 0xFF));
}

void TIpEdit::MoveTo(int index, int pos)
{
    TIpOctetEdit *octet = FOctets[index];
    octet->setFocus(Qt::OtherFocusReason);
    // The selection is cleared first so that setting the cursor leaves no text selected; a pos of
    // -1 puts the cursor after the last character.
    octet->deselect();
    octet->setCursorPosition(pos < 0 ? octet->text().size() : pos);
}
