#pragma once
// The sign script "autorun.rdf": which tasks the sign's player has, when and
// where each plays, and which files it shows with which effects. Written from
// a running-description document (task records of 68 bytes, frame records of
// 56), or for the single task of an image window (48 and 52 bytes); the
// records themselves are foundation/rdffile.h's.
#include "editors/rdfdoc.h"
#include "foundation/kqstream.h"

#include <QString>

// The whole script of a document. Clamps the areas first, and records in the
// objects what the script says: an enter effect 0 becomes 2 (Auto), start
// times get second 0 and end times second 58. A file the script names that is
// not carried raises an error naming it (mark the sources first).
void WriteAutorunRdf(TRdfDocument &document, TStreamWriter &stream);

// The name a carried picture or animation has on the sign: the source's
// 4-digit index and its lower-cased extension, ".png" for a ".bmp" when BMP
// pictures are sent as PNG.
QString SourceSignFileName(int source, const QString &fileName);

// One task showing the picture (or animation) of an image window, stored on
// the sign as fileName.
void WriteImageAutorunRdf(TStreamWriter &stream, const QString &fileName, int32_t width, int32_t height,
                          bool animation);
