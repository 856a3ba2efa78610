/*
 * Builds a date/time field format in Edit1 and shows it rendered for the current time. The left
 * list shows one sample per suggested format of the chosen language, and a click copies that
 * format into Edit1. The element combo boxes and the Other box insert tokens at the caret through
 * InsertFormatToken. A one-second timer and every edit call Refresh, which redraws the samples and
 * the preview. accept checks the format before closing, and Execute restores and stores the format
 * under "\Time".
 */
#include "textedit/widgets/inserttimedlg.h"

#include "foundation/common.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/privateprofile.h"
#include "platform/settings.h"
#include "textedit/embedded.h"
#include "textedit/kqedit.h"
#include "foundation/widgets/dialogbuttons.h"
#include "textedit/widgets/insertdlgs.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using FormatTable = std::array<const char16_t *, 16>;

// Each table holds 16 formats, indexed by position. Refresh skips empty entries, so the US list
// shows 15 samples.
const FormatTable TableUS = {
    u"m/d/yyyy", u"m/d/yy", u"yyyy-mm-dd", u"yyyy.m.d", u"d mmm yy", u"mmm. d, yy", u"dddd", u"hh:nn",
    u"hh:nn:ss", u"h:nn AM/PM", u"h:nn:ss AM/PM", u"o:nn", u"o:nn:ss", u"oo:nn", u"oo:nn:ss", u""};
const FormatTable TableOther = {
    u"dd/mm/yyyy", u"dd/mm/yy", u"dd-mm-yyyy", u"dd mmm", u"ddd dd mmm", u"dd mmm yyyy",
    u"ddd dd mmm yyyy", u"dddd", u"h:nn", u"o:nn", u"h:nn AM/PM", u"hh:nn", u"oo:nn",
    u"h:nn:ss AM/PM", u"hh:nn:ss", u"oo:nn:ss"};
const FormatTable TableChinese2 = {
    u"yyyy/m/d", u"yyyy\"/\"m\"/\"d", u"yyyy.m.d", u"yy.m.d", u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"",
    u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"ddd", u"dddd", u"ampmh\"\u70B9\"nn\"\u5206\"", u"h:nn", u"o:nn",
    u"ampmh:nn", u"hh:nn", u"oo:nn", u"ampmh:nn:ss", u"hh:nn:ss", u"oo:nn:ss"};
const FormatTable TableChinese = {
    u"yyyy/m/d", u"yyyy\"/\"m\"/\"d", u"yyyy.m.d", u"yy.m.d", u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"",
    u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"ddd", u"dddd", u"ampmh\"\u9EDE\"nn\"\u5206\"", u"h:nn", u"o:nn",
    u"ampmh:nn", u"hh:nn", u"oo:nn", u"ampmh:nn:ss", u"hh:nn:ss", u"oo:nn:ss"};

const QString TimeKey = QStringLiteral("\\Time");

// A locale id as the system has it: the default locales become the system's.
int32_t ResolvedLocale(int32_t locale)
{
    return locale == LocaleUserDefault || locale == LocaleSystemDefault || locale == 0
               ? DateTimeLocaleId(locale)
               : locale;
}

QLocale QLocaleOf(int32_t locale)
{
    switch (ResolvedLocale(locale)) {
    case LocaleEnglishUS: return QLocale(QLocale::English, QLocale::UnitedStates);
    case LocaleEnglishUK: return QLocale(QLocale::English, QLocale::UnitedKingdom);
    case LocaleChinesePRC: return QLocale(QLocale::Chinese, QLocale::China);
    // The unresolved argument is tested here, so LocaleSystemDefault that resolves to an unlisted
    // id still gets the system's QLocale; anything else falls back to plain English.
    default: return locale == LocaleSystemDefault ? QLocale::system() : QLocale(QLocale::English);
    }
}

QString LanguageName(int32_t locale)
{
    // Yields text such as "English (United States)" from Qt's own language and territory names.
    const QLocale l = QLocaleOf(locale);
    return QLocale::languageToString(l.language()) + QStringLiteral(" (") +
           QLocale::territoryToString(l.territory()) + QLatin1Char(')');
}

bool IsQuoteOrSeparator(char16_t c)
{
    return c == u'"' || c == u'\'' || c == u'/' || c == u':';
}

}  // namespace

std::array<QString, 16> SuggestedTimeFormats(int32_t locale)
{
    const int32_t id = ResolvedLocale(locale);
    // The US id gets TableUS. Any other primary language gets TableOther. Chinese picks between
    // the two Chinese tables by the bits above the low ten.
    const FormatTable &table = id == LocaleEnglishUS        ? TableUS
                               : (id & 0x3FF) != 0x04     ? TableOther  // primary language not Chinese
                               : (id >> 10) == 2            ? TableChinese2
                                                            : TableChinese;
    std::array<QString, 16> formats;
    for (size_t i = 0; i < formats.size(); ++i)
        formats[i] = QString::fromUtf16(table[i]);
    return formats;
}

QString FormatTokenOfItem(const QString &item)
{
    // Takes the text up to the first blank. "mmm (Jan-Dec)" gives "mmm" and "AM/PM " gives
    // "AM/PM". For "  Blank" the blank is at 0, and max(1, 0) keeps one space as the token.
    const qsizetype blank = item.indexOf(QLatin1Char(' '));
    return item.left(std::max<qsizetype>(1, blank < 0 ? item.size() : blank));
}

QString OtherFormatText(const QString &text)
{
    // A lone ASCII punctuation character other than a quote or separator goes in bare; for
    // example, "-" stays "-".
    if (text.size() == 1) {
        const char16_t c = text.front().unicode();
        const bool punctuation = (c >= 32 && c <= 47) || (c >= 91 && c <= 96) || (c >= 123 && c <= 127);
        if (punctuation && !IsQuoteOrSeparator(c))
            return text;
    }
    // The formatter reads a doubled quote inside quotes as the end of one
    // literal and the start of the next, which would drop the apostrophe: a
    // single quote goes in double quotes of its own.
    QStringList parts;
    // Each non-empty run between apostrophes is wrapped in single quotes, and the joins become a
    // double-quoted apostrophe. For example, "it's" becomes 'it'"'"'s', and "'" alone becomes "'".
    for (const QString &part : text.split(QLatin1Char('\'')))
        parts << (part.isEmpty() ? QString() : QLatin1Char('\'') + part + QLatin1Char('\''));
    return parts.join(QStringLiteral("\"'\""));
}

TTokenInsertion InsertFormatToken(const QString &text, int selStart, int selLength, const QString &token,
                                  bool keepApart)
{
    // Clamping makes out-of-range selections insert at the nearest valid place instead of failing.
    selStart = std::clamp(selStart, 0, int(text.size()));
    selLength = std::clamp(selLength, 0, int(text.size()) - selStart);
    QString inserted = token;
    // The formatter reads tokens without regard to case: "M" then "m" would
    // merge as well.
    if (keepApart && selStart > 0 && !token.isEmpty() &&
        text.at(selStart - 1).toLower() == token.front().toLower())
        inserted = QStringLiteral("''") + token;
    TTokenInsertion result;
    result.Text = text.left(selStart) + inserted + text.mid(selStart + selLength);
    result.Caret = selStart + int(inserted.size());
    return result;
}

TInsertTimeDlg::TInsertTimeDlg(QWidget *parent)
    : QDialog(parent), NowFunc(DateTimeNow)
{
    setObjectName(QStringLiteral("InsertTimeDlg"));
    setWindowTitle(QStringLiteral("Insert Date&Time"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // This initial text is replaced by LanguageChanged at the end of the constructor and by any
    // stored format in Execute.
    Edit1 = new QLineEdit(QStringLiteral("yyyy.m.d"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Panel1 = NewPreviewPanel(this, QStringLiteral("Panel1"), QString());
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->installEventFilter(this);
    lblLanguage = new QLabel(QStringLiteral("Language"), this);
    lblLanguage->setObjectName(QStringLiteral("lblLanguage"));
    ComboBox9 = new QComboBox(this);
    ComboBox9->setObjectName(QStringLiteral("ComboBox9"));

    static const char *const titles[8] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "am/pm",
                                          "Separator"};
    static const QStringList items[8] = {
        {QStringLiteral("yy (00-99)"), QStringLiteral("yyyy (1980-2099)")},
        {QStringLiteral("m (1-12)"), QStringLiteral("mm (01-12)"), QStringLiteral("mmm (Jan-Dec)"),
         QStringLiteral("mmmm (January-December)")},
        {QStringLiteral("d (1-31)"), QStringLiteral("dd (01-31)"), QStringLiteral("ddd (Mon-Sun)"),
         QStringLiteral("dddd (Monday-Sunday)")},
        {QStringLiteral("h (0-23)"), QStringLiteral("hh (00-23)"), QStringLiteral("o (0-12)"),
         QStringLiteral("oo (00-12)")},
        {QStringLiteral("n (0-59)"), QStringLiteral("nn (00-59)")},
        {QStringLiteral("s (0-59)"), QStringLiteral("ss (00-59)")},
        {QStringLiteral("AM/PM "), QStringLiteral("am/pm "), QStringLiteral("A/P "), QStringLiteral("a/p ")},
        {QStringLiteral("/ Date Separator"), QStringLiteral(": Time Separator"), QStringLiteral("  Blank")}};
    auto *elements = new QGroupBox(QStringLiteral("Date&&Time Elements"), this);
    elements->setObjectName(QStringLiteral("GroupBox1"));
    auto *grid = new QGridLayout(elements);
    for (int i = 0; i < 8; ++i) {
        QComboBox *list = new QComboBox(elements);
        list->setObjectName(QStringLiteral("ComboBox%1").arg(i + 1));
        list->addItems(items[i]);
        QPushButton *add = new QPushButton(QStringLiteral("Add"), elements);
        add->setObjectName(QStringLiteral("btnAdd%1").arg(i + 1));
        add->setAutoDefault(false);
        ElementLists[size_t(i)] = list;
        AddButtons[size_t(i)] = add;
        // Items 0-3 fill rows 0-3 in columns 0-2, and items 4-7 fill columns 3-5. For example, i =
        // 5 (Second) sits in row 1, column 3.
        const int row = i % 4, column = (i / 4) * 3;
        grid->addWidget(new QLabel(QLatin1String(titles[i]), elements), row, column);
        grid->addWidget(list, row, column + 1);
        grid->addWidget(add, row, column + 2);
        // The button passes tag i + 1, so AddElement's tags run from 1 to 8 and match the ComboBox
        // names.
        connect(add, &QPushButton::clicked, this, [this, i] { AddElement(i + 1); });
    }
    Edit2 = new QLineEdit(elements);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    btnAddOther = new QPushButton(QStringLiteral("Add"), elements);
    btnAddOther->setObjectName(QStringLiteral("btnAddOther"));
    btnAddOther->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Other"), elements), 4, 0);
    grid->addWidget(Edit2, 4, 1, 1, 4);
    grid->addWidget(btnAddOther, 4, 5);
    connect(btnAddOther, &QPushButton::clicked, this, [this] { AddOther(); });

    QHBoxLayout *buttons = OkCancelRow(this, btnOK, btnCancel);
    Timer1 = new QTimer(this);
    // The one-second interval keeps the samples and preview following the clock, seconds included.
    Timer1->setInterval(1000);

    auto *format = new QHBoxLayout;
    format->addWidget(new QLabel(QStringLiteral("Format"), this));
    format->addWidget(Edit1, 1);
    format->addWidget(lblLanguage);
    format->addWidget(ComboBox9);
    auto *right = new QVBoxLayout;
    right->addLayout(format);
    right->addWidget(Panel1);
    right->addWidget(elements);
    right->addStretch(1);
    right->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(ListBox1);
    layout->addLayout(right, 1);
    ListBox1->setMinimumWidth(200);

    connect(Edit1, &QLineEdit::textChanged, this, [this] { Refresh(); });
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The item data is the index into FFormats rather than the row, because Refresh skips
        // empty formats.
        Edit1->setText(FFormats[size_t(item->data(Qt::UserRole).toInt())]);
    });
    connect(ComboBox9, &QComboBox::currentIndexChanged, this, [this] { LanguageChanged(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Refresh(); });

    const bool multiLanguage = PrivateProfile::ReadInteger(PrivateProfile::ConfigIniPath(), QStringLiteral("Settings"),
                                                           QStringLiteral("MultiLanguage"), 0) != 0;
    lblLanguage->setVisible(multiLanguage);
    ComboBox9->setVisible(multiLanguage);
    {
        // Signals are blocked so that LanguageChanged runs exactly once, explicitly, after both
        // items exist. Item 0 is TimeFieldLocale and item 1 is the system default.
        const QSignalBlocker block(ComboBox9);
        ComboBox9->addItems({LanguageName(TimeFieldLocale), LanguageName(LocaleSystemDefault)});
        ComboBox9->setCurrentIndex(1);
    }
    LanguageChanged();
    Timer1->start();
}

int32_t TInsertTimeDlg::PreviewLocale() const
{
    return ComboBox9->currentIndex() == 1 ? LocaleSystemDefault : TimeFieldLocale;
}

TKQTimeFormat TInsertTimeDlg::TimeFormat() const
{
    TKQTimeFormat field;
    // Flags records the language choice: 0 for TimeFieldLocale (item 0), 1 for the system default.
    field.Flags = ComboBox9->currentIndex() == 0 ? 0 : 1;
    field.SetFormat(Edit1->text().trimmed());
    return field;
}

void TInsertTimeDlg::LanguageChanged()
{
    FFormats = SuggestedTimeFormats(PreviewLocale());
    // Switching language replaces whatever format was typed with the first suggestion.
    Edit1->setText(FFormats[0]);
    Refresh();
}

void TInsertTimeDlg::Refresh()
{
    const TDateTime now = NowFunc();
    const int32_t locale = PreviewLocale();
    int row = 0;
    for (int i = 0; i < int(FFormats.size()); ++i) {
        if (FFormats[size_t(i)].isEmpty())
            continue;
        const QString sample = FormatDateTimeLocal(FFormats[size_t(i)], now, locale);
        // Texts change in place, so that a chosen sample stays chosen.
        QListWidgetItem *item = row < ListBox1->count() ? ListBox1->item(row) : new QListWidgetItem(ListBox1);
        item->setText(sample);
        item->setData(Qt::UserRole, i);
        ++row;
    }
    while (ListBox1->count() > row)
        delete ListBox1->takeItem(ListBox1->count() - 1);
    const QString format = CleanDateTimeFormat(Edit1->text().trimmed());
    Panel1->setText(format.isEmpty() ? QString() : FormatDateTimeLocal(format, now, locale));
    // OK is off whenever the cleaned format is empty or renders to nothing.
    btnOK->setEnabled(!Panel1->text().isEmpty());
}

void TInsertTimeDlg::InsertToken(const QString &token, bool keepApart)
{
    const int start = Edit1->hasSelectedText() ? Edit1->selectionStart() : Edit1->cursorPosition();
    const TTokenInsertion result =
        InsertFormatToken(Edit1->text(), start, int(Edit1->selectedText().size()), token, keepApart);
    Edit1->setText(result.Text);
    Edit1->setCursorPosition(result.Caret);
    Edit1->setFocus();
}

void TInsertTimeDlg::AddElement(int tag)
{
    if (tag < 1 || tag > 8)
        return;
    // Only tags 1-6 (year to second) get separated from a matching letter; am/pm markers and
    // separators go in as they are.
    InsertToken(FormatTokenOfItem(ElementLists[size_t(tag - 1)]->currentText()), tag <= 6);
}

void TInsertTimeDlg::AddOther()
{
    if (!Edit2->text().isEmpty())
        InsertToken(OtherFormatText(Edit2->text()), false);
}

bool TInsertTimeDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListBox1 && event->type() == QEvent::FocusOut)
        ListBox1->clearSelection();
    return QDialog::eventFilter(watched, event);
}

void TInsertTimeDlg::accept()
{
    const TKQTimeFormat field = TimeFormat();
    // ANSI problems are checked first; only a format that passes goes on to CheckTimeFieldFormat,
    // whose exception message becomes the warning.
    QString problem = AnsiTextProblem(field.Format);
    if (problem.isEmpty()) {
        try {
            CheckTimeFieldFormat(field.Format);
        } catch (const Exception &e) {
            problem = e.Message();
        }
    }
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), problem);
        Edit1->setFocus();
        // Returning without QDialog::accept keeps the dialog open with the faulty format ready for
        // editing.
        return;
    }
    QDialog::accept();
}

bool TInsertTimeDlg::Execute()
{
    const RegistryKey key(TimeKey);
    const QString format = key.ReadString(QStringLiteral("Format"));
    // A stored format overrides the suggestion that LanguageChanged put in; an empty one leaves
    // the suggestion.
    if (!format.isEmpty())
        Edit1->setText(format);
    Refresh();
    if (exec() != QDialog::Accepted)
        return false;
    // The text is stored untrimmed and only after OK, while TimeFormat trims it for the field.
    RegistryKey(TimeKey).WriteString(QStringLiteral("Format"), Edit1->text());
    return true;
}

bool ExecuteInsertTime(QWidget *parent, TKQEdit &edit)
{
    TInsertTimeDlg dialog(parent);
    // The field is built from the dialog's final controls after exec returns, and is inserted only
    // when the dialog was accepted.
    return dialog.Execute() && RunRefusableEdit(parent, [&] { edit.InsertTimeField(dialog.TimeFormat()); });
}
