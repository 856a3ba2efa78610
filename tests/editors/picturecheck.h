#pragma once
// Bytes opened as the image window opens a picture file: saved under each
// picture extension and read by TAnimDocument::LoadFromFile, then every frame
// shown. Shared by the replay of the picture corpus and the picture fuzz target.
#include "editors/animation.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <exception>

// Empty when all is well, else what went wrong: a read that fails must leave
// the open document as it was; one that succeeds gives frames that can each
// be shown.
inline QString CheckPictureInput(const QByteArray &bytes, const QString &folder)
{
    for (const char *ext : {"png", "gif", "bmp", "jpg"}) {
        const QString path = QDir(folder).filePath(QStringLiteral("input.") + QLatin1String(ext));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return QStringLiteral("cannot write ") + path;
        file.close();

        // The open document: a two-frame animation showing its second frame.
        TAnimDocument doc;
        doc.Animation.Clear();
        doc.Animation.Add(TAnimFrame::Black(QSize(3, 2)));
        doc.Animation.Add(TAnimFrame::Black(QSize(5, 4)));
        doc.IsAnimation = true;
        doc.SelectFrame(1);
        const QImage before = doc.Bitmap();
        try {
            doc.LoadFromFile(path);
        } catch (const std::exception &) {
            if (doc.Animation.Count() != 2 || doc.CurrentFrame != 1 || !doc.IsAnimation || doc.Bitmap() != before)
                return QStringLiteral("a failed read as .%1 changed the document").arg(QLatin1String(ext));
            continue;
        }
        const int count = doc.Animation.Count();
        if (count < 1 || doc.IsAnimation != (count > 1) || doc.CurrentFrame != 0)
            return QStringLiteral(".%1 read into %2 frames").arg(QLatin1String(ext)).arg(count);
        for (int i = 0; i < count; ++i) {
            doc.SelectFrame(i);
            const QImage shown = doc.Animation.GetFrame(i).Picture();
            if (doc.CurrentFrame != i || shown.isNull() || doc.Bitmap() != shown)
                return QStringLiteral(".%1: frame %2 cannot be shown").arg(QLatin1String(ext)).arg(i);
        }
        if (doc.AnimPanelState().Items.size() != count)
            return QStringLiteral(".%1: the panel does not list every frame").arg(QLatin1String(ext));
    }
    return QString();
}
