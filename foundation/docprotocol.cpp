/*
 * Keeps one table of document-window factories by kind, tells a file's kind from its extension and
 * names new documents. Windows register a factory, and the main window looks it up through
 * DocumentFactory; the table is a function-local static made on first use.
 */
#include "foundation/docprotocol.h"

#include "foundation/resstrings.h"

#include <QFileInfo>
#include <map>

namespace {
std::map<TDocumentKind, TDocumentFactory> &factories()
{
    static std::map<TDocumentKind, TDocumentFactory> table;
    return table;
}
}

void RegisterDocumentKind(TDocumentKind kind, TDocumentFactory factory)
{
    // A second registration of one kind replaces the first.
    factories()[kind] = std::move(factory);
}

void UnregisterDocumentKind(TDocumentKind kind)
{
    factories().erase(kind);
}

TDocumentFactory DocumentFactory(TDocumentKind kind)
{
    const auto it = factories().find(kind);
    // An empty function marks a kind without a factory.
    return it == factories().end() ? TDocumentFactory() : it->second;
}

std::optional<TDocumentKind> DocumentKindOfFile(const QString &fileName)
{
    // suffix() takes the text after the last dot, so "Notes.Old.PNG" gives "png" and Image.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("kqt"))
        return TDocumentKind::Text;
    if (ext == QLatin1String("rdf"))
        return TDocumentKind::Rdf;
    if (ext == QLatin1String("bmp") || ext == QLatin1String("gif") || ext == QLatin1String("png")
        || ext == QLatin1String("jpg"))
        return TDocumentKind::Image;
    return std::nullopt;
}

QString NewDocumentName(TDocumentKind kind, bool animation)
{
    const QString untitled = LoadResString(SUntitled);
    switch (kind) {
    case TDocumentKind::Text:
        return untitled + QLatin1String(".kqt");
    case TDocumentKind::Rdf:
        return untitled + QLatin1String(".rdf");
    case TDocumentKind::Image:
        // Image leaves the switch so the animation flag below picks ".gif" or ".png".
        break;
    }
    return untitled + (animation ? QLatin1String(".gif") : QLatin1String(".png"));
}
