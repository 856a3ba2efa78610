#include "editors/widgets/previewloader.h"

#include "editors/rdfpages.h"
#include "foundation/gif89a.h"
#include "foundation/rdfsources.h"
#include "foundation/resstrings.h"
#include "foundation/picturefile.h"
#include "platform/exceptions.h"
#include "textedit/embedded.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <atomic>

// One decode of a copy, done on a worker; read by the user-interface thread
// only once Done is set.
struct TSourcePreviewLoader::TDecoded {
    std::atomic<bool> Done{false};
    bool Failed = false;
    QSize Needed;  // the largest task size the middle serves
    TPreviewPicture Picture;
};

TSourcePreviewLoader::TSourcePreviewLoader(TRdfSources &sources) : FSources(sources)
{
    // One core stays with the user-interface thread.
    FPool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
}

TSourcePreviewLoader::~TSourcePreviewLoader()
{
    FPool.clear();
    FPool.waitForDone();
}

QString TSourcePreviewLoader::CopyOf(const QString &name, bool rotate, uint8_t direction)
{
    QString path;
    FSources.GetSourcePathEx(name, rotate, path, direction);
    if (path.isEmpty())
        throw EInvalidGraphic(name);
    return path;
}

int TSourcePreviewLoader::Pending() const
{
    return int(std::count_if(FPictures.cbegin(), FPictures.cend(),
                             [](const TCached &c) { return !c.Decoded->Done.load(std::memory_order_acquire); }));
}

namespace {

// Whether the middle holds all that a task of the size shows.
bool Covers(const TPreviewPicture &picture, const QSize &size)
{
    return (picture.Middle.width() >= size.width() || picture.Middle.width() == picture.Size.width()) &&
           (picture.Middle.height() >= size.height() || picture.Middle.height() == picture.Size.height());
}

} // namespace

bool TSourcePreviewLoader::LoadPicture(const TRdfTask &task, const TRdfFrame &frame, TPreviewPicture &picture)
{
    const QSize size(std::max(1, task.Width), std::max(1, task.Height));
    QString path;
    TFileTime time = 0;
    qint64 bytes = -1;
    {
        QMutexLocker locker(&FSources.Lock());
        path = CopyOf(frame.SourceName, false, 0);
        GetFileWriteTime(path, time);
        bytes = QFileInfo(path).size();
    }
    TCached &cached = FPictures[path];
    // A copy replaced by a refresh has another time or size: its picture is
    // decoded again, also when the decode before failed while it was replaced.
    const bool unchanged = cached.Decoded && cached.Time == time && cached.Bytes == bytes;
    QSize needed = size;
    if (unchanged) {
        const TDecoded &decoded = *cached.Decoded;
        if (!decoded.Done.load(std::memory_order_acquire))
            return false;
        if (decoded.Failed)
            throw EInvalidGraphic(frame.SourceName);
        if (Covers(decoded.Picture, size)) {
            picture = decoded.Picture;
            return true;
        }
        needed = needed.expandedTo(decoded.Needed);
    } else {
        // Pictures whose copies are gone are dropped with them.
        for (auto it = FPictures.begin(); it != FPictures.end();)
            if (it.key() != path && it->Decoded->Done.load(std::memory_order_acquire) && !QFileInfo::exists(it.key()))
                it = FPictures.erase(it);
            else
                ++it;
    }
    auto decoded = std::make_shared<TDecoded>();
    decoded->Needed = needed;
    FPictures[path] = {time, bytes, decoded};
    ++FDecodes;
    // Read without the sources' lock, so that a decode never holds up the
    // user-interface thread; a copy replaced meanwhile changes its time and
    // size and is decoded again.
    FPool.start([this, decoded, path] {
        try {
            const QImage whole = ReadPictureFile(path);
            decoded->Failed = whole.isNull();
            decoded->Picture = {MiddleOf(whole, decoded->Needed), whole.size()};
        } catch (...) {
            decoded->Failed = true;
        }
        decoded->Done.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(this, &TSourcePreviewLoader::PictureRead, Qt::QueuedConnection);
    });
    return false;
}

TPreviewPage TSourcePreviewLoader::LoadPage(const TRdfTask &task, const TRdfFrame &frame)
{
    const bool left = task.SourceKind == TRdfTask::skTextLeft, up = task.SourceKind == TRdfTask::skTextUp;
    TKQEdit edit;
    edit.RunningDirection = task.RotateDir;
    {
        QMutexLocker locker(&FSources.Lock());
        LoadFromFile(edit, CopyOf(task.SourceName, left || up, task.RotateDir));
    }
    TPreviewPage page;
    page.Background = edit.BackgroundColor;
    int32_t width = 0;
    if (left) {
        SetRunningMode(edit, true);
        SetRunningWidth(edit, GapPixels(task, false));
        page.RunningWidth = GetRunningPageWidth(edit, frame.Index);
        // The live fields the sign draws past the page's edge.
        width = DrawnPageRight(edit, frame.Index);
    } else if (up) {
        SetRunningMode(edit, true);
        SetRunningHeight(edit, GapPixels(task, true));
        page.RunningHeight = GetRunningPageHeight(edit, frame.Index);
    }
    edit.RenderPage(page.Bitmap, frame.Index, width);
    return page;
}

void TSourcePreviewLoader::LoadAnimation(const TRdfTask &task, TGif89a &gif)
{
    QMutexLocker locker(&FSources.Lock());
    gif.LoadFrameListFile(CopyOf(task.SourceName, false, 0), task.SourceName);
    if (gif.FrameCount == 0)
        throw EInvalidGraphic(task.SourceName);
}
