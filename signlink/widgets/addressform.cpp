/*
 * The address-book dialog: the book is loaded when the form is made, and its controls are built
 * the first time it is shown or a handler runs. The table lists the book's rows, and the fields
 * below edit one sign, with one stacked page of parameter fields for each interface. Selecting a
 * row fills the fields. New or Edit switches to edit mode, and Save checks the fields, writes the
 * row and redraws the list. Each close writes the book to its file. GPRS units reported by service
 * events fill three linked combo boxes, and the flags FRowUpdate and FGPRSUpdate keep changes made
 * by code from re-entering the selection and GPRS handlers.
 */
#include "signlink/widgets/addressform.h"

#include "signlink/widgets/portcombo.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "foundation/widgets/editablecombo.h"
#include "platform/exceptions.h"
#include "signlink/comm.h"
#include "signlink/connfactory.h"
#include "signlink/gprscomms.h"
#include "signlink/widgets/portcombo.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// One handler shared by every form, kept in a function-local static; while it is empty,
// ShowMessage falls back to QMessageBox::warning.
TAddressForm::TMessageBoxHandler &MessageBoxHandler()
{
    static TAddressForm::TMessageBoxHandler handler;
    return handler;
}

// Titles and widths follow the column order that RowText reads; BuildWindow, ShowRows and RowText
// all count exactly 8 columns.
const char *const ColumnTitles[8] = {"Address", "Name", "Location", "Group",
                                     "Interface", "Parameter1", "Parameter2", "Parameter3"};
const int ColumnWidths[8] = {64, 65, 82, 77, 67, 97, 105, 116};

// column must be 0 to 7. It picks the TCommSign field shown in that table column, for example 4
// gives Interface.
QString RowText(const TCommSign &s, int column)
{
    const QString *texts[8] = {&s.Address,   &s.Name,       &s.Location,   &s.Group,
                               &s.Interface, &s.Parameter1, &s.Parameter2, &s.Parameter3};
    return *texts[column];
}

// Only "TCPIP" and "GPRS" have their own pages; every other interface text, "RS232" and "MODEM"
// included, uses the COM page. The returned values equal the stacked widget's indexes, because
// BuildWindow adds the pages in the order com, tcp, gprs.
int PageOf(const QString &interface)
{
    if (interface == QLatin1String("TCPIP"))
        return TAddressForm::PageTCPIP;
    if (interface == QLatin1String("GPRS"))
        return TAddressForm::PageGPRS;
    return TAddressForm::PageCOM;
}

}  // namespace

// The GPRS handler is registered before any control exists, so units reported early are only
// recorded in FGPRSUnits and reach the boxes in BuildWindow. An event with a client passes its
// unit name, IP and phone; an event without one passes only the code.
TAddressForm::TAddressForm(QWidget *owner, TAddressBook &book, const QString &fileName)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FBook(book), FFileName(fileName)
{
    AddGPRSServiceHandler(this, [this](const TGPRSServiceEvent &event) {
        if (event.Client)
            GPRSServiceChange(event.Code, event.Client->UnitName, event.Client->IP, event.Client->Phone);
        else
            GPRSServiceChange(event.Code);
    });
    LoadBook();
}

// A non-null ListView1 marks the controls as built. The first call builds them, fills the rows
// with nothing selected and enters browse mode.
void TAddressForm::EnsureWindow()
{
    if (ListView1)
        return;
    BuildWindow();
    ShowRows(-1);
    BrowseMode();
}

void TAddressForm::setVisible(bool visible)
{
    // Overridden so that a plain show() also builds the controls before the dialog appears.
    if (visible)
        EnsureWindow();
    QDialog::setVisible(visible);
}

void TAddressForm::SetMessageBoxHandler(TMessageBoxHandler handler)
{
    MessageBoxHandler() = std::move(handler);
}

void TAddressForm::ShowMessage(const QString &caption, const QString &text)
{
    if (MessageBoxHandler())
        MessageBoxHandler()(this, caption, text);
    else
        QMessageBox::warning(this, caption, text);
}

void TAddressForm::BuildWindow()
{
    setWindowTitle(QStringLiteral("Address Book"));

    // The table is read-only with single-row selection, so SelectedRow can rely on the first
    // selected item.
    ListView1 = new QTableWidget(0, 8, this);
    ListView1->setShowGrid(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->verticalHeader()->hide();
    for (int c = 0; c < 8; ++c) {
        ListView1->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromLatin1(ColumnTitles[c])));
        ListView1->setColumnWidth(c, ColumnWidths[c]);
    }
    ListView1->horizontalHeader()->setSectionsClickable(true);
    // Every header click reaches HeaderClick, but only the Address and Group columns sort.
    connect(ListView1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TAddressForm::HeaderClick);
    connect(ListView1, &QTableWidget::itemSelectionChanged, this, &TAddressForm::ListSelectionChanged);

    auto *fields = new QGroupBox(this);
    auto *grid = new QGridLayout(fields);
    // One digits-only validator serves the address, baud and phone fields; it also accepts an
    // empty text, so MissingFieldCaption checks for emptiness separately.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);

    Lbaddress = new QLabel(QStringLiteral("Address"), fields);
    Edaddress = new QLineEdit(fields);
    Edaddress->setValidator(digits);
    Edname = new QLineEdit(fields);
    Edlocation = new QLineEdit(fields);
    Cbgroup = EditableCombo(fields);
    CbInterface = new QComboBox(fields);
    CbInterface->addItems(CommSignInterfaces());
    connect(CbInterface, &QComboBox::currentTextChanged, this, &TAddressForm::InterfaceChange);

    Lbpara1 = new QLabel(QStringLiteral("Parameter1"), fields);
    Lbpara2 = new QLabel(QStringLiteral("Parameter2"), fields);
    Lbpara3 = new QLabel(QStringLiteral("Parameter3"), fields);

    Notebook1 = new QStackedWidget(fields);
    // "COM": port, baud and the modem's phone.
    auto *com = new QWidget(Notebook1);
    auto *comLayout = new QVBoxLayout(com);
    cbPara1 = EditableCombo(com);
    FillPortsWhenShown(cbPara1);
    // When the port text is left, it is rewritten through NormalizeComPort.
    connect(cbPara1->lineEdit(), &QLineEdit::editingFinished, this, &TAddressForm::PortExit);
    Cbpara2 = EditableCombo(com);
    Cbpara2->addItems({QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("14400"),
                       QStringLiteral("19200"), QStringLiteral("28800"), QStringLiteral("38400"),
                       QStringLiteral("57600"), QStringLiteral("115200")});
    Cbpara2->setValidator(digits);
    edPara3 = new QLineEdit(com);
    edPara3->setValidator(digits);
    comLayout->addWidget(cbPara1);
    comLayout->addWidget(Cbpara2);
    comLayout->addWidget(edPara3);
    // "TCPIP": host and port.
    auto *tcp = new QWidget(Notebook1);
    auto *tcpLayout = new QVBoxLayout(tcp);
    EdPara1 = new QLineEdit(tcp);
    EdPara2 = new QLineEdit(tcp);
    tcpLayout->addWidget(EdPara1);
    tcpLayout->addWidget(EdPara2);
    tcpLayout->addStretch();
    // "GPRS": the units that called in.
    auto *gprs = new QWidget(Notebook1);
    auto *gprsLayout = new QVBoxLayout(gprs);
    cbGPRSName = EditableCombo(gprs);
    cbGPRSIP = EditableCombo(gprs);
    cbGPRSPhone = EditableCombo(gprs);
    // Units reported before the boxes existed are added here. This runs before the change handlers
    // below are connected, so it triggers no GPRS matching.
    for (int i = 0; i < FGPRSUnits.size(); ++i)
        AddGPRSUnit(i);
    for (QComboBox *box : {cbGPRSName, cbGPRSIP, cbGPRSPhone}) {
        gprsLayout->addWidget(box);
        // Each GPRS box, when its text changes, tries to fill the other two from a known unit.
        connect(box, &QComboBox::currentTextChanged, this, [this, box] { GPRSBoxChanged(box); });
    }
    Notebook1->addWidget(com);
    Notebook1->addWidget(tcp);
    Notebook1->addWidget(gprs);

    grid->addWidget(Lbaddress, 0, 0);
    grid->addWidget(Edaddress, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Name"), fields), 1, 0);
    grid->addWidget(Edname, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Location"), fields), 2, 0);
    grid->addWidget(Edlocation, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Group"), fields), 3, 0);
    grid->addWidget(Cbgroup, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Interface"), fields), 0, 2);
    grid->addWidget(CbInterface, 0, 3);
    auto *labels = new QVBoxLayout;
    labels->addWidget(Lbpara1);
    labels->addWidget(Lbpara2);
    labels->addWidget(Lbpara3);
    grid->addLayout(labels, 1, 2, 3, 1);
    grid->addWidget(Notebook1, 1, 3, 3, 1);

    btnNew = new QPushButton(QStringLiteral("New"), this);
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnEdit = new QPushButton(QStringLiteral("Edit"), this);
    btnDelete = new QPushButton(QStringLiteral("Delete"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnNew, btnSave, btnEdit, btnDelete, btnClose}) {
        // Enter in a field must not press a button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    connect(btnNew, &QPushButton::clicked, this, &TAddressForm::NewClick);
    connect(btnSave, &QPushButton::clicked, this, &TAddressForm::SaveClick);
    connect(btnEdit, &QPushButton::clicked, this, &TAddressForm::EditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TAddressForm::DeleteClick);
    // Close accepts the dialog, which goes through done and saves the book.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListView1, 1);
    layout->addWidget(fields);
    layout->addLayout(buttons);
    resize(720, 480);

    // Clearing FLastInterface makes InterfaceChange set the page and labels for the first
    // interface. Because the last interface is empty, it skips the reset of the parameter fields.
    FLastInterface.clear();
    CbInterface->setCurrentIndex(0);
    InterfaceChange();
}

void TAddressForm::LoadBook()
{
    try {
        // Failures are reported only through ShowMessage, which may run before the controls exist.
        FBook.LoadFile(FFileName);
    } catch (const std::exception &e) {
        // The book stays empty; the damaged file is kept aside before the
        // next close replaces it.
        ShowMessage(LoadResString(SError), ExceptionMessage(e));
    }
}

bool TAddressForm::Execute()
{
    EnsureWindow();
    // The sort flags are reset but the rows are not re-sorted. With FSortDescending false, the
    // next header click sorts descending.
    FSortColumn = TAddressBook::SortAddress;
    FSortDescending = false;
    FClickCount = 0;
    FEditing = false;
    ShowRows(-1);
    ClearFields();
    BrowseMode();
    // This opens modally; every close path runs through done, which saves.
    return exec() == QDialog::Accepted;
}

void TAddressForm::done(int result)
{
    // The controls are built first because ShowRows and BrowseMode below use them even when the
    // dialog was never shown.
    EnsureWindow();
    try {
        FBook.SaveFile(FFileName);
    } catch (const std::exception &e) {
        // The signs stay in memory; the next close tries again.
        ShowMessage(LoadResString(SError), ExceptionMessage(e));
    }
    // An unsaved edit is dropped, so the next open starts in browse mode with no pending edit.
    FEditing = false;
    ShowRows(-1);
    BrowseMode();
    QDialog::done(result);
}

// ---- Rows --------------------------------------------------------------------

int TAddressForm::SelectedRow() const
{
    const QList<QTableWidgetItem *> items = ListView1->selectedItems();
    // Returns -1 when nothing is selected. With single selection, the first item's row is the
    // selected row.
    return items.isEmpty() ? -1 : items.first()->row();
}

void TAddressForm::ShowRows(int selectRow)
{
    // The table is rebuilt from the book, and FRowUpdate keeps the selection changes made here
    // from reaching ListSelectionChanged.
    FRowUpdate = true;
    const QList<TCommSign> rows = FBook.Rows();
    ListView1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 8; ++c)
            ListView1->setItem(r, c, new QTableWidgetItem(RowText(rows[r], c)));
    ListView1->setCurrentItem(nullptr);
    ListView1->clearSelection();
    // An index outside the rows selects nothing. The call below then finds no selection, and
    // BrowseMode clears the fields.
    if (selectRow >= 0 && selectRow < rows.size())
        ListView1->selectRow(selectRow);
    FRowUpdate = false;
    // Redrawn groups pick up names added or removed by Save and Delete.
    ShowGroups();
    // Called explicitly because the guarded selection above did not fill the fields for selectRow.
    if (selectRow >= 0)
        ListSelectionChanged();
}

void TAddressForm::ShowGroups()
{
    // clear() would erase the typed group, so the text is kept and put back after the list is
    // refilled.
    const QString text = Cbgroup->currentText();
    Cbgroup->clear();
    Cbgroup->addItems(FBook.GroupNames());
    Cbgroup->setEditText(text);
}

void TAddressForm::ListSelectionChanged()
{
    if (FRowUpdate)
        return;
    const int row = SelectedRow();
    // Choosing a row drops any edit in progress and shows that sign. With no selection, BrowseMode
    // clears the fields.
    if (row >= 0) {
        FEditing = false;
        ShowSign(FBook.Row(row));
    }
    BrowseMode();
}

void TAddressForm::ShowSign(const TCommSign &sign)
{
    Edaddress->setText(sign.Address);
    Edname->setText(sign.Name);
    Edlocation->setText(sign.Location);
    Cbgroup->setEditText(sign.Group);
    CbInterface->setCurrentText(sign.Interface);
    // The page switch runs before the parameters are filled, because crossing to or from TCPIP
    // resets the parameter fields and would overwrite the sign's values.
    InterfaceChange();
    switch (PageOf(sign.Interface)) {
    case PageTCPIP:
        EdPara1->setText(sign.Parameter1);
        EdPara2->setText(sign.Parameter2);
        edPara3->setText(sign.Parameter3);
        break;
    case PageGPRS:
        SetGPRSTexts(sign.Parameter1, sign.Parameter2, sign.Parameter3);
        break;
    default:
        cbPara1->setEditText(sign.Parameter1);
        Cbpara2->setEditText(sign.Parameter2);
        edPara3->setText(sign.Parameter3);
        break;
    }
}

// ---- Modes -------------------------------------------------------------------

void TAddressForm::BrowseMode()
{
    // In browse mode no field can be changed, and Edit and Delete are enabled only when a row is
    // selected.
    for (QWidget *w : std::initializer_list<QWidget *>{Edaddress, Edname, Edlocation, Cbgroup, CbInterface, Notebook1})
        w->setEnabled(false);
    btnSave->setEnabled(false);
    const bool selected = SelectedRow() >= 0;
    btnEdit->setEnabled(selected);
    btnDelete->setEnabled(selected);
    if (!selected)
        ClearFields();
}

void TAddressForm::EditMode()
{
    for (QWidget *w : std::initializer_list<QWidget *>{Edaddress, Edname, Edlocation, Cbgroup, CbInterface, Notebook1})
        w->setEnabled(true);
    btnSave->setEnabled(true);
    btnEdit->setEnabled(false);
    btnDelete->setEnabled(false);
}

// The defaults of a new sign are RS232 on COM1 at 9600. InterfaceChange hides and empties the
// phone field because the interface is not MODEM.
void TAddressForm::ClearFields()
{
    for (QLineEdit *e : {Edaddress, Edname, Edlocation, EdPara1, EdPara2, edPara3})
        e->clear();
    Cbgroup->setEditText(QString());
    // GPRS texts are set under the FGPRSUpdate guard so that blanking them does not trigger unit
    // matching.
    SetGPRSTexts(QString(), QString(), QString());
    CbInterface->setCurrentText(QStringLiteral("RS232"));
    InterfaceChange();
    cbPara1->setEditText(QStringLiteral("COM1"));
    Cbpara2->setEditText(QStringLiteral("9600"));
}

void TAddressForm::NewClick()
{
    EnsureWindow();
    // An empty FOrigin and FEditing false make the next Save add a row instead of replacing one.
    FEditing = false;
    FOrigin = {};
    ClearFields();
    EditMode();
}

void TAddressForm::EditClick()
{
    EnsureWindow();
    if (SelectedRow() < 0)
        return;
    // The fields still show the selected sign, so its address, host, group and interface are
    // recorded before any change. Save passes them to CheckSign as the edited sign's origin.
    FEditing = true;
    FOrigin.Address = Edaddress->text().trimmed();
    FOrigin.Host = EdPara1->text().trimmed();
    FOrigin.Group = Cbgroup->currentText().trimmed();
    FOrigin.Interface = CbInterface->currentText();
    EditMode();
}

void TAddressForm::InterfaceChange()
{
    const QString interface = CbInterface->currentText();
    // Repeated signals for the same interface do nothing, which also keeps ShowSign's values in
    // place.
    if (interface == FLastInterface)
        return;
    // This is true only when crossing to or from TCPIP. For example, RS232 to MODEM keeps the port
    // and baud, while MODEM to TCPIP resets them to COM1 and 9600 and clears the host and port.
    const bool tcpipSwitch = (interface == QLatin1String("TCPIP")) != (FLastInterface == QLatin1String("TCPIP"));
    const bool modem = interface == QLatin1String("MODEM");
    Notebook1->setCurrentIndex(PageOf(interface));
    switch (PageOf(interface)) {
    case PageGPRS:
        Lbpara1->setText(LoadResString(SDTUName));
        Lbpara2->setText(LoadResString(SDTUIP));
        Lbpara3->setText(LoadResString(SPhoneNumber));
        break;
    case PageTCPIP:
        Lbpara1->setText(LoadResString(SRemoteHost));
        Lbpara2->setText(LoadResString(SRemotePort));
        Lbpara3->clear();
        break;
    default:
        Lbpara1->setText(LoadResString(SCOMPort));
        Lbpara2->setText(LoadResString(SBaudRate));
        Lbpara3->setText(modem ? LoadResString(SPhoneNumber) : QString());
        break;
    }
    // Only MODEM shows the phone field. For any other interface it is emptied, so FieldsToSign
    // stores an empty Parameter3 on the COM page.
    edPara3->setVisible(modem);
    if (!modem)
        edPara3->clear();
    if (tcpipSwitch && !FLastInterface.isEmpty()) {
        cbPara1->setEditText(QStringLiteral("COM1"));
        Cbpara2->setEditText(QStringLiteral("9600"));
        EdPara1->clear();
        EdPara2->clear();
    }
    FLastInterface = interface;
}

void TAddressForm::PortExit()
{
    cbPara1->setEditText(NormalizeComPort(cbPara1->currentText()));
}

// ---- Save and delete ---------------------------------------------------------

QString TAddressForm::MissingFieldCaption() const
{
    // The checks return the label of the first empty required field, and an empty result means the
    // fields are complete. The modem phone is checked before the address, and a GPRS sign needs at
    // least one of its three boxes filled.
    const QString interface = CbInterface->currentText();
    const auto empty = [](const QString &text) { return text.trimmed().isEmpty(); };
    if (interface == QLatin1String("MODEM") && empty(edPara3->text()))
        return Lbpara3->text();
    if (empty(Edaddress->text()))
        return Lbaddress->text();
    switch (PageOf(interface)) {
    case PageTCPIP:
        if (empty(EdPara1->text()))
            return Lbpara1->text();
        if (empty(EdPara2->text()))
            return Lbpara2->text();
        break;
    case PageGPRS:
        if (empty(cbGPRSName->currentText()) && empty(cbGPRSIP->currentText()) && empty(cbGPRSPhone->currentText()))
            return Lbpara1->text();
        break;
    default:
        if (empty(cbPara1->currentText()))
            return Lbpara1->text();
        if (empty(Cbpara2->currentText()))
            return Lbpara2->text();
        break;
    }
    return QString();
}

TCommSign TAddressForm::FieldsToSign() const
{
    TCommSign s;
    s.Address = Edaddress->text().trimmed();
    s.Name = Edname->text().trimmed();
    s.Location = Edlocation->text().trimmed();
    s.Group = Cbgroup->currentText().trimmed();
    s.Interface = CbInterface->currentText();
    switch (PageOf(s.Interface)) {
    case PageTCPIP:
        // The TCPIP host is stored trimmed and in upper case; the port is stored only trimmed.
        s.Parameter1 = EdPara1->text().trimmed().toUpper();
        s.Parameter2 = EdPara2->text().trimmed();
        s.Parameter3 = edPara3->text().trimmed();
        break;
    case PageGPRS:
        s.Parameter1 = cbGPRSName->currentText().trimmed();
        s.Parameter2 = cbGPRSIP->currentText().trimmed();
        s.Parameter3 = cbGPRSPhone->currentText().trimmed();
        break;
    default:
        // "COMn" names in upper case; a device path keeps its case.
        s.Parameter1 = NormalizeComPort(cbPara1->currentText());
        s.Parameter2 = Cbpara2->currentText().trimmed();
        s.Parameter3 = edPara3->text().trimmed();
        break;
    }
    return s;
}

void TAddressForm::SaveClick()
{
    EnsureWindow();
    // Field completeness is checked before the book's own check, and either failure leaves the
    // fields in edit mode for correction.
    FMissingCaption = MissingFieldCaption();
    if (!FMissingCaption.isEmpty()) {
        // The "%s" in the resource text is replaced by the caption of the missing field.
        ShowMessage(GetAppTitle(), LoadResString(SFieldShouldNotBeEmpty).replace(QStringLiteral("%s"), FMissingCaption));
        return;
    }
    const TCommSign sign = FieldsToSign();
    // The selected row is replaced only when Edit began this change; otherwise the sign is
    // appended.
    int row = FEditing ? SelectedRow() : -1;
    const QString problem = FBook.CheckSign(sign, EdPara1->text().trimmed(), row >= 0 ? &FOrigin : nullptr);
    if (!problem.isEmpty()) {
        ShowMessage(GetAppTitle(), problem);
        return;
    }
    // The new group is added before the row is written. When a row moves to another group, its old
    // group is dropped once no sign uses it.
    FBook.AddGroupName(sign.Group);
    if (row >= 0) {
        const QString oldGroup = FBook.Row(row).Group;
        FBook.SetRow(row, sign);
        FBook.RemoveGroupIfUnused(oldGroup);
    } else {
        FBook.AddRow(sign);
        // An appended sign is the last row, so ShowRows selects it and shows it in the fields.
        row = FBook.RowCount() - 1;
    }
    FEditing = false;
    ShowRows(row);
    BrowseMode();
}

void TAddressForm::DeleteClick()
{
    EnsureWindow();
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString group = FBook.Row(row).Group;
    FBook.DeleteRow(row);
    // The group is removed after its row is deleted, so a group whose last sign was deleted leaves
    // the group list.
    FBook.RemoveGroupIfUnused(group);
    FEditing = false;
    ShowRows(-1);
    BrowseMode();
}

// ---- Sorting -----------------------------------------------------------------

void TAddressForm::HeaderClick(int column)
{
    EnsureWindow();
    // Only Address (0) and Group (3) sort. Each click flips the direction whichever column it is
    // on: after Execute, an Address click sorts descending, and a following Group click sorts
    // ascending.
    if (column == 0)
        FSortColumn = TAddressBook::SortAddress;
    else if (column == 3)
        FSortColumn = TAddressBook::SortGroup;
    else
        return;
    ++FClickCount;
    FSortDescending = !FSortDescending;
    FBook.SortRows(FSortColumn, FSortDescending);
    ShowRows(-1);
    BrowseMode();
}

// ---- GPRS units --------------------------------------------------------------

void TAddressForm::SetGPRSTexts(const QString &name, const QString &ip, const QString &phone)
{
    // Setting edit texts fires currentTextChanged, and the guard stops GPRSBoxChanged from
    // matching units during these programmatic changes.
    FGPRSUpdate = true;
    cbGPRSName->setEditText(name);
    cbGPRSIP->setEditText(ip);
    cbGPRSPhone->setEditText(phone);
    FGPRSUpdate = false;
}

void TAddressForm::GPRSBoxChanged(QComboBox *box)
{
    if (FGPRSUpdate)
        return;
    const QString text = box->currentText();
    // The first unit whose field for this box equals the typed text fills the other two boxes.
    // When no unit matches, the other two boxes are blanked.
    for (const TGPRSUnit &unit : FGPRSUnits) {
        const QString &own = box == cbGPRSName ? unit.Name : box == cbGPRSIP ? unit.IP : unit.Phone;
        if (own == text) {
            // The guard stops the two setEditText calls from running this handler again for the
            // other boxes.
            FGPRSUpdate = true;
            if (box != cbGPRSName)
                cbGPRSName->setEditText(unit.Name);
            if (box != cbGPRSIP)
                cbGPRSIP->setEditText(unit.IP);
            if (box != cbGPRSPhone)
                cbGPRSPhone->setEditText(unit.Phone);
            FGPRSUpdate = false;
            return;
        }
    }
    FGPRSUpdate = true;
    for (QComboBox *other : {cbGPRSName, cbGPRSIP, cbGPRSPhone})
        if (other != box)
            other->setEditText(QString());
    FGPRSUpdate = false;
}

// Adds unit index to the three boxes, keeping what the user typed there.
void TAddressForm::AddGPRSUnit(int index)
{
    const TGPRSUnit &unit = FGPRSUnits[index];
    for (QComboBox *box : {cbGPRSName, cbGPRSIP, cbGPRSPhone}) {
        const QString text = box->currentText();
        // The unit's index is stored as item data. Adding an item can replace an empty combo's
        // edit text, so the text read before the add is restored.
        box->addItem(box == cbGPRSName ? unit.Name : box == cbGPRSIP ? unit.IP : unit.Phone, index);
        box->setEditText(text);
    }
}

void TAddressForm::GPRSServiceChange(int code, const QString &unitName, const QString &ip, const QString &phone)
{
    // Code 2 forgets all units, 256 records one more unit, and any other code is ignored without
    // touching the boxes.
    if (code == 2)
        FGPRSUnits.clear();
    else if (code == 256)
        FGPRSUnits.append({unitName, ip, phone});
    else
        return;
    // Boxes not made yet take the units when they are.
    if (!ListView1)
        return;
    FGPRSUpdate = true;
    if (code == 2) {
        for (QComboBox *box : {cbGPRSName, cbGPRSIP, cbGPRSPhone}) {
            box->clear();
            box->setEditText(QString());
        }
    } else {
        // Only the newly appended unit, the last one, is added to the boxes; units already there
        // stay.
        AddGPRSUnit(int(FGPRSUnits.size()) - 1);
    }
    FGPRSUpdate = false;
}
