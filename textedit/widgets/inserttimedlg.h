#pragma once
// "Insert Date&Time": builds the format of a date and time field from
// suggested formats of the chosen language, format elements and literal
// text, with a live preview; the last format is kept under "\Time".
#include "foundation/datetimefmt.h"
#include "textedit/kqobjs.h"

#include <QDialog>
#include <QStringList>
#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

// The suggested formats of a locale (the double quotes in them enclose
// literal text): US English, other languages, Chinese of sub-language 2 and
// other Chinese. Empty entries are no suggestion.
std::array<QString, 16> SuggestedTimeFormats(int32_t locale);

// The token an element list item adds: its text before the first blank, at
// least its first character.
QString FormatTokenOfItem(const QString &item);
// Text typed under "Other" as it goes into a format: quoted with single
// quotes (a single quote in it as "'"), except one punctuation character that
// is not a quote, the date or the time separator.
QString OtherFormatText(const QString &text);

struct TTokenInsertion {
    QString Text;
    int Caret = 0;
};
// token in place of the selection [selStart, selStart + selLength) of text;
// with keepApart, a token whose first letter equals the character before it
// is preceded by an empty literal (''), so that "m" after "m" stays two tokens.
TTokenInsertion InsertFormatToken(const QString &text, int selStart, int selLength,
                                  const QString &token, bool keepApart);

class TInsertTimeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInsertTimeDlg(QWidget *parent = nullptr);

    QLineEdit *Edit1;  // the format
    QLabel *Panel1;    // preview
    QListWidget *ListBox1;
    QLabel *lblLanguage;
    QComboBox *ComboBox9;  // language: TimeFieldLocale, the system default
    std::array<QComboBox *, 8> ElementLists;  // ComboBox1 .. ComboBox8
    std::array<QPushButton *, 8> AddButtons;  // tags 1 .. 8
    QLineEdit *Edit2;                         // Other
    QPushButton *btnAddOther;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QTimer *Timer1;

    // "Now" of the samples and the preview; the clock unless replaced (tests).
    std::function<TDateTime()> NowFunc;

    bool Execute();
    // The locale of the samples and the preview.
    int32_t PreviewLocale() const;
    // The field the dialog describes: bit 0 of its flags is set unless the
    // language is the first of the list.
    TKQTimeFormat TimeFormat() const;

    void LanguageChanged();
    // The samples and the preview for now; OK only with a preview.
    void Refresh();
    // The token of element list tag - 1 at the caret.
    void AddElement(int tag);
    void AddOther();

    static constexpr int HelpContext = 302;

public slots:
    // A format the code page or the sign cannot take gives a message and the
    // dialog stays open.
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InsertToken(const QString &token, bool keepApart);
    std::array<QString, 16> FFormats;
};
