#pragma once
// "Install Fonts for Windows": copies the fonts that config.ini [Fonts] lists
// from the program folder into the user's font folder, refreshes fontconfig's
// cache and makes them known to Qt, so that the text editor can show sign text
// in them.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QListWidget;

struct TWinFontEntry {
    QString Name;     // the name the font is known by
    QString FileName; // the file in the program folder
};

struct TWinFontResult {
    QStringList Installed;
    QStringList Failed;
};

class TInstallWinFontsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInstallWinFontsDlg(QWidget *parent = nullptr);
    bool Execute(); // modal; true on OK

    QListWidget *ListBox1;
};

// [Fonts] "count" and "Font1".."Fontn" ("name, file"); entries without a comma
// or with an empty part are skipped.
QList<TWinFontEntry> ReadWinFontEntries(const QString &iniPath);

// The user's font folder (~/.local/share/fonts).
QString WinFontsFolder();

// Copies each entry's file (by its base name only) from programFolder into
// fontFolder, overwriting, and registers it with Qt's font database. A missing
// file, a failed copy or a file Qt does not take as a font goes to Failed. A
// destination that refuses writing ends the whole command with the failure
// "Can not copy files to %s, access denied." (thrown as Exception); fonts
// installed before stay installed.
TWinFontResult InstallWinFontFiles(const QList<TWinFontEntry> &entries, const QString &programFolder,
                                   const QString &fontFolder);

// The text of the closing message box.
QString WinFontsReport(bool anyEntry, const TWinFontResult &result);

// The whole command: list, confirm, install, report.
void InstallWinFonts(QWidget *owner);
