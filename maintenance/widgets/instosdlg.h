#pragma once
// "Update Firmware & RNX Fonts": chooses what the installation job does
// (format the sign's storage, update its firmware from a file, or update its
// fonts) and keeps the chosen fonts in "fontlist.txt" in the per-user data
// folder. Each list entry stands for one line of that file; a line whose font
// does not load is shown marked, so that it can be removed.
#include <QDialog>
#include <QStringList>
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

    // Copies a checked font into the data folder and lists it: the position
    // of a new entry, or -1 when the font's line was replaced. A copy whose
    // file name another font's file (or the list) has takes the font's own
    // name. Raises Exception for a file that is no sign font, whose name is
    // too long, or whose own name is taken too; nothing is copied then.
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
    };
    // The font other than fontName whose file the data folder's fileName is
    // ("fontlist.txt" for the list itself); empty when the name is free.
    QString FileTakenBy(const QString &fileName, const QString &fontName) const;
    void Rebuild(int current);
    void Swap(int from, int to);
    void SaveFontList();
    std::vector<TEntry> FEntries;
    bool FModified = false;
    bool FUpdating = false;
};
