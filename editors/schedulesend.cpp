/*
 * Turns a schedule into the list of files a send needs, then makes each file's bytes on request.
 * Plan fills FItems with one entry per picture source or per exported text page, and keeps each
 * laid-out text in FTexts. MakeFile reads that list by index, and MarkSent consumes both lists.
 * The copy's write time is recorded in Plan, so MarkSent can tell when a copy was replaced in
 * between.
 */
#include "editors/schedulesend.h"

#include "editors/rdfscript.h"
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/picturefile.h"
#include "foundation/png.h"
#include "textedit/embedded.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>

namespace {

// Largest carried picture read for a send.
constexpr qsizetype MaxSourceFileSize = qsizetype(256) << 20;

bool IsKqt(const QString &path)
{
    return path.endsWith(QStringLiteral(".kqt"), Qt::CaseInsensitive);
}

bool IsBmpSentAsPng(const QString &path)
{
    return ConvertBmpToPng && path.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive);
}

TFileTime CopyTimeOf(const QString &copy)
{
    TFileTime time = 0;
    GetFileWriteTime(copy, time);
    return time;
}

// The bytes the sign gets for a carried picture or animation; a failure
// names the file the copy was made of.
QByteArray PictureBytes(const QString &copy, const QString &diskName)
{
    const QByteArray bytes = TBoundedReader::ReadFile(copy, MaxSourceFileSize);
    // Only a .bmp copy with conversion on is decoded and re-encoded; every other copy goes exactly
    // as read.
    if (!IsBmpSentAsPng(copy))
        return bytes;
    QImage image;
    // A BMP that fails to decode, or whose size PictureSizeAllowed rejects, raises an error naming
    // the source's file on disk rather than the copy.
    if (!image.loadFromData(bytes, "BMP") || !PictureSizeAllowed(image.width(), image.height()))
        throw EInvalidGraphic(diskName);
    TStreamWriter png;
    WritePng(png, image.convertToFormat(QImage::Format_RGB32), SignColorType);
    return png.TakeData();
}

} // namespace

TScheduleSend::TScheduleSend(TRdfDocument &document) : FDocument(document) {}

TScheduleSend::~TScheduleSend() = default;

TSendPlan TScheduleSend::Plan(bool full)
{
    // Both lists are rebuilt from scratch, so MakeFile's indexes refer only to this latest plan.
    FItems.clear();
    FTexts.clear();
    FDocument.MarkUsedSources(FDocument.RootNode());

    TRdfSources &sources = FDocument.Sources();
    QMutexLocker locker(&sources.Lock());
    for (int i = 0; i < sources.Count(); ++i) {
        const TRdfSource &source = *sources.Items(i);
        // Unused sources never go. Without full, sources already marked sent are skipped too.
        if (!source.Used || (!full && source.Sent))
            continue;
        QString copy;
        // A .kqt source asks for its rotated copy only when it rotates.
        sources.GetCarriedPath(source.FileName, source.Rotate && IsKqt(source.FileName), copy, source.RotateDir);
        // A source whose copy is missing or is not a regular file is silently left out of the
        // plan.
        if (copy.isEmpty() || !QFileInfo(copy).isFile())
            continue;
        if (IsKqt(copy)) {
            auto edit = std::make_unique<TKQEdit>();
            edit->RunningDirection = source.RotateDir;
            LoadFromFile(*edit, copy);
            SetRunningMode(*edit, source.Rotate);
            // Running mode adds a last page that the sign makes itself.
            const int pages = ExportPageCount(*edit);
            for (int p = 0; p < pages; ++p)
                FItems.push_back({i, p, SourcePageFileName(i, p), copy, CopyTimeOf(copy)});
            // Kept under the source index so that MakeFile can export any page without laying the
            // text out again.
            FTexts[i] = std::move(edit);
        } else {
            // Page -1 marks a picture. Its sign name takes its extension from the copy's path, not
            // the source's.
            FItems.push_back({i, -1, SourceSignFileName(i, copy), copy, CopyTimeOf(copy)});
        }
    }

    TSendPlan plan;
    for (const TItem &item : FItems)
        plan.Files.append(item.Name);
    // A refreshed source clears the document's sent flag too, but that news
    // may still be on its way from the refresh thread: new files always
    // take the script with them.
    plan.Script = full || !FDocument.SourcesSent || !plan.Files.isEmpty();
    plan.SomethingSent = true;
    return plan;
}

TSendFile TScheduleSend::MakeFile(int index)
{
    // at() throws for an index outside the last plan.
    const TItem &item = FItems.at(size_t(index));
    TRdfSources &sources = FDocument.Sources();
    QMutexLocker locker(&sources.Lock());
    TSendFile file;
    file.Name = item.Name;
    // The source list may have shrunk since the plan; the name is then empty, and the time below
    // falls back to now.
    const QString diskName = item.Source < sources.Count() ? sources.Items(item.Source)->FileName : QString();
    if (item.Page < 0) {
        file.Data = PictureBytes(item.Copy, diskName);
    } else {
        try {
            file.Data = ExportPageFile(*FTexts.at(item.Source), item.Page);
        } catch (const Exception &e) {
            // A schedule carries several texts: the message says whose page it is.
            throw Exception(QStringLiteral("%1: %2").arg(QFileInfo(diskName).fileName(), e.Message()));
        }
    }
    TFileTime time = 0;
    // The file's time is the source file's write time on disk. With no name, or when that time
    // cannot be read, it is the current time.
    file.Time = !diskName.isEmpty() && GetFileWriteTime(diskName, time) ? FileTimeToDateTime(time)
                                                                       : QDateTime::currentDateTime();
    return file;
}

void TScheduleSend::MarkSent()
{
    TRdfSources &sources = FDocument.Sources();
    bool current = true;
    {
        QMutexLocker locker(&sources.Lock());
        for (const TItem &item : FItems) {
            // A source is marked sent only if its copy still has the time recorded in the plan. A
            // text's page items all check the same copy.
            if (item.Source < sources.Count() && CopyTimeOf(item.Copy) == item.CopyTime)
                sources.Items(item.Source)->Sent = true;
            else
                current = false;
        }
    }
    // Leaving the flag false makes the next incremental plan send the script again.
    FDocument.SourcesSent = current;
    FItems.clear();
    FTexts.clear();
}
