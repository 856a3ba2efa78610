#pragma once
// TTextForm: the document window of a text message (".kqt"). It owns the
// document (TKQEdit) and the editing view that fills it, answers the main
// window's document messages, keeps the main window's text tool bar and
// status bar in step with the caret (and applies the bar back), carries the
// Edit, View, Insert and Options menus that the main window shows while it is
// active, remembers its page defaults, size and zoom in the settings, and
// gives the send thread its pages, its sign script and its sent flag.
#include "foundation/widgets/dialogbuttons.h"
#include "foundation/widgets/docsaver.h"
#include "foundation/docprotocol.h"
#include "foundation/kqstream.h"
#include "textedit/kqedit.h"
#include "textedit/pageprops.h"
#include "textedit/widgets/insertsymboldlg.h"

#include <QMessageBox>
#include <QWidget>
#include <functional>

class QAction;
class QMenu;
class QTimer;
class TKQEditView;
struct TKQEditStatus;

class TTextForm : public QWidget, public IDocumentWindow, public ISendDocument, public ISymbolTarget {
    Q_OBJECT
public:
    explicit TTextForm(const TDocumentHosts &hosts = {}, QWidget *parent = nullptr);
    ~TTextForm() override;

    TKQEdit &Editor() { return FEdit; }
    TKQEditView &View() { return *FView; }
    QString FileName() const { return FFileName; }

    // The pages were sent and not edited since.
    uint8_t Sent = 0;
    // From the editor's status: the caret's page (1-based) and the page count.
    int32_t CurrentPage = 0;
    int32_t PageCount = 0;
    // The page settings read at creation; TextColor is the window's default
    // text colour.
    TPageProperties PageDefaults;

    // Every message box of the window goes through here, so that tests can
    // answer without a modal loop.
    using TMessageBoxHandler = TDocumentMessageHandler;
    static void SetMessageBoxHandler(TMessageBoxHandler handler);
    QMessageBox::StandardButton MessageBox(const QString &caption, const QString &text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // The name for Save As, the picture to insert and the name of a page
    // image; empty on cancel. Tests stand in their own.
    std::function<QString(const QString &fileName)> OnPickSaveName;
    std::function<QString()> OnPickPicture;
    std::function<QString()> OnPickImageName;

    // IDocumentWindow
    TDocumentKind DocumentKind() const override { return TDocumentKind::Text; }
    // Shown as the caption; an equal name (exact comparison) changes nothing.
    void SetFileName(const QString &fileName) override;
    int CMDocModified() override;
    int CMDocSave() override;
    int CMDocSaveAs() override;
    int CMDocLoad() override;
    QString CMDocFileName() override { return FFileName; }
    void CMDocResetSent() override { Sent = 0; }
    int CMDocPrint() override;
    void CMColorTypeChanged() override;
    void CMFontsChanged() override;
    void CMGridLines(int, int) override {}
    QList<TDocumentMenu> DocumentMenus() const override;
    void DocumentActivated() override;
    void DocumentDeactivated() override;
    void ApplyToolbarFont() override;
    void ApplyToolbarColor() override;
    void ApplyToolbarOutline() override;
    void ApplyToolbarOutlineColor() override;
    void ApplyToolbarHorzAlign() override;
    void ApplyToolbarVertAlign() override;
    void ApplyToolbarZoom() override;

    // ISendDocument: one ".emb" file per page ("0000.emb" ...), then the
    // script; a quick send of a sent text sends nothing.
    TSendPlan PlanSend(bool full) override;
    TSendFile MakeSendFile(int index) override;
    QByteArray WriteAutorunRdf() override;
    void MarkSent(const TSendPlan &plan) override;

    // One task showing every page, one frame per page.
    void WriteAutorunRdf(TStreamWriter &stream);
    // ISymbolTarget: one UTF-16 character at the caret (the insert-symbol
    // dialog); a refused character shows its message.
    void InsertChar(char16_t code) override;
    // The editor's zoom (clamped to 10..500), the View > Zoom item of that
    // percent checked (none when none matches), the tool bar's zoom box.
    void SetZoom(int percent);
    // The percent the checked zoom item stands for; 100 when none is checked.
    int CheckedZoom() const;
    // An undoable change of the page settings that also becomes the default
    // of new windows (alignment, word wrap, tab size, page setup).
    void ChangePageDefaults(const TPageProperties &props);
    // Writes the page settings to "\Config"; TextColor is always the
    // window's default text colour.
    void SavePageDefaults(const TPageProperties &props);
    // Inserts the picture of a file mapped to the sign colours; an empty
    // picture inserts nothing. False when nothing was inserted.
    bool InsertPictureFile(const QString &fileName);
    // Writes page n (0-based) as it is painted to a BMP file in the sign's
    // colours; failures are shown.
    bool SavePageImage(int page, const QString &fileName);

    // ---- Components ----
    QMenu *mnEdit, *mnView, *mnInsert, *mnOptions, *mnZoom;
    QAction *miUndo, *miRedo, *miCut, *miCopy, *miPaste, *miClear, *miSelectAll;
    QList<QAction *> ZoomItems;  // "25%" .. "400%", Tag = the percent
    QAction *miZoomIn, *miZoomOut;
    QAction *miInsertSymbol, *miInsertImage, *miInsertTime, *miInsertSensor, *miInsertCounter;
    QAction *miPageSetup, *miWordWrap, *miTabSize;
    QTimer *Timer1;
    // The page-image menu; no control of the window opens it.
    QMenu *PopupMenu1;
    QAction *miSaveCurrentPageImage, *miSaveAllPagesImages;

protected:
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    // Page Setup and TAB Size: an accepted dialog's settings become the
    // defaults of new windows.
    void miPageSetupClick();
    void miTabSizeClick();
    // Hooks of the insert dialogs that live in their own units: each menu
    // item stays disabled until its dialog is wired here.
    void miInsertSymbolClick();
    void miInsertTimeClick();
    void miInsertSensorClick();
    void miInsertCounterClick();
    // The print preview and printing of CM_DOCPRINT.
    void ExecutePrintDlg();

private:
    void CreateMenus();
    void ReadPageDefaults();
    void PageSetupDone();
    void ReadWindowSettings();
    void WriteWindowSettings();
    void Command(uint32_t message);
    // After a change made here: the caret's attributes, layout, caret.
    void Edited();
    void OnEditMenuClick();
    void OnViewMenuClick();
    void StepZoom(int step);
    void miWordWrapClick();
    void miInsertImageClick();
    void miSaveCurrentPageImageClick();
    void miSaveAllPagesImagesClick();
    // Sets the caret attributes from the tool bar without touching the text.
    void TakeToolbarAttributes();
    void ShowCaretState();

    void EditorContentChange();
    void EditorFontChange(const TKQFont &font);
    void EditorColorChange(int32_t color, TColor foreColor, TColor backColor);
    void EditorOutlineChange();
    void EditorStatusChange(const TKQEditStatus &status);
    void EditorPagePropChange(const TPageProperties &props);

    TDocumentHosts FHosts;
    TDocumentSaver FSaver;
    TKQEdit FEdit;
    TKQEditView *FView;
    QString FFileName;
    bool FActive = false;
    bool FShowCaretOnActivation = false;  // set by a load before the window is active
};

// Registers TTextForm as the window of ".kqt" documents.
void RegisterTextForm();
