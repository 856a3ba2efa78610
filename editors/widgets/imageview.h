#pragma once
// TImageForm: the document window of a picture (".bmp", ".gif", ".png",
// ".jpg") or an animation (".gif"). It shows the bitmap magnified 1:1 to 1:8
// in a paint box with a margin of 6 pixels, an optional pixel grid, a frame
// and eight handles that grow or shrink the canvas, and the selection's
// marching ants; it feeds the mouse and keys to the drawing tools
// (editors/imagetools.h) in image coordinates, gives the main window its
// Edit, View and Image menus, saves by the file's extension and gives the
// send thread the picture and its sign script.
#include "foundation/widgets/dialogbuttons.h"
#include "foundation/widgets/docsaver.h"
#include "editors/animation.h"
#include "editors/imagetools.h"
#include "editors/imageundo.h"
#include "editors/widgets/drag.h"
#include "foundation/docprotocol.h"

#include <QCursor>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QScrollArea;
class QTimer;
class TImageForm;
class TImagePropDlg;

// Paints the magnified bitmap into buffer, which covers the paint-box
// rectangle clip of a paint box of size box: the margin in the form's
// colour, the pixels, the grid (when grid), the frame and the handles.
void PaintImageView(QImage &buffer, const QRect &clip, const QSize &box, const QImage &bitmap, int zoomLevel,
                    bool grid);

// The paint box: it paints every pixel itself and hands its mouse to the form.
class TImagePaintBox : public QWidget {
public:
    explicit TImagePaintBox(TImageForm *form, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TImageForm *FForm;
};

class TImageForm : public QWidget, public IDocumentWindow, public ISendDocument {
    Q_OBJECT
public:
    TImageForm(const TDocumentHosts &hosts, bool animation = false, QWidget *parent = nullptr);
    ~TImageForm() override;

    // Every message box of the window goes through here; tests answer it.
    using TMessageBoxHandler = TDocumentMessageHandler;
    static void SetMessageBoxHandler(TMessageBoxHandler handler);
    QMessageBox::StandardButton MessageBox(const QString &caption, const QString &text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // The save dialog: filter, filter index (from 1) and the proposed name;
    // the chosen name, empty on cancel. Tests stand in their own.
    std::function<QString(const QString &filter, int filterIndex, const QString &name)> OnPickSaveName;
    // Runs the resize and distort dialog with a tag (0 resize, 1 stretch);
    // true on OK. Tests stand in their own.
    std::function<bool(TImagePropDlg &dialog, int tag)> OnRunPropDialog;

    // --- document ---------------------------------------------------------
    QString FileName() const { return FFileName; }
    TAnimDocument &Document() { return FDoc; }
    TImageUndo &Journal() { return *FJournal; }
    TImageTools &Tools() { return FTools; }
    const QImage &Bitmap() const { return FDoc.Bitmap(); }
    bool Modified() const { return FDoc.Modified; }
    bool Sent() const { return FDoc.Sent; }
    void SetAnimationMode(bool on);
    // Writes the picture by the name's extension (raises with the refusal
    // texts); the old file stays when it cannot be written. Once written,
    // the window shows what the file holds (the colours of a GIF's one
    // table), in a step that Undo takes back.
    void SaveToFile(const QString &name);

    // --- view -------------------------------------------------------------
    int ZoomLevel() const { return FZoomLevel; }
    int PrevZoomLevel() const { return FPrevZoomLevel; }
    void SetZoom(int level);
    void ZoomIn();
    void ZoomOut();
    bool GridLines() const;
    // Paint-box size and hit code (0 to 9) of a paint-box point; image point
    // in p.
    int HitTest(int x, int y, TPoint &p) const;
    QWidget *PaintBox() const;
    int AntsPhase() const { return FAntsPhase; }
    void LayoutImage();
    // The dragged ghost of a canvas resize, while one runs.
    TDragFrame *Ghost() const { return FGhost; }

    // Mouse on the paint box, in paint-box coordinates (button 0 left, 1 right).
    void OnImageMouseDown(int button, int shift, QPoint pos);
    void OnImageMouseMove(int shift, QPoint pos);
    void OnImageMouseUp(int button, int shift, QPoint pos);
    void OnImagePaint(QPainter &painter, const QRect &clip);

    // Menu handlers (tags as in the menus).
    void OnImageTransform(int tag);
    void OnImageStretchClick(int tag);
    void GetImageForDialog(int which, QImage &bitmap);
    void OnEditClearClick(int tag);
    void miEditCutClick();
    void miEditCopyClick();
    void miEditPasteClick();
    void OnSelectAllClick();
    void miEditUndoClick();
    void miEditRedoClick();
    void OnEditMenuClick();
    void OnImageMenuClick();
    void OnViewGridClick();

    // The menus (shown in the main window's menu bar) and their items, by
    // their names.
    QMenu *mnEdit = nullptr, *mnView = nullptr, *mnImage = nullptr;
    QAction *miEditUndo = nullptr, *miEditRedo = nullptr, *miEditCut = nullptr, *miEditCopy = nullptr,
            *miEditPaste = nullptr, *miEditFill = nullptr, *miEditClear = nullptr, *miSelectAll = nullptr,
            *miForeColor = nullptr, *miBackColor = nullptr;
    QAction *miZoomPrevious = nullptr, *miViewGrid = nullptr;
    QList<QAction *> ZoomItems; // 1:1 .. 1:8, tags 3 .. 6
    QList<QAction *> ImageItems; // flip, rotate, invert, resize, stretch

    // IDocumentWindow
    TDocumentKind DocumentKind() const override { return TDocumentKind::Image; }
    bool IsAnimation() const override { return FDoc.IsAnimation; }
    void SetFileName(const QString &fileName) override;
    int CMDocModified() override;
    int CMDocSave() override;
    int CMDocSaveAs() override;
    int CMDocLoad() override;
    QString CMDocFileName() override { return FFileName; }
    void CMDocResetSent() override { FDoc.Sent = false; }
    void CMColorTypeChanged() override;
    void CMGridLines(int wParam, int lParam) override;
    QList<TDocumentMenu> DocumentMenus() const override;
    void FormKeyDown(QKeyEvent *event) override;
    void FormKeyUp(QKeyEvent *event) override;
    bool TakesShortcutKey(const QKeyEvent &event) const override;
    void UpdateAnimPanel() override;
    void ToolChanged(int tool, int reason) override;
    void SetZoomLevel(int level) override { SetZoom(level); }
    void PerformAnimCommand(const TAnimCommand &command) override;

    // ISendDocument
    TSendPlan PlanSend(bool full) override;
    TSendFile MakeSendFile(int index) override;
    QByteArray WriteAutorunRdf() override;
    void MarkSent(const TSendPlan &plan) override;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateMenus();
    void ReadSettings();
    void WriteSettings();
    void FormActivate();
    void FormDeactivate();
    TImageToolState ToolState() const;
    void UpdateAntsTimer();
    void OnAntsTimer();
    void RefreshEraserCursor(int tool);
    void UpdateCursor(int code);
    void ShowStatus(const QString &text);
    void BeginCanvasResize(int code, QPoint pos);
    void MoveCanvasResize(QPoint pos);
    void EndCanvasResize(bool apply);
    void ReplayMouseMove();
    void ShowTextFrame(const TRect &rect);
    void ShowError(const std::exception &e);
    // The Save As name from the user, by the animation or picture filters.
    QString PickSaveName();
    QString SendExtension() const;

    TDocumentHosts FHosts;
    TDocumentSaver FSaver;
    TAnimDocument FDoc;
    std::unique_ptr<TImageUndo> FJournal;
    TImageTools FTools;
    QString FFileName;
    int FZoomLevel = 3;
    int FPrevZoomLevel = 3;
    int FAntsPhase = 0;
    QScrollArea *ScrollBox = nullptr;
    QWidget *FCanvas = nullptr; // the scrolled area holding the paint box
    TImagePaintBox *pbImage = nullptr;
    QTimer *Timer1 = nullptr;
    QCursor FEraserCursor;
    // Canvas resize by the handles.
    int FResizeHandle = 0;
    QPoint FResizeStart;
    QPointer<TDragFrame> FGhost;
    QPointer<TResizeFrame> FTextFrame;
    // Where the pointer is, as far as the window knows (the arrow keys move
    // it even where the system will not move the real one).
    QPoint FPointer;
    int FShiftState = 0;
};

// Registers TImageForm as the window of the picture documents.
void RegisterImageForm();
