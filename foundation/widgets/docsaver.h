#pragma once
// Save and Save As of the document windows (text, schedule, image): when a
// save needs a name first, which name the file and the window take, and what
// the main window hears afterwards. Each window says only how its file is
// written and how its name is picked.
#include <QString>
#include <functional>

class IDocumentHost;

// Whether a document still carries the name a new one gets: the whole name
// without its extension is "Untitled" (any case). A file the user saved as
// ".../Untitled.rdf" has a folder and is named.
bool IsUntitledName(const QString &fileName);

class TDocumentSaver {
public:
    // Writes the whole file and clears the document's change mark; raises on
    // failure (the old file stays as it was).
    std::function<void(const QString &fileName)> Write;
    // The name Save As takes, asked from the user; empty on cancel.
    std::function<QString()> PickName;
    // The window takes the new name (and its caption).
    std::function<void(const QString &fileName)> Rename;
    // A failure's message, shown by the window.
    std::function<void(const QString &message)> ShowError;
    // Told of the recent file and the change; may be null.
    IDocumentHost *Host = nullptr;
    // Added to a picked name that has none ("rdf"); empty: nothing added.
    QString DefaultExtension;

    // CM_DOCSAVE: an untitled document saves as; else the file is written
    // under its name. 1 when saved, 0 when not.
    int Save(const QString &fileName) const;
    // CM_DOCSAVEAS: the file is written under the picked name, which the
    // window then takes and the recent files get. 0 on cancel or failure,
    // and the window keeps its old name.
    int SaveAs() const;

private:
    bool WriteFile(const QString &fileName) const;
};
