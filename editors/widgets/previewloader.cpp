#include "editors/widgets/previewloader.h"

#include "editors/rdfpages.h"
#include "foundation/gif89a.h"
#include "foundation/rdfsources.h"
#include "foundation/resstrings.h"
#include "foundation/picturefile.h"
#include "platform/exceptions.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"

#include <QMutexLocker>

QString TSourcePreviewLoader::CopyOf(const QString &name, bool rotate, uint8_t direction)
{
    QString path;
    FSources.GetSourcePathEx(name, rotate, path, direction);
    if (path.isEmpty())
        throw EInvalidGraphic(name);
    return path;
}

QImage TSourcePreviewLoader::LoadPicture(const TRdfTask &, const TRdfFrame &frame)
{
    QMutexLocker locker(&FSources.Lock());
    QImage picture = ReadPictureFile(CopyOf(frame.SourceName, false, 0));
    if (picture.isNull())
        throw EInvalidGraphic(frame.SourceName);
    return picture;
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
    if (left) {
        SetRunningMode(edit, true);
        SetRunningWidth(edit, GapPixels(task, false));
        page.RunningWidth = GetRunningPageWidth(edit, frame.Index);
    } else if (up) {
        SetRunningMode(edit, true);
        SetRunningHeight(edit, GapPixels(task, true));
        page.RunningHeight = GetRunningPageHeight(edit, frame.Index);
    }
    edit.RenderPage(page.Bitmap, frame.Index);
    return page;
}

void TSourcePreviewLoader::LoadAnimation(const TRdfTask &task, TGif89a &gif)
{
    QMutexLocker locker(&FSources.Lock());
    gif.LoadFrameListFile(CopyOf(task.SourceName, false, 0), task.SourceName);
    if (gif.FrameCount == 0)
        throw EInvalidGraphic(task.SourceName);
}
