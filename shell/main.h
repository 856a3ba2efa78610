#pragma once
// The main window: an MDI frame whose children are the document windows. It
// carries the menus, the tool-bar pages, the drawing-tools and animation
// panels, the status pages and the modem line status, and manages documents
// through the document protocol (foundation/docprotocol.h).
#include "foundation/docprotocol.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class THelpLink;

// The state of a dialled modem line, as the modem unit keeps it.
struct TModemLineState {
    bool Connected = false;
    QDateTime ConnectTime;
};

class TSignSpecDlg;
class TImageToolPanel;
class QAbstractButton;

class TMainForm : public QMainWindow, public IDocumentHost, public ITextToolHost, public IImageToolHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    QMdiArea *MDIArea() const { return FMDIArea; }

    // Every message box of the shell goes through here, so that tests can
    // answer it without a modal loop. The handler gets the caption and text.
    using TMessageBoxHandler = std::function<QMessageBox::StandardButton(
        QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
        QMessageBox::StandardButtons buttons)>;
    static QMessageBox::StandardButton MessageBox(QWidget *parent, QMessageBox::Icon icon,
                                                  const QString &caption, const QString &text,
                                                  QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static void SetMessageBoxHandler(TMessageBoxHandler handler); // empty restores the real box

    // --- documents --------------------------------------------------------
    // Opens a document by its extension; a missing file or an unknown kind is
    // reported under the caption "Error". Returns whether a window opened.
    bool OpenDocument(const QString &fileName);
    // A new document of a kind (New's list index 0 text, 1 image, 2 script,
    // 3 animation); null when no window of that kind is registered.
    IDocumentWindow *NewDocument(int newFileIndex);
    void CloseAllDocuments();

    // The document windows in the order they were opened, and the active one.
    QList<IDocumentWindow *> Documents() const;
    IDocumentWindow *ActiveDocument() const;
    static IDocumentWindow *DocumentOf(QMdiSubWindow *window);
    QMdiSubWindow *SubWindowOf(const IDocumentWindow *document) const;
    // Queues a call on every document window (a "post"); a window that closes
    // before the call runs is skipped.
    void PostToDocuments(const std::function<void(IDocumentWindow *)> &call);
    void PostToDocument(IDocumentWindow *document, const std::function<void(IDocumentWindow *)> &call);

    bool IsDocumentModified(IDocumentWindow *document) const;
    bool IsActiveDocumentModified() const;
    bool IsAnyDocumentModified() const;

    // IDocumentHost
    void PostDocChanged() override;
    void PostGridLines(int wParam, int lParam) override;
    void AddRecentFile(const QString &fileName) override;
    void UpdateDocumentTools() override;
    void SetTextStatus(int panel, const QString &text) override;
    QWidget *DialogOwner() override { return this; }
    // The frame without a document: nothing to send, no document's tools.
    void ResetDocumentTools();

    void BuildRecentMenu();
    // The frame follows the kind of the active document: the current page
    // names of the three notebooks.
    static QString NotebookPage(const QStackedWidget *notebook);

    // --- frame ------------------------------------------------------------
    void UpdateTargetMenus();
    void UpdateDialButton();
    // The modem status panel and the dial and hang-up buttons follow the
    // line; Timer1 calls it every second.
    void UpdateModemStatus();
    bool NeedsRGBColorPane() const;

    // The partners of the frame that live in other units: the modem line's
    // state, the clock and the hang-up started at close.
    void SetModemLineSource(std::function<TModemLineState()> source);
    // The link set-up dialog, run with a pending action (0 none, 1 dial, 2
    // hang up) and the number to dial (empty: the dialog's own).
    void SetLinkSetup(std::function<void(int action, const QString &number)> execute);
    void SetClock(std::function<QDateTime()> clock);
    void SetHangUp(std::function<void()> hangUp);
    // The sign commands, by number: 0 Quick Send, 1 Send, 2 Adjust Time, 3
    // Sign Info, 4 Sign Snapshot, 5 Sign Brightness, 6 Sign Temperature
    // Offset, 7 Sign Config, 8 Sign Change Baudrate, 9 Update Firmware && RNX
    // Fonts.
    void SetSignCommands(std::function<void(int command)> run);
    // The maintenance commands without a dialog (power off and on, restart,
    // clear memory), by the item's tag, which is the maintenance job.
    void SetMaintenanceCommands(std::function<void(int job)> run);
    // "Sign File Manager": the window made at start-up.
    void SetFileManager(std::function<void()> open);
    // The symbol picker made at start-up, shown by a text window's Insert > Symbol.
    void SetInsertSymbol(std::function<void()> show);
    // How long closing waits for the hang-up, and how often it looks.
    void SetHangUpWait(int pollMs, int limitMs);

    // --- help -------------------------------------------------------------
    // The help page of a context in the program's help window.
    void ShowHelp(int context);
    // A copy-data command handed over by another start ("open=" + file).
    bool ExecCopyDataCommand(const QString &text);
    THelpLink *HelpLink() const { return FHelpLink; }

    // ITextToolHost
    TTextToolState TextTools() const override;
    void ShowTextFont(const QString &name, int size, int style) override;
    void ShowTextColor(int colorIndex, TColor customFore, TColor customBack) override;
    void ShowTextOutline(bool outline, TColor outlineColor) override;
    void ShowTextAlign(int horzAlign, int vertAlign) override;
    void ShowTextZoom(int percent) override;
    bool ShowInsertSymbol() override;

    // IImageToolHost
    TImageToolState ImageTools() const override;
    void PressTool(int tool) override;
    void ShowImageColors(TColor customFore, TColor customBack, int colorIndex) override;
    void ShowImageZoom(int level) override;
    void ShowImageSize(int width, int height) override;
    void ShowDrawStatus(const QString &text) override;
    void PickForeColor() override;
    void PickBackColor() override;
    void ShowAnimFrames(const QList<TTiledImage> &frames, int current, int delay) override;

    // The roles this window plays for the document windows it makes.
    TDocumentHosts Hosts();

    // Reads the sign colour type (a forced one, else the stored one) and sets
    // up the palettes and the colour list for it; every document hears of it.
    void ApplySignColorType();
    // The RGB pane shows while an image window is active from colour type 4,
    // or while the colour list's item is the custom colour.
    void UpdateColorPane();
    // The sign specification dialog that start-up made; the File menu's
    // "Sign Specification" shows it.
    void SetSignSpecDlg(TSignSpecDlg *dialog);
    TSignSpecDlg *SignSpecDlg() const { return FSignSpecDlg; }


public Q_SLOTS:
    // Another start of the program asked for this copy: restore it unless it
    // is maximised and bring it to the front.
    void ActivateInstance();

    void tbNewFileClick();
    void miFileOpenClick();
    void miFileCloseClick();
    void miFileSaveClick();
    void miFileSaveAsClick();
    void miFileSaveAllClick();
    void miFilePrintClick();
    void OnFileMenuClick();
    void InstallFonts1Click();
    void miCommClick();
    void miCommSetupClick();
    void OnDialButtonClick();
    void OnHungupButtonClick();
    // An entry of a dial button's list: dials its digits, commas and blanks.
    void OnPhoneItemClick(const QString &entry);
    void OnWindowMenuClick();
    void miWindowCascadeClick();
    void miWindowTileClick();
    void miWindowArrangeIconsClick();
    void miExitClick();
    void miHelpContentClick();
    void miHelpAboutClick();
    void btnViewGridsClick();
    void CMDocChanged();
    void CMGridLines(int wParam, int lParam);
    void WMActivateApp(bool active);
    void AppActivate();
    void AppDeactivate();
    void miSignSpecClick();

    // Text tools.
    void ReplaceFont();
    void ReplaceColor();
    void ReplaceOutline();
    void btOutlineColorClick();
    void ReplaceOutlineColor();
    void OnHorzAlignChange(QAbstractButton *button);
    void OnVertAlignChange(QAbstractButton *button);
    void ComboBox4Click();
    void cbImageZoomClick();
    void FillFontNames();
    // The installed fonts changed: the font names, and the documents told.
    void WMFontChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void CreateToolHandlers();
    void NotifyToolChanged(int tool, int reason);
    // Refuses a text-tool value that is not a number before anything changes.
    bool UpdateTextDefaults();
    void UpdateOutlineState();
    void ApplyToActiveText(void (IDocumentWindow::*apply)(), bool anyKind = false);
    void SetOutlineColor(TColor color);
    IDocumentWindow *ActiveImage() const;
    IDocumentWindow *ActiveText() const;
    // The text status panels say nothing while no text window is active.
    void ClearTextStatus();

    void FormDestroy();
    void CreateMenus();
    void CreateToolBars();
    void CreateDrawingTools();
    void CreateStatusPanel();
    void ReadSettings();
    void OnRecentFileClick(const QString &fileName);
    IDocumentWindow *AddDocumentWindow(QWidget *window);
    // The active document changed: the old one hears of it and the new one's
    // menus replace the old one's. False when the document is the same.
    bool FollowActiveDocument(QMdiSubWindow *window);
    // A document window went: the frame follows the window active now (one
    // may have opened while the closed one asked about saving).
    void DocumentWindowGone();
    void OnApplicationStateChanged(Qt::ApplicationState state);
    void RunLinkSetup(int action, const QString &number);


    // --- components -------------------------------------------------------
    QMenu *mnFile = nullptr;
    QMenu *mnComm = nullptr;
    QMenu *mnWindow = nullptr;
    QMenu *mnHelp = nullptr;
    QMenu *miFileOpenRecent = nullptr;
    QAction *miFileNew = nullptr, *miFileOpen = nullptr, *miFileClose = nullptr, *miFileSave = nullptr,
            *miFileSaveAs = nullptr, *miFileSaveAll = nullptr, *miFilePrint = nullptr,
            *miSignSpec = nullptr, *InstallFonts1 = nullptr, *miExit = nullptr;
    QAction *miCommSetup = nullptr, *miConfigPortivo = nullptr, *miCommQuickSend = nullptr,
            *miCommSendAll = nullptr, *miCommAdjustTime = nullptr, *miCommSignInfo = nullptr,
            *miSignPicture = nullptr, *miSignBrightness = nullptr, *miSignTemperatureOffset = nullptr,
            *miSignConfig = nullptr, *miSignBaudrate = nullptr, *miPowerOff = nullptr,
            *miPowerOn = nullptr, *miRestart = nullptr, *miClearMemory = nullptr,
            *miInstallOS = nullptr, *miSignFileManager = nullptr, *miFactoryDefaults = nullptr;
    QAction *miWindowCascade = nullptr, *miWindowTile = nullptr, *miWindowArrangeIcons = nullptr;
    QAction *miHelpContent = nullptr, *miHelpAbout = nullptr;

    QStackedWidget *Notebook1 = nullptr; // tool bars: "Default", "Text"
    QStackedWidget *Notebook2 = nullptr; // drawing tools: "Image", "Default"
    QStackedWidget *Notebook3 = nullptr; // status: "Image", "Text", "Rdf"

    QToolBar *tbDefaultTools = nullptr;
    QToolButton *btnDial2 = nullptr, *btnHungup2 = nullptr;
    QToolBar *tbImageSubToolBar = nullptr;
    QToolButton *btnViewGrids = nullptr;
    QComboBox *cbImageZoom = nullptr;

    QToolBar *tbMainTools = nullptr;
    QToolButton *btnDial1 = nullptr, *btnHungup1 = nullptr;
    QToolButton *btnAlignLeft = nullptr, *btnAlignCenter = nullptr, *btnAlignRight = nullptr,
                *btnAlignScatter = nullptr;
    QToolButton *btnAlignTop = nullptr, *btnAlignMiddle = nullptr, *btnAlignBottom = nullptr;
    QComboBox *ComboBox4 = nullptr;
    QComboBox *cbFontName = nullptr, *cbFontSize = nullptr;
    QToolButton *btnBold = nullptr, *btnItalic = nullptr, *btnUnderline = nullptr;
    QComboBox *cbColorList = nullptr;
    QCheckBox *chkOutline = nullptr;
    QPushButton *btOutlineColor = nullptr;

    QButtonGroup *FHorzAlign = nullptr, *FVertAlign = nullptr;
    // The drawing tools, palettes and animation panel, with their state.
    TImageToolPanel *FImageTools = nullptr;

    QSplitter *Splitter1 = nullptr;

    QLabel *pnDrawStatus = nullptr, *pnImageSize = nullptr;
    QWidget *sbTextEdit = nullptr;
    QList<QLabel *> TextStatusPanels;
    QLabel *pnModemStatus = nullptr;
    QTimer *Timer1 = nullptr;

    bool ImageGridLines = true;
    bool FZoomChanging = false;
    bool FShowingCaret = false; // shows the caret without applying it back
    TSignSpecDlg *FSignSpecDlg = nullptr;

    QMdiArea *FMDIArea;
    QPointer<QWidget> FActiveDocWidget;
    QList<QPointer<QAction>> FMergedMenus;
    bool FSetUp = false; // the outline check box reacts only after the set-up
    bool FDocChangedPosted = false;
    QStringList FRecentShown;  // the names the recent-files menu shows
    bool FAppActive = false;
    std::function<TModemLineState()> FModemLine;
    std::function<void(int, const QString &)> FLinkSetup;
    std::function<QDateTime()> FClock;
    std::function<void()> FHangUp;
    std::function<void(int)> FSignCommands;
    std::function<void(int)> FMaintenanceCommands;
    std::function<void()> FFileManager;
    std::function<void()> FInsertSymbol;
    THelpLink *FHelpLink = nullptr;
    int FHangUpPollMs = 500;
    int FHangUpLimitMs = 30000;
};
