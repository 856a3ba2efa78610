#pragma once
// The "Address Book" window: lists the signs of the address book, edits them
// and writes the book back to its file every time the window closes. It is
// created at start-up (which loads the file) and lives for the whole run; its
// controls are made when it is first shown or used.
#include "signlink/addressbook.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

class TAddressForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddressForm(QWidget *owner = nullptr, TAddressBook &book = GlobalAddressBook(),
                          const QString &fileName = TAddressBook::DefaultFileName());

    // Makes the controls below, once; showing the window, Execute and the
    // button handlers make them too.
    void EnsureWindow();

    // Resets the sort to address ascending, clears the fields, shows the list
    // in browse mode and runs the window modally; true when closed with OK.
    bool Execute();

    // The queries of the jobs and the link settings (see TAddressBook).
    void CollectGroup(const QString &group, TCommSignList &list) const { FBook.CollectGroup(group, list); }
    static void InsertSign(TCommSignList &list, const TCommSign &sign) { TAddressBook::InsertSign(list, sign); }
    bool IsGroup(const QString &name) const { return FBook.IsGroup(name); }
    void FillGroups(QStringList &strings) const { FBook.FillGroups(strings); }
    bool FindSignByAddress(int address, TCommSign &sign) const { return FBook.FindSignByAddress(address, sign); }

    // GPRS service events: 2 (service stopped) empties the three GPRS boxes,
    // 256 (a unit called in) adds the unit's name, IP and phone to them.
    void GPRSServiceChange(int code, const QString &unitName = QString(), const QString &ip = QString(),
                           const QString &phone = QString());

    // Where the window's messages go; empty restores the real message box.
    using TMessageBoxHandler = std::function<void(QWidget *parent, const QString &caption, const QString &text)>;
    static void SetMessageBoxHandler(TMessageBoxHandler handler);

    // Components.
    QTableWidget *ListView1 = nullptr;
    QLineEdit *Edaddress = nullptr;
    QLineEdit *Edname = nullptr;
    QLineEdit *Edlocation = nullptr;
    QComboBox *Cbgroup = nullptr;
    QComboBox *CbInterface = nullptr;
    QLabel *Lbaddress = nullptr;
    QLabel *Lbpara1 = nullptr;
    QLabel *Lbpara2 = nullptr;
    QLabel *Lbpara3 = nullptr;
    QStackedWidget *Notebook1 = nullptr;
    QComboBox *cbPara1 = nullptr;
    QComboBox *Cbpara2 = nullptr;
    QLineEdit *edPara3 = nullptr;
    QLineEdit *EdPara1 = nullptr;
    QLineEdit *EdPara2 = nullptr;
    QComboBox *cbGPRSName = nullptr;
    QComboBox *cbGPRSIP = nullptr;
    QComboBox *cbGPRSPhone = nullptr;
    QPushButton *btnNew = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnClose = nullptr;

    enum { PageCOM, PageTCPIP, PageGPRS };

public slots:
    void NewClick();
    void SaveClick();
    void EditClick();
    void DeleteClick();
    void HeaderClick(int column);

protected:
    // Every close rewrites the file; the window always closes.
    void done(int result) override;
    void setVisible(bool visible) override;

private:
    struct TGPRSUnit {
        QString Name, IP, Phone;
    };

    void BuildWindow();
    void LoadBook();
    void ShowMessage(const QString &caption, const QString &text);
    void ListSelectionChanged();
    void InterfaceChange();
    void PortExit();
    void GPRSBoxChanged(QComboBox *box);
    void BrowseMode();
    void EditMode();
    void ClearFields();
    void ShowRows(int selectRow);
    void ShowGroups();
    void ShowSign(const TCommSign &sign);
    TCommSign FieldsToSign() const;
    QString MissingFieldCaption() const;
    int SelectedRow() const;
    void SetGPRSTexts(const QString &name, const QString &ip, const QString &phone);
    void AddGPRSUnit(int index);

    TAddressBook &FBook;
    QString FFileName;
    bool FRowUpdate = false;
    bool FEditing = false;
    bool FGPRSUpdate = false;
    TAddressBook::TEditOrigin FOrigin;
    QString FLastInterface;
    TAddressBook::TSortColumn FSortColumn = TAddressBook::SortAddress;
    bool FSortDescending = false;
    int FClickCount = 0;
    QString FMissingCaption;
    QList<TGPRSUnit> FGPRSUnits;
};
