/*
 * Offers the sign a new baud rate from a fixed, non-editable list and preselects the rate stored
 * under the settings root. The constructor builds the row and the OK/Cancel buttons and calls
 * Prepare. Execute calls Prepare again, so each showing rereads the link type and the stored rate
 * before BaudRate reads the choice.
 */
#include "maintenance/widgets/setbauddlg.h"

#include "foundation/widgets/dialogbuttons.h"
#include "platform/settings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TSetBaudDlg::TSetBaudDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetBaudDlg"));
    setWindowTitle(QStringLiteral("Change Baudrate"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Not editable: only rates the sign and the box know reach the sign.
    cbBaudRate = new QComboBox(this);
    cbBaudRate->setObjectName(QStringLiteral("cbBaudRate"));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("New Baudrate:"), this));
    row->addWidget(cbBaudRate, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(OkCancelRow(this, btnOK, btnCancel));
    Prepare();
}

void TSetBaudDlg::Prepare()
{
    const RegistryKey root;
    // Any letter case of the ComPort value matches, so "tcpip" also picks the shorter list.
    const bool box = root.ReadString(QStringLiteral("ComPort")).toUpper() == QLatin1String("TCPIP");
    const char *const rates = box ? "4800,9600,19200,38400,57600,115200"
                                  : "4800,9600,14400,19200,28800,38400,57600,115200";
    cbBaudRate->clear();
    cbBaudRate->addItems(QString::fromLatin1(rates).split(u','));
    cbBaudRate->setCurrentText(QStringLiteral("9600"));
    // A stored rate the list lacks matches no item, so the 9600 chosen on the line before stays;
    // 14400 on the TCP/IP list is one such rate.
    cbBaudRate->setCurrentText(QString::number(root.ReadInteger(QStringLiteral("BaudRate"), 9600)));
}

int TSetBaudDlg::BaudRate() const
{
    // Every item is a plain integer, so the parse succeeds for any chosen item.
    return cbBaudRate->currentText().trimmed().toInt();
}

bool TSetBaudDlg::Execute()
{
    Prepare();
    CentreOnOwner(this);
    return exec() == QDialog::Accepted;
}
