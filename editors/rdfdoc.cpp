/*
 * Holds and edits a sign schedule: a tree of TRdfNode records for the root, sequences, tasks and
 * frames, and a TRdfSources list of the files they show. Each node owns its children and keeps
 * their captions in its object's Names, sorted without case, so name lookups are a binary search.
 * TRdfDocument adds nodes from files, copies, cuts, pastes, drags, renames and deletes them, and
 * keeps task areas inside the root's screen. It also records every shown file in the sources under
 * their lock. Reads go through ReadNode with a TReadLog, so a failed paste can be taken back, and
 * a load reads into a second document and swaps with it.
 */
#include "editors/rdfdoc.h"

#include "foundation/gif89a.h"
#include "foundation/picturefile.h"
#include "foundation/resstrings.h"
#include "foundation/streamstr.h"
#include "platform/codepage.h"
#include "platform/filenames.h"
#include "platform/safefile.h"
#include "platform/settings.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"

#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMutexLocker>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

// Task data starts with a task or sequence record and frame data with a frame record. The sources
// format carries file copies after a stream version.
const QString RdfTaskMimeType = QStringLiteral("application/x-cfQor2005Task");
const QString RdfFrameMimeType = QStringLiteral("application/x-cfQor2005Frame");
const QString RdfSourcesMimeType = QStringLiteral("application/x-cfQor2005Sources");

namespace {

// The deepest record of a well-formed stream: root, sequence, task, frame.
constexpr int MaxRecordNesting = 3;

// Raised by the readers for records that break the stream's structure.
[[noreturn]] void BadRdfFile()
{
    throw EStreamError(LoadResString(SBadRdfFileFormat));
}

// This is the one order of Names: every lower_bound over it must use this comparator or the search
// misses.
bool LessNoCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

bool IsImageTask(const TRdfNode *node)
{
    return node && node->Kind() == rokTask && node->Task()->SourceKind == TRdfTask::skImages;
}

// The image task that a frame may be pasted into for this selection.
TRdfNode *ImageTaskOf(TRdfNode *selection)
{
    if (selection && selection->Kind() == rokFrame)
        selection = selection->Parent();
    return IsImageTask(selection) ? selection : nullptr;
}

// Calls use(name, rotate, direction) for every file shown at or below node:
// the frames of an image task, the file of an animation or text task.
template <class TUse>
void ForEachSourceFile(const TRdfNode *node, const TUse &use)
{
    // Image tasks recurse into their frames. Animation and text tasks yield their own file once
    // and never visit their frames. Only text running left or up is rotated, in the task's
    // direction.
    switch (node->Kind()) {
    case rokRoot:
    case rokSequence:
        for (int i = 0; i < node->Count(); ++i)
            ForEachSourceFile(node->Child(i), use);
        break;
    case rokTask: {
        const TRdfTask &task = *node->Task();
        if (task.SourceKind == TRdfTask::skImages) {
            for (int i = 0; i < node->Count(); ++i)
                ForEachSourceFile(node->Child(i), use);
        } else if (task.SourceKind == TRdfTask::skAnimation) {
            use(task.SourceName, false, uint8_t(0));
        } else {
            const bool rotate = task.SourceKind == TRdfTask::skTextLeft || task.SourceKind == TRdfTask::skTextUp;
            use(task.SourceName, rotate, task.RotateDir);
        }
        break;
    }
    case rokFrame:
        // A frame shows its own file only in an image task.
        if (IsImageTask(node->Parent()))
            use(node->Frame()->SourceName, false, uint8_t(0));
        break;
    default:
        break;
    }
}

// The copy of the file of that name among copies: the exact name first.
const TCarriedFile *FindCarriedFile(const std::vector<TCarriedFile> &copies, const QString &name)
{
    // Two passes, so an exact match wins over an earlier copy whose name differs only in case.
    for (const TCarriedFile &copy : copies)
        if (SameFileName(copy.FileName, name))
            return &copy;
    for (const TCarriedFile &copy : copies)
        if (SameFileNameIgnoringCase(copy.FileName, name))
            return &copy;
    return nullptr;
}

// The copies offered beside a node record; none from a later layout than
// this program reads.
std::vector<TCarriedFile> ReadCarriedFiles(const QMimeData &data)
{
    if (!data.hasFormat(RdfSourcesMimeType))
        return {};
    TBoundedReader stream(data.data(RdfSourcesMimeType));
    const uint32_t version = stream.ReadU32();
    // A newer layout yields no copies rather than an error, so the paste looks for the files on
    // disk.
    if (version > RdfCurrentVersion)
        return {};
    return TRdfSources::ReadCarriedFiles(stream, version);
}

// The task of the selection for the Edit menu: the frame's task for a frame.
const TRdfNode *ReferenceOf(const TRdfNode *selection)
{
    if (selection && selection->Kind() == rokFrame)
        return selection->Parent();
    return selection;
}

} // namespace

// ---- TRdfNode -----------------------------------------------------------------

TRdfNode::TRdfNode(const QString &caption, std::unique_ptr<TRdfObject> object)
    : FCaption(caption), FObject(std::move(object))
{
}

TRdfTask *TRdfNode::Task() const
{
    // A sequence node's object is used as a TRdfTask too.
    const uint16_t kind = Kind();
    return kind == rokTask || kind == rokSequence ? static_cast<TRdfTask *>(FObject.get()) : nullptr;
}

TRdfFrame *TRdfNode::Frame() const
{
    return Kind() == rokFrame ? static_cast<TRdfFrame *>(FObject.get()) : nullptr;
}

int TRdfNode::ImageIndex() const
{
    // Any kind other than root, sequence or task is taken for a frame, so such a node must hold
    // one.
    switch (Kind()) {
    case rokRoot:
        return 0;
    case rokSequence:
        return 7;
    case rokTask:
        switch (Task()->SourceKind) {
        case TRdfTask::skImages:
            return 1;
        case TRdfTask::skAnimation:
            return 3;
        default:
            return 2;
        }
    default:
        switch (Frame()->FrameKind) {
        case TRdfFrame::fkImage:
            return 4;
        case TRdfFrame::fkGifFrame:
            return 6;
        default:
            return 5;
        }
    }
}

int TRdfNode::IndexOf(const TRdfNode *child) const
{
    // A linear search that returns -1 when child is not among the children.
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (FChildren[i].get() == child)
            return int(i);
    return -1;
}

bool TRdfNode::Contains(const TRdfNode *node) const
{
    // Walks up the parents from node, so a node contains itself.
    for (; node; node = node->FParent)
        if (node == this)
            return true;
    return false;
}

// The object's Names list holds the captions of the node's children, sorted
// without regard to case; these four keep it so.
void TRdfNode::AddName(const QString &caption)
{
    QStringList &names = FObject->Names;
    // Inserting before the first name that is not less keeps names that are equal without case
    // next to each other.
    names.insert(std::lower_bound(names.begin(), names.end(), caption, LessNoCase), caption);
}

void TRdfNode::RemoveName(const QString &caption)
{
    QStringList &names = FObject->Names;
    // Scans the run of names equal without case for the exact one. With "Foo" and "foo" listed,
    // removing "foo" leaves "Foo". One entry goes per call, and none when the caption is absent.
    for (auto it = std::lower_bound(names.begin(), names.end(), caption, LessNoCase);
         it != names.end() && it->compare(caption, Qt::CaseInsensitive) == 0; ++it)
        if (*it == caption) {
            names.erase(it);
            return;
        }
}

TRdfNode *TRdfNode::Insert(int index, std::unique_ptr<TRdfNode> child)
{
    // Clamped: -1 inserts first, and any index past the end appends.
    index = std::clamp(index, 0, Count());
    child->FParent = this;
    AddName(child->FCaption);
    FChildren.insert(FChildren.begin() + index, std::move(child));
    return FChildren[size_t(index)].get();
}

void TRdfNode::Append(std::vector<std::unique_ptr<TRdfNode>> children)
{
    // One sort of the new captions and one merge: a sorted insert each
    // would move the list once a child.
    QStringList &names = FObject->Names;
    const qsizetype sorted = names.size();
    for (auto &child : children) {
        child->FParent = this;
        names.append(child->FCaption);
        FChildren.push_back(std::move(child));
    }
    // Only the new tail is sorted, then a linear merge joins it to the already sorted head.
    std::sort(names.begin() + sorted, names.end(), LessNoCase);
    std::inplace_merge(names.begin(), names.begin() + sorted, names.end(), LessNoCase);
}

std::unique_ptr<TRdfNode> TRdfNode::Take(int index)
{
    // at() throws for a bad index, including the -1 that IndexOf returns, before anything is
    // erased.
    std::unique_ptr<TRdfNode> child = std::move(FChildren.at(size_t(index)));
    FChildren.erase(FChildren.begin() + index);
    RemoveName(child->FCaption);
    child->FParent = nullptr;
    return child;
}

void TRdfNode::SetCaption(const QString &caption)
{
    // The old caption must leave the parent's Names before the new one enters, because RemoveName
    // searches by caption.
    if (FParent)
        FParent->RemoveName(FCaption);
    FCaption = caption;
    if (FParent)
        FParent->AddName(FCaption);
}

// ---- TRdfDocument -------------------------------------------------------------

// What a read added, so that a paste that fails can be taken back.
struct TRdfDocument::TReadLog {
    // Undoing a paste takes these out in reverse order, and each takes its whole subtree with it.
    std::vector<TRdfNode *> Added;  // nodes put under a node that existed before
    // Every node this read made, so children of new nodes are never logged in Added.
    std::unordered_set<const TRdfNode *> Created;
    // The number a "Copy " caption of a name under a parent tries first. A
    // read only adds names, so every lower number stays taken: a file of
    // nodes sharing one caption reads in linear time.
    std::map<std::pair<const TRdfNode *, QString>, int> NextCopy;
    // Set when a root record was read, together with the screen size before it, so a failed paste
    // can restore that size.
    bool RootRead = false;
    int32_t OldWidth = 0;
    int32_t OldHeight = 0;
};

// The asker may be null; Inform and DeleteNode then go without it.
TRdfDocument::TRdfDocument(IRdfAsker *asker, QObject *parent)
    : QObject(parent),
      FAsker(asker),
      FRoot(std::make_unique<TRdfNode>(LoadResString(SQORSign), std::make_unique<TRdfObject>())),
      FSources(std::make_unique<TRdfSources>())
{
}

TRdfDocument::~TRdfDocument() = default;

void TRdfDocument::SetScreenSize(int32_t width, int32_t height)
{
    // Example: a width of 0 becomes 1, and one above RdfMaxScreenWidth becomes that maximum.
    Root().Width = std::clamp(width, 1, RdfMaxScreenWidth);
    Root().Height = std::clamp(height, 1, RdfMaxScreenHeight);
}

void TRdfDocument::ReadScreenSettings()
{
    const RegistryKey key;
    // The current size is the default for a setting that is absent.
    SetScreenSize(key.ReadInteger(QStringLiteral("SignWidth"), Root().Width),
                  key.ReadInteger(QStringLiteral("SignHeight"), Root().Height));
}

void TRdfDocument::Edited(bool clearSent)
{
    Modified = true;
    // Renames pass false: only a caption changed, so the sources stay marked as sent.
    if (clearSent)
        SourcesSent = false;
    emit DocChanged();
}

void TRdfDocument::Inform(const QString &caption, const QString &text) const
{
    if (FAsker)
        FAsker->Inform(caption, text);
}

// ---- Names ----------------------------------------------------------------------

bool TRdfDocument::NameExists(TRdfNode *parent, const QString &name) const
{
    const QStringList &names = parent->Object()->Names;
    // Case-insensitive: "frame1" counts as taken when "Frame1" exists.
    const auto it = std::lower_bound(names.begin(), names.end(), name, LessNoCase);
    return it != names.end() && it->compare(name, Qt::CaseInsensitive) == 0;
}

QString TRdfDocument::MakeUniqueName(TRdfNode *parent, const QString &base) const
{
    int next = 1;
    return MakeUniqueName(parent, base, next);
}

QString TRdfDocument::MakeUniqueName(TRdfNode *parent, const QString &base, int &next) const
{
    // next is the first number tried, and on return it is the number used. A caller that has not
    // inserted the name yet must step past it. Example: with Frame1 and Frame2 listed, next 1
    // gives Frame3 and leaves next at 3.
    for (;; ++next) {
        const QString name = base + QString::number(next);
        if (!NameExists(parent, name))
            return name;
    }
}

QString TRdfDocument::MakeUniqueFileName(TRdfNode *parent, const QString &base) const
{
    // Tries the base as it is first, then base-1, base-2 and so on.
    if (!NameExists(parent, base))
        return base;
    for (int n = 1;; ++n) {
        const QString name = base + QLatin1Char('-') + QString::number(n);
        if (!NameExists(parent, name))
            return name;
    }
}

TRdfNode *TRdfDocument::InsertNode(TRdfNode *parent, int index, const QString &caption,
                                   std::unique_ptr<TRdfObject> object)
{
    return parent->Insert(index, std::make_unique<TRdfNode>(caption, std::move(object)));
}

QString TRdfDocument::CopyCaption(TRdfNode *parent, const QString &name, int &next) const
{
    // A free name is kept as it is. A taken one becomes the SCopy text, a space, the name and the
    // first free number from next.
    return NameExists(parent, name) ? MakeUniqueName(parent, LoadResString(SCopy) + QLatin1Char(' ') + name, next)
                                    : name;
}

TRdfNode *TRdfDocument::AddNodeUnique(TRdfNode *parent, const QString &name, std::unique_ptr<TRdfObject> object)
{
    int next = 1;
    return InsertNode(parent, parent->Count(), CopyCaption(parent, name, next), std::move(object));
}

void TRdfDocument::MoveNode(TRdfNode *node, TRdfNode *parent, int index)
{
    TRdfNode *oldParent = node->Parent();
    // Keeps the caption, so it is only fit for a parent that may take that caption.
    parent->Insert(index, oldParent->Take(oldParent->IndexOf(node)));
}

void TRdfDocument::MoveNodeUnique(TRdfNode *node, TRdfNode *destination, TMoveMode mode)
{
    TRdfNode *parent = mode == mmInsert ? destination->Parent() : destination;
    TRdfNode *oldParent = node->Parent();
    // The node leaves first, so IndexOf(destination) below counts without it, and within one
    // parent its own caption is no clash.
    std::unique_ptr<TRdfNode> taken = oldParent->Take(oldParent->IndexOf(node));
    // A clash under a new parent gets the SMove text and a number. The caption is set directly
    // because the detached node has no parent whose Names would need updating.
    if (parent != oldParent && NameExists(parent, taken->Caption()))
        taken->FCaption = MakeUniqueName(parent, LoadResString(SMove) + QLatin1Char(' ') + taken->Caption());
    // mmInsert places the node just before destination.
    const int index = mode == mmAddChild ? parent->Count() : mode == mmAddChildFirst ? 0 : parent->IndexOf(destination);
    parent->Insert(index, std::move(taken));
}

void TRdfDocument::RemoveNode(TRdfNode *node)
{
    TRdfNode *parent = node->Parent();
    // Emitted while the node is still in the tree. The taken subtree is destroyed when the
    // returned pointer is dropped.
    emit NodeRemoving(node);
    parent->Take(parent->IndexOf(node));
}

void TRdfDocument::RemoveChildren(TRdfNode *node, int from)
{
    // Removes from the last child back; a negative from counts as 0.
    while (node->Count() > std::max(from, 0))
        RemoveNode(node->Child(node->Count() - 1));
}

// ---- What the selection allows ---------------------------------------------------

TRdfNode *TRdfDocument::ContainerOf(TRdfNode *selection) const
{
    // A sequence is its own container. Any other node looks from its parent up to the nearest
    // sequence or the root, and null gives the root. Example: a frame of a task in a sequence
    // yields that sequence.
    TRdfNode *node = selection;
    if (node && node->Kind() != rokSequence)
        node = node->Parent();
    while (node && node->Kind() != rokRoot && node->Kind() != rokSequence)
        node = node->Parent();
    return node ? node : FRoot.get();
}

bool TRdfDocument::CanAddImage(const TRdfNode *selection)
{
    const TRdfNode *ref = ReferenceOf(selection);
    if (!ref)
        return false;
    const TRdfTask *task = ref->Task();
    // The root has no task, so selecting it allows adding an image too.
    return !task || task->SourceKind == TRdfTask::skImages;
}

bool TRdfDocument::CanCopy(const TRdfNode *selection)
{
    if (!ReferenceOf(selection))
        return false;
    // Frames of animations and text pages cannot be copied on their own.
    return selection->Kind() != rokFrame || IsImageTask(selection->Parent());
}

bool TRdfDocument::CanDelete(const TRdfNode *selection)
{
    return CanCopy(selection) && selection->Kind() != rokRoot;
}

bool TRdfDocument::CanRename(const TRdfNode *selection)
{
    if (!selection)
        return false;
    switch (selection->Kind()) {
    case rokTask:
    case rokSequence:
        return true;
    case rokFrame:
        // Of the frames, only image frames can be renamed.
        return selection->Frame()->FrameKind == TRdfFrame::fkImage;
    default:
        return false;
    }
}

bool TRdfDocument::CanPaste(const TRdfNode *selection, const QMimeData &data)
{
    if (data.hasFormat(RdfTaskMimeType))
        return true;
    // Tasks paste under any selection, because ContainerOf always yields a node; frames paste only
    // into an image task.
    return data.hasFormat(RdfFrameMimeType) && ImageTaskOf(const_cast<TRdfNode *>(selection));
}

// ---- Adding -----------------------------------------------------------------------

TRdfNode *TRdfDocument::AddTask(TRdfNode *selection, const QString &fileName)
{
    // The cap counts only the root's children, whatever the container is.
    if (FRoot->Count() >= RdfMaxRootChildren) {
        Inform(LoadResString(SAddTask), LoadResString(S64TasksExistNowNo));
        return nullptr;
    }
    return AddTaskFromFile(ContainerOf(selection), fileName);
}

TRdfNode *TRdfDocument::AddImage(TRdfNode *selection, const QString &fileName)
{
    return AddTaskFromFile(ContainerOf(selection), fileName);
}

TRdfNode *TRdfDocument::AddTaskFromFile(TRdfNode *container, const QString &fileName)
{
    // Everything is read before the tree changes: a bad file adds nothing.
    auto task = std::make_unique<TRdfTask>();
    std::vector<std::unique_ptr<TRdfFrame>> frames;
    // A kqt file becomes a text-page task with one frame per page. A GIF of several frames becomes
    // an animation, with one frame per GIF frame carrying its delay. A one-frame GIF or any other
    // picture keeps the task's default kind. An empty GIF or unreadable picture throws before the
    // tree changes.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    QSize size;
    if (ext == QLatin1String("kqt")) {
        TKQEdit edit;
        ::LoadFromFile(edit, fileName);
        size = QSize(edit.PageWidth, edit.PageHeight);
        task->SourceKind = TRdfTask::skTextPages;
        const int pages = GetPageCount(edit);
        for (int i = 0; i < pages; ++i) {
            auto frame = std::make_unique<TRdfFrame>();
            frame->FrameKind = TRdfFrame::fkTextPage;
            frame->Index = uint16_t(i);
            frames.push_back(std::move(frame));
        }
    } else if (ext == QLatin1String("gif")) {
        TGif89a gif;
        gif.LoadFrameListFile(fileName);
        if (gif.FrameCount == 0)
            throw EInvalidGraphic(fileName);
        size = QSize(gif.GetWidth(), gif.GetHeight());
        if (gif.FrameCount > 1) {
            task->SourceKind = TRdfTask::skAnimation;
            for (int i = 0; i < gif.FrameCount; ++i) {
                auto frame = std::make_unique<TRdfFrame>();
                frame->FrameKind = TRdfFrame::fkGifFrame;
                frame->Index = uint16_t(i);
                frame->Pause = gif.GetDelay(i);
                frames.push_back(std::move(frame));
            }
        }
    } else {
        size = ReadPictureFile(fileName).size();
        if (size.isEmpty())
            throw EInvalidGraphic(fileName);
    }
    // An image task names its file through one frame; other kinds name it on the task itself.
    if (task->SourceKind == TRdfTask::skImages) {
        auto frame = std::make_unique<TRdfFrame>();
        frame->SourceName = fileName;
        frames.push_back(std::move(frame));
    } else {
        task->SourceName = fileName;
    }
    // The task's area starts at the file's size, no larger than the screen.
    task->Width = std::min(size.width(), Root().Width);
    task->Height = std::min(size.height(), Root().Height);

    // The task is whole and its files carried before it joins the tree: a
    // file the program cannot carry (a name outside the code page) adds nothing.
    auto detached = std::make_unique<TRdfNode>(MakeUniqueFileName(container, QFileInfo(fileName).completeBaseName()),
                                               std::move(task));
    // Frames are named and sources carried on the detached node. After insertion, PlaceMember
    // moves a task that lands in a sequence to the sequence's corner.
    AppendFrames(detached.get(), std::move(frames));
    CarrySources(detached.get(), nullptr);
    TRdfNode *node = container->Insert(container->Count(), std::move(detached));
    PlaceMember(node);
    Edited();
    return node;
}

TRdfNode *TRdfDocument::AddSequence()
{
    // A new sequence is always added under the root, as large as the screen.
    auto sequence = std::make_unique<TRdfSequence>();
    sequence->Width = Root().Width;
    sequence->Height = Root().Height;
    TRdfNode *node = InsertNode(FRoot.get(), FRoot->Count(), MakeUniqueName(FRoot.get(), LoadResString(SSequence)),
                                std::move(sequence));
    Edited();
    return node;
}

TRdfNode *TRdfDocument::AddFrameNode(TRdfNode *node, std::unique_ptr<TRdfFrame> frame)
{
    if (!node)
        return nullptr;
    frame->Version = DocVersion;
    TRdfNode *added = nullptr;
    // On a task, the frame goes last; on a frame, it goes right after that frame in the same task.
    // Any other node adds nothing and the frame is discarded.
    if (node->Kind() == rokTask) {
        added = InsertNode(node, node->Count(), MakeUniqueName(node, LoadResString(SFrame)), std::move(frame));
    } else if (node->Kind() == rokFrame && node->Parent()) {
        TRdfNode *task = node->Parent();
        added = InsertNode(task, task->IndexOf(node) + 1, MakeUniqueName(task, LoadResString(SFrame)),
                           std::move(frame));
    }
    // Emits DocChanged only, leaving Modified and SourcesSent as they were.
    if (added)
        emit DocChanged();
    return added;
}

void TRdfDocument::AppendFrames(TRdfNode *task, std::vector<std::unique_ptr<TRdfFrame>> frames)
{
    // Names are only added while these are picked, so every number below the
    // last one taken stays taken: counting on from it keeps the whole linear.
    const QString base = LoadResString(SFrame);
    int next = 1;
    std::vector<std::unique_ptr<TRdfNode>> nodes;
    nodes.reserve(frames.size());
    // The new names reach Names only in Append at the end, so next is stepped past each name
    // picked; without that, every frame would get the same name.
    for (auto &frame : frames) {
        frame->Version = DocVersion;
        nodes.push_back(std::make_unique<TRdfNode>(MakeUniqueName(task, base, next), std::move(frame)));
        ++next;
    }
    task->Append(std::move(nodes));
}

TRdfNode *TRdfDocument::AddImageFrame(TRdfNode *node, const QString &fileName)
{
    auto frame = std::make_unique<TRdfFrame>();
    frame->SourceName = fileName;
    TRdfNode *added = AddFrameNode(node, std::move(frame));
    // Carries the files of the whole task again, including the new frame's.
    if (added)
        CarrySources(added->Parent(), nullptr);
    return added;
}

// ---- Clipboard, delete, rename ---------------------------------------------------

QMimeData *TRdfDocument::CopyNode(const TRdfNode *node) const
{
    TStreamWriter stream;
    WriteNode(stream, node);
    // The caller owns the returned data.
    auto *data = new QMimeData;
    data->setData(node->Kind() == rokFrame ? RdfFrameMimeType : RdfTaskMimeType, stream.TakeData());
    data->setData(RdfSourcesMimeType, CarriedFilesOf(node));
    return data;
}

QByteArray TRdfDocument::CarriedFilesOf(const TRdfNode *node) const
{
    std::vector<TCarriedFile> files;
    QSet<QString> taken;
    {
        // The lock is held over the whole walk, and each copy path is read at most once even when
        // several frames show it.
        QMutexLocker locker(&FSources->Lock());
        ForEachSourceFile(node, [&](const QString &name, bool rotate, uint8_t direction) {
            const int i = FSources->IndexOfSourceEx(name, rotate, direction);
            if (i < 0)
                return;  // not carried: a paste looks for it on disk
            const TRdfSource &source = *FSources->Items(i);
            const QString copy = FSources->CopyPathOf(source.FileName);
            if (copy.isEmpty() || taken.contains(copy))
                return;
            taken.insert(copy);
            try {
                files.push_back({source.FileName, TBoundedReader::ReadFile(copy, RdfMaxFileSize), rotate, direction});
            } catch (const std::exception &) {
                // A copy that cannot be read: the paste looks on disk, and
                // names the file when it is not there either.
            }
        });
    }
    TStreamWriter stream;
    // The version goes first so that ReadCarriedFiles can refuse a later layout.
    stream.WriteU32(RdfCurrentVersion);
    TRdfSources::WriteCarriedFiles(stream, files);
    return stream.TakeData();
}

QMimeData *TRdfDocument::CutNode(TRdfNode *node)
{
    if (!node || node == FRoot.get())
        return nullptr;
    // Copied before removal, because RemoveNode destroys the node.
    QMimeData *data = CopyNode(node);
    RemoveNode(node);
    Edited();
    return data;
}

TRdfNode *TRdfDocument::Paste(TRdfNode *selection, const QMimeData &data)
{
    const bool isTask = data.hasFormat(RdfTaskMimeType);
    TRdfNode *parent = nullptr;
    // Task data goes to the selection's container and frame data only into the selection's image
    // task; any other data pastes nothing.
    if (isTask)
        parent = ContainerOf(selection);
    else if (data.hasFormat(RdfFrameMimeType))
        parent = ImageTaskOf(selection);
    if (!parent)
        return nullptr;

    TBoundedReader stream(data.data(isTask ? RdfTaskMimeType : RdfFrameMimeType));
    // The first record must be of the format's kind: a frame never lands
    // outside an image task, a task never inside one.
    {
        // The peek skips the caption by its 16-bit length and reads the kind, leaving stream at
        // the start. Task data may not begin with a frame or any kind numbered above rokSequence;
        // frame data must begin with a frame.
        TBoundedReader peek(stream.Data());
        peek.Skip(peek.ReadU16());
        const uint16_t kind = peek.ReadU16();
        if (isTask ? kind == rokFrame || kind > rokSequence : kind != rokFrame)
            BadRdfFile();
    }

    const std::vector<TCarriedFile> copies = ReadCarriedFiles(data);

    TReadLog log;
    bool placed = false;
    // If the paste fails, the sources list is cut back to this count.
    const int carriedBefore = FSources->Count();
    try {
        placed = ReadNode(stream, parent, 0, log);
        // A node whose file cannot be carried would make the schedule
        // impossible to save or send: it is refused here, naming the file.
        QStringList missing;
        for (TRdfNode *node : log.Added)
            CarrySources(node, &missing, copies);
        if (!missing.isEmpty())
            throw Exception(LoadResString(SCanNotOpenDoesNot, missing.first()));
    } catch (...) {
        // Nodes are taken out in reverse order, each with its subtree, while its parent still
        // holds it.
        for (auto it = log.Added.rbegin(); it != log.Added.rend(); ++it) {
            TRdfNode *node = *it;
            TRdfNode *p = node->Parent();
            p->Take(p->IndexOf(node));
        }
        while (FSources->Count() > carriedBefore)
            FSources->Delete(FSources->Count() - 1);
        if (log.RootRead) {
            Root().Width = log.OldWidth;
            Root().Height = log.OldHeight;
        }
        throw;
    }
    // False when the first record gave no node: an empty caption, or a record ReadNode declines.
    if (!placed)
        return nullptr;
    // New nodes are clamped and placed only after nothing more can fail.
    for (TRdfNode *node : log.Added) {
        ClampTaskArea(node);
        PlaceMember(node);
    }
    Edited();
    // A sequence always lands under the root.
    return log.Added.empty() ? parent : log.Added.front()->Parent();
}

bool TRdfDocument::DeleteNode(TRdfNode *node)
{
    if (!node || node == FRoot.get())
        return false;
    // Without an asker, the node is deleted without confirmation.
    if (FAsker && !FAsker->Confirm(LoadResString(SDeleteConfirm), LoadResString(SWillBeDeletedConfirm, node->Caption())))
        return false;
    RemoveNode(node);
    Edited();
    return true;
}

bool TRdfDocument::RenameNode(TRdfNode *node, const QString &text)
{
    if (!CanRename(node))
        return false;
    // Surrounding spaces are dropped; an empty or unchanged name is not a rename.
    const QString name = text.trimmed();
    const QString old = node->Caption();
    if (name.isEmpty() || name == old)
        return false;
    // A change of case alone skips the clash check, which would find the node's own name, so
    // "frame1" to "Frame1" is allowed.
    if (name.compare(old, Qt::CaseInsensitive) != 0 && NameExists(node->Parent(), name)) {
        Inform(LoadResString(SError), LoadResString(SAlreadyExists, name));
        return false;
    }
    // Captions are stored in the ANSI code page: refused here, not at save.
    try {
        // ToAnsi raises EConvertError for a name outside the code page.
        ToAnsi(name);
    } catch (const EConvertError &e) {
        Inform(LoadResString(SError), e.Message());
        return false;
    }
    node->SetCaption(name);
    Edited(false);
    return true;
}

// ---- Drag and drop ----------------------------------------------------------------

bool TRdfDocument::DropNode(TRdfNode *source, TRdfNode *destination)
{
    if (!source || !destination || source == FRoot.get())
        return false;
    const uint16_t kind = source->Kind();
    // Frames of animations and text pages follow their source file.
    if (kind == rokFrame && !IsImageTask(source->Parent()))
        return false;
    // A task or sequence dropped on a frame targets the frame's task, and a sequence dropped on a
    // member task targets that task's sequence.
    if ((kind == rokTask || kind == rokSequence) && destination->Kind() == rokFrame && destination->Parent())
        destination = destination->Parent();
    if (kind == rokSequence && destination->Kind() == rokTask && destination->Parent()->Kind() == rokSequence)
        destination = destination->Parent();
    // No node may move onto itself or below itself.
    if (source == destination || source->Contains(destination))
        return false;

    TRdfNode *parent = source->Parent();
    const bool taskOnSequence = kind == rokTask && destination->Kind() == rokSequence;
    if (destination->Parent() == parent && !taskOnSequence) {
        // Siblings are reordered, and the direction is measured before the take. With A B C D,
        // dropping D on B gives A D B C, and A on C gives B C A D. A task dropped on a sibling
        // sequence skips this and joins the sequence.
        const bool before = parent->IndexOf(destination) < parent->IndexOf(source);
        std::unique_ptr<TRdfNode> taken = parent->Take(parent->IndexOf(source));
        const int at = parent->IndexOf(destination);
        parent->Insert(before ? at : at + 1, std::move(taken));
    } else if (destination == parent) {
        // Dropped on its own parent, the last child goes first and any other child goes last.
        const bool last = parent->IndexOf(source) == parent->Count() - 1;
        MoveNode(source, parent, last ? 0 : parent->Count());
    } else if (kind == rokTask) {
        // A task goes before a task, or to the end of a root or sequence.
        if (destination->Kind() == rokTask)
            MoveNodeUnique(source, destination, mmInsert);
        else if (destination->Kind() == rokRoot || destination->Kind() == rokSequence)
            MoveNodeUnique(source, destination, mmAddChild);
        else
            return false;
    } else if (kind == rokFrame) {
        // A frame goes to the end of an image task, or before an image frame in one.
        if (IsImageTask(destination))
            MoveNodeUnique(source, destination, mmAddChild);
        else if (destination->Kind() == rokFrame && destination->Frame()->FrameKind == TRdfFrame::fkImage &&
                 IsImageTask(destination->Parent()))
            MoveNodeUnique(source, destination, mmInsert);
        else
            return false;
    } else if (kind == rokSequence) {
        // A sequence goes before a task at root level, or to the end of the root.
        if (destination->Kind() == rokTask && destination->Parent() == FRoot.get())
            MoveNodeUnique(source, destination, mmInsert);
        else if (destination->Kind() == rokRoot)
            MoveNodeUnique(source, destination, mmAddChild);
        else
            return false;
    } else {
        return false;
    }
    // Only a node that changed parent takes its new sequence's corner.
    if (source->Parent() != parent)
        PlaceMember(source);
    Edited();
    return true;
}

void TRdfDocument::PlaceMember(TRdfNode *node)
{
    if (node->Kind() != rokTask || !node->Parent() || node->Parent()->Kind() != rokSequence)
        return;
    const TRdfTask &sequence = *node->Parent()->Task();
    // Only the corner changes; the task's size stays.
    node->Task()->Left = sequence.Left;
    node->Task()->Top = sequence.Top;
}

// ---- Areas and sources ------------------------------------------------------------

void TRdfDocument::ClampTaskAreas(TRdfNode *node)
{
    for (int i = 0; i < node->Count(); ++i)
        ClampTaskArea(node->Child(i));
}

void TRdfDocument::ClampTaskArea(TRdfNode *node)
{
    TRdfTask *task = node->Task();
    if (!task)
        return;
    // 64-bit sums keep Left + Width from overflowing. Example: on a 64-wide screen, a task at Left
    // 50 with Width 30 moves to Left 34, and a Width of 100 shrinks to 64.
    const int64_t screenWidth = Root().Width;
    const int64_t screenHeight = Root().Height;
    task->Width = int32_t(std::min<int64_t>(task->Width, screenWidth));
    if (int64_t(task->Left) + task->Width > screenWidth)
        task->Left = int32_t(screenWidth - task->Width);
    task->Height = int32_t(std::min<int64_t>(task->Height, screenHeight));
    if (int64_t(task->Top) + task->Height > screenHeight)
        task->Top = int32_t(screenHeight - task->Height);
    // ClampTaskAreas reaches only direct children, so this recursion carries the clamping into
    // sequence members.
    if (node->Kind() == rokSequence)
        ClampTaskAreas(node);
}

void TRdfDocument::CarrySources(const TRdfNode *node, QStringList *missing, const std::vector<TCarriedFile> &copies)
{
    TRdfSources &sources = *FSources;
    // MarkUsedSources and PurgeUnusedSources already hold this lock when they lead here, so the
    // lock must let the same thread take it again.
    QMutexLocker locker(&sources.Lock());
    ForEachSourceFile(node, [&](const QString &name, bool rotate, uint8_t direction) {
        if (name.isEmpty())
            return;  // a frame without a file
        // A source found or added by name comes first, and a carried copy only when that fails. A
        // file found neither way is listed in missing if a list was given, and skipped otherwise.
        int i = sources.IncludeSourceEx(name, rotate, direction);
        if (i < 0)
            if (const TCarriedFile *copy = FindCarriedFile(copies, name))
                i = sources.AddCarriedFile(*copy, rotate, direction);
        if (i >= 0)
            sources.Items(i)->Used = true;
        else if (missing)
            missing->append(name);
    });
}

void TRdfDocument::MarkUsedSources(TRdfNode *node)
{
    QMutexLocker locker(&FSources->Lock());
    // Only a walk of the whole tree clears the marks first; a subtree only adds marks.
    if (node == FRoot.get())
        for (int i = 0; i < FSources->Count(); ++i)
            FSources->Items(i)->Used = false;
    QStringList missing;
    CarrySources(node, &missing);
    if (!missing.isEmpty())
        throw Exception(LoadResString(SCanNotOpenDoesNot, missing.first()));
}

void TRdfDocument::PurgeUnusedSources()
{
    QMutexLocker locker(&FSources->Lock());
    MarkUsedSources(FRoot.get());
    int firstGone = FSources->Count();
    // Deleting from the end keeps the indices still to visit, and firstGone ends as the lowest
    // deleted index. Example: of five sources with 1 and 3 unused, three remain, and those from
    // index 1 on are marked unsent.
    for (int i = FSources->Count() - 1; i >= 0; --i)
        if (!FSources->Items(i)->Used) {
            FSources->Delete(i);
            firstGone = i;
        }
    // The sign knows a source by its index: one that moved is not there yet.
    for (int i = firstGone; i < FSources->Count(); ++i)
        FSources->Items(i)->Sent = false;
}

// ---- The ".rdf" file ---------------------------------------------------------------

void TRdfDocument::WriteNode(TStreamWriter &stream, const TRdfNode *node) const
{
    // Writes the caption, the kind and the object. A non-frame then writes its children and a zero
    // word, which ReadNode reads as the empty caption that ends the list.
    WriteWordStr(stream, node->Caption());
    stream.WriteU16(node->Kind());
    node->Object()->SaveToStream(stream);
    if (node->Kind() == rokFrame)
        return;
    for (int i = 0; i < node->Count(); ++i)
        WriteNode(stream, node->Child(i));
    stream.WriteU16(0);
}

void TRdfDocument::SaveToStream(TStreamWriter &stream)
{
    // Saving first clamps areas and drops unused sources, so it changes the document. The layout
    // is signature, version, sources and tree, in the order LoadFromBytes reads it.
    ClampTaskAreas(FRoot.get());
    PurgeUnusedSources();
    stream.Write(RdfFileSignature, sizeof RdfFileSignature);
    stream.WriteU32(RdfCurrentVersion);
    FSources->SaveToStream(stream);
    WriteNode(stream, FRoot.get());
}

QByteArray TRdfDocument::SaveToBytes()
{
    TStreamWriter stream;
    SaveToStream(stream);
    return stream.TakeData();
}

void TRdfDocument::SaveToFile(const QString &fileName)
{
    WriteWholeFile(fileName, [this](QIODevice &file) {
        TStreamWriter stream(&file);
        SaveToStream(stream);
        stream.Flush();
    });
    // Only reached when the write did not throw.
    Modified = false;
}

void TRdfDocument::LoadFromFile(const QString &fileName)
{
    LoadFromBytes(TBoundedReader::ReadFile(fileName, RdfMaxFileSize));
}

void TRdfDocument::LoadFromBytes(const QByteArray &bytes)
{
    TBoundedReader stream(bytes);
    // Input that is too short or has a wrong signature is rejected before the version is read.
    if (stream.Remaining() < qsizetype(sizeof RdfFileSignature) ||
        std::memcmp(stream.ReadBytes(sizeof RdfFileSignature).constData(), RdfFileSignature,
                    sizeof RdfFileSignature) != 0)
        throw Exception(LoadResString(SBadRdfFileFormat));
    const uint32_t version = stream.ReadU32();
    if (version > RdfCurrentVersion)
        throw Exception(LoadResString(SANewerVersionOfQOR));

    // Read aside; the open document changes only when the whole file was read.
    TRdfDocument aside;
    // The aside document reads objects at the file's version, and its tree must start with a root
    // record read into its empty root.
    aside.DocVersion = version;
    aside.FSources->Version = version;
    aside.FSources->LoadFromStream(stream);
    TReadLog log;
    aside.ReadNode(stream, aside.RootNode(), 0, log);
    if (!log.RootRead)
        BadRdfFile();
    // The previews and the script take the areas as they stand.
    aside.ClampTaskAreas(aside.RootNode());

    // Listeners drop the old root before the swap; the old tree and sources go when aside is
    // destroyed.
    emit NodeRemoving(FRoot.get());
    FRoot.swap(aside.FRoot);
    FSources->Swap(*aside.FSources);
    // The loaded document counts as the current version from now on, and new frames and saves use
    // it.
    DocVersion = RdfCurrentVersion;
    Modified = false;
    SourcesSent = false;
    emit DocReset();
    emit DocChanged();
}

bool TRdfDocument::ReadNode(TBoundedReader &stream, TRdfNode *parent, int nesting, TReadLog &log)
{
    QString caption;
    ReadWordStr(stream, caption);
    // An empty caption ends a child list at any depth, so it is checked before the nesting limit.
    if (caption.isEmpty())
        return false;
    // Root at 0, sequence at 1, task at 2, frame at 3: any deeper record is malformed.
    if (nesting > MaxRecordNesting)
        BadRdfFile();
    const uint16_t kind = stream.ReadU16();

    const auto attach = [&](TRdfNode *under, std::unique_ptr<TRdfObject> object) {
        // The counter for this parent and case-folded caption lasts for the whole read, so each
        // further duplicate starts where the last one stopped. Only nodes put under a parent that
        // existed before go in Added.
        int &next = log.NextCopy.try_emplace({under, caption.toCaseFolded()}, 1).first->second;
        TRdfNode *node = InsertNode(under, under->Count(), CopyCaption(under, caption, next), std::move(object));
        if (!log.Created.count(under))
            log.Added.push_back(node);
        log.Created.insert(node);
        return node;
    };
    const auto read = [&](std::unique_ptr<TRdfObject> object) {
        // The version is set before loading so that the object reads that version's layout.
        object->Version = DocVersion;
        object->LoadFromStream(stream);
        return object;
    };
    // Children are read until an empty caption, or until a record ReadNode declines.
    const auto readChildren = [&](TRdfNode *node) {
        while (ReadNode(stream, node, nesting + 1, log)) {
        }
    };

    switch (kind) {
    case rokRoot: {
        // Only a whole document, into a screen that holds nothing yet.
        if (nesting != 0 || parent != FRoot.get() || parent->Count() != 0)
            return false;
        // A root record is taken only as a whole document, at the top, into an empty root;
        // otherwise it is declined.
        log.RootRead = true;
        // The old size is kept so a failed paste can restore it; the size just read is then
        // clamped.
        log.OldWidth = Root().Width;
        log.OldHeight = Root().Height;
        Root().Version = DocVersion;
        Root().LoadFromStream(stream);
        SetScreenSize(Root().Width, Root().Height);
        readChildren(parent);
        break;
    }
    case rokTask:
        readChildren(attach(parent, read(std::make_unique<TRdfTask>())));
        break;
    case rokSequence:
        // Streams older than RdfVersion1_10 have no sequences, so such a record is declined.
        if (DocVersion < RdfVersion1_10)
            return false;
        // A sequence always belongs to the root, whatever the stream's parent.
        readChildren(attach(FRoot.get(), read(std::make_unique<TRdfSequence>())));
        break;
    case rokFrame:
        attach(parent, read(std::make_unique<TRdfFrame>()));
        break;
    default:
        // An unknown kind is declined, which ends the enclosing child list.
        return false;
    }
    return true;
}
