#pragma once
// The files that a running description carries (images, GIF animations, text
// documents): their copies in a temporary folder of the list's own, and the
// sources block of the ".rdf" file.
//
// The user-interface thread, the schedule's refresh thread and the send thread
// share one list: each takes Lock() around every access to the list, a
// source's flags and paths, and a copy while it reads it. Every operation
// below also takes the (recursive) lock itself.
#include "foundation/kqstream.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One carried file.
class TRdfSource {
public:
    QString FileName;       // the full path of the file on disk
    bool Rotate = false;    // a ".kqt" used as scrolling text
    uint8_t RotateDir = 0;  // its scrolling direction: 0 left, 1 up
    bool Sent = false;      // the copy is already on the sign
    bool Used = false;      // the tree refers to it
    bool Loaded = false;    // its copy was restored by the last load
    // The last load found the file on disk different from the carried copy.
    // Kept beside the copy's older time, which coarse file times can hide.
    bool Changed = false;
    // The name of its copy in the list's folder. Sources of one file share
    // it; files of one name from other folders each get a name of their own.
    QString CopyName;
};

// A carried file as the sources block holds it: its name on disk, the bytes
// of its copy and its scrolling flags.
struct TCarriedFile {
    QString FileName;
    QByteArray Bytes;
    bool Rotate = false;
    uint8_t RotateDir = 0;
};

class TRdfSources {
public:
    // Makes a new, empty folder RdfSources<N> in the private temporary folder.
    TRdfSources();
    // Deletes every copy and the folder.
    ~TRdfSources();
    TRdfSources(const TRdfSources &) = delete;
    TRdfSources &operator=(const TRdfSources &) = delete;

    QRecursiveMutex &Lock() const { return FLock; }
    const QString &TempDir() const { return FTempDir; }

    int Count() const;
    TRdfSource *Items(int index) const;
    // Frees the source; its copy stays, as another source may share it.
    void Delete(int index);
    // Deletes the copy of every source, then empties the list.
    void Clear();

    // A name finds a source carried under exactly that name; only when none
    // fits and the name is no file here (a name from an older file, written
    // where letter case did not count) one whose name differs in case alone.
    int IndexOfFile(const QString &name) const;
    // A source's rotate flag counts only for ".kqt" names.
    int IndexOfSource(const QString &name, bool rotate) const;
    // As IndexOfSource; a rotated ".kqt" must also scroll in that direction.
    int IndexOfSourceEx(const QString &name, bool rotate, uint8_t direction) const;
    // Append a source; no file is copied. Every way in refuses a name that the
    // ANSI code page cannot hold (EConvertError naming the character), since
    // the sources block stores it in that code page.
    int AddSource(const QString &name, bool rotate);
    int AddSourceEx(const QString &name, bool rotate, uint8_t direction);

    // path = the copy of the carried name; a file not yet carried is copied
    // in first; a name that is neither carried nor a file leaves path as it
    // was. A copy that cannot be made raises an Exception.
    void GetSourcePath(const QString &name, bool rotate, QString &path);
    void GetSourcePathEx(const QString &name, bool rotate, QString &path, uint8_t direction);
    // The index of the matching source, adding one (and copying the file in
    // when it is not carried yet) when none matches; -1 when the name is
    // neither carried nor a file. A copy that cannot be made raises.
    int IncludeSource(const QString &name, bool rotate);
    int IncludeSourceEx(const QString &name, bool rotate, uint8_t direction);
    // The copy of the matching source, else an empty path.
    void GetCarriedPath(const QString &name, bool rotate, QString &path, uint8_t direction) const;
    // Adds a source for a file that is not carried yet, its copy written
    // from the carried bytes (a file that exists only as another schedule's
    // copy). A copy that cannot be written raises and adds nothing.
    int AddCarriedFile(const TCarriedFile &file, bool rotate, uint8_t direction);

    // Where the copy of a file lies in TempDir: that of the carried file of
    // this name, else where a new copy would go: the file-name part of the
    // path (after its last "\" or "/"), numbered ("logo~2.bmp") when another
    // carried file's copy has that name already. Empty when the part is "",
    // "." or "..".
    QString CopyPathOf(const QString &fileName) const;

    // The sources block, each copy passed through the stream in pieces; a
    // copy that cannot be read raises EStreamError.
    void SaveToStream(TStreamWriter &stream) const;
    // A sources block of the given files, and one read in the layout of
    // version; damaged data raise EStreamError.
    static void WriteCarriedFiles(TStreamWriter &stream, const std::vector<TCarriedFile> &files);
    static std::vector<TCarriedFile> ReadCarriedFiles(TBoundedReader &stream, uint32_t version);
    // Replaces the list by the block's sources and restores their copies on
    // worker threads, setting Changed when a carried copy differs from its
    // file on disk. A damaged block raises EStreamError and leaves the list
    // as it was; a copy that cannot be written raises an Exception after
    // every other copy is restored.
    void LoadFromStream(TBoundedReader &stream);
    // Copies every file on disk that is newer than its copy (or whose copy is
    // missing, or that a load found changed) and clears Sent of the sources
    // that use that copy; true when any file was copied.
    bool Refresh();
    // Exchanges the sources, their folders and flags with other (a document
    // read aside takes the place of the open one only when it is complete).
    void Swap(TRdfSources &other);

    uint32_t Version;      // the layout of the block being read
    bool Changed = false;  // set by a load when a copy differs from its file on disk

private:
    // The first source of the name that fits, as the Index functions match.
    int FindSource(const QString &name, const std::function<bool(const TRdfSource &)> &fits) const;
    QString NewCopyName(const QString &fileName, int *number) const;
    QString CopyPath(const TRdfSource &source) const;
    void CopyIn(const QString &name, const QString &copyPath);

    mutable QRecursiveMutex FLock;
    QString FTempDir;
    std::vector<std::unique_ptr<TRdfSource>> FItems;
    // Copy names given out since the last Clear, keyed by the carried names:
    // a file keeps its copy's name, and a copy name (whatever its case) is
    // never given to two files.
    QHash<QString, QString> FCopyOfFile;
    QSet<QString> FCopyNames;
    QHash<QString, int> FNextNumber;  // of a file-name part given out already
};
