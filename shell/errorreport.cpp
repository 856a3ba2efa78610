/*
 * Shows the global error list, one entry per line, in red read-only text inside a modal window
 * with a single Close button. TErrorReportHost creates a new form on the stack for each request,
 * so the window is closed and destroyed before ShowErrorReport returns, and every report shows the
 * list as it is at that moment.
 */
#include "shell/errorreport.h"

#include "foundation/common.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

TErrorReportForm::TErrorReportForm(QWidget *parent) : QDialog(parent), Memo1(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("ErrorReportForm"));
    setWindowTitle(QStringLiteral("Errors Report"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = Memo1->palette();
    pal.setColor(QPalette::Text, Qt::red);
    Memo1->setPalette(pal);

    // "Close" is both the default and the cancel button.
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    // Both Close and Esc reject the dialog; the result of exec() is not used.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
    resize(460, 300);
}

void TErrorReportForm::ShowErrors()
{
    Memo1->clear();
    Memo1->setPlainText(ErrorList.Lines().join(QLatin1Char('\n')));
    exec();
}

void TErrorReportHost::ShowErrorReport(QWidget *parent)
{
    TErrorReportForm form(parent);
    form.ShowErrors();
}
