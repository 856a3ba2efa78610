/*
 * Runs Save and Save As through the callbacks a window supplies. Save turns to SaveAs for an
 * untitled name, and both write through WriteFile, which shows a raised failure and returns false.
 * Only a successful write renames the window or tells the host.
 */
#include "foundation/widgets/docsaver.h"

#include "foundation/docprotocol.h"
#include "foundation/resstrings.h"
#include "platform/exceptions.h"

#include <QFileInfo>

bool IsUntitledName(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot counts as an extension only after the last slash, so "a.b/Untitled" keeps its whole
    // name and does not match.
    const QString bare = dot > fileName.lastIndexOf(QLatin1Char('/')) ? fileName.left(dot) : fileName;
    return bare.compare(LoadResString(SUntitled), Qt::CaseInsensitive) == 0;
}

bool TDocumentSaver::WriteFile(const QString &fileName) const
{
    try {
        Write(fileName);
    } catch (const std::exception &e) {
        ShowError(ExceptionMessage(e));
        return false;
    }
    return true;
}

int TDocumentSaver::Save(const QString &fileName) const
{
    if (IsUntitledName(fileName))
        return SaveAs();
    if (!WriteFile(fileName))
        return 0;
    if (Host)
        Host->PostDocChanged();
    return 1;
}

int TDocumentSaver::SaveAs() const
{
    QString name = PickName();
    if (name.isEmpty())
        return 0;
    if (!DefaultExtension.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + DefaultExtension;
    if (!WriteFile(name))
        return 0;
    // Rename follows the write, so a failed write leaves the window with its old name and the
    // recent files unchanged.
    Rename(name);
    if (Host) {
        Host->AddRecentFile(name);
        Host->PostDocChanged();
    }
    return 1;
}
