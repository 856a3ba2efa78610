#pragma once
// The preview's loader over a schedule's carried sources: image frames as
// the image control decodes them, text pages through a windowless editor laid
// out as the task shows them, and GIF animations.
#include "editors/rdfpreview.h"

class TRdfSources;

class TSourcePreviewLoader : public IPreviewLoader {
public:
    explicit TSourcePreviewLoader(TRdfSources &sources) : FSources(sources) {}

    QImage LoadPicture(const TRdfTask &task, const TRdfFrame &frame) override;
    TPreviewPage LoadPage(const TRdfTask &task, const TRdfFrame &frame) override;
    void LoadAnimation(const TRdfTask &task, TGif89a &gif) override;

private:
    // The carried copy of the file; raises when there is none.
    QString CopyOf(const QString &name, bool rotate, uint8_t direction);

    TRdfSources &FSources;
};
