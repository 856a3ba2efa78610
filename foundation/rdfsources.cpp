#include "foundation/rdfsources.h"

#include "foundation/rdffile.h"
#include "foundation/resstrings.h"
#include "foundation/streamstr.h"
#include "foundation/utilit.h"
#include "platform/codepage.h"
#include "platform/filenames.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>
#include <algorithm>
#include <stdexcept>

namespace {

// Stored paths are Windows paths: the name follows the last "\" or "/".
QString FileNamePart(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

// A name whose file-name part can name a copy in the list's folder.
bool HasCopyableName(const QString &path)
{
    const QString name = FileNamePart(path);
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

bool IsKqtName(const QString &name)
{
    return name.endsWith(QStringLiteral(".kqt"), Qt::CaseInsensitive);
}

// The rotate flag only means something for text documents.
bool EffectiveRotate(const TRdfSource &s)
{
    return s.Rotate && IsKqtName(s.FileName);
}

Exception CanNotCopyTo(const QString &folder)
{
    return Exception(LoadResString(SCanNotCopyFilesTo).replace(QStringLiteral("%s"), folder));
}

// Copies the file over dest and gives the copy the file's last-write time,
// as the system's file copy does, so that Refresh sees them as equal.
bool CopyFileOver(const QString &source, const QString &dest)
{
    TFileTime time = 0;
    if (!GetFileWriteTime(source, time))
        return false;
    if (QFileInfo::exists(dest) && !QFile::remove(dest))
        return false;
    if (!QFile::copy(source, dest))
        return false;
    SetFileWriteTime(dest, time);
    return true;
}

// Whether the file on disk holds other bytes than carried.
bool DiffersFrom(QFile &file, const QByteArray &carried)
{
    if (file.size() != carried.size())
        return true;
    constexpr qsizetype chunk = 64 * 1024;
    for (qsizetype pos = 0; pos < carried.size(); pos += chunk) {
        const QByteArray part = file.read(chunk);
        if (part.isEmpty() && file.error() != QFileDevice::NoError)
            return false;  // unreadable: the copy stands in, as for a missing file
        if (QByteArrayView(part) != QByteArrayView(carried).sliced(pos, std::min(chunk, carried.size() - pos)))
            return true;
    }
    return false;
}

struct TLoadResult {
    bool Written = false;
    bool Differed = false;
};

// Restores one copy from the carried bytes. When the file on disk differs,
// the copy becomes one unit (100 ns) older than it, so that Refresh copies
// the newer file.
TLoadResult LoadSource(const QString &diskName, const QString &copyPath, const QByteArray &bytes)
{
    TLoadResult result;
    QFile disk(diskName);
    if (QFileInfo(diskName).isFile() && disk.open(QIODevice::ReadOnly))
        result.Differed = DiffersFrom(disk, bytes);
    disk.close();

    // A private temporary copy: no need to sync it to disk; a failure is
    // reported by the caller.
    QFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(bytes) != bytes.size() || !copy.flush())
        return result;
    copy.close();
    result.Written = copy.error() == QFileDevice::NoError;
    if (!result.Written)
        return result;

    TFileTime time = 0;
    if (result.Differed && GetFileWriteTime(diskName, time))
        SetFileWriteTime(copyPath, time - 1);
    return result;
}

// One source of the block; its bytes are written by the caller's means.
void WriteEntryHead(TStreamWriter &stream, const QString &fileName, qsizetype size)
{
    WriteWordStr(stream, fileName);
    stream.WriteU32(uint32_t(size));
}

void WriteEntryTail(TStreamWriter &stream, bool rotate, uint8_t direction)
{
    stream.WriteU32(rotate ? 1 : 0);
    stream.WriteU8(direction);
}

} // namespace

TRdfSources::TRdfSources() : Version(RdfCurrentVersion)
{
    const QString base = Paths::PrivateTempFolder() + QStringLiteral("RdfSources");
    // The first number whose folder is new; bounded so a folder that cannot
    // be written in does not loop for ever.
    for (int n = 1; n <= 100000; ++n) {
        const QString dir = base + QString::number(n);
        if (QDir().mkdir(dir)) {
            FTempDir = dir;
            return;
        }
        if (!QFileInfo::exists(dir))
            break;
    }
    throw CanNotCopyTo(Paths::PrivateTempFolder());
}

TRdfSources::~TRdfSources()
{
    Clear();
    QDir(FTempDir).removeRecursively();
}

int TRdfSources::Count() const
{
    QMutexLocker locker(&FLock);
    return int(FItems.size());
}

TRdfSource *TRdfSources::Items(int index) const
{
    QMutexLocker locker(&FLock);
    return FItems.at(size_t(index)).get();
}

void TRdfSources::Delete(int index)
{
    QMutexLocker locker(&FLock);
    if (index < 0 || size_t(index) >= FItems.size())
        throw std::out_of_range("TRdfSources::Delete");
    FItems.erase(FItems.begin() + index);
}

void TRdfSources::Clear()
{
    QMutexLocker locker(&FLock);
    for (const auto &s : FItems)
        if (const QString copy = CopyPath(*s); !copy.isEmpty())
            QFile::remove(copy);
    FItems.clear();
    FCopyOfFile.clear();
    FCopyNames.clear();
    FNextNumber.clear();
}

QString TRdfSources::NewCopyName(const QString &fileName, int *number) const
{
    *number = 0;
    if (!HasCopyableName(fileName))
        return QString();
    // Copy names differ in more than case: the sign's file store, and the
    // folder the copies lie in, may not tell case apart.
    const QString name = FileNamePart(fileName);
    if (!FCopyNames.contains(name.toCaseFolded()))
        return name;
    // The extension stays, as the kind of a copy is read from its name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = FNextNumber.value(name.toCaseFolded(), 2);; ++n) {
        const QString candidate = stem + QLatin1Char('~') + QString::number(n) + ext;
        if (!FCopyNames.contains(candidate.toCaseFolded())) {
            *number = n;
            return candidate;
        }
    }
}

QString TRdfSources::CopyPath(const TRdfSource &source) const
{
    return source.CopyName.isEmpty() ? QString() : FTempDir + QLatin1Char('/') + source.CopyName;
}

int TRdfSources::FindSource(const QString &name, const std::function<bool(const TRdfSource &)> &fits) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameFileName(FItems[i]->FileName, name) && fits(*FItems[i]))
            return int(i);
    // A file of that very name here is a file of its own, not a carried one.
    if (QFileInfo(name).isFile())
        return -1;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameFileNameIgnoringCase(FItems[i]->FileName, name) && fits(*FItems[i]))
            return int(i);
    return -1;
}

QString TRdfSources::CopyPathOf(const QString &fileName) const
{
    QMutexLocker locker(&FLock);
    int number = 0;
    QString name = FCopyOfFile.value(fileName);
    if (name.isEmpty()) {
        const int carried = IndexOfFile(fileName);
        name = carried >= 0 ? FItems[size_t(carried)]->CopyName : NewCopyName(fileName, &number);
    }
    return name.isEmpty() ? QString() : FTempDir + QLatin1Char('/') + name;
}

int TRdfSources::IndexOfFile(const QString &name) const
{
    QMutexLocker locker(&FLock);
    return FindSource(name, [](const TRdfSource &) { return true; });
}

int TRdfSources::IndexOfSource(const QString &name, bool rotate) const
{
    QMutexLocker locker(&FLock);
    return FindSource(name, [rotate](const TRdfSource &s) { return EffectiveRotate(s) == rotate; });
}

int TRdfSources::IndexOfSourceEx(const QString &name, bool rotate, uint8_t direction) const
{
    QMutexLocker locker(&FLock);
    return FindSource(name, [rotate, direction](const TRdfSource &s) {
        // The direction counts only for a rotated text.
        return EffectiveRotate(s) == rotate && (!rotate || s.RotateDir == direction);
    });
}

int TRdfSources::AddSource(const QString &name, bool rotate)
{
    return AddSourceEx(name, rotate, 0);
}

int TRdfSources::AddSourceEx(const QString &name, bool rotate, uint8_t direction)
{
    CheckAnsiText(name);
    QMutexLocker locker(&FLock);
    auto s = std::make_unique<TRdfSource>();
    if (const auto it = FCopyOfFile.constFind(name); it != FCopyOfFile.constEnd()) {
        s->CopyName = *it;
    } else if (int number = 0; !(s->CopyName = NewCopyName(name, &number)).isEmpty()) {
        FCopyOfFile.insert(name, s->CopyName);
        FCopyNames.insert(s->CopyName.toCaseFolded());
        if (number > 0)
            FNextNumber.insert(FileNamePart(name).toCaseFolded(), number + 1);
    }
    s->FileName = name;
    s->Rotate = rotate;
    s->RotateDir = direction;
    FItems.push_back(std::move(s));
    return int(FItems.size()) - 1;
}

void TRdfSources::CopyIn(const QString &name, const QString &copyPath)
{
    // Reported, so that a later save cannot silently lose the file.
    if (!CopyFileOver(name, copyPath))
        throw CanNotCopyTo(FTempDir);
}

void TRdfSources::GetSourcePath(const QString &name, bool rotate, QString &path)
{
    GetSourcePathEx(name, rotate, path, 0);
}

void TRdfSources::GetSourcePathEx(const QString &name, bool rotate, QString &path, uint8_t direction)
{
    QMutexLocker locker(&FLock);
    const QString copy = CopyPathOf(name);
    if (copy.isEmpty())
        return;
    CheckAnsiText(name);  // before anything is copied
    if (const int i = IndexOfFile(name); i >= 0) {
        path = CopyPath(*FItems[size_t(i)]);
    } else if (QFileInfo(name).isFile()) {
        CopyIn(name, copy);
        AddSourceEx(name, rotate, direction);
        path = copy;
    }
}

int TRdfSources::IncludeSource(const QString &name, bool rotate)
{
    QMutexLocker locker(&FLock);
    const int i = IndexOfSource(name, rotate);
    if (i >= 0)
        return i;
    return IncludeSourceEx(name, rotate, 0);
}

int TRdfSources::IncludeSourceEx(const QString &name, bool rotate, uint8_t direction)
{
    QMutexLocker locker(&FLock);
    const int i = IndexOfSourceEx(name, rotate, direction);
    if (i >= 0)
        return i;
    const QString copy = CopyPathOf(name);
    if (copy.isEmpty())
        return -1;
    CheckAnsiText(name);  // before anything is copied
    // Carried already: share the copy, under the name it is carried by.
    if (const int carried = IndexOfFile(name); carried >= 0)
        return AddSourceEx(FItems[size_t(carried)]->FileName, rotate, direction);
    if (!QFileInfo(name).isFile())
        return -1;
    CopyIn(name, copy);
    return AddSourceEx(name, rotate, direction);
}

void TRdfSources::GetCarriedPath(const QString &name, bool rotate, QString &path, uint8_t direction) const
{
    QMutexLocker locker(&FLock);
    const int i = IndexOfSourceEx(name, rotate, direction);
    path = i >= 0 ? CopyPath(*FItems[size_t(i)]) : QString();
}

int TRdfSources::AddCarriedFile(const TCarriedFile &file, bool rotate, uint8_t direction)
{
    QMutexLocker locker(&FLock);
    const int index = AddSourceEx(file.FileName, rotate, direction);
    TRdfSource &source = *FItems[size_t(index)];
    const QString copy = CopyPath(source);
    // As a load restores it: a different file on disk is copied by Refresh.
    const TLoadResult written = copy.isEmpty() ? TLoadResult() : LoadSource(file.FileName, copy, file.Bytes);
    if (!written.Written) {
        FItems.pop_back();
        throw CanNotCopyTo(FTempDir);
    }
    source.Changed = written.Differed;
    return index;
}

void TRdfSources::SaveToStream(TStreamWriter &stream) const
{
    QMutexLocker locker(&FLock);
    stream.WriteU32(uint32_t(FItems.size()));
    for (const auto &s : FItems) {
        const QString copy = CopyPath(*s);
        if (copy.isEmpty())
            throw EStreamError(LoadResString(SBadRdfFileFormat));
        // Streamed from the copy: the block costs no memory for the bytes it carries.
        QFile file(copy);
        const qint64 size = TBoundedReader::OpenFile(file, 0x7FFFFFFF);
        WriteEntryHead(stream, s->FileName, qsizetype(size));
        stream.WriteFrom(file, size);
        WriteEntryTail(stream, s->Rotate, s->RotateDir);
    }
}

void TRdfSources::WriteCarriedFiles(TStreamWriter &stream, const std::vector<TCarriedFile> &files)
{
    stream.WriteU32(uint32_t(files.size()));
    for (const TCarriedFile &file : files) {
        WriteEntryHead(stream, file.FileName, file.Bytes.size());
        stream.WriteBytes(file.Bytes);
        WriteEntryTail(stream, file.Rotate, file.RotateDir);
    }
}

std::vector<TCarriedFile> TRdfSources::ReadCarriedFiles(TBoundedReader &stream, uint32_t version)
{
    const qsizetype minSourceSize =
        2 + 4 + (version >= RdfVersion1_10 ? 4 : 0) + (version >= RdfVersion1_23 ? 1 : 0);
    const uint32_t count = stream.ReadCount(minSourceSize);
    std::vector<TCarriedFile> files(count);
    for (TCarriedFile &file : files) {
        ReadWordStr(stream, file.FileName);
        if (!HasCopyableName(file.FileName))
            throw EStreamError(LoadResString(SBadRdfFileFormat));
        file.Bytes = stream.ReadBytes(stream.ReadU32());
        if (version >= RdfVersion1_10)
            file.Rotate = stream.ReadU32() != 0;
        if (version >= RdfVersion1_23)
            file.RotateDir = stream.ReadU8();
    }
    return files;
}

void TRdfSources::LoadFromStream(TBoundedReader &stream)
{
    QMutexLocker locker(&FLock);

    // The whole block is checked before the list or the folder is touched.
    const std::vector<TCarriedFile> parsed = ReadCarriedFiles(stream, Version);

    Changed = false;
    Clear();
    for (const TCarriedFile &p : parsed) {
        AddSourceEx(p.FileName, p.Rotate, p.RotateDir);
        FItems.back()->Loaded = false;
    }

    // One job per copy: sources that share a copy must not write it at once.
    QHash<QString, size_t> jobOfCopy;
    std::vector<size_t> firstOfJob;
    std::vector<size_t> jobOfSource(parsed.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
        const QString copy = CopyPath(*FItems[i]);
        auto it = jobOfCopy.constFind(copy);
        if (it == jobOfCopy.constEnd()) {
            it = jobOfCopy.insert(copy, firstOfJob.size());
            firstOfJob.push_back(i);
        }
        jobOfSource[i] = *it;
    }

    std::vector<TLoadResult> results(firstOfJob.size());
    {
        QThreadPool pool;
        pool.setMaxThreadCount(std::max(1, std::min(QThread::idealThreadCount(), int(firstOfJob.size()))));
        for (size_t j = 0; j < firstOfJob.size(); ++j) {
            const TCarriedFile *p = &parsed[firstOfJob[j]];
            TLoadResult *r = &results[j];
            const QString copy = CopyPath(*FItems[firstOfJob[j]]);
            pool.start([p, r, copy] {
                try {
                    *r = LoadSource(p->FileName, copy, p->Bytes);
                } catch (...) {
                    // Left unwritten: reported below like any failed copy.
                }
            });
        }
        pool.waitForDone();
    }

    // Every source ends loaded, also when its copy failed, so no wait hangs.
    bool failed = false;
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TLoadResult &r = results[jobOfSource[i]];
        FItems[i]->Loaded = true;
        FItems[i]->Changed = r.Differed;
        Changed = Changed || r.Differed;
        failed = failed || !r.Written;
    }
    if (failed)
        throw CanNotCopyTo(FTempDir);
}

bool TRdfSources::Refresh()
{
    QMutexLocker locker(&FLock);
    QList<QString> refreshed;
    for (const auto &s : FItems) {
        const QString copy = CopyPath(*s);
        if (copy.isEmpty() || refreshed.contains(copy))
            continue;
        // A failed copy keeps the old one and is tried again next time.
        const bool newer = CompareFileWriteTimes(s->FileName, copy) > 0 ||
                           (s->Changed && QFileInfo(s->FileName).isFile());
        if (newer && CopyFileOver(s->FileName, copy))
            refreshed.append(copy);
    }
    // Every source that shows a replaced copy must be sent again.
    for (const auto &s : FItems)
        if (refreshed.contains(CopyPath(*s))) {
            s->Sent = false;
            s->Changed = false;
        }
    return !refreshed.isEmpty();
}

void TRdfSources::Swap(TRdfSources &other)
{
    if (&other == this)
        return;
    QMutexLocker locker(&FLock);
    QMutexLocker otherLocker(&other.FLock);
    std::swap(FItems, other.FItems);
    std::swap(FCopyOfFile, other.FCopyOfFile);
    std::swap(FCopyNames, other.FCopyNames);
    std::swap(FNextNumber, other.FNextNumber);
    std::swap(FTempDir, other.FTempDir);
    std::swap(Version, other.Version);
    std::swap(Changed, other.Changed);
}
