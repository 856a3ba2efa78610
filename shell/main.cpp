#include "shell/main.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"

#include <QFileInfo>
#include <QMdiArea>
#include <QMessageBox>

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent), FMDIArea(new QMdiArea(this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(GetAppTitle());
    setMinimumSize(515, 550);
    setCentralWidget(FMDIArea);
}

bool TMainForm::OpenDocument(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile()) {
        QMessageBox::critical(this, LoadResString(SError), LoadResString(SFileNotFound));
        return false;
    }
    static const QStringList kinds{"kqt", "bmp", "gif", "png", "jpg", "rdf"};
    if (!kinds.contains(info.suffix().toLower())) {
        QMessageBox::critical(this, LoadResString(SError), LoadResString(SUnrecognizedFileType));
        return false;
    }
    // The document windows open their kinds as they are added.
    return false;
}

void TMainForm::CloseAllDocuments()
{
    FMDIArea->closeAllSubWindows();
}

void TMainForm::ActivateInstance()
{
    if (isMinimized())
        showNormal();
    else if (!isMaximized())
        show();
    raise();
    activateWindow();
}
