#pragma once
// The running-description document: the tree of the sign screen ("QOR Sign"),
// its tasks, sequences and frames, which owns their objects and the carried
// source files; the commands that add, copy, move, rename and delete nodes;
// the ".rdf" file and the two clipboard formats.
//
// The document knows nothing of windows: the prompts it needs go through an
// IRdfAsker, and a window shows what DocChanged tells it.
#include "foundation/kqstream.h"
#include "foundation/rdffile.h"
#include "foundation/rdfsources.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QMimeData;

// The clipboard formats of a copied task (or sequence, or root) and frame.
extern const QString RdfTaskMimeType;
extern const QString RdfFrameMimeType;
// Offered beside either: the version and a sources block of the copies that
// the copying schedule carries of the node's files, so that a paste keeps a
// file that exists only as such a copy.
extern const QString RdfSourcesMimeType;

// The root holds at most this many tasks and sequences (checked by Add Task).
constexpr int RdfMaxRootChildren = 64;
// The screen size a document takes: the property page's limits.
constexpr int32_t RdfMaxScreenWidth = 4096;
constexpr int32_t RdfMaxScreenHeight = 512;
// Largest ".rdf" file read.
constexpr qsizetype RdfMaxFileSize = qsizetype(1) << 30;

// The questions and messages of the document's commands. A window answers
// with message boxes; tests answer from a script.
class IRdfAsker {
public:
    virtual ~IRdfAsker() = default;
    // Yes (true) or No.
    virtual bool Confirm(const QString &caption, const QString &text) = 0;
    // A message with an OK button.
    virtual void Inform(const QString &caption, const QString &text) = 0;
};

// One node of the tree; owns its object and its children.
class TRdfNode {
public:
    TRdfNode(const QString &caption, std::unique_ptr<TRdfObject> object);
    TRdfNode(const TRdfNode &) = delete;
    TRdfNode &operator=(const TRdfNode &) = delete;

    const QString &Caption() const { return FCaption; }
    TRdfObject *Object() const { return FObject.get(); }
    // The object as a task (also for a sequence) or frame; null otherwise.
    TRdfTask *Task() const;
    TRdfFrame *Frame() const;
    uint16_t Kind() const { return GetRdfObjectKind(*FObject); }
    // The icon of the node: 0 root, 1 image task, 2 text task, 3 animation
    // task, 4 image frame, 5 text page, 6 animation frame, 7 sequence.
    int ImageIndex() const;

    TRdfNode *Parent() const { return FParent; }
    int Count() const { return int(FChildren.size()); }
    TRdfNode *Child(int index) const { return FChildren.at(size_t(index)).get(); }
    int IndexOf(const TRdfNode *child) const;
    // Whether node is this node or lies below it.
    bool Contains(const TRdfNode *node) const;

private:
    friend class TRdfDocument;
    TRdfNode *Insert(int index, std::unique_ptr<TRdfNode> child);
    // Children appended at once, their captions sorted into Names together.
    void Append(std::vector<std::unique_ptr<TRdfNode>> children);
    std::unique_ptr<TRdfNode> Take(int index);
    void SetCaption(const QString &caption);
    void AddName(const QString &caption);
    void RemoveName(const QString &caption);

    QString FCaption;
    std::unique_ptr<TRdfObject> FObject;
    TRdfNode *FParent = nullptr;
    std::vector<std::unique_ptr<TRdfNode>> FChildren;
};

class TRdfDocument : public QObject {
    Q_OBJECT
public:
    // asker may be null: confirmations are then taken as Yes and messages
    // dropped (documents read aside, the send path).
    explicit TRdfDocument(IRdfAsker *asker = nullptr, QObject *parent = nullptr);
    ~TRdfDocument() override;

    TRdfNode *RootNode() const { return FRoot.get(); }
    TRdfObject &Root() const { return *FRoot->Object(); }
    TRdfSources &Sources() const { return *FSources; }
    void SetAsker(IRdfAsker *asker) { FAsker = asker; }

    // The version records are read with: the file's while a file is read.
    uint32_t DocVersion = RdfCurrentVersion;
    QString FileName;
    bool Modified = false;
    // The document in its current state is already on the sign.
    bool SourcesSent = false;

    // The screen size, clamped to 1..4096 x 1..512.
    void SetScreenSize(int32_t width, int32_t height);
    // "SignWidth" and "SignHeight" of the settings' root key.
    void ReadScreenSettings();

    // ---- Names: unique among the children of one node, ignoring case ----
    bool NameExists(TRdfNode *parent, const QString &name) const;
    // base + "1", base + "2", ...: the first that is free.
    QString MakeUniqueName(TRdfNode *parent, const QString &base) const;
    // base itself when free, else base + "-1", base + "-2", ...
    QString MakeUniqueFileName(TRdfNode *parent, const QString &base) const;
    // Appends the node as the parent's last child; a caption in use there
    // becomes "Copy " + caption + n.
    TRdfNode *AddNodeUnique(TRdfNode *parent, const QString &name, std::unique_ptr<TRdfObject> object);
    enum TMoveMode { mmAddChild, mmAddChildFirst, mmInsert };
    // Moves the node under destination (mmAddChild, mmAddChildFirst) or
    // before it (mmInsert); a caption in use there becomes "Move " + caption + n.
    void MoveNodeUnique(TRdfNode *node, TRdfNode *destination, TMoveMode mode);

    // ---- What the selection allows (the Edit menu) ----
    // The node whose children are the tasks that go with the selection: the
    // root, or the sequence that holds or is the selection.
    TRdfNode *ContainerOf(TRdfNode *selection) const;
    static bool CanAddImage(const TRdfNode *selection);
    static bool CanCopy(const TRdfNode *selection);
    static bool CanDelete(const TRdfNode *selection);
    // Tasks, sequences and image frames.
    static bool CanRename(const TRdfNode *selection);
    // A task always; a frame only into an image task or beside its frames.
    static bool CanPaste(const TRdfNode *selection, const QMimeData &data);

    // ---- Commands; each returns the node to select (null: nothing done) ----
    // Refuses with a message when the root holds 64 tasks and sequences.
    TRdfNode *AddTask(TRdfNode *selection, const QString &fileName);
    // The same without the limit.
    TRdfNode *AddImage(TRdfNode *selection, const QString &fileName);
    // A task from a ".kqt", a GIF or another picture under the container. A
    // file that cannot be read raises and adds nothing.
    TRdfNode *AddTaskFromFile(TRdfNode *container, const QString &fileName);
    TRdfNode *AddSequence();
    // A frame under a task (last) or after a frame of a task.
    TRdfNode *AddFrameNode(TRdfNode *node, std::unique_ptr<TRdfFrame> frame);
    // Frames appended to a task under "Frame" names free there, in time
    // linear in their number (a GIF's thousands of frames); the caller marks
    // the change.
    void AppendFrames(TRdfNode *task, std::vector<std::unique_ptr<TRdfFrame>> frames);
    TRdfNode *AddImageFrame(TRdfNode *node, const QString &fileName);

    // The node's record under its clipboard format, with the copies of its
    // files that this document carries.
    QMimeData *CopyNode(const TRdfNode *node) const;
    // Copy, then delete without asking; null for the root.
    QMimeData *CutNode(TRdfNode *node);
    // Reads the clipboard's node record into the selection's container (a
    // task) or image task (a frame), carrying its files from this document,
    // from disk or from the copies that came with the record. Returns the
    // parent the node went to; null when nothing could be pasted there.
    // Damaged data, and a file found in none of those places (named in the
    // message), raise and leave the tree and its carried files as they were.
    TRdfNode *Paste(TRdfNode *selection, const QMimeData &data);
    // Asks first; never the root.
    bool DeleteNode(TRdfNode *node);
    // The end of a caption edit: false (the old caption stays) when the text
    // is empty, unchanged or names a sibling.
    bool RenameNode(TRdfNode *node, const QString &text);
    // Drag and drop of source onto destination; true when something moved.
    bool DropNode(TRdfNode *source, TRdfNode *destination);
    // Frees the node's children from index on, without asking (frames that
    // follow their source file).
    void RemoveChildren(TRdfNode *node, int from);

    // A recorded change: Modified set, SourcesSent cleared (unless told
    // otherwise), DocChanged emitted. Every edit of an object goes here.
    void Edited(bool clearSent = true);

    // Cuts every task and sequence area below node to the screen; a file
    // read or a paste does it too.
    void ClampTaskAreas(TRdfNode *node);
    // Carries the file of every image frame, animation and text task under
    // node and sets Used of its source (clearing every Used flag first when
    // node is the root). A used file that is neither carried nor on disk
    // raises an error naming it.
    void MarkUsedSources(TRdfNode *node);
    // Drops the carried files that no node uses.
    void PurgeUnusedSources();

    // ---- The ".rdf" file ----
    // Clamps, purges and writes through the safe writer, the carried files
    // streamed from their copies; clears Modified only when the file was
    // written.
    void SaveToFile(const QString &fileName);
    QByteArray SaveToBytes();
    // Clamps, purges and writes the whole file into the stream.
    void SaveToStream(TStreamWriter &stream);
    // Replaces the document by the file. A file that is not an ".rdf", is
    // newer, damaged or cut short raises and leaves the document as it was.
    void LoadFromFile(const QString &fileName);
    void LoadFromBytes(const QByteArray &bytes);

    // One node record with its subtree.
    void WriteNode(TStreamWriter &stream, const TRdfNode *node) const;

signals:
    // A recorded change: the window refreshes what it shows.
    void DocChanged();
    // The whole tree was replaced (a file was read).
    void DocReset();
    // A node and its subtree are about to be freed.
    void NodeRemoving(TRdfNode *node);

private:
    struct TReadLog;
    bool ReadNode(TBoundedReader &stream, TRdfNode *parent, int nesting, TReadLog &log);
    TRdfNode *InsertNode(TRdfNode *parent, int index, const QString &caption, std::unique_ptr<TRdfObject> object);
    // MakeUniqueName from base + next on; next ends at the number taken.
    QString MakeUniqueName(TRdfNode *parent, const QString &base, int &next) const;
    // name itself when free under parent, else "Copy " + name + n from next on.
    QString CopyCaption(TRdfNode *parent, const QString &name, int &next) const;
    void MoveNode(TRdfNode *node, TRdfNode *parent, int index);
    void RemoveNode(TRdfNode *node);
    // Carries the file of every image frame, animation and text task at or
    // below node and sets Used of its source: a file carried already, else
    // the file on disk, else one of the copies given. A file found in none
    // of them is appended to missing.
    void CarrySources(const TRdfNode *node, QStringList *missing, const std::vector<TCarriedFile> &copies = {});
    // The clipboard's copies offered beside the node record.
    QByteArray CarriedFilesOf(const TRdfNode *node) const;
    // A task that joins a sequence starts at the sequence's top-left corner.
    static void PlaceMember(TRdfNode *node);
    // The node's own area, then those below it.
    void ClampTaskArea(TRdfNode *node);
    void Inform(const QString &caption, const QString &text) const;

    IRdfAsker *FAsker;
    std::unique_ptr<TRdfNode> FRoot;
    std::unique_ptr<TRdfSources> FSources;
};
