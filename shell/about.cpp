/*
 * Builds the about box: an LED-style picture, the application title drawn twice as a shadowed
 * name, the version line, and a line that collects what the user types. Every key goes to the
 * dialog itself, which keeps the typed text in labCommand: Return, Enter or a mouse click accepts
 * the box, and Esc clears the text and rejects it. The link counters are read once, when the box
 * is made, and are not updated while it is open. After the box closes, its text is given to
 * RunAboutCommand. That function matches the text against the hidden words, then either writes the
 * ShowHiddens setting or stores a new product level.
 */
#include "shell/about.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "platform/settings.h"
#include "signlink/comm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Makes one copy of the product name: the application title, 18 point and bold, in the given
// colour.
QLabel *nameLabel(QWidget *parent, const char *name, const QColor &color)
{
    auto *label = new QLabel(GetAppTitle(), parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPointSize(18);
    font.setBold(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    // The two copies are placed with move() rather than by a layout, so each label must size
    // itself to its text; the parent's fixed size is taken from this size.
    label->adjustSize();
    return label;
}

// The product picture: the product's letters lit on a small LED sign.
QPixmap productPicture()
{
    // The letters are first drawn into a 40 x 12 image, one pixel per LED. Each pixel then becomes
    // a 4-pixel cell, so the picture is 160 x 48.
    constexpr int Cols = 40, Rows = 12, Pitch = 4;
    QImage letters(Cols, Rows, QImage::Format_RGB32);
    letters.fill(Qt::black);
    {
        QPainter p(&letters);
        QFont font(QStringLiteral("Sans"));
        font.setPixelSize(11);
        font.setBold(true);
        // Without antialiasing every pixel is either white or black, so the grey test below gives
        // a clean on/off pattern.
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(letters.rect(), Qt::AlignCenter, QStringLiteral("QOR"));
    }
    QPixmap picture(Cols * Pitch, Rows * Pitch);
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < Cols; ++x) {
            // A grey value above 127 counts as lit; with white text on black, these are exactly
            // the drawn pixels.
            const bool lit = qGray(letters.pixel(x, y)) > 127;
            p.setBrush(lit ? QColor(255, 64, 32) : QColor(48, 16, 16));
            // Each LED is a 3-pixel circle set half a pixel into its 4-pixel cell, which leaves a
            // dark gap between LEDs; for example, x = 2 spans 8.5 to 11.5.
            p.drawEllipse(QRectF(x * Pitch + 0.5, y * Pitch + 0.5, Pitch - 1, Pitch - 1));
        }
    return picture;
}
}

// The result is built from the SVersion, SRelease and SBuild strings. For example, "1.2.3.4.5"
// gives "<SVersion> 1.2 <SRelease> 3 <SBuild> 4.5".
QString VersionText(const QString &fileVersion)
{
    // Split at the first three dots; the fourth part keeps any further one.
    QStringList parts = fileVersion.split(QLatin1Char('.'));
    // Padding to four parts keeps parts[0] to parts[2] valid for a shorter string: "7" becomes 7,
    // "", "", "", so the release and the build are empty.
    while (parts.size() < 4)
        parts << QString();
    const QString build = parts.mid(3).join(QLatin1Char('.'));
    return LoadResString(SVersion) + QStringLiteral(" %1.%2 ").arg(parts[0], parts[1]) + LoadResString(SRelease)
           + QStringLiteral(" %1 ").arg(parts[2]) + LoadResString(SBuild) + QStringLiteral(" %1").arg(build);
}

TAboutDlg::TAboutDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("About"));
    setFocusPolicy(Qt::StrongFocus);

    // The name in green over its maroon shadow, one pixel to the right and below.
    auto *names = new QWidget(this);
    // The shadow is created first, and a sibling widget created later is drawn above it, so the
    // green label covers the shadow except for its one-pixel offset.
    labProductName2 = nameLabel(names, "labProductName2", QColor(0x80, 0, 0));
    labProductName1 = nameLabel(names, "labProductName1", QColor(0, 0x80, 0));
    labProductName2->move(1, 1);
    labProductName1->move(0, 0);
    // One extra pixel in each direction holds the shadow's offset.
    names->setFixedSize(labProductName1->size() + QSize(1, 1));

    labVersion = new QLabel(this);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    labCommand = new QLabel(this);
    labCommand->setObjectName(QStringLiteral("labCommand"));
    labCommand->setAlignment(Qt::AlignCenter);
    // Keeps the command line one text line tall while it is empty, so the box does not grow when
    // the first character is typed.
    labCommand->setMinimumHeight(labCommand->fontMetrics().height());

    pnPicture = new QFrame(this);
    pnPicture->setObjectName(QStringLiteral("pnPicture"));
    pnPicture->setFrameShape(QFrame::Panel);
    pnPicture->setFrameShadow(QFrame::Sunken);
    auto *picture = new QLabel(pnPicture);
    picture->setPixmap(productPicture());
    auto *pictureLayout = new QHBoxLayout(pnPicture);
    pictureLayout->setContentsMargins(2, 2, 2, 2);
    pictureLayout->addWidget(picture);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(pnPicture, 0, Qt::AlignHCenter);
    layout->addWidget(names, 0, Qt::AlignHCenter);
    layout->addWidget(labVersion, 0, Qt::AlignHCenter);
    layout->addWidget(labCommand);
    // With SetFixedSize the dialog always takes its layout's size hint, and the user cannot resize
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Nothing in the box takes the focus: every key comes to the box.
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);

    // Step 1: the version of the build; both names are the application title.
    labVersion->setText(VersionText(GetFileVersion()));
    // Step 2: the manufacturer sees the link counters.
    if (ProductTargetLevel == 2)
        labCommand->setText(QStringLiteral("Send: %1/%2, Receive: %3/%4")
                                .arg(SignFramesBad.load())
                                .arg(SignFramesTotal.load())
                                .arg(FramesBad.load())
                                .arg(FramesSeen.load()));
}

bool TAboutDlg::Execute()
{
    // Centres the box over its parent's top-level window; without a parent, Qt places it.
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    // True only after accept(), which Return, Enter or a mouse click triggers.
    return exec() == QDialog::Accepted;
}

QString TAboutDlg::Command() const
{
    // Esc clears this text before rejecting, so a cancelled box returns an empty text.
    return labCommand->text();
}

void TAboutDlg::keyPressEvent(QKeyEvent *event)
{
    FormKeyPress(event);
}

void TAboutDlg::FormKeyPress(QKeyEvent *event)
{
    event->accept(); // no key reaches a control
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        labCommand->clear();
        reject();
        return;
    case Qt::Key_Backspace:
        // chopped() must not be asked for more characters than the text holds; the min means
        // Backspace on an empty line removes nothing.
        labCommand->setText(labCommand->text().chopped(std::min<qsizetype>(1, labCommand->text().size())));
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Keys with no text, such as arrows and modifiers, are ignored, and so are keys that produce
    // more than one character.
    if (text.size() != 1)
        return;
    const QChar c = text[0];
    const bool asciiLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    // Only ASCII letters, digits and the blank are kept; punctuation and non-ASCII letters are
    // dropped.
    if (c == QLatin1Char(' ') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || asciiLetter)
        labCommand->setText(labCommand->text() + c);
}

void TAboutDlg::mousePressEvent(QMouseEvent *event)
{
    // Any mouse button anywhere in the box accepts it, the same as Return.
    event->accept();
    accept();
}

TAboutCommandResult RunAboutCommand(const QString &typed, const TAboutCommandWords &words)
{
    TAboutCommandResult result;
    // Surrounding blanks and capital letters in the typed text do not matter, but the words in
    // TAboutCommandWords are compared as given, so they only match when they are lower case.
    const QString command = typed.trimmed().toLower();
    if (command.isEmpty())
        return result;
    if (command == words.ShowHiddens || command == words.HideHiddens) {
        // Both words write the same ShowHiddens key, true only for the show word. The result stays
        // empty, so there is no level refresh and no message.
        RegistryKey(QStringLiteral("\\Config")).WriteBool(QStringLiteral("ShowHiddens"), command == words.ShowHiddens);
        return result;
    }
    if (!command.startsWith(words.PickLevel))
        return result;
    // The level word is whatever follows the PickLevel word, trimmed. ProductLevelOfWord judges
    // it, and a negative answer leaves everything unchanged.
    const QString levelWord = command.mid(words.PickLevel.size()).trimmed();
    const int level = ProductLevelOfWord(levelWord);
    if (level < 0)
        return result;
    // The level word is stored first. When it goes to the user's own settings instead, the message
    // says so, but the level still changes for this run.
    if (WriteProductTarget(levelWord) == TProductTargetStore::User)
        result.Message = QStringLiteral("config.ini beside the program cannot be written, so the product level \"%1\" "
                                        "was saved in your own settings and applies to you only.")
                             .arg(levelWord);
    ProductTargetLevel = uint8_t(level);
    result.LevelChanged = true;
    return result;
}
