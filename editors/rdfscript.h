#pragma once
// The sign script "autorun.rdf": which tasks the sign's player has, when and
// where each plays, and which files it shows with which effects. Written from
// a running-description document (task records of 68 bytes, frame records of
// 56), or for the single task of a text or image window (48 and 52 bytes).
#include "editors/rdfdoc.h"
#include "foundation/kqstream.h"

#include <QString>

// Header and record sizes.
constexpr uint32_t RdfScriptHeaderSize = 28;
constexpr uint32_t RdfScriptTaskSize = 68;
constexpr uint32_t RdfScriptFrameSize = 56;
constexpr uint32_t RdfScriptShortTaskSize = 48;
constexpr uint32_t RdfScriptShortFrameSize = 52;

// Type bases of a task record; the schedule type is added.
enum : uint32_t {
    rstImages = 0,
    rstAnimation = 8,
    rstTextLeft = 32,
    rstSequence = 64,
    rstTextUp = 128,
};

// The whole script of a document. Clamps the areas first, and records in the
// objects what the script says: an enter effect 0 becomes 2 (Auto), start
// times get second 0 and end times second 58. A file the script names that is
// not carried raises an error naming it (mark the sources first).
void WriteAutorunRdf(TRdfDocument &document, TStreamWriter &stream);

// The name a carried picture or animation has on the sign: the source's
// 4-digit index and its lower-cased extension, ".png" for a ".bmp" when BMP
// pictures are sent as PNG.
QString SourceSignFileName(int source, const QString &fileName);

// The name a frame's file has on the sign, 12 bytes padded with zeros.
QByteArray SignFileNameField(const QString &name);

// One task showing pages 0000.emb to the last page of a text window.
void WriteTextAutorunRdf(TStreamWriter &stream, int pageCount, int32_t pageWidth, int32_t pageHeight);
// One task showing the picture (or animation) of an image window, stored on
// the sign as fileName.
void WriteImageAutorunRdf(TStreamWriter &stream, const QString &fileName, int32_t width, int32_t height,
                          bool animation);
