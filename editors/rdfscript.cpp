/*
 * Builds the sign script by walking the document tree. Each task or sequence under the root
 * becomes a task record. A sequence's record is followed by the records of its member tasks, and a
 * plain task's record by frame records whose layout depends on its source kind. The script is
 * assembled in a separate writer and copied to the target stream only at the end. A source that is
 * not carried throws from deep inside that walk.
 */
#include "editors/rdfscript.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "textedit/embedded.h"

#include <QFileInfo>

namespace {

// A file the script would name by index -1: never written.
[[noreturn]] void NotCarried(const QString &name)
{
    // Replaces the %s placeholder of the resource string with the name. Because the function
    // always throws, callers need no else branch after calling it.
    throw Exception(LoadResString(SCanNotOpenDoesNot).replace(QStringLiteral("%s"), name));
}

QString FourDigits(int n)
{
    // Zero-pads to four decimal digits, so 7 gives "0007". A number of five or more digits is
    // written in full.
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

// The extension with its dot, as the name has it; "" when there is none.
QString ExtensionOf(const QString &name)
{
    // suffix() is the text after the last dot of the file name, so "a.tar.gz" gives ".gz" and
    // "readme" gives an empty string. The case is kept as written.
    const QString suffix = QFileInfo(name).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

// The sign plays every enter effect; "None" is written as Auto, and kept so.
void AutoEnterEffect(TRdfFrame &frame)
{
    if (frame.MethodIn.Effect == 0)
        frame.MethodIn.Effect = 2;
}

bool IsScrolling(const TRdfTask &task)
{
    return task.SourceKind == TRdfTask::skTextLeft || task.SourceKind == TRdfTask::skTextUp;
}

// The frames a task's record counts: its frame children (one record for an
// animation), and none for an unknown kind.
uint32_t FrameCount(const TRdfNode *node)
{
    // An animation counts one frame however many children it has, matching the single record that
    // WriteGifFrame writes. A kind comparing above skTextUp counts none.
    const TRdfTask &task = *node->Task();
    if (task.SourceKind == TRdfTask::skAnimation)
        return 1;
    if (task.SourceKind > TRdfTask::skTextUp)
        return 0;
    uint32_t count = 0;
    for (int i = 0; i < node->Count(); ++i)
        count += node->Child(i)->Kind() == rokFrame;
    return count;
}

uint32_t TaskCount(const TRdfNode *node)
{
    uint32_t count = 0;
    for (int i = 0; i < node->Count(); ++i) {
        const uint16_t kind = node->Child(i)->Kind();
        // A sequence counts as a task only directly under the root. Inside a sequence only rokTask
        // children count, matching WriteTask, which recurses only into rokTask children.
        count += kind == rokTask || (kind == rokSequence && node->Kind() == rokRoot);
    }
    return count;
}

uint32_t TypeBase(const TRdfNode *node)
{
    if (node->Kind() == rokSequence)
        return rstSequence;
    // The record type is a base per kind, to which WriteTask adds ScheduleType. skImages,
    // skTextPages and any other kind all share rstImages.
    switch (node->Task()->SourceKind) {
    case TRdfTask::skAnimation:
        return rstAnimation;
    case TRdfTask::skTextLeft:
        return rstTextLeft;
    case TRdfTask::skTextUp:
        return rstTextUp;
    default:
        return rstImages;
    }
}

class TScriptWriter {
public:
    TScriptWriter(TRdfDocument &document, TStreamWriter &stream) : FDoc(document), FStream(stream) {}

    void WriteTask(TRdfNode *node);

private:
    void WriteImageFrames(TRdfNode *node);
    void WriteGifFrame(TRdfNode *node);
    void WriteTextFrames(TRdfNode *node);

    TRdfDocument &FDoc;
    TStreamWriter &FStream;
};

void TScriptWriter::WriteTask(TRdfNode *node)
{
    TRdfTask &task = *node->Task();
    const bool sequence = node->Kind() == rokSequence;
    // These assignments change the task itself before its head is written. Each time's low byte is
    // cleared, then the end time's low byte is set to 58. For example, an end time whose low byte
    // is 0x1E leaves with 58 there.
    task.StartTime &= ~0xFFu;
    task.EndTime = (task.EndTime & ~0xFFu) | 58u;
    // A sequence's head carries its member-task count; any other task's head carries its frame
    // count.
    WriteRdfScriptTaskHead(FStream, TypeBase(node) + task.ScheduleType, sequence ? TaskCount(node) : FrameCount(node), task);
    FStream.WriteU32(task.Disabled ? 1 : 0);
    FStream.WriteU32(task.Priority);
    FStream.WriteU8(task.BorderLeft);
    FStream.WriteU8(task.BorderTop);
    FStream.WriteU8(task.BorderRight);
    FStream.WriteU8(task.BorderBottom);
    FStream.WriteI32(task.Margin);
    FStream.WriteU32(uint32_t(task.BorderColor));

    // A sequence writes no frames of its own. Its member tasks' records follow its head directly,
    // recursing through WriteTask.
    if (sequence) {
        for (int i = 0; i < node->Count(); ++i)
            if (node->Child(i)->Kind() == rokTask)
                WriteTask(node->Child(i));
        return;
    }
    switch (task.SourceKind) {
    case TRdfTask::skImages:
        WriteImageFrames(node);
        break;
    case TRdfTask::skAnimation:
        WriteGifFrame(node);
        break;
    case TRdfTask::skTextPages:
    case TRdfTask::skTextLeft:
    case TRdfTask::skTextUp:
        WriteTextFrames(node);
        break;
    default:
        break;
    }
}

void TScriptWriter::WriteImageFrames(TRdfNode *node)
{
    for (int i = 0; i < node->Count(); ++i) {
        TRdfFrame *frame = node->Child(i)->Frame();
        if (!frame)
            continue;
        QString name;
        // A frame with no source name gets an empty file-name field. Otherwise its source must be
        // in the carried list, found by name, or the write throws.
        if (!frame->SourceName.isEmpty()) {
            const int index = FDoc.Sources().IndexOfSource(frame->SourceName, false);
            if (index < 0)
                NotCarried(frame->SourceName);
            name = SourceSignFileName(index, frame->SourceName);
        }
        AutoEnterEffect(*frame);
        WriteRdfScriptFrameHead(FStream, SignFileNameField(name), *frame);
        // Image frames write two zero words where text frames write width and height. Image and
        // text frame records therefore take the same number of bytes.
        FStream.WriteU32(0);
        FStream.WriteU32(0);
    }
}

void TScriptWriter::WriteGifFrame(TRdfNode *node)
{
    const QString &source = node->Task()->SourceName;
    const int index = FDoc.Sources().IndexOfSource(source, false);
    if (index < 0)
        NotCarried(source);
    // The extension as the source names it; the sign stores names in lower case.
    const QByteArray name = SignFileNameField(FourDigits(index) + ExtensionOf(source));
    FStream.WriteBytes(name);
    // The animation's single record is just the name field, padded with zero bytes up to
    // RdfScriptFrameSize.
    FStream.WriteBytes(QByteArray(int(RdfScriptFrameSize) - name.size(), 0));
}

void TScriptWriter::WriteTextFrames(TRdfNode *node)
{
    const TRdfTask &task = *node->Task();
    const bool scrolling = IsScrolling(task);
    // The lookup takes the scrolling flag and the rotate direction as well as the name; its index
    // numbers the page files.
    const int source = FDoc.Sources().IndexOfSourceEx(task.SourceName, scrolling, task.RotateDir);
    if (source < 0)
        NotCarried(task.SourceName);
    // Finds the last child of frame kind so that the scrolling case can leave that page unnamed.
    // It stays -1 when the task has no frames.
    int last = -1;
    for (int i = 0; i < node->Count(); ++i)
        if (node->Child(i)->Kind() == rokFrame)
            last = i;
    int position = 0;
    for (int i = 0; i < node->Count(); ++i) {
        TRdfFrame *frame = node->Child(i)->Frame();
        if (!frame)
            continue;
        // The sign runs a scrolling text into its last, empty page.
        const QString name = scrolling && i == last ? QString() : SourcePageFileName(source, position);
        // The page number advances for every frame written, including an unnamed last one. Frames
        // at children 0, 2 and 3 therefore use pages 0, 1 and 2.
        ++position;
        AutoEnterEffect(*frame);
        WriteRdfScriptFrameHead(FStream, SignFileNameField(name), *frame);
        FStream.WriteI32(frame->Width);
        FStream.WriteI32(frame->Height);
    }
}

} // namespace

QString SourceSignFileName(int source, const QString &fileName)
{
    // The extension is lower-cased before comparing. With conversion on, source 3 named "PIC.BMP"
    // gives "0003.png".
    QString ext = ExtensionOf(fileName).toLower();
    if (ConvertBmpToPng && ext == QLatin1String(".bmp"))
        ext = QStringLiteral(".png");
    return FourDigits(source) + ext;
}

void WriteAutorunRdf(TRdfDocument &document, TStreamWriter &stream)
{
    TRdfNode *root = document.RootNode();
    // Areas are clamped before any head is written, so the script carries the clamped values.
    document.ClampTaskAreas(root);
    TStreamWriter script;
    // The header's count comes from TaskCount on the root, which counts the same task and sequence
    // children that the loop below writes.
    WriteRdfScriptHeader(script, document.DocVersion, TaskCount(root), RdfScriptTaskSize, RdfScriptFrameSize);
    TScriptWriter writer(document, script);
    for (int i = 0; i < root->Count(); ++i) {
        const uint16_t kind = root->Child(i)->Kind();
        if (kind == rokTask || kind == rokSequence)
            writer.WriteTask(root->Child(i));
    }
    // Nothing reaches the stream when a file is missing.
    stream.WriteBytes(script.Data());
}

void WriteImageAutorunRdf(TStreamWriter &stream, const QString &fileName, int32_t width, int32_t height,
                          bool animation)
{
    // An image window's script needs no document: it holds one task with one file, typed as
    // animation or images.
    WriteSingleTaskScript(stream, animation ? rstAnimation : rstImages, {fileName}, width, height);
}
