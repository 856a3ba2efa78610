#pragma once
// "Update Firmware & RNX Fonts": chooses what the installation job does
// (format the sign's storage, update its firmware from a file, or update its
// fonts) and keeps the chosen fonts in "fontlist.txt" in the per-user data
// folder. Each list entry stands for one line of that file; a line whose font
// does not load is shown marked, so that it can be removed. The saved list and
// its font files stay as they are until OK or Apply saves the list with the
// fonts added to it, all at once: Cancel returns to them untouched.
#include <QDialog>
#include <QStringList>
#include <optional>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class TInstallOSDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInstallOSDlg(QWidget *parent = nullptr);

    QLineEdit *edOSFile;
    QPushButton *btnBrowse;
    QListWidget *lbFonts;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QPushButton *btnUp;
    QPushButton *btnDown;
    QPushButton *btnApply;
    QRadioButton *chkFormat;
    QRadioButton *chkUpdateOS;
    QRadioButton *chkUpdateFonts;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    // Fills the dialog from the settings and the font list, then shows it
    // modally; true on OK (the choices and the list are then saved).
    bool Execute();
    // What Execute does before showing the window.
    void Load();

    bool FormatDisk() const;
    bool UpdateOS() const;
    bool UpdateFonts() const;
    QString OSFile() const;

    // The lines of "fontlist.txt" as they stand in the dialog.
    QStringList FontLines() const;
    bool Modified() const { return FModified; }

    // Lists a checked font, its copy into the data folder kept for the next
    // save: the position of a new entry, or -1 when the font's line was
    // replaced. A copy whose file name another font's file has (listed here
    // or in the saved list), or the list's own, takes the font's own name.
    // Raises Exception for a file that is no sign font, whose name is too
    // long, or whose own name is taken too; nothing is listed then.
    int AddFontFile(const QString &path);
    void LoadFontList(const QString &path);

    void btnAddClick();
    void btnRemoveClick();
    void btnUpClick();
    void btnDownClick();
    void btnApplyClick();
    void btnBrowseClick();
    void btnOKClick();
    void UpdateButtons();

    // The key of list position p: "0".."9", "A".."Z", "a".."z", then "_".
    static QChar KeyOf(int position);

protected:
    virtual QStringList ChooseFontFiles(const QString &folder);
    virtual QString ChooseOSFile(const QString &folder, const QString &name);
    virtual void ShowMessage(const QString &text, const QString &caption);

private:
    struct TEntry {
        QString FontName;
        QString Line;
        bool Loads = true;
        // The bytes the line's file in the data folder gets at the next save.
        std::optional<QByteArray> Copy;
    };
    // The font other than fontName whose file the data folder's fileName is,
    // in the dialog or in the saved list ("fontlist.txt" for the list
    // itself); empty when the name is free.
    QString FileTakenBy(const QString &fileName, const QString &fontName) const;
    void Rebuild(int current);
    void Swap(int from, int to);
    // Writes the fonts added since the last save and the list, as one.
    void SaveFontList();
    std::vector<TEntry> FEntries;
    // The lines of "fontlist.txt" as it was loaded or last saved.
    QStringList FSavedLines;
    bool FModified = false;
    bool FUpdating = false;
};
