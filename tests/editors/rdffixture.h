#pragma once
// Shared by the running-description tests: bytes written field by field, a
// scripted asker, the tree as a line of text, and picture files to add.
#include "editors/rdfdoc.h"
#include "foundation/gif89a.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"

#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <utility>
#include <vector>

// Little-endian fields appended in the order a layout lists them.
class Bytes {
public:
    Bytes &U8(uint32_t v)
    {
        B.append(char(v));
        return *this;
    }
    Bytes &U16(uint32_t v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    Bytes &U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes &Zeros(int n)
    {
        B.append(QByteArray(n, 0));
        return *this;
    }
    Bytes &Raw(const QByteArray &b)
    {
        B.append(b);
        return *this;
    }
    // u16 length, then the bytes.
    Bytes &Word(const QByteArray &s) { return U16(uint32_t(s.size())).Raw(s); }
    // A 12-byte name field padded with zeros.
    Bytes &Name12(const QByteArray &s) { return Raw(s.left(12)).Zeros(int(12 - std::min<qsizetype>(12, s.size()))); }
    QByteArray B;
};

inline QByteArray RdfSignature()
{
    return QByteArray("\x8BRDF\x0D\x0A\x1A\x0A", 8);
}

// Answers every question with the next scripted answer (Yes when none is
// left) and keeps what was asked and told.
class ScriptedAsker : public IRdfAsker {
public:
    bool Confirm(const QString &caption, const QString &text) override
    {
        Asked.append(caption + QLatin1String(": ") + text);
        if (Answers.empty())
            return true;
        const bool answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
    void Inform(const QString &caption, const QString &text) override
    {
        Told.append(caption + QLatin1String(": ") + text);
    }
    std::vector<bool> Answers;
    QStringList Asked;
    QStringList Told;
};

// "QOR Sign(A(Frame1,Frame2),S(T1))": captions in tree order.
inline QString Dump(const TRdfNode *node)
{
    QString s = node->Caption();
    if (node->Count() == 0)
        return s;
    s += QLatin1Char('(');
    for (int i = 0; i < node->Count(); ++i) {
        if (i)
            s += QLatin1Char(',');
        s += Dump(node->Child(i));
    }
    return s + QLatin1Char(')');
}

// The node at a path of captions below the root ("S/T1/Frame1").
inline TRdfNode *At(const TRdfDocument &doc, const QString &path)
{
    TRdfNode *node = doc.RootNode();
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        TRdfNode *next = nullptr;
        for (int i = 0; i < node->Count() && !next; ++i)
            if (node->Child(i)->Caption() == part)
                next = node->Child(i);
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

inline QString MakeBmp(const QTemporaryDir &dir, const QString &name, int w, int h, QColor colour = Qt::red)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path, "BMP");
    return path;
}

// A GIF of one frame per delay (milliseconds, in steps of 10).
inline QString MakeGif(const QTemporaryDir &dir, const QString &name, int w, int h, const std::vector<int> &delays)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    TStreamWriter out;
    TGifHeader header;
    header.ScreenWidth = uint16_t(w);
    header.ScreenHeight = uint16_t(h);
    const int depth = WriteGifHeader(header, out, image);
    for (int delay : delays) {
        const uint16_t d = uint16_t(delay / 10);
        const char control[] = {0x21, char(0xF9), 4, 0, char(d & 0xFF), char(d >> 8), 0, 0};
        out.Write(control, sizeof control);
        WriteGifImage(depth, out, image, QPoint(0, 0));
    }
    out.WriteU8(0x3B);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(out.Data());
    return path;
}

// A task node with its object under parent.
inline TRdfNode *AddTaskNode(TRdfDocument &doc, TRdfNode *parent, const QString &name, uint16_t sourceKind = 0)
{
    auto task = std::make_unique<TRdfTask>();
    task->SourceKind = sourceKind;
    return doc.AddNodeUnique(parent, name, std::move(task));
}

inline TRdfNode *AddSequenceNode(TRdfDocument &doc, const QString &name)
{
    return doc.AddNodeUnique(doc.RootNode(), name, std::make_unique<TRdfSequence>());
}

inline TRdfNode *AddFrameNode(TRdfDocument &doc, TRdfNode *task, const QString &source, uint16_t frameKind = 0)
{
    auto frame = std::make_unique<TRdfFrame>();
    frame->SourceName = source;
    frame->FrameKind = frameKind;
    return doc.AddFrameNode(task, std::move(frame));
}

// A text document of pages pages, 64 x 16, each page a short line.
inline QString MakeKqt(const QTemporaryDir &dir, const QString &name, int pages)
{
    TKQEdit edit;
    edit.PageWidth = 64;
    edit.PageHeight = 16;
    for (int i = 0; i < pages; ++i) {
        if (i)
            edit.InsertStyledCell(kcPageBreak);
        edit.InsertStyledText(QStringLiteral("p%1").arg(i));
    }
    const QString path = dir.filePath(name);
    SaveToFile(edit, path);
    return path;
}
