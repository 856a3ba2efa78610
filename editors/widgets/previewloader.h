#pragma once
// The preview's loader over a schedule's carried sources: image frames as
// the image control decodes them, text pages through a windowless editor laid
// out as the task shows them, and GIF animations.
//
// A picture is decoded once while its copy is unchanged, on a worker thread:
// the previews of a window share one loader, which keeps only the part a task
// shows and says when a picture was read, so that the previews waiting for it
// step at once.
#include "editors/rdfpreview.h"
#include "foundation/utilit.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <memory>

class TRdfSources;

class TSourcePreviewLoader : public QObject, public IPreviewLoader {
    Q_OBJECT
public:
    explicit TSourcePreviewLoader(TRdfSources &sources);
    // Waits for the pictures being decoded: they read the carried copies.
    ~TSourcePreviewLoader() override;

    bool LoadPicture(const TRdfTask &task, const TRdfFrame &frame, TPreviewPicture &picture) override;
    TPreviewPage LoadPage(const TRdfTask &task, const TRdfFrame &frame) override;
    void LoadAnimation(const TRdfTask &task, TGif89a &gif) override;

    // Pictures decoded (or tried) since the loader was made.
    int Decodes() const { return FDecodes; }
    // Pictures being decoded now.
    int Pending() const;

signals:
    // A picture asked for was decoded (or failed).
    void PictureRead();

private:
    // The carried copy of the file; raises when there is none.
    QString CopyOf(const QString &name, bool rotate, uint8_t direction);

    struct TDecoded;
    // A copy's picture as last decoded, and the copy it was decoded from.
    struct TCached {
        TFileTime Time = 0;
        qint64 Bytes = -1;
        std::shared_ptr<TDecoded> Decoded;
    };

    TRdfSources &FSources;
    QHash<QString, TCached> FPictures;
    int FDecodes = 0;
    QThreadPool FPool;
};
