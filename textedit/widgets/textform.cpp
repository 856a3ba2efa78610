/*
 * Builds the document window of a text message around one TKQEdit and the TKQEditView that draws
 * it, and routes everything between them and the main window's hosts. The constructor wires the
 * file pickers, the saver's callbacks, the editor's signals and the menus, then seeds the caret
 * and the page settings from the program defaults and the "\Config" key before it clears the undo
 * history. Tool-bar state flows both ways: the Editor*Change slots push the caret's attributes to
 * the bar only while FActive is set, and the ApplyToolbar* methods pull the bar's values into the
 * selection or the page settings. The file-scope textTools record is shared by all text windows:
 * it is written on deactivation and shown again on the next activation. Sending relies on Sent,
 * which a content change or a load resets to 0 and MarkSent sets to 1.
 */
#include "textedit/widgets/textform.h"

#include "foundation/common.h"
#include "foundation/picturefile.h"
#include "foundation/rdffile.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/widgets/kqdlgs.h"
#include "foundation/widgets/menus.h"
#include "platform/filenames.h"
#include "platform/safefile.h"
#include "platform/settings.h"
#include "textedit/editcmds.h"
#include "textedit/embedded.h"
#include "textedit/kqcaret.h"
#include "textedit/kqtfile.h"
#include "textedit/widgets/insertdlgs.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/pagesetupdlg.h"
#include "textedit/widgets/printtextdlg.h"
#include "textedit/widgets/settabdlg.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// One handler for all text windows: SetMessageBoxHandler replaces it, and every MessageBox call of
// any window passes it on to RunMessageBox.
TTextForm::TMessageBoxHandler messageBoxHandler;

// The text tool-bar state that goes from one text window to the next: what
// the window left last is shown again when a text window becomes active
// (an image window may have used the colour list and the pair meanwhile).
struct TTextToolMemory {
    // Color is the colour-list index and ForeColor/BackColor the custom pair, in the order
    // ShowTextColor and the bar's state use them.
    int Color = 0;
    TColor ForeColor = clRed;
    TColor BackColor = clBlack;
    bool Outline = false;
    TColor OutlineColor = clRed;
};
// Overwritten by every TTextForm constructor with the program defaults and by DocumentDeactivated
// with the bar's state, so creating a window discards what an earlier window left here.
TTextToolMemory textTools;

const QString ConfigKey = QStringLiteral("\\Config");
const QString TextKey = QStringLiteral("\\Text");
constexpr int DefaultWidth = 480;
constexpr int DefaultHeight = 320;
// Kept in ascending order: StepZoom and OnViewMenuClick move through the items built from it by
// index, so index + 1 is always the next larger zoom.
constexpr int ZoomPercents[] = {25, 50, 75, 100, 150, 200, 300, 400};

// The ranges of the page setup dialog; settings outside them are clamped.
constexpr int32_t MaxMargin = 16, MaxSpacing = 8, MinTabSize = 8;

// Only the listed codes pass, so a stored number that matches none of them is rejected and the
// caller keeps its default.
bool validHorzAlign(int code)
{
    return code == phaAuto || code == phaLeft || code == phaRight || code == phaCenter || code == phaJustify;
}

bool validVertAlign(int code)
{
    return code == pvaAuto || code == pvaMiddle || code == pvaTop || code == pvaBottom;
}

// The name without its extension (the folder stays).
QString withoutExtension(const QString &name)
{
    // A dot counts only when it comes after the last '/': "/out/page.bmp" gives "/out/page", while
    // "/a.b/page" (dot in a folder) and "page" (no dot, both indexes -1) come back unchanged.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > name.lastIndexOf(QLatin1Char('/')) ? name.left(dot) : name;
}

// Builds a dialog name filter: the resource word, a space, then the pattern in parentheses, e.g.
// the word followed by " (*.kqt)".
QString fileFilter(ResStringId word, const QString &pattern)
{
    return LoadResString(word) + QStringLiteral(" (%1)").arg(pattern);
}
}  // namespace

// ---- Creation ----------------------------------------------------------------------

TTextForm::TTextForm(const TDocumentHosts &hosts, QWidget *parent) : QWidget(parent), FHosts(hosts)
{
    setObjectName(QStringLiteral("TextForm"));
    setProperty("HelpContext", 200);
    // The window starts under a fresh document name; CMDocLoad later reads whatever name
    // SetFileName has installed by then.
    SetFileName(NewDocumentName(TDocumentKind::Text));

    // Returns the first selected file, or an empty string on cancel; the default suffix lets Qt
    // add ".kqt" when the user types a name without one.
    OnPickSaveName = [this](const QString &fileName) {
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("SaveDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("kqt"));
        dialog.setNameFilter(fileFilter(SKQRichText, QStringLiteral("*.kqt")));
        dialog.selectFile(fileName);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    // An empty string when the open dialog's Execute returns false.
    OnPickPicture = [this] {
        TKQOpenDialog dialog(this);
        dialog.setObjectName(QStringLiteral("OpenPictureDialog1"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.Execute() ? dialog.FileName() : QString();
    };
    // Same shape as the save-name picker, but for a ".bmp" page image and without a preselected
    // name.
    OnPickImageName = [this] {
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("SaveDialog2"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("bmp"));
        dialog.setNameFilter(fileFilter(SBitmapFiles, QStringLiteral("*.bmp")));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };

    // The saver runs the whole save and save-as flow; the window supplies only how to write the
    // document, how to pick a name (starting from the current one), how to adopt the new name and
    // how to report an error.
    FSaver.Host = FHosts.Documents;
    FSaver.DefaultExtension = QStringLiteral("kqt");
    FSaver.Write = [this](const QString &name) { ::SaveToFile(FEdit, name); };
    FSaver.PickName = [this] { return OnPickSaveName(FFileName); };
    FSaver.Rename = [this](const QString &name) { SetFileName(name); };
    FSaver.ShowError = [this](const QString &message) { MessageBox(LoadResString(SError), message); };

    // The view is created after the FEdit member it refers to, and the destructor deletes it
    // before FEdit is destroyed.
    FView = new TKQEditView(FEdit, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
    // Focusing the form moves the keyboard focus to the view.
    setFocusProxy(FView);
    // Must run before the word-wrap check and ReadWindowSettings below, which use miWordWrap and
    // the zoom items it creates.
    CreateMenus();

    connect(&FEdit, &TKQEdit::OnContentChange, this, &TTextForm::EditorContentChange);
    connect(&FEdit, &TKQEdit::OnFontChange, this, &TTextForm::EditorFontChange);
    connect(&FEdit, &TKQEdit::OnColorChange, this, &TTextForm::EditorColorChange);
    connect(&FEdit, &TKQEdit::OnOutLineChange, this, &TTextForm::EditorOutlineChange);
    // Both outline signals go to one slot, which reads the outline flag and its colour from FEdit
    // itself.
    connect(&FEdit, &TKQEdit::OnOutLineColorChange, this, &TTextForm::EditorOutlineChange);
    connect(&FEdit, &TKQEdit::OnPagePropChange, this, &TTextForm::EditorPagePropChange);
    connect(FView, &TKQEditView::OnStatusChange, this, &TTextForm::EditorStatusChange);

    // The tool-bar state and the caret start from the program's defaults.
    textTools = {int(DefaultTextFont.Color), DefaultForeColor, DefaultBackColor, DefaultOutline != 0,
                 DefaultOutlineColor};
    // The caret font changes only when the defaults name a font with a positive size; otherwise
    // the caret keeps the editor's own font.
    if (!DefaultTextFont.Name.isEmpty() && DefaultTextFont.Size > 0)
        FEdit.SetCaretFont(TKQFont(DefaultTextFont.Name, 1, uint8_t(DefaultTextFont.Style), DefaultTextFont.Size));
    FEdit.SetCaretColor(int32_t(DefaultTextFont.Color), DefaultForeColor, DefaultBackColor);
    FEdit.SetCaretOutline(uint8_t(DefaultOutline));
    FEdit.SetCaretOutlineColor(int32_t(DefaultOutlineColor));

    // ReadPageDefaults falls back to the editor's current page properties, so it must run before
    // ChangePageProperties installs the result.
    ReadPageDefaults();
    ChangePageProperties(FEdit, PageDefaults);
    // Without a tool bar nothing is applied; with one, ApplyToolbarFont also returns early when
    // the bar has no font name.
    if (FHosts.TextTools)
        ApplyToolbarFont();
    miWordWrap->setChecked(PageDefaults.WordWrap());
    // Calls SetZoom, which needs FView and the zoom items, so this comes after both exist.
    ReadWindowSettings();
    // Clearing here keeps the start-up changes above (page properties, font) out of the undo steps
    // the user is offered.
    FEdit.History.Clear();
    FView->Changed();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    // Live fields (clock, countdown) show a new time once a second, also in
    // a text opened from a file; a text without them is not painted again.
    connect(Timer1, &QTimer::timeout, FView, &TKQEditView::RefreshFields);
    // Stopped again in closeEvent once a close goes ahead.
    Timer1->start();
}

TTextForm::~TTextForm()
{
    // The view goes first: it refers to the document.
    delete FView;
    FView = nullptr;
}

// Each setting falls back to the value the editor already has, and numeric ones are clamped to the
// dialog's ranges: a stored MarginLeft of 40 becomes 16 and a CharSpace of -12 becomes -8.
void TTextForm::ReadPageDefaults()
{
    GetPageProperties(FEdit, PageDefaults);
    // Set before the stored TextColor is read, so the default font's colour is the fallback.
    PageDefaults.TextColor = int32_t(DefaultTextFont.Color);
    TPageProperties &p = PageDefaults;
    const RegistryKey config(ConfigKey);
    auto read = [&config](const char *name, int32_t current, int32_t low, int32_t high) {
        return std::clamp<int32_t>(config.ReadInteger(QLatin1String(name), current), low, high);
    };
    p.MarginLeft = read("MarginLeft", p.MarginLeft, 0, MaxMargin);
    p.MarginRight = read("MarginRight", p.MarginRight, 0, MaxMargin);
    p.MarginTop = read("MarginTop", p.MarginTop, 0, MaxMargin);
    p.MarginBottom = read("MarginBottom", p.MarginBottom, 0, MaxMargin);
    // The background is not clamped but snapped to a sign colour.
    p.BkgndColor = SnapToSignColor(TColor(config.ReadInteger(QStringLiteral("BkgndColor"), int(p.BkgndColor))));
    p.TextColor = config.ReadInteger(QStringLiteral("TextColor"), p.TextColor);
    p.CharSpace = read("CharSpace", p.CharSpace, -MaxSpacing, MaxSpacing);
    p.LineSpace = read("LineSpace", p.LineSpace, -MaxSpacing, MaxSpacing);
    p.OffsetX = read("OffsetX", p.OffsetX, -MaxSpacing, MaxSpacing);
    p.OffsetY = read("OffsetY", p.OffsetY, -MaxSpacing, MaxSpacing);
    // The tab size runs from MinTabSize (8) up to the page width limit MaxPageWidth.
    p.TabSize = read("TabSize", p.TabSize, MinTabSize, MaxPageWidth);
    // An alignment code the layout does not know keeps the default.
    if (const int h = config.ReadInteger(QStringLiteral("HorzAlign"), p.HorzAlign); validHorzAlign(h))
        p.HorzAlign = uint8_t(h);
    if (const int v = config.ReadInteger(QStringLiteral("VertAlign"), p.VertAlign); validVertAlign(v))
        p.VertAlign = uint8_t(v);
    // A missing entry reads as true and leaves the editor's wrap bit alone; only a stored false
    // clears it.
    if (!config.ReadBool(QStringLiteral("WordWrap"), true))
        p.Options &= uint8_t(~TPageProperties::poWordWrap);

    // A new page takes the sign's size.
    const RegistryKey root;
    p.PageWidth = root.ReadInteger(QStringLiteral("SignWidth"), p.PageWidth);
    p.PageHeight = root.ReadInteger(QStringLiteral("SignHeight"), p.PageHeight);
    ClampPageSize(p);
}

// The size never drops below 100 x 60, so a stored width of 50 gives 100. The stored zoom goes
// through SetZoom, so a percent that is not in the Zoom menu, e.g. 120, leaves every item
// unchecked.
void TTextForm::ReadWindowSettings()
{
    const RegistryKey text(TextKey);
    resize(std::max(100, text.ReadInteger(QStringLiteral("Width"), DefaultWidth)),
           std::max(60, text.ReadInteger(QStringLiteral("Height"), DefaultHeight)));
    SetZoom(text.ReadInteger(QStringLiteral("Zoom"), 100));
}

// Inside an MDI sub-window the frame's state decides; the size is written only for a normal
// window, so a maximized or minimized close keeps the last normal size.
void TTextForm::WriteWindowSettings()
{
    RegistryKey text(TextKey);
    const QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    const bool maximized = frame ? frame->isMaximized() : isMaximized();
    const bool minimized = frame ? frame->isMinimized() : isMinimized();
    if (!maximized && !minimized) {
        text.WriteInteger(QStringLiteral("Width"), width());
        text.WriteInteger(QStringLiteral("Height"), height());
    }
    // Records whether the window closed maximized.
    MDIChildMaximized = maximized;
    // The checked item's percent is written, not the view's zoom, so a zoom that matches no item
    // is saved as 100.
    text.WriteInteger(QStringLiteral("Zoom"), CheckedZoom());
}

void TTextForm::CreateMenus()
{
    mnEdit = NewMenu(this, "mnEdit", QStringLiteral("&Edit"), 700);
    miUndo = AddMenuItem(mnEdit, "miUndo", QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    miRedo = AddMenuItem(mnEdit, "miRedo", QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y));
    mnEdit->addSeparator();
    miCut = AddMenuItem(mnEdit, "miCut", QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
    miCopy = AddMenuItem(mnEdit, "miCopy", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    miPaste = AddMenuItem(mnEdit, "miPaste", QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    miClear = AddMenuItem(mnEdit, "miClear", QStringLiteral("Clear"), QKeySequence(Qt::Key_Delete));
    mnEdit->addSeparator();
    miSelectAll = AddMenuItem(mnEdit, "miSelectAll", QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A));
    // Each Edit item sends its command through Command, which hands it to the view and shows any
    // exception as an error box.
    const std::pair<QAction *, uint32_t> commands[] = {
        {miUndo, CM_EDITUNDO}, {miRedo, CM_EDITREDO}, {miCut, CM_EDITCUT}, {miCopy, CM_EDITCOPY},
        {miPaste, CM_EDITPASTE}, {miClear, CM_EDITCLEAR}, {miSelectAll, CM_EDITSELECTALL},
    };
    for (const auto &[action, message] : commands)
        connect(action, &QAction::triggered, this, [this, message = message] { Command(message); });
    // The items are enabled according to the editor's state only while the menu is shown.
    connect(mnEdit, &QMenu::aboutToShow, this, &TTextForm::OnEditMenuClick);
    // The shortcuts work whatever the menu showed when it was last open.
    connect(mnEdit, &QMenu::aboutToHide, this, [this] {
        // A disabled QAction ignores its shortcut, which is why every item is enabled again once
        // the menu closes.
        for (QAction *a : mnEdit->actions())
            a->setEnabled(true);
    });

    mnView = NewMenu(this, "mnView", QStringLiteral("&View"), 701);
    mnZoom = mnView->addMenu(QStringLiteral("Zoom"));
    mnZoom->setObjectName(QStringLiteral("mnZoom"));
    // Each zoom item is checkable and carries its percent in the "Tag" property; 100% starts
    // checked.
    for (int percent : ZoomPercents) {
        QAction *a = mnZoom->addAction(QStringLiteral("%1%").arg(percent));
        a->setObjectName(QStringLiteral("miZoom%1").arg(percent));
        a->setProperty("Tag", percent);
        a->setCheckable(true);
        a->setChecked(percent == 100);
        // The items are not in an exclusive group: triggering a checked item first unchecks it,
        // and SetZoom then checks exactly the item of that percent again.
        connect(a, &QAction::triggered, this, [this, percent] { SetZoom(percent); });
        // ZoomItems keeps the order of ZoomPercents, which the index stepping relies on.
        ZoomItems << a;
    }
    miZoomIn = AddMenuItem(mnView, "miZoomIn", QStringLiteral("Zoom In"));
    miZoomOut = AddMenuItem(mnView, "miZoomOut", QStringLiteral("Zoom Out"));
    // Moves one item up or down the Zoom menu from the checked one.
    connect(miZoomIn, &QAction::triggered, this, [this] { StepZoom(1); });
    connect(miZoomOut, &QAction::triggered, this, [this] { StepZoom(-1); });
    connect(mnView, &QMenu::aboutToShow, this, &TTextForm::OnViewMenuClick);

    mnInsert = NewMenu(this, "mnInsert", QStringLiteral("&Insert"), 702);
    miInsertSymbol = AddMenuItem(mnInsert, "miInsertSymbol", QStringLiteral("Symbol"), QKeySequence(Qt::CTRL | Qt::Key_M));
    miInsertImage = AddMenuItem(mnInsert, "miInsertImage", QStringLiteral("Image"));
    miInsertTime = AddMenuItem(mnInsert, "miInsertTime", QStringLiteral("Date && Time"));
    miInsertSensor = AddMenuItem(mnInsert, "miInsertSensor", QStringLiteral("Sensors (Temperature,Humidity,Dew Point,Speed)"));
    miInsertCounter = AddMenuItem(mnInsert, "miInsertCounter", QStringLiteral("Counter"));
    connect(miInsertSymbol, &QAction::triggered, this, &TTextForm::miInsertSymbolClick);
    connect(miInsertImage, &QAction::triggered, this, &TTextForm::miInsertImageClick);
    connect(miInsertTime, &QAction::triggered, this, &TTextForm::miInsertTimeClick);
    connect(miInsertSensor, &QAction::triggered, this, &TTextForm::miInsertSensorClick);
    connect(miInsertCounter, &QAction::triggered, this, &TTextForm::miInsertCounterClick);

    mnOptions = NewMenu(this, "mnOptions", QStringLiteral("&Options"), 703);
    miPageSetup = AddMenuItem(mnOptions, "miPageSetup", QStringLiteral("Page Setup"));
    miWordWrap = AddMenuItem(mnOptions, "miWordWrap", QStringLiteral("Word Wrap"));
    // Checked here only as a start; the constructor then sets it from PageDefaults.
    miWordWrap->setCheckable(true);
    miWordWrap->setChecked(true);
    miTabSize = AddMenuItem(mnOptions, "miTabSize", QStringLiteral("TAB Size"));
    connect(miPageSetup, &QAction::triggered, this, &TTextForm::miPageSetupClick);
    // Qt toggles the check before triggered fires, so miWordWrapClick reads the new state.
    connect(miWordWrap, &QAction::triggered, this, &TTextForm::miWordWrapClick);
    connect(miTabSize, &QAction::triggered, this, &TTextForm::miTabSizeClick);

    // The symbol picker belongs to the main window.
    miInsertSymbol->setEnabled(FHosts.TextTools != nullptr);

    // The page-image menu is built with its two items connected.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    miSaveCurrentPageImage = AddMenuItem(PopupMenu1, "miSaveCurrentPageImage", QStringLiteral("Save Current Page's Image"));
    miSaveAllPagesImages = AddMenuItem(PopupMenu1, "miSaveAllPagesImages", QStringLiteral("Save All Pages' Images"));
    connect(miSaveCurrentPageImage, &QAction::triggered, this, &TTextForm::miSaveCurrentPageImageClick);
    connect(miSaveAllPagesImages, &QAction::triggered, this, &TTextForm::miSaveAllPagesImagesClick);
}

QList<TDocumentMenu> TTextForm::DocumentMenus() const
{
    return {{1, mnEdit}, {2, mnView}, {3, mnInsert}, {9, mnOptions}};
}

// ---- Message boxes -------------------------------------------------------------------

void TTextForm::SetMessageBoxHandler(TMessageBoxHandler handler)
{
    // Static: the handler lives at file scope, so replacing it affects every text window at once.
    messageBoxHandler = std::move(handler);
}

QMessageBox::StandardButton TTextForm::MessageBox(const QString &caption, const QString &text,
                                                  QMessageBox::StandardButtons buttons)
{
    return RunMessageBox(this, FHosts.Documents, messageBoxHandler, caption, text, buttons);
}

// ---- Document messages ---------------------------------------------------------------

void TTextForm::SetFileName(const QString &fileName)
{
    if (SameFileName(fileName, FFileName))
        return;
    FFileName = fileName;
    setWindowTitle(fileName);
}

int TTextForm::CMDocModified()
{
    // The document protocol's 1/0 for modified or not.
    return FEdit.Modified ? 1 : 0;
}

int TTextForm::CMDocSave()
{
    // Returns the saver's result; closeEvent treats 0 as a failed save.
    return FSaver.Save(FFileName);
}

int TTextForm::CMDocSaveAs()
{
    return FSaver.SaveAs();
}

int TTextForm::CMDocLoad()
{
    // On a read error the message is shown and 0 returned, and none of the steps below run.
    try {
        ::LoadFromFile(FEdit, FFileName);
    } catch (const std::exception &e) {
        MessageBox(LoadResString(SError), QString::fromUtf8(e.what()));
        return 0;
    }
    // A freshly loaded text counts as not sent, so the next quick send includes it.
    Sent = 0;
    // Makes the next DocumentActivated show the loaded caret's attributes on the bar instead of
    // imposing the bar on the caret.
    FShowCaretOnActivation = true;
    FView->Changed();
    // The file becomes a recent file only after a successful load.
    if (FHosts.Documents)
        FHosts.Documents->AddRecentFile(FFileName);
    return 1;
}

int TTextForm::CMDocPrint()
{
    // Reports 1 whatever the print dialog did.
    ExecutePrintDlg();
    return 1;
}

void TTextForm::CMColorTypeChanged()
{
    // Lays the text out again, whole when the sign's placement changed with it.
    ResetAttributes(FEdit);
    FView->Changed();
}

void TTextForm::CMFontsChanged()
{
    FEdit.UpdateLayout();  // whole: the editor's measures are of the old fonts
    FView->Changed();
}

// ---- Activation and the tool bar -------------------------------------------------------

void TTextForm::DocumentActivated()
{
    // FActive is set first because the Editor*Change calls below reach the bar only while it is
    // true; std::exchange reads the flag and clears it, so only the first activation after a load
    // takes this branch.
    FActive = true;
    if (std::exchange(FShowCaretOnActivation, false)) {
        // A text read while the window was not yet active keeps what its
        // caret stands in, and the bar shows it.
        EditorFontChange(FEdit.SelectedFont);
        EditorColorChange(FEdit.SelectedColor, FEdit.CustomForeColor, FEdit.CustomBackColor);
        EditorOutlineChange();
    } else {
        // The shared memory is shown on the bar first, then the caret takes the bar's attributes
        // from it.
        if (ITextToolHost *tools = FHosts.TextTools) {
            tools->ShowTextColor(textTools.Color, textTools.ForeColor, textTools.BackColor);
            tools->ShowTextOutline(textTools.Outline, textTools.OutlineColor);
        }
        TakeToolbarAttributes();
    }
    // Pushes the alignment and zoom to the bar; it does nothing unless FActive is set.
    ShowCaretState();
    FView->setFocus();
}

void TTextForm::DocumentDeactivated()
{
    // Cleared before the snapshot so the editor's signals stop updating the bar for this window.
    FActive = false;
    if (const ITextToolHost *tools = FHosts.TextTools) {
        // The bar's colour and outline state are kept in textTools for the next text window to
        // show.
        const TTextToolState s = tools->TextTools();
        textTools = {s.ColorIndex, s.CustomFore, s.CustomBack, s.Outline, s.OutlineColor};
    }
}

void TTextForm::TakeToolbarAttributes()
{
    // Only the caret takes the bar: a selection keeps its look, and neither
    // the text nor the history changes, so the document stays unmodified.
    if (!FHosts.TextTools)
        return;
    const TTextToolState s = FHosts.TextTools->TextTools();
    // An empty font name on the bar leaves the caret font as it was.
    if (!s.FontName.isEmpty())
        FEdit.SetCaretFont(TKQFont(s.FontName, 1, uint8_t(s.FontStyle), s.FontSize));
    FEdit.SetCaretColor(s.ColorIndex, s.CustomFore, s.CustomBack);
    FEdit.SetCaretOutline(s.Outline ? 1 : 0);
    FEdit.SetCaretOutlineColor(int32_t(s.OutlineColor));
}

void TTextForm::ShowCaretState()
{
    if (!FActive)
        return;
    TPageProperties props;
    GetPageProperties(FEdit, props);
    // The word-wrap check and the bar's alignment follow the editor's current page properties.
    EditorPagePropChange(props);
    if (FHosts.TextTools)
        FHosts.TextTools->ShowTextZoom(FView->View().Zoom);
    FView->Changed();  // the status follows
}

void TTextForm::ApplyToolbarFont()
{
    if (!FHosts.TextTools)
        return;
    const TTextToolState s = FHosts.TextTools->TextTools();
    if (s.FontName.isEmpty())
        return;
    // Unlike TakeToolbarAttributes, this changes the selection's font in the document.
    SetSelFont(FEdit, TKQFont(s.FontName, 1, uint8_t(s.FontStyle), s.FontSize));
    Edited();
}

void TTextForm::ApplyToolbarColor()
{
    if (!FHosts.TextTools)
        return;
    const TTextToolState s = FHosts.TextTools->TextTools();
    SetSelColor(FEdit, s.ColorIndex, s.CustomFore, s.CustomBack);
    Edited();
    // DocumentDeactivated copies the new bar state into textTools but also clears FActive, so the
    // next line sets it back and the window keeps updating the bar.
    DocumentDeactivated();
    FActive = true;
}

void TTextForm::ApplyToolbarOutline()
{
    if (!FHosts.TextTools)
        return;
    SetSelOutline(FEdit, FHosts.TextTools->TextTools().Outline ? 1 : 0);
    Edited();
    DocumentDeactivated();
    FActive = true;
}

void TTextForm::ApplyToolbarOutlineColor()
{
    if (!FHosts.TextTools)
        return;
    SetSelOutlineColor(FEdit, int32_t(FHosts.TextTools->TextTools().OutlineColor));
    Edited();
    DocumentDeactivated();
    FActive = true;
}

void TTextForm::ApplyToolbarHorzAlign()
{
    if (!FHosts.TextTools)
        return;
    TPageProperties props;
    GetPageProperties(FEdit, props);
    props.HorzAlign = uint8_t(FHosts.TextTools->TextTools().HorzAlign);
    // Goes through ChangePageDefaults, so the alignment also becomes the default of new windows.
    ChangePageDefaults(props);
}

void TTextForm::ApplyToolbarVertAlign()
{
    if (!FHosts.TextTools)
        return;
    TPageProperties props;
    GetPageProperties(FEdit, props);
    props.VertAlign = uint8_t(FHosts.TextTools->TextTools().VertAlign);
    ChangePageDefaults(props);
}

void TTextForm::ApplyToolbarZoom()
{
    if (!FHosts.TextTools)
        return;
    SetZoom(FHosts.TextTools->TextTools().ZoomPercent);
    // Focus returns to the text after the zoom box has been used.
    FView->setFocus();
}

// ---- Editor events -------------------------------------------------------------------

void TTextForm::EditorContentChange()
{
    // Any content change marks the text unsent and tells the document host.
    if (FHosts.Documents)
        FHosts.Documents->PostDocChanged();
    Sent = 0;
}

void TTextForm::EditorFontChange(const TKQFont &font)
{
    if (FActive && FHosts.TextTools)
        FHosts.TextTools->ShowTextFont(font.Name, font.Size, font.Style & 7);
}

void TTextForm::EditorColorChange(int32_t color, TColor foreColor, TColor backColor)
{
    if (FActive && FHosts.TextTools)
        FHosts.TextTools->ShowTextColor(color, foreColor, backColor);
}

void TTextForm::EditorOutlineChange()
{
    if (FActive && FHosts.TextTools)
        FHosts.TextTools->ShowTextOutline(FEdit.SelectedOutline != 0, TColor(FEdit.SelectedOutlineColor));
}

void TTextForm::EditorStatusChange(const TKQEditStatus &status)
{
    // Kept even while inactive, because the page-image commands use CurrentPage.
    CurrentPage = status.Page;
    PageCount = status.PageCount;
    if (!FActive || !FHosts.Documents)
        return;
    IDocumentHost &host = *FHosts.Documents;
    // Shows the page word followed by " 2/5" for page 2 of 5.
    host.SetTextStatus(0, LoadResString(SPage) + QStringLiteral(" %1/%2").arg(status.Page).arg(status.PageCount));
    host.SetTextStatus(1, LoadResString(SRow) + QStringLiteral(" %1, ").arg(status.Line) + LoadResString(SCol)
                              + QStringLiteral(" %1").arg(status.Column));
    host.SetTextStatus(2, LoadResString(status.Overwrite ? SOverwrite : SInsert));
}

void TTextForm::EditorPagePropChange(const TPageProperties &props)
{
    // The check mark follows even while inactive; the bar only while active.
    miWordWrap->setChecked(props.WordWrap());
    if (FActive && FHosts.TextTools)
        FHosts.TextTools->ShowTextAlign(props.HorzAlign, props.VertAlign);
}

// ---- Commands ------------------------------------------------------------------------

void TTextForm::Edited()
{
    FView->Changed();
}

void TTextForm::Command(uint32_t message)
{
    try {
        // An exception from the view's command is shown in an error box and not passed on.
        FView->Command(message);
    } catch (const std::exception &e) {
        MessageBox(LoadResString(SError), QString::fromUtf8(e.what()));
    }
}

void TTextForm::OnEditMenuClick()
{
    // Clear and Select All are not touched here and stay enabled.
    miUndo->setEnabled(FEdit.History.CanUndo());
    miRedo->setEnabled(FEdit.History.CanRedo());
    miCut->setEnabled(HasSelection(FEdit));
    miCopy->setEnabled(HasSelection(FEdit));
    miPaste->setEnabled(CanPaste());
}

int TTextForm::CheckedZoom() const
{
    // The first checked item wins.
    for (const QAction *a : ZoomItems)
        if (a->isChecked())
            return a->property("Tag").toInt();
    return 100;
}

void TTextForm::SetZoom(int percent)
{
    // The bar gets the view's own zoom rather than percent, so any adjustment the view made is
    // what it shows.
    FView->SetZoom(percent);
    for (QAction *a : ZoomItems)
        a->setChecked(a->property("Tag").toInt() == percent);
    if (FActive && FHosts.TextTools)
        FHosts.TextTools->ShowTextZoom(FView->View().Zoom);
}

namespace {
// Falls back to index 0 when nothing is checked.
int checkedIndex(const QList<QAction *> &items)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->isChecked())
            return i;
    return 0;
}
}  // namespace

void TTextForm::OnViewMenuClick()
{
    // With a zoom of 120 nothing is checked, so i is 0: Zoom Out is disabled and Zoom In goes to
    // index 1, 50%. With the eight items, Zoom In turns off at 400% and Zoom Out at 25%.
    const int i = checkedIndex(ZoomItems);
    miZoomIn->setEnabled(i < ZoomItems.size() - 1);
    miZoomOut->setEnabled(i >= 1);
}

void TTextForm::StepZoom(int step)
{
    // An index outside the items, e.g. stepping below 25%, changes nothing.
    const int i = checkedIndex(ZoomItems) + step;
    if (i >= 0 && i < ZoomItems.size())
        SetZoom(ZoomItems[i]->property("Tag").toInt());
}

// Applied to the document, the view refreshed, then stored as the defaults of new windows.
void TTextForm::ChangePageDefaults(const TPageProperties &props)
{
    ChangePageProperties(FEdit, props);
    Edited();
    SavePageDefaults(props);
}

void TTextForm::SavePageDefaults(const TPageProperties &props)
{
    RegistryKey config(ConfigKey);
    // TextColor comes from PageDefaults, not from props.
    const std::pair<const char *, int> values[] = {
        {"PageWidth", props.PageWidth},     {"PageHeight", props.PageHeight},
        {"MarginLeft", props.MarginLeft},   {"MarginRight", props.MarginRight},
        {"MarginTop", props.MarginTop},     {"MarginBottom", props.MarginBottom},
        {"BkgndColor", int(props.BkgndColor)}, {"TextColor", PageDefaults.TextColor},
        {"CharSpace", props.CharSpace},     {"LineSpace", props.LineSpace},
        {"OffsetX", props.OffsetX},         {"OffsetY", props.OffsetY},
        {"TabSize", props.TabSize},         {"HorzAlign", props.HorzAlign},
        {"VertAlign", props.VertAlign},
    };
    for (const auto &[name, value] : values)
        config.WriteInteger(QLatin1String(name), value);
    config.WriteBool(QStringLiteral("WordWrap"), props.WordWrap());
}

void TTextForm::miWordWrapClick()
{
    // Starts from the editor's current properties so that only the wrap bit changes.
    TPageProperties props;
    GetPageProperties(FEdit, props);
    if (miWordWrap->isChecked())
        props.Options |= TPageProperties::poWordWrap;
    else
        props.Options &= uint8_t(~TPageProperties::poWordWrap);
    ChangePageDefaults(props);
}

void TTextForm::miPageSetupClick()
{
    // The dialog changes FEdit itself and returns true when accepted; PageSetupDone then refreshes
    // and stores the result.
    if (ExecutePageSetup(this, FEdit))
        PageSetupDone();
}

void TTextForm::miTabSizeClick()
{
    if (ExecuteTabSize(this, FEdit))
        PageSetupDone();
}

void TTextForm::PageSetupDone()
{
    Edited();
    TPageProperties props;
    // Read back from the editor because the dialog changed it directly.
    GetPageProperties(FEdit, props);
    SavePageDefaults(props);
}

void TTextForm::miInsertSymbolClick()
{
    // The symbol picker belongs to the main window; the chosen character comes back through
    // InsertChar.
    if (FHosts.TextTools)
        FHosts.TextTools->ShowInsertSymbol();
}

void TTextForm::miInsertTimeClick()
{
    // Each insert dialog returns true only when it inserted something, and only then is the view
    // refreshed.
    if (ExecuteInsertTime(this, FEdit))
        Edited();
}

void TTextForm::miInsertSensorClick()
{
    if (ExecuteInsertSensor(this, FEdit))
        Edited();
}

void TTextForm::miInsertCounterClick()
{
    if (ExecuteInsertCounter(this, FEdit))
        Edited();
}

void TTextForm::ExecutePrintDlg()
{
    ExecutePrintText(this, FEdit, FFileName);
}

void TTextForm::InsertChar(char16_t code)
{
    try {
        // A refused character shows its message, and the view is refreshed either way.
        InsertText(FEdit, QString(QChar(code)));
    } catch (const std::exception &e) {
        MessageBox(LoadResString(SError), QString::fromUtf8(e.what()));
    }
    Edited();
}

void TTextForm::miInsertImageClick()
{
    const QString fileName = OnPickPicture();
    // An empty name means the picker was cancelled.
    if (!fileName.isEmpty())
        InsertPictureFile(fileName);
}

bool TTextForm::InsertPictureFile(const QString &fileName)
{
    QImage picture;
    try {
        picture = ReadPictureFile(fileName);
    } catch (const std::exception &e) {
        MessageBox(LoadResString(SError), QString::fromUtf8(e.what()));
        return false;
    }
    // A picture with no width or height inserts nothing and shows no message.
    if (picture.width() <= 0 || picture.height() <= 0)
        return false;
    // The picture is converted to the sign colours in place before the editor gets it.
    MapToSignColors(picture);
    FEdit.InsertPicture(picture);
    Edited();
    return true;
}

// ---- Page images -----------------------------------------------------------------------

bool TTextForm::SavePageImage(int page, const QString &fileName)
{
    QImage picture;
    QString error;
    // A page that cannot be rendered reports its 1-based number, so page 0 gives "No page 1.".
    if (!FEdit.RenderPage(picture, page))
        error = QStringLiteral("No page %1.").arg(page + 1);
    else
        TryWriteWholeFile(fileName, TKQBitmap(picture).Data, &error);
    // TryWriteWholeFile fills the error text when the write fails; either error goes to one box.
    if (error.isEmpty())
        return true;
    MessageBox(LoadResString(SError), error);
    return false;
}

void TTextForm::miSaveCurrentPageImageClick()
{
    const QString name = OnPickImageName();
    if (!name.isEmpty())
        SavePageImage(std::max(0, CurrentPage - 1), name);
}

void TTextForm::miSaveAllPagesImagesClick()
{
    // Page n goes to the chosen name with n (from 1) before the extension.
    const QString name = OnPickImageName();
    if (name.isEmpty())
        return;
    // "/out/sign.bmp" with three pages writes "/out/sign1.bmp" to "/out/sign3.bmp"; a name without
    // an extension gives "/out/sign1" and so on.
    const QString base = withoutExtension(name);
    const QString ext = name.mid(base.size());
    for (int page = 0; page < GetPageCount(FEdit); ++page)
        if (!SavePageImage(page, base + QString::number(page + 1) + ext))
            return;
}

// ---- Closing ---------------------------------------------------------------------------

void TTextForm::closeEvent(QCloseEvent *event)
{
    // Only a modified text asks; No closes without saving.
    if (FEdit.Modified) {
        const QMessageBox::StandardButton answer =
            MessageBox(LoadResString(SCloseFile), LoadResString(SSaveChangesToFmt, FFileName),
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // A save that fails counts as Cancel.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && CMDocSave() == 0)) {
            event->ignore();
            return;
        }
    }
    // Settings are written and the timer stopped only when the close goes ahead.
    WriteWindowSettings();
    Timer1->stop();
    event->accept();
}

// ---- Sending ---------------------------------------------------------------------------

TSendPlan TTextForm::PlanSend(bool full)
{
    TSendPlan plan;
    // A quick send of a text already sent leaves the plan default-constructed.
    if (full || !Sent) {
        // One file per exported page, followed by the script.
        for (int page = 0; page < ExportPageCount(FEdit); ++page)
            plan.Files << PageFileName(page);
        plan.Script = true;
        plan.SomethingSent = true;
    }
    return plan;
}

TSendFile TTextForm::MakeSendFile(int index)
{
    // The page's name, its exported bytes and the current time as its timestamp.
    return {PageFileName(index), ExportPageFile(FEdit, index), QDateTime::currentDateTime()};
}

QByteArray TTextForm::WriteAutorunRdf()
{
    // Collects the script in memory and returns its bytes.
    TStreamWriter stream;
    WriteAutorunRdf(stream);
    return stream.TakeData();
}

void TTextForm::WriteAutorunRdf(TStreamWriter &stream)
{
    QStringList names;
    // The names list one file per page, and the page size comes from the editor.
    for (int page = 0; page < GetPageCount(FEdit); ++page)
        names << PageFileName(page);
    WriteSingleTaskScript(stream, rstImages, names, FEdit.PageWidth, FEdit.PageHeight);
}

void TTextForm::MarkSent(const TSendPlan &)
{
    // The plan's contents are ignored; any completed send marks the text as sent.
    Sent = 1;
}

void RegisterTextForm()
{
    // The factory ignores its flag and creates a window with the given hosts and no parent.
    RegisterDocumentKind(TDocumentKind::Text, [](const TDocumentHosts &hosts, bool) -> QWidget * {
        return new TTextForm(hosts);
    });
}
