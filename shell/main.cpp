/*
 * The main window: a work area of document windows, the menus, the tool bars and status panels,
 * and the settings it keeps. Three stacked notebooks switch their pages by the kind of the active
 * document. Most document-facing state follows the work area's subWindowActivated signal and the
 * queued DocumentWindowGone. Sign and link commands reach their partners through std::function
 * hooks; an unset hook makes its menu item do nothing. Calls into documents are mostly queued
 * through PostToDocument. Settings are read in FormCreate and written in FormDestroy.
 */
#include "shell/main.h"

#include "editors/widgets/rdfview.h"
#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "foundation/resstrings.h"
#include "foundation/widgets/editablecombo.h"
#include "foundation/widgets/menus.h"
#include "platform/exceptions.h"
#include "platform/filenames.h"
#include "platform/privateprofile.h"
#include "platform/settings.h"
#include "shell/about.h"
#include "shell/helplink.h"
#include "shell/imagetoolpanel.h"
#include "shell/instwinfonts.h"
#include "shell/maintools.h"
#include "shell/newfile.h"
#include "foundation/widgets/kqdlgs.h"
#include "signlink/comm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcutEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

namespace {
// When set, it answers every MessageBox call in place of a real dialog.
TMainForm::TMessageBoxHandler messageBoxHandler;

// Bounds of the window when the settings hold none.
constexpr QRect kLayoutBounds(40, 40, 800, 600);
// This caps both the Count read from the settings and the growth of the list.
constexpr int kMaxRecentFiles = 20;

// A dynamic property on each notebook page. setPage and NotebookPage find pages by this name, not
// by their index.
const char *const kPageName = "PageName";

// The number is zero-padded to two digits: 1 gives "File01", 12 gives "File12".
QString recentKey(int i)
{
    return QStringLiteral("File%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Without a page of its own, an empty widget is made and named; the notebook takes it as its last
// page.
QWidget *addPage(QStackedWidget *notebook, const QString &name, QWidget *page = nullptr)
{
    if (!page)
        page = new QWidget(notebook);
    page->setProperty(kPageName, name);
    notebook->addWidget(page);
    return page;
}

// Shows the page of that name; a name that is no page keeps the current one.
void setPage(QStackedWidget *notebook, const QString &name)
{
    for (int i = 0; i < notebook->count(); ++i)
        if (notebook->widget(i)->property(kPageName).toString() == name) {
            notebook->setCurrentIndex(i);
            break;
        }
    // The notebook is as high as its current page, not as its highest one.
    for (int i = 0; i < notebook->count(); ++i)
        notebook->widget(i)->setSizePolicy(i == notebook->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                           i == notebook->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // The size policies changed, so the layout must ask the notebook for its size again.
    notebook->updateGeometry();
}

// A sunken, framed label. A width of 0 or less leaves its width free, and vertical centring is
// always added to the alignment.
QLabel *statusPanel(QWidget *parent, const QString &name, int width, Qt::Alignment align)
{
    auto *panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAlignment(align | Qt::AlignVCenter);
    if (width > 0)
        panel->setFixedWidth(width);
    return panel;
}

// The caption serves as both the button's text and its tool tip.
QToolButton *toolButton(QWidget *parent, const QString &name, const QString &caption, bool checkable = false)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(caption);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    return b;
}
}

// ---------------------------------------------------------------------------
// Message boxes

QMessageBox::StandardButton TMainForm::MessageBox(QWidget *parent, QMessageBox::Icon icon,
                                                  const QString &caption, const QString &text,
                                                  QMessageBox::StandardButtons buttons)
{
    if (messageBoxHandler)
        return messageBoxHandler(parent, icon, caption, text, buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    // exec returns the button that was pressed, as an int.
    return QMessageBox::StandardButton(box.exec());
}

void TMainForm::SetMessageBoxHandler(TMessageBoxHandler handler)
{
    messageBoxHandler = std::move(handler);
}

// ---------------------------------------------------------------------------
// Creation and destruction

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent), FMDIArea(new QMdiArea)
{
    setObjectName(QStringLiteral("MainForm"));
    setProperty("HelpContext", 100);
    setMinimumSize(515, 550);
    FMDIArea->setObjectName(QStringLiteral("MDIArea"));
    FMDIArea->setBackground(QApplication::palette().brush(QPalette::Dark));
    // UpdateModemStatus reads the connect duration from this clock; SetClock replaces it.
    FClock = [] { return QDateTime::currentDateTime(); };

    // The creation helpers run first because the layout below places what they build.
    // CreateDrawingTools also comes before CreateStatusPanel, since the status panel's image page
    // takes the tri-colour pane from FImageTools.
    CreateMenus();
    CreateToolBars();
    CreateDrawingTools();
    CreateStatusPanel();

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    auto *pnDrawTools = new QWidget;
    pnDrawTools->setObjectName(QStringLiteral("pnDrawTools"));
    auto *drawLayout = new QVBoxLayout(pnDrawTools);
    drawLayout->setContentsMargins(2, 2, 2, 2);
    drawLayout->addWidget(Notebook2);
    middle->addWidget(pnDrawTools);
    Splitter1 = new QSplitter(Qt::Horizontal);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(FMDIArea);
    // The animation panel sits beside the documents; its own code shows and hides it per document.
    Splitter1->addWidget(FImageTools->AnimToolBox());
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // Added width goes to the work area alone (stretch 1 against 0), and the panel starts 200
    // pixels wide.
    Splitter1->setSizes({600, 200});
    middle->addWidget(Splitter1, 1);

    auto *pnStatus = new QWidget;
    pnStatus->setObjectName(QStringLiteral("pnStatus"));
    auto *statusLayout = new QHBoxLayout(pnStatus);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(2);
    statusLayout->addWidget(Notebook3, 1);
    statusLayout->addWidget(pnModemStatus);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Notebook1);
    layout->addLayout(middle, 1);
    layout->addWidget(pnStatus);
    setCentralWidget(central);

    // A one-second tick that refreshes the dial buttons and the running connect time. It starts
    // only at the end of the constructor, after FormCreate.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::UpdateModemStatus);

    // DocumentActivated is sent only when FollowActiveDocument saw a different widget, so
    // reactivating the same window does not repeat it. A null window with a current sub-window
    // still set means the area merely lost activation, and the tools stay; only an empty area
    // resets them.
    connect(FMDIArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        if (window) {
            const bool changed = FollowActiveDocument(window);
            UpdateDocumentTools();
            if (IDocumentWindow *doc = DocumentOf(window); doc && changed)
                doc->DocumentActivated();
        } else if (!FMDIArea->currentSubWindow()) {
            FollowActiveDocument(nullptr);
            ResetDocumentTools();
        }
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TMainForm::OnApplicationStateChanged);

    CreateToolHandlers();
    connect(miSignSpec, &QAction::triggered, this, &TMainForm::miSignSpecClick);
    // FormCreate needs every control built above, since it reads the settings into them.
    FormCreate();
    Timer1->start();
}

TMainForm::~TMainForm()
{
    // The children go after this object's own part: nothing they signal may
    // reach it any more.
    FMDIArea->disconnect(this);
    qApp->disconnect(this);
    // Documents still open go while this window is whole: an active one
    // reports its tool state to it as it is deactivated.
    qDeleteAll(FMDIArea->subWindowList());
    // FormDestroy writes the settings. It runs here because the window's geometry and state are
    // still available.
    FormDestroy();
}

void TMainForm::CreateMenus()
{
    // Each item is also added to the window itself with a window-wide shortcut context, so its key
    // works wherever the focus is inside this window. The tag stored in the item's data is what
    // FMaintenanceCommands receives.
    auto item = [this](QMenu *menu, const char *name, const QString &caption,
                       const QKeySequence &shortcut = QKeySequence(), int tag = 0) {
        QAction *a = AddMenuItem(menu, name, caption, shortcut);
        a->setData(tag);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    // Menus go onto the bar in call order (File, Comm, Window, Help). FollowActiveDocument later
    // inserts document menus in front of Comm.
    auto menu = [this](const char *name, const QString &caption, int helpContext) {
        QMenu *m = NewMenu(menuBar(), name, caption, helpContext);
        menuBar()->addMenu(m);
        return m;
    };

    mnFile = menu("mnFile", QStringLiteral("File"), 1000);
    miFileNew = item(mnFile, "miFileNew", QStringLiteral("New"), QKeySequence(Qt::CTRL | Qt::Key_N));
    miFileOpen = item(mnFile, "miFileOpen", QStringLiteral("Open"), QKeySequence(Qt::CTRL | Qt::Key_O));
    miFileOpenRecent = mnFile->addMenu(QStringLiteral("Open Recent"));
    miFileOpenRecent->setObjectName(QStringLiteral("miFileOpenRecent"));
    miFileOpenRecent->menuAction()->setObjectName(QStringLiteral("miFileOpenRecentItem"));
    miFileClose = item(mnFile, "miFileClose", QStringLiteral("Close"));
    mnFile->addSeparator();
    miFileSave = item(mnFile, "miFileSave", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    miFileSaveAs = item(mnFile, "miFileSaveAs", QStringLiteral("Save As..."));
    miFileSaveAll = item(mnFile, "miFileSaveAll", QStringLiteral("Save All"));
    mnFile->addSeparator();
    miFilePrint = item(mnFile, "miFilePrint", QStringLiteral("Print..."));
    mnFile->addSeparator();
    miSignSpec = item(mnFile, "miSignSpec", QStringLiteral("Sign Specification"));
    InstallFonts1 = item(mnFile, "InstallFonts1", QStringLiteral("Install Fonts for Windows"));
    mnFile->addSeparator();
    miExit = item(mnFile, "miExit", QStringLiteral("Exit"));

    mnComm = menu("mnComm", QStringLiteral("Comm"), 1001);
    miCommSetup = item(mnComm, "miCommSetup", QStringLiteral("Setup Comm"));
    miConfigPortivo = item(mnComm, "miConfigPortivo", QStringLiteral("Config Portivo (TCP/IP Box)"));
    mnComm->addSeparator();
    miCommQuickSend = item(mnComm, "miCommQuickSend", QStringLiteral("Quick Send"),
                           QKeySequence(Qt::CTRL | Qt::Key_L), 0);
    // Quick Send is hidden from the menu but still reachable from both tool bars, which add it
    // below.
    miCommQuickSend->setVisible(false);
    // The hidden item keeps its shortcut, which Qt drops (and disables) with
    // the item; Send is enabled exactly when Quick Send is.
    auto *quickSendKey = new QShortcut(miCommQuickSend->shortcut(), this);
    quickSendKey->setObjectName(QStringLiteral("QuickSendShortcut"));
    connect(quickSendKey, &QShortcut::activated, this, [this] {
        if (miCommSendAll->isEnabled() && FSignCommands)
            FSignCommands(0);
    });
    miCommSendAll = item(mnComm, "miCommSendAll", QStringLiteral("Send"), QKeySequence(Qt::CTRL | Qt::Key_D), 1);
    miCommSendAll->setToolTip(QStringLiteral("Resend All"));
    // This filter lets the active document claim Send's shortcut; see eventFilter.
    miCommSendAll->installEventFilter(this);
    miCommAdjustTime = item(mnComm, "miCommAdjustTime", QStringLiteral("Adjust Time"), QKeySequence(), 2);
    mnComm->addSeparator();
    miCommSignInfo = item(mnComm, "miCommSignInfo", QStringLiteral("Sign Info"));
    miSignPicture = item(mnComm, "miSignPicture", QStringLiteral("Sign Snapshot"));
    mnComm->addSeparator();
    miSignBrightness = item(mnComm, "miSignBrightness", QStringLiteral("Sign Brightness"));
    miSignTemperatureOffset = item(mnComm, "miSignTemperatureOffset", QStringLiteral("Sign Temperature Offset"));
    mnComm->addSeparator();
    miSignConfig = item(mnComm, "miSignConfig", QStringLiteral("Sign Config"));
    miSignBaudrate = item(mnComm, "miSignBaudrate", QStringLiteral("Sign Change Baudrate"));
    miPowerOff = item(mnComm, "miPowerOff", QStringLiteral("Turn Power OFF"), QKeySequence(), 5);
    miPowerOn = item(mnComm, "miPowerOn", QStringLiteral("Turn Power ON"), QKeySequence(), 4);
    mnComm->addSeparator();
    miRestart = item(mnComm, "miRestart", QStringLiteral("Restart"), QKeySequence(), 6);
    miClearMemory = item(mnComm, "miClearMemory", QStringLiteral("Clear Memory"), QKeySequence(), 3);
    miInstallOS = item(mnComm, "miInstallOS", QStringLiteral("Update Firmware && RNX Fonts"));
    mnComm->addSeparator();
    miSignFileManager = item(mnComm, "miSignFileManager", QStringLiteral("Sign File Manager"));
    miFactoryDefaults = item(mnComm, "miFactoryDefaults", QStringLiteral("Setup Factory Defaults"));
    // Hidden, and given no handler here.
    miFactoryDefaults->setVisible(false);

    mnWindow = menu("mnWindow", QStringLiteral("Window"), 1002);
    miWindowCascade = item(mnWindow, "miWindowCascade", QStringLiteral("Cascade"));
    miWindowTile = item(mnWindow, "miWindowTile", QStringLiteral("Tile"));
    miWindowArrangeIcons = item(mnWindow, "miWindowArrangeIcons", QStringLiteral("Arrange Icons"));

    mnHelp = menu("mnHelp", QStringLiteral("Help"), 1003);
    miHelpContent = item(mnHelp, "miHelpContent", QStringLiteral("Content"));
    mnHelp->addSeparator();
    miHelpAbout = item(mnHelp, "miHelpAbout", QStringLiteral("About..."));

    connect(mnFile, &QMenu::aboutToShow, this, &TMainForm::OnFileMenuClick);
    connect(mnComm, &QMenu::aboutToShow, this, &TMainForm::miCommClick);
    connect(mnWindow, &QMenu::aboutToShow, this, &TMainForm::OnWindowMenuClick);
    connect(miFileNew, &QAction::triggered, this, &TMainForm::tbNewFileClick);
    connect(miFileOpen, &QAction::triggered, this, &TMainForm::miFileOpenClick);
    connect(miFileClose, &QAction::triggered, this, &TMainForm::miFileCloseClick);
    connect(miFileSave, &QAction::triggered, this, &TMainForm::miFileSaveClick);
    connect(miFileSaveAs, &QAction::triggered, this, &TMainForm::miFileSaveAsClick);
    connect(miFileSaveAll, &QAction::triggered, this, &TMainForm::miFileSaveAllClick);
    connect(miFilePrint, &QAction::triggered, this, &TMainForm::miFilePrintClick);
    connect(InstallFonts1, &QAction::triggered, this, &TMainForm::InstallFonts1Click);
    connect(miExit, &QAction::triggered, this, &TMainForm::miExitClick);
    connect(miCommSetup, &QAction::triggered, this, &TMainForm::miCommSetupClick);
    // The position in this array is the command number FSignCommands receives: Quick Send 0, Send
    // 1, Adjust Time 2, and so on up to 9 for the firmware update.
    QAction *const signCommands[] = {miCommQuickSend,  miCommSendAll,           miCommAdjustTime,
                                     miCommSignInfo,   miSignPicture,           miSignBrightness,
                                     miSignTemperatureOffset, miSignConfig,     miSignBaudrate,
                                     miInstallOS};
    for (int number = 0; number < int(std::size(signCommands)); ++number) {
        connect(signCommands[number], &QAction::triggered, this, [this, number] {
            if (FSignCommands)
                FSignCommands(number);
        });
    }
    // Power, restart and clear: no dialog and no broadcast test.
    for (QAction *special : {miPowerOff, miPowerOn, miRestart, miClearMemory}) {
        // These four items pass their data tag, not their position, and they go to the maintenance
        // hook.
        connect(special, &QAction::triggered, this, [this, special] {
            if (FMaintenanceCommands)
                FMaintenanceCommands(special->data().toInt());
        });
    }
    connect(miSignFileManager, &QAction::triggered, this, [this] {
        if (FFileManager)
            FFileManager();
    });
    connect(miWindowCascade, &QAction::triggered, this, &TMainForm::miWindowCascadeClick);
    connect(miWindowTile, &QAction::triggered, this, &TMainForm::miWindowTileClick);
    connect(miWindowArrangeIcons, &QAction::triggered, this, &TMainForm::miWindowArrangeIconsClick);
    connect(miHelpContent, &QAction::triggered, this, &TMainForm::miHelpContentClick);
    connect(miHelpAbout, &QAction::triggered, this, &TMainForm::miHelpAboutClick);
}

void TMainForm::CreateToolBars()
{
    // Maximum vertical policy: the top notebook never grows taller than its page asks.
    Notebook1 = new QStackedWidget;
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // MenuButtonPopup splits the button in two. A click on its face dials, and its arrow opens the
    // phone list that UpdateDialButton fills.
    auto makeDial = [](QWidget *parent, const QString &name) {
        QToolButton *b = toolButton(parent, name, QStringLiteral("Dial"));
        b->setPopupMode(QToolButton::MenuButtonPopup);
        b->setMenu(new QMenu(b));
        return b;
    };
    // Both pages get their own dial and hang-up buttons, because a widget sits in only one tool
    // bar; the actions are shared. The "1" and "2" suffixes tell the two sets apart, and
    // UpdateModemStatus and UpdateDialButton update both.
    auto fileAndSignButtons = [&](QToolBar *bar, QToolButton *&dial, QToolButton *&hangup, const QString &suffix) {
        bar->addAction(miFileNew);
        bar->addAction(miFileOpen);
        bar->addAction(miFileSave);
        bar->addAction(miFileSaveAll);
        bar->addSeparator();
        dial = makeDial(bar, QStringLiteral("btnDial") + suffix);
        connect(dial, &QToolButton::clicked, this, &TMainForm::OnDialButtonClick);
        bar->addWidget(dial);
        hangup = toolButton(bar, QStringLiteral("btnHungup") + suffix, QStringLiteral("Hang up"));
        // Hang up starts disabled; UpdateModemStatus enables it while the line is connected.
        hangup->setEnabled(false);
        connect(hangup, &QToolButton::clicked, this, &TMainForm::OnHungupButtonClick);
        bar->addWidget(hangup);
        bar->addSeparator();
        bar->addAction(miCommQuickSend);
        bar->addAction(miCommSendAll);
    };

    // Page "Default"
    QWidget *pageDefault = addPage(Notebook1, QStringLiteral("Default"));
    auto *defaultLayout = new QHBoxLayout(pageDefault);
    defaultLayout->setContentsMargins(0, 0, 0, 0);
    tbDefaultTools = new QToolBar(pageDefault);
    tbDefaultTools->setObjectName(QStringLiteral("tbDefaultTools"));
    fileAndSignButtons(tbDefaultTools, btnDial2, btnHungup2, QStringLiteral("2"));
    defaultLayout->addWidget(tbDefaultTools);
    tbImageSubToolBar = new QToolBar(pageDefault);
    tbImageSubToolBar->setObjectName(QStringLiteral("tbImageSubToolBar"));
    btnViewGrids = toolButton(tbImageSubToolBar, QStringLiteral("btnViewGrids"), QStringLiteral("Grid Lines"), true);
    btnViewGrids->setChecked(ImageGridLines);
    tbImageSubToolBar->addWidget(btnViewGrids);
    cbImageZoom = new QComboBox(tbImageSubToolBar);
    cbImageZoom->setObjectName(QStringLiteral("cbImageZoom"));
    cbImageZoom->addItems({QStringLiteral("1:1"), QStringLiteral("1:2"), QStringLiteral("1:4"), QStringLiteral("1:8")});
    // Index 2 is "1:4".
    cbImageZoom->setCurrentIndex(2);
    tbImageSubToolBar->addWidget(cbImageZoom);
    // UpdateDocumentTools shows this bar only while an image document is active.
    tbImageSubToolBar->setVisible(false);
    defaultLayout->addWidget(tbImageSubToolBar);
    defaultLayout->addStretch(1);
    connect(btnViewGrids, &QToolButton::clicked, this, &TMainForm::btnViewGridsClick);

    // Page "Text"
    // The text tool bar and the font panel below it.
    QWidget *pageText = addPage(Notebook1, QStringLiteral("Text"));
    auto *textLayout = new QVBoxLayout(pageText);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    tbMainTools = new QToolBar(pageText);
    tbMainTools->setObjectName(QStringLiteral("tbMainTools"));
    fileAndSignButtons(tbMainTools, btnDial1, btnHungup1, QStringLiteral("1"));
    tbMainTools->addSeparator();
    // Buttons of a group act as one choice; clicking the one that is down
    // lets it up, and then the group's first goes down.
    auto alignGroup = [&](std::initializer_list<std::pair<QToolButton **, std::pair<const char *, const char *>>> buttons) {
        // A non-exclusive group, so that the checked button can be clicked up; the first button of
        // each list starts down.
        auto *group = new QButtonGroup(this);
        group->setExclusive(false);
        bool first = true;
        for (const auto &[button, names] : buttons) {
            *button = toolButton(tbMainTools, QLatin1String(names.first), QLatin1String(names.second), true);
            (*button)->setChecked(first);
            first = false;
            group->addButton(*button);
            tbMainTools->addWidget(*button);
        }
        return group;
    };
    FHorzAlign = alignGroup({{&btnAlignLeft, {"btnAlignLeft", "Auto Left Align"}},
                {&btnAlignCenter, {"btnAlignCenter", "Center Align"}},
                {&btnAlignRight, {"btnAlignRight", "Right Align"}},
                {&btnAlignScatter, {"btnAlignScatter", "Scatter Align"}}});
    tbMainTools->addSeparator();
    FVertAlign = alignGroup({{&btnAlignTop, {"btnAlignTop", "Auto Top Align"}},
                {&btnAlignMiddle, {"btnAlignMiddle", "Middle Align"}},
                {&btnAlignBottom, {"btnAlignBottom", "Bottom Align"}}});
    // AlignIcon's second argument is false for the horizontal buttons and true for the vertical
    // ones.
    for (const auto &[button, code] : {std::pair(btnAlignLeft, int(haLeft)), std::pair(btnAlignCenter, int(haCenter)),
                                       std::pair(btnAlignRight, int(haRight)), std::pair(btnAlignScatter, int(haScatter))})
        button->setIcon(AlignIcon(code, false));
    for (const auto &[button, code] : {std::pair(btnAlignTop, int(vaTop)), std::pair(btnAlignMiddle, int(vaMiddle)),
                                       std::pair(btnAlignBottom, int(vaBottom))})
        button->setIcon(AlignIcon(code, true));
    tbMainTools->addSeparator();
    // A percent of one's own is typed and taken with Enter.
    ComboBox4 = EditableCombo(tbMainTools, QStringLiteral("ComboBox4"));
    for (int zoom : {25, 50, 75, 100, 150, 200, 300, 400})
        ComboBox4->addItem(QStringLiteral("%1%").arg(zoom));
    // findText gives the index of "100%", which makes it the starting choice.
    ComboBox4->setCurrentIndex(ComboBox4->findText(QStringLiteral("100%")));
    tbMainTools->addWidget(ComboBox4);
    textLayout->addWidget(tbMainTools);

    auto *pnTextTools = new QWidget(pageText);
    pnTextTools->setObjectName(QStringLiteral("pnTextTools"));
    auto *fontLayout = new QHBoxLayout(pnTextTools);
    fontLayout->setContentsMargins(2, 0, 2, 0);
    fontLayout->setSpacing(2);
    cbFontName = new QComboBox(pnTextTools);
    cbFontName->setObjectName(QStringLiteral("cbFontName"));
    cbFontName->setMinimumContentsLength(16);
    cbFontName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fontLayout->addWidget(cbFontName);
    cbFontSize = EditableCombo(pnTextTools, QStringLiteral("cbFontSize"));
    for (int size : {5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        cbFontSize->addItem(QString::number(size));
    // The starting size is "8"; ReadSettings puts the stored size here.
    cbFontSize->setCurrentText(QStringLiteral("8"));
    // Room for the largest size a text holds, which the list itself does not name.
    cbFontSize->setMinimumContentsLength(3);
    cbFontSize->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fontLayout->addWidget(cbFontSize);
    btnBold = toolButton(pnTextTools, QStringLiteral("btnBold"), QStringLiteral("Bold"), true);
    btnItalic = toolButton(pnTextTools, QStringLiteral("btnItalic"), QStringLiteral("Italic"), true);
    btnUnderline = toolButton(pnTextTools, QStringLiteral("btnUnderline"), QStringLiteral("Underline"), true);
    fontLayout->addWidget(btnBold);
    fontLayout->addWidget(btnItalic);
    fontLayout->addWidget(btnUnderline);
    // The colour list used by the text tools.
    cbColorList = new TColorListBox(pnTextTools);
    cbColorList->setObjectName(QStringLiteral("cbColorList"));
    cbColorList->setMinimumContentsLength(9);
    fontLayout->addWidget(cbColorList);
    chkOutline = new QCheckBox(QStringLiteral("Outline"), pnTextTools);
    chkOutline->setObjectName(QStringLiteral("chkOutline"));
    chkOutline->setAutoFillBackground(true);
    fontLayout->addWidget(chkOutline);
    btOutlineColor = new QPushButton(QStringLiteral("Color"), pnTextTools);
    btOutlineColor->setObjectName(QStringLiteral("btOutlineColor"));
    fontLayout->addWidget(btOutlineColor);
    fontLayout->addStretch(1);
    textLayout->addWidget(pnTextTools);
}

// Notebook2 has an "Image" page, holding the tool pane over the RGB colour pane, and an empty
// "Default" page. It starts on Default (index 1). Its fixed horizontal policy keeps the column at
// the tools' width.
void TMainForm::CreateDrawingTools()
{
    FImageTools = new TImageToolPanel(this);
    Notebook2 = new QStackedWidget;
    Notebook2->setObjectName(QStringLiteral("Notebook2"));
    Notebook2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    QWidget *pageImage = addPage(Notebook2, QStringLiteral("Image"));
    auto *layout = new QVBoxLayout(pageImage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(FImageTools->ToolPane());
    layout->addWidget(FImageTools->RGBColorPane());
    layout->addStretch(1);

    addPage(Notebook2, QStringLiteral("Default"));
    Notebook2->setCurrentIndex(1);
}

// Notebook3 holds the image status (draw status, image size and tri-colour pane), the four text
// status panels and an empty "Rdf" page. Its fixed 26-pixel height keeps the status row steady
// between pages.
void TMainForm::CreateStatusPanel()
{
    Notebook3 = new QStackedWidget;
    Notebook3->setObjectName(QStringLiteral("Notebook3"));
    Notebook3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    Notebook3->setFixedHeight(26);

    QWidget *pageImage = addPage(Notebook3, QStringLiteral("Image"));
    auto *imageLayout = new QHBoxLayout(pageImage);
    imageLayout->setContentsMargins(0, 1, 0, 1);
    imageLayout->setSpacing(2);
    pnDrawStatus = statusPanel(pageImage, QStringLiteral("pnDrawStatus"), 160, Qt::AlignLeft);
    pnImageSize = statusPanel(pageImage, QStringLiteral("pnImageSize"), 100, Qt::AlignHCenter);
    imageLayout->addWidget(pnDrawStatus);
    imageLayout->addWidget(pnImageSize);
    imageLayout->addWidget(FImageTools->TriColorPane());
    imageLayout->addStretch(1);

    QWidget *pageText = addPage(Notebook3, QStringLiteral("Text"));
    auto *textLayout = new QHBoxLayout(pageText);
    textLayout->setContentsMargins(0, 1, 0, 1);
    textLayout->setSpacing(2);
    sbTextEdit = new QWidget(pageText);
    sbTextEdit->setObjectName(QStringLiteral("sbTextEdit"));
    auto *panels = new QHBoxLayout(sbTextEdit);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(2);
    // The first three panels are centred and the fourth is left-aligned; SetTextStatus widens any
    // of them as its text needs.
    const int widths[] = {80, 120, 60, 50};
    for (int i = 0; i < 4; ++i) {
        QLabel *panel = statusPanel(sbTextEdit, QStringLiteral("sbTextEdit%1").arg(i), widths[i],
                                    i < 3 ? Qt::AlignHCenter : Qt::AlignLeft);
        panels->addWidget(panel);
        TextStatusPanels << panel;
    }
    textLayout->addWidget(sbTextEdit);
    textLayout->addStretch(1);

    addPage(Notebook3, QStringLiteral("Rdf"));
    // It starts on the "Text" page, index 1.
    Notebook3->setCurrentIndex(1);

    // Made without a parent; the constructor puts it into the status row beside Notebook3.
    pnModemStatus = statusPanel(nullptr, QStringLiteral("pnModemStatus"), 112, Qt::AlignHCenter);
    // This sample text only sizes the panel below. UpdateModemStatus replaces it and keeps the
    // panel hidden while no line is up.
    pnModemStatus->setText(QStringLiteral("Connected 00:00:00"));
    pnModemStatus->setFixedHeight(24);
    // 112 pixels, or what the text needs in this platform's font.
    pnModemStatus->setFixedWidth(std::max(112, pnModemStatus->sizeHint().width()));
}

// Order matters here. Defaults come first, the font names are filled before ReadSettings looks the
// stored name up in cbFontName, and the menus and tools that depend on the settings are brought up
// to date last.
void TMainForm::FormCreate()
{
    // Application activation is followed through applicationStateChanged.
    FHelpLink = new THelpLink(this, [this](const QString &file) { OpenDocument(file); });
    // The starting state, so that OnApplicationStateChanged reacts only to a real change.
    FAppActive = QGuiApplication::applicationState() == Qt::ApplicationActive;

    // Time fields take US English unless the system speaks English already.
    const QString systemLanguage = QLocale::languageToString(QLocale::system().language());
    // One of two fixed values, chosen by whether the system language's English name is "English".
    TimeFieldLocale = systemLanguage.compare(QLatin1String("English"), Qt::CaseInsensitive) != 0 ? 1033 : 2057;

    setWindowTitle(GetAppTitle());
    DefaultTextFont = TDefaultTextFont();
    DefaultTextFont.Name = LoadResString(STimesNewRoman);
    // pointSize() is -1 for a font set in pixels, and then 8 is used.
    DefaultTextFont.Size = QApplication::font().pointSize() > 0 ? QApplication::font().pointSize() : 8;
    DefaultTextFont.Color = clBlack;
    DefaultForeColor = clRed;
    DefaultBackColor = clBlack;
    DefaultOutline = 0;
    DefaultOutlineColor = clRed;

    SetOutlineColor(clRed);

    FillFontNames();
    pnDrawStatus->clear();
    FSetUp = true;

    // The values read from the settings overwrite the defaults set above.
    ReadSettings();

    UpdateDialButton();
    UpdateModemStatus();
    ApplySignColorType();
    // Applies the port and target level once, before the Comm menu is first opened.
    miCommClick();
    SetDefaultLocale(ReadDefaultLocale());
    // No document exists yet, so the notebooks start on their default pages.
    ResetDocumentTools();
}

void TMainForm::ReadSettings()
{
    {
        const RegistryKey key(QStringLiteral("\\Main"));
        // Each value is read on its own, so a missing one keeps its default. With only Left=100
        // stored, the bounds become (100, 40, 800, 600).
        QRect bounds = kLayoutBounds;
        // moveLeft and moveTop keep the size, so the width and height are set after the position.
        bounds.moveLeft(key.ReadInteger(QStringLiteral("Left"), bounds.left()));
        bounds.moveTop(key.ReadInteger(QStringLiteral("Top"), bounds.top()));
        bounds.setWidth(key.ReadInteger(QStringLiteral("Width"), bounds.width()));
        bounds.setHeight(key.ReadInteger(QStringLiteral("Height"), bounds.height()));
        setGeometry(bounds);
        if (key.ReadBool(QStringLiteral("Maximized"), false))
            setWindowState(windowState() | Qt::WindowMaximized);
        // AddDocumentWindow reads this to decide whether new windows open maximised.
        MDIChildMaximized = key.ReadBool(QStringLiteral("MDIChildMaximized"), true);
    }
    {
        const RegistryKey key(QStringLiteral("\\Config"));
        DefaultTextFont.Name = key.ReadString(QStringLiteral("FontName"), DefaultTextFont.Name);
        const int found = cbFontName->findText(DefaultTextFont.Name);
        // A font that is not installed gives -1, which leaves cbFontName with no current item; the
        // stored name is still kept in DefaultTextFont.
        cbFontName->setCurrentIndex(found);
        // A size the box would not take keeps the default; a larger one than
        // a text holds is read as the largest.
        if (const int size = key.ReadInteger(QStringLiteral("FontSize"), DefaultTextFont.Size); size > 0)
            DefaultTextFont.Size = ClampFontPoints(size);
        cbFontSize->setCurrentText(QString::number(DefaultTextFont.Size));
        DefaultTextFont.Style = key.ReadInteger(QStringLiteral("FontStyle"), DefaultTextFont.Style);
        // Style bits: 1 is bold, 2 italic, 4 underline.
        btnBold->setChecked(DefaultTextFont.Style & 1);
        btnItalic->setChecked(DefaultTextFont.Style & 2);
        btnUnderline->setChecked(DefaultTextFont.Style & 4);
        DefaultTextFont.Color = key.ReadInteger(QStringLiteral("TextColor"), DefaultTextFont.Color);
        DefaultForeColor = key.ReadInteger(QStringLiteral("ForeColor"), DefaultForeColor);
        DefaultBackColor = key.ReadInteger(QStringLiteral("BackColor"), DefaultBackColor);
        // Only the low byte of the stored value is kept.
        DefaultOutline = uint8_t(key.ReadInteger(QStringLiteral("Outline"), DefaultOutline));
        DefaultOutlineColor = key.ReadInteger(QStringLiteral("OutlineColor"), DefaultOutlineColor);
    }
    {
        // The colour dialog's custom colours, as hexadecimal colour values.
        const RegistryKey key(QStringLiteral("\\Image"));
        // Keys "ColorA" to "ColorP" feed the sixteen custom colour slots. "FF0000" parses to
        // 16711680, inside the range. An empty, non-hexadecimal or out-of-range value leaves its
        // slot as it was.
        for (int i = 0; i < 16; ++i) {
            const QString value = key.ReadString(QStringLiteral("Color") + QChar('A' + i)).trimmed();
            bool ok = false;
            const qlonglong color = value.toLongLong(&ok, 16);
            if (!value.isEmpty() && ok && color >= 0 && color <= 0xFFFFFF)
                QColorDialog::setCustomColor(i, ToQColor(TColor(color)));
        }
    }
}

// Writes the window and text defaults that ReadSettings reads, plus the packed version at the root
// key. Custom colours are not written here.
void TMainForm::FormDestroy()
{
    {
        RegistryKey root;
        root.WriteInteger(QStringLiteral("SoftwareVersion"), int(GetPackedVersion()));
    }
    {
        RegistryKey key(QStringLiteral("\\Main"));
        key.WriteBool(QStringLiteral("Maximized"), isMaximized());
        key.WriteBool(QStringLiteral("MDIChildMaximized"), MDIChildMaximized);
        // A maximised or minimised window keeps the last normal bounds.
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
            const QRect r = geometry();
            key.WriteInteger(QStringLiteral("Left"), r.left());
            key.WriteInteger(QStringLiteral("Top"), r.top());
            key.WriteInteger(QStringLiteral("Width"), r.width());
            key.WriteInteger(QStringLiteral("Height"), r.height());
        }
    }
    {
        RegistryKey key(QStringLiteral("\\Config"));
        key.WriteString(QStringLiteral("FontName"), DefaultTextFont.Name);
        key.WriteInteger(QStringLiteral("FontSize"), DefaultTextFont.Size);
        key.WriteInteger(QStringLiteral("FontStyle"), DefaultTextFont.Style);
        key.WriteInteger(QStringLiteral("TextColor"), DefaultTextFont.Color);
        key.WriteInteger(QStringLiteral("ForeColor"), DefaultForeColor);
        key.WriteInteger(QStringLiteral("BackColor"), DefaultBackColor);
        key.WriteInteger(QStringLiteral("Outline"), DefaultOutline);
        key.WriteInteger(QStringLiteral("OutlineColor"), DefaultOutlineColor);
    }
}

// ---------------------------------------------------------------------------
// Partners

void TMainForm::SetModemLineSource(std::function<TModemLineState()> source)
{
    // Refreshed at once, so the dial buttons show the new source's line state.
    FModemLine = std::move(source);
    UpdateModemStatus();
}

// The action code passed is 0 for setup, 1 for dial and 2 for hang up; see RunLinkSetup's callers.
void TMainForm::SetLinkSetup(std::function<void(int action, const QString &number)> execute)
{
    FLinkSetup = std::move(execute);
}

void TMainForm::SetSignCommands(std::function<void(int command)> run)
{
    FSignCommands = std::move(run);
}

void TMainForm::SetMaintenanceCommands(std::function<void(int job)> run)
{
    FMaintenanceCommands = std::move(run);
}

void TMainForm::SetFileManager(std::function<void()> open)
{
    FFileManager = std::move(open);
}

void TMainForm::SetInsertSymbol(std::function<void()> show)
{
    FInsertSymbol = std::move(show);
}

// Returns false when no hook is set, so the caller knows nothing was shown.
bool TMainForm::ShowInsertSymbol()
{
    if (!FInsertSymbol)
        return false;
    FInsertSymbol();
    return true;
}

void TMainForm::SetClock(std::function<QDateTime()> clock)
{
    FClock = std::move(clock);
}

void TMainForm::SetHangUp(std::function<void()> hangUp)
{
    FHangUp = std::move(hangUp);
}

// These two values drive closeEvent's wait for the line to drop.
void TMainForm::SetHangUpWait(int pollMs, int limitMs)
{
    FHangUpPollMs = pollMs;
    FHangUpLimitMs = limitMs;
}

// ---------------------------------------------------------------------------
// Frame

void TMainForm::ActivateInstance()
{
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

QString TMainForm::NotebookPage(const QStackedWidget *notebook)
{
    const QWidget *page = notebook->currentWidget();
    // A notebook with no current page gives an empty name.
    return page ? page->property(kPageName).toString() : QString();
}

// Maps the active document's kind to pages. Text gives Text, Image and Text; Image gives Default,
// Image and Image; Rdf gives Default, Default and Rdf; no document gives Default, Default and Text
// (Notebook1, Notebook2, Notebook3). Text and image documents share Notebook2's Image page, but
// only image documents see the tool pane.
void TMainForm::UpdateDocumentTools()
{
    IDocumentWindow *doc = ActiveDocument();
    const bool text = doc && doc->DocumentKind() == TDocumentKind::Text;
    const bool image = doc && doc->DocumentKind() == TDocumentKind::Image;
    const bool rdf = doc && doc->DocumentKind() == TDocumentKind::Rdf;

    setPage(Notebook1, text ? QStringLiteral("Text") : QStringLiteral("Default"));
    setPage(Notebook2, image || text ? QStringLiteral("Image") : QStringLiteral("Default"));
    setPage(Notebook3, image ? QStringLiteral("Image") : rdf ? QStringLiteral("Rdf") : QStringLiteral("Text"));
    // A text window fills the panels as it becomes active.
    if (!text)
        ClearTextStatus();

    if (image && doc->IsAnimation()) {
        FImageTools->AnimToolBox()->setVisible(true);
        doc->UpdateAnimPanel(); // the panel may still show a window closed just now
    } else {
        FImageTools->HideAnimPanel();
    }
    FImageTools->ToolPane()->setVisible(image);
    tbImageSubToolBar->setVisible(image);
    UpdateColorPane();

    // "Script Preview" shows only the active schedule's preview; a schedule
    // hands it its own when it becomes active.
    if (!rdf && RdfPreviewHost)
        RdfPreviewHost->SetPreview(nullptr);

    OnFileMenuClick();
    // The calls shown here reach this method only with a document window active;
    // ResetDocumentTools disables these two again.
    miCommSendAll->setEnabled(true);
    miCommQuickSend->setEnabled(true);
}

// Returns the tools to their no-document state, and Send and Quick Send go disabled.
void TMainForm::ResetDocumentTools()
{
    setPage(Notebook1, QStringLiteral("Default"));
    setPage(Notebook2, QStringLiteral("Default"));
    setPage(Notebook3, QStringLiteral("Default"));
    ClearTextStatus();
    miCommSendAll->setEnabled(false);
    miCommQuickSend->setEnabled(false);
    FImageTools->HideAnimPanel();
    tbImageSubToolBar->setVisible(false);
    OnFileMenuClick();
}

void TMainForm::ClearTextStatus()
{
    for (QLabel *panel : TextStatusPanels)
        panel->clear();
}

void TMainForm::SetTextStatus(int panel, const QString &text)
{
    // An index outside the four panels is ignored.
    if (panel < 0 || panel >= TextStatusPanels.size())
        return;
    QLabel *label = TextStatusPanels[panel];
    label->setText(text);
    // The panels' widths suit a small font and short messages; a wider font
    // or "Page 400/400" must not be cut off. They grow, never shrink, so the
    // bar does not jump about while the caret moves.
    const int needed = label->fontMetrics().horizontalAdvance(text) + 2 * label->frameWidth() + 8;
    if (needed > label->minimumWidth())
        label->setFixedWidth(needed);
}

// Runs each time the Comm menu opens. A port named JTAG (in any case) disables Power On, Restart
// and Clear Memory; Power Off stays enabled.
void TMainForm::miCommClick()
{
    const QString port = RegistryKey().ReadString(QStringLiteral("ComPort"), QStringLiteral("COM1"));
    const bool jtag = port.compare(QLatin1String("JTAG"), Qt::CaseInsensitive) == 0;
    miPowerOn->setEnabled(!jtag);
    miRestart->setEnabled(!jtag);
    miClearMemory->setEnabled(!jtag);
    ProductTargetLevel = ReadProductTargetLevel();
    UpdateTargetMenus();
}

void TMainForm::UpdateTargetMenus()
{
    miConfigPortivo->setVisible(false);
    // Baudrate and firmware items are shown only at target levels 1 and 2; the Portivo item is
    // always hidden.
    const bool dealer = ProductTargetLevel == 1 || ProductTargetLevel == 2;
    miSignBaudrate->setVisible(dealer);
    miInstallOS->setVisible(dealer);
}

void TMainForm::UpdateDialButton()
{
    // Example: "555\r\n666\r\n" becomes "555" and "666". An empty setting splits to one empty
    // string, which is dropped, so the menus stay empty. A blank line in the middle stays as an
    // empty item.
    QString list = RegistryKey().ReadString(QStringLiteral("PhoneList"));
    list.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList numbers = list.split(QLatin1Char('\n'));
    if (!numbers.isEmpty() && numbers.last().isEmpty())
        numbers.removeLast(); // the text's closing line break
    for (QToolButton *button : {btnDial1, btnDial2}) {
        QMenu *menu = button->menu();
        menu->clear();
        for (const QString &number : numbers)
            menu->addAction(number, this, [this, number] { OnPhoneItemClick(number); });
    }
}

void TMainForm::miCommSetupClick()
{
    RunLinkSetup(0, QString());
}

void TMainForm::OnDialButtonClick()
{
    RunLinkSetup(1, QString());
}

void TMainForm::OnHungupButtonClick()
{
    RunLinkSetup(2, QString());
}

void TMainForm::OnPhoneItemClick(const QString &entry)
{
    // As stored: the dial refuses, naming it, a number it would not dial as written.
    RunLinkSetup(1, entry.trimmed());
}

// After the hook returns, the phone list and the line state are read again, whatever the hook did.
void TMainForm::RunLinkSetup(int action, const QString &number)
{
    if (FLinkSetup)
        FLinkSetup(action, number);
    UpdateDialButton();
    UpdateModemStatus();
}

void TMainForm::UpdateModemStatus()
{
    // With no source set, a default TModemLineState is used.
    const TModemLineState line = FModemLine ? FModemLine() : TModemLineState();
    // A dial or hang-up the link set-up dialog left running when it was
    // cancelled may end at any time: the buttons follow the line.
    for (QToolButton *dial : {btnDial1, btnDial2})
        dial->setEnabled(!line.Connected);
    for (QToolButton *hangUp : {btnHungup1, btnHungup2})
        hangUp->setEnabled(line.Connected);
    if (!line.Connected) {
        pnModemStatus->setVisible(false);
        return;
    }
    // Full hours: a line that has been up for more than a day keeps counting.
    const qint64 seconds = std::max<qint64>(0, line.ConnectTime.secsTo(FClock()));
    pnModemStatus->setText(LoadResString(SConnected)
                           + QStringLiteral("%1:%2:%3")
                                 .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    pnModemStatus->setVisible(true);
}

void TMainForm::OnWindowMenuClick()
{
    // Cascade and Tile need a window that is not minimised; Arrange Icons needs a minimised one.
    bool normal = false;
    bool minimised = false;
    for (QMdiSubWindow *window : FMDIArea->subWindowList()) {
        if (window->isMinimized())
            minimised = true;
        else
            normal = true;
    }
    miWindowCascade->setEnabled(normal);
    miWindowTile->setEnabled(normal);
    miWindowArrangeIcons->setEnabled(minimised);

    // The menu lists the document windows after its three items.
    const QList<QAction *> actions = mnWindow->actions();
    // The window items from the last opening are found by their WindowItem mark and removed;
    // deleteLater defers their deletion to the event loop.
    for (QAction *a : actions)
        if (a->property("WindowItem").toBool()) {
            mnWindow->removeAction(a);
            a->deleteLater();
        }
    const QList<QMdiSubWindow *> windows = FMDIArea->subWindowList();
    if (windows.isEmpty())
        return;
    QAction *separator = mnWindow->addSeparator();
    separator->setProperty("WindowItem", true);
    for (int i = 0; i < windows.size(); ++i) {
        // Guarded, so an item used after its window has closed does nothing.
        QPointer<QMdiSubWindow> window = windows[i];
        QString title = window->windowTitle();
        // A literal '&' in a title is doubled so it is not read as a mnemonic, while "&1", "&2"
        // and so on give the items numbered keys.
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *a = mnWindow->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(title));
        a->setProperty("WindowItem", true);
        a->setCheckable(true);
        a->setChecked(window == FMDIArea->currentSubWindow());
        connect(a, &QAction::triggered, this, [this, window] {
            if (window)
                FMDIArea->setActiveSubWindow(window);
        });
    }
}

void TMainForm::miWindowCascadeClick()
{
    FMDIArea->cascadeSubWindows();
}

void TMainForm::miWindowTileClick()
{
    FMDIArea->tileSubWindows();
}

void TMainForm::miWindowArrangeIconsClick()
{
    // Minimised windows line up along the bottom edge of the work space.
    int x = 0;
    const int bottom = FMDIArea->viewport()->height();
    for (QMdiSubWindow *window : FMDIArea->subWindowList(QMdiArea::CreationOrder))
        if (window->isMinimized()) {
            // Example: two minimised windows 160 pixels wide land at x = 0 and x = 160, with their
            // bottoms on the viewport's bottom edge.
            window->move(x, bottom - window->height());
            x += window->width();
        }
}

void TMainForm::miExitClick()
{
    close();
}

void TMainForm::ShowHelp(int context)
{
    FHelpLink->ShowHelp(context);
}

bool TMainForm::ExecCopyDataCommand(const QString &text)
{
    return FHelpLink->ExecCopyDataCommand(text);
}

void TMainForm::miHelpContentClick()
{
    // The context is the HelpContext property set in the constructor.
    ShowHelp(property("HelpContext").toInt());
}

void TMainForm::miHelpAboutClick()
{
    QString typed;
    {
        // The about dialog closes before its typed command runs, so any message appears over the
        // main window.
        TAboutDlg about(this);
        about.Execute();
        typed = about.Command();
    }
    const TAboutCommandResult result = RunAboutCommand(typed);
    // A command that changed the target level re-applies the menu visibility at once.
    if (result.LevelChanged)
        UpdateTargetMenus();
    if (!result.Message.isEmpty())
        MessageBox(this, QMessageBox::Information, GetAppTitle(), result.Message);
}

void TMainForm::InstallFonts1Click()
{
    InstallWinFonts(this);  // Qt tells of the new fonts (WMFontChange)
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Every document asks about its unsaved changes; one that is kept open
    // keeps the program running.
    FMDIArea->closeAllSubWindows();
    // Any window whose document refused to close stays in the list.
    if (!FMDIArea->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    try {
        FHelpLink->CloseViewer();
        auto connected = [this] { return FModemLine && FModemLine().Connected; };
        if (connected() && FHangUp) {
            FHangUp();
            // The hang-up thread reaches this window through synchronised
            // calls, so the wait keeps the event loop running. A line that
            // never reports the hang-up does not keep the window open.
            QElapsedTimer waited;
            waited.start();
            // Example: with a 100 ms poll and a 5000 ms limit, the loop runs at most about fifty
            // short event loops. It leaves early as soon as the source reports no connection.
            while (connected() && waited.elapsed() < FHangUpLimitMs) {
                QEventLoop loop;
                QTimer::singleShot(FHangUpPollMs, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
    } catch (...) {
        // Closing goes on whatever the partners report.
    }
    event->accept();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Send's key is the image window's too: while the active window claims
    // it, the key goes to that window instead of starting a Send, wherever
    // the focus is. A click on the menu item still sends.
    if (watched == miCommSendAll && event->type() == QEvent::Shortcut) {
        // Only the first key combination of the shortcut is passed on, rebuilt as a key press for
        // the document.
        const QKeyCombination combination = static_cast<QShortcutEvent *>(event)->key()[0];
        QKeyEvent key(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        IDocumentWindow *doc = ActiveDocument();
        if (doc && doc->TakesShortcutKey(key)) {
            doc->FormKeyDown(&key);
            // Returning true keeps the Send action from triggering.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    IDocumentWindow *doc = ActiveDocument();
    // While an image document is active, every key press that reaches the main window goes to it,
    // and the window's own handling is skipped.
    if (doc && doc->DocumentKind() == TDocumentKind::Image) {
        doc->FormKeyDown(event);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TMainForm::keyReleaseEvent(QKeyEvent *event)
{
    IDocumentWindow *doc = ActiveDocument();
    if (doc && doc->DocumentKind() == TDocumentKind::Image) {
        doc->FormKeyUp(event);
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// Documents

IDocumentWindow *TMainForm::DocumentOf(QMdiSubWindow *window)
{
    // Null for a null window, or for a widget that is not a document.
    return window ? dynamic_cast<IDocumentWindow *>(window->widget()) : nullptr;
}

QMdiSubWindow *TMainForm::SubWindowOf(const IDocumentWindow *document) const
{
    // A null document never matches, even against a non-document window.
    for (QMdiSubWindow *window : FMDIArea->subWindowList())
        if (document && DocumentOf(window) == document)
            return window;
    return nullptr;
}

QList<IDocumentWindow *> TMainForm::Documents() const
{
    QList<IDocumentWindow *> docs;
    // Creation order, so Save All and the posted calls go through documents oldest first.
    for (QMdiSubWindow *window : FMDIArea->subWindowList(QMdiArea::CreationOrder))
        if (IDocumentWindow *doc = DocumentOf(window))
            docs << doc;
    return docs;
}

IDocumentWindow *TMainForm::ActiveDocument() const
{
    // currentSubWindow still names the last active window while the area itself is inactive.
    return DocumentOf(FMDIArea->currentSubWindow());
}

void TMainForm::PostToDocument(IDocumentWindow *document, const std::function<void(IDocumentWindow *)> &call)
{
    QMdiSubWindow *window = SubWindowOf(document);
    // A document that is not in the work area gets nothing posted.
    if (!window)
        return;
    QPointer<QWidget> widget = window->widget();
    // Queued, so the call runs after the current event. The guarded widget is checked when it
    // runs, so a window closed in between is skipped.
    QMetaObject::invokeMethod(
        widget,
        [widget, call] {
            if (auto *doc = dynamic_cast<IDocumentWindow *>(widget.data()))
                call(doc);
        },
        Qt::QueuedConnection);
}

void TMainForm::PostToDocuments(const std::function<void(IDocumentWindow *)> &call)
{
    for (IDocumentWindow *doc : Documents())
        PostToDocument(doc, call);
}

bool TMainForm::IsDocumentModified(IDocumentWindow *document) const
{
    // A null document counts as unmodified.
    return document && document->CMDocModified() != 0;
}

bool TMainForm::IsActiveDocumentModified() const
{
    return IsDocumentModified(ActiveDocument());
}

bool TMainForm::IsAnyDocumentModified() const
{
    for (IDocumentWindow *doc : Documents())
        if (IsDocumentModified(doc))
            return true;
    return false;
}

IDocumentWindow *TMainForm::AddDocumentWindow(QWidget *window)
{
    // The window is owned from here on: a widget that is not a document is deleted, and null is
    // returned.
    auto *doc = dynamic_cast<IDocumentWindow *>(window);
    if (!doc) {
        delete window;
        return nullptr;
    }
    QMdiSubWindow *sub = FMDIArea->addSubWindow(window);
    // Queued, so DocumentWindowGone runs once the sub-window is fully gone and the area no longer
    // lists it.
    connect(sub, &QObject::destroyed, this, &TMainForm::DocumentWindowGone, Qt::QueuedConnection);
    if (MDIChildMaximized)
        sub->showMaximized();
    else
        sub->show();
    // Activation emits subWindowActivated, which brings the tools to this document.
    FMDIArea->setActiveSubWindow(sub);
    return doc;
}

bool TMainForm::OpenDocument(const QString &fileName)
{
    const QFileInfo info(fileName);
    // A missing path or a folder is refused before its kind is checked.
    if (!info.isFile()) {
        // Named, since it may come from a command line or another copy.
        MessageBox(this, QMessageBox::Critical, LoadResString(SError),
                   FileMessage(info.absoluteFilePath(), LoadResString(SFileNotFound)));
        return false;
    }
    const std::optional<TDocumentKind> kind = DocumentKindOfFile(fileName);
    // A kind whose window is not part of this build is no recognised kind.
    const TDocumentFactory factory = kind ? DocumentFactory(*kind) : TDocumentFactory();
    if (!factory) {
        MessageBox(this, QMessageBox::Critical, LoadResString(SError), LoadResString(SUnrecognizedFileType));
        return false;
    }
    // false here means the window is not made as an animation; only NewDocument's index 3 passes
    // true.
    QWidget *window = factory(Hosts(), false);
    auto *doc = dynamic_cast<IDocumentWindow *>(window);
    if (!doc) {
        delete window;
        return false;
    }
    doc->SetFileName(info.absoluteFilePath());
    // A file that failed to load is not shown under its name: saving that
    // window would overwrite the file with an empty document.
    if (doc->CMDocLoad() == 0) {
        delete window;
        return false;
    }
    return AddDocumentWindow(window) != nullptr;
}

IDocumentWindow *TMainForm::NewDocument(int newFileIndex)
{
    TDocumentKind kind;
    bool animation = false;
    // Index 0 is text, 1 image, 2 schedule (Rdf) and 3 animated image; any other index creates
    // nothing.
    switch (newFileIndex) {
    case 0: kind = TDocumentKind::Text; break;
    case 1: kind = TDocumentKind::Image; break;
    case 2: kind = TDocumentKind::Rdf; break;
    case 3: kind = TDocumentKind::Image; animation = true; break;
    default: return nullptr;
    }
    const TDocumentFactory factory = DocumentFactory(kind);
    if (!factory)
        return nullptr;
    QWidget *window = factory(Hosts(), animation);
    auto *doc = dynamic_cast<IDocumentWindow *>(window);
    if (!doc) {
        delete window;
        return nullptr;
    }
    doc->SetFileName(NewDocumentName(kind, animation));
    AddDocumentWindow(window);
    // Called again once the window is in the work area, so the animation panel shows the new
    // document.
    if (animation)
        doc->UpdateAnimPanel();
    return doc;
}

bool TMainForm::FollowActiveDocument(QMdiSubWindow *window)
{
    QWidget *widget = window ? window->widget() : nullptr;
    // The same widget again, for example when the area is reactivated, changes nothing, and false
    // tells the caller to skip DocumentActivated.
    if (widget == FActiveDocWidget)
        return false;
    // The old document is told first, then its merged menus come off the bar before the new
    // document's go on.
    if (auto *old = dynamic_cast<IDocumentWindow *>(FActiveDocWidget.data()))
        old->DocumentDeactivated();
    for (const QPointer<QAction> &action : std::as_const(FMergedMenus))
        if (action)
            menuBar()->removeAction(action);
    FMergedMenus.clear();
    FActiveDocWidget = widget;
    if (IDocumentWindow *doc = DocumentOf(window)) {
        QList<TDocumentMenu> menus = doc->DocumentMenus();
        // A stable sort, so menus of the same group keep the order the document gave them.
        std::stable_sort(menus.begin(), menus.end(),
                         [](const TDocumentMenu &a, const TDocumentMenu &b) { return a.Group < b.Group; });
        // Between "File" and "Comm", in group order.
        for (const TDocumentMenu &m : std::as_const(menus))
            if (m.Menu)
                FMergedMenus << menuBar()->insertMenu(mnComm->menuAction(), m.Menu);
    }
    return true;
}

// The area's list no longer holds the closed window here, so the choice reflects the windows that
// remain.
void TMainForm::DocumentWindowGone()
{
    if (ActiveDocument())
        UpdateDocumentTools();
    else
        ResetDocumentTools();
}

TDocumentHosts TMainForm::Hosts()
{
    // The main window serves as all three host interfaces a document receives.
    return {this, this, this};
}

void TMainForm::CloseAllDocuments()
{
    FMDIArea->closeAllSubWindows();
}

void TMainForm::tbNewFileClick()
{
    TNewFileDlg dlg(this);
    if (dlg.Execute())
        NewDocument(dlg.ItemIndex());
}

void TMainForm::miFileOpenClick()
{
    // The filter string from the resources is converted into Qt's name-filter list.
    QFileDialog dlg(this);
    dlg.setObjectName(QStringLiteral("OpenDialog1"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setNameFilters(FilterToNameFilters(LoadResString(SOpenFilter)));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        OpenDocument(dlg.selectedFiles().constFirst());
}

void TMainForm::miFileCloseClick()
{
    QMdiSubWindow *window = FMDIArea->currentSubWindow();
    if (!window)
        return;
    // A document that stays open (its save question was cancelled) keeps
    // its tools, and so does the window that becomes active instead.
    if (window->close() && !FMDIArea->currentSubWindow())
        ResetDocumentTools();
}

void TMainForm::miFileSaveClick()
{
    if (IDocumentWindow *doc = ActiveDocument())
        doc->CMDocSave();
    // The File menu is refreshed through the queue after the save, whether or not it succeeded.
    PostDocChanged();
}

void TMainForm::miFileSaveAsClick()
{
    if (IDocumentWindow *doc = ActiveDocument())
        doc->CMDocSaveAs();
    PostDocChanged();
}

void TMainForm::miFileSaveAllClick()
{
    // Example: with three modified documents where the second's save fails, the third is not
    // saved.
    for (IDocumentWindow *doc : Documents())
        if (doc->CMDocModified() != 0 && doc->CMDocSave() == 0)
            break; // the save failed or was cancelled: the rest stay unsaved
    PostDocChanged();
}

void TMainForm::miFilePrintClick()
{
    if (IDocumentWindow *doc = ActiveDocument())
        doc->CMDocPrint();
}

void TMainForm::OnFileMenuClick()
{
    IDocumentWindow *doc = ActiveDocument();
    miFileClose->setEnabled(doc);
    miFileSaveAs->setEnabled(doc);
    // Save follows the active document and Save All follows any document; both are disabled when
    // nothing is modified.
    miFileSave->setEnabled(IsDocumentModified(doc));
    miFileSaveAll->setEnabled(IsAnyDocumentModified());
    BuildRecentMenu();
    miFilePrint->setEnabled(doc && doc->DocumentKind() == TDocumentKind::Text);
}

void TMainForm::PostDocChanged()
{
    // Calls arriving before the queue runs are merged into a single CMDocChanged, which clears the
    // flag.
    if (FDocChangedPosted)
        return;
    FDocChangedPosted = true;
    QMetaObject::invokeMethod(this, &TMainForm::CMDocChanged, Qt::QueuedConnection);
}

void TMainForm::CMDocChanged()
{
    FDocChangedPosted = false;
    OnFileMenuClick();
}

void TMainForm::PostGridLines(int wParam, int lParam)
{
    QMetaObject::invokeMethod(this, [this, wParam, lParam] { CMGridLines(wParam, lParam); }, Qt::QueuedConnection);
}

void TMainForm::CMGridLines(int wParam, int lParam)
{
    // Only wParam 1 is handled. A non-zero lParam turns the grid lines on, and nothing is posted
    // back to the documents.
    if (wParam != 1)
        return;
    ImageGridLines = lParam != 0;
    btnViewGrids->setChecked(ImageGridLines);
}

void TMainForm::btnViewGridsClick()
{
    // Toggles the shared state and posts it to every open document as CMGridLines(1, 0 or 1).
    ImageGridLines = !ImageGridLines;
    btnViewGrids->setChecked(ImageGridLines);
    const int state = ImageGridLines ? 1 : 0;
    PostToDocuments([state](IDocumentWindow *doc) { doc->CMGridLines(1, state); });
}

// ---------------------------------------------------------------------------
// Recent files

void TMainForm::AddRecentFile(const QString &fileName)
{
    RegistryKey key(QStringLiteral("\\FileList"));
    // Example: with Count 3 and a name not yet in the list, Count becomes 4. File03 moves to
    // File04, File02 to File03 and File01 to File02, and the name goes into File01. A name found
    // at File03 shifts only File02 and File01 down. With 20 entries, File20 is overwritten.
    int count = std::clamp(key.ReadInteger(QStringLiteral("Count"), 0), 0, kMaxRecentFiles);
    int found = 0;
    for (int i = 1; i <= count && !found; ++i)
        if (SameFileName(key.ReadString(recentKey(i)), fileName))
            found = i;
    if (!found) {
        if (count < kMaxRecentFiles) {
            ++count;
            key.WriteInteger(QStringLiteral("Count"), count);
        }
        found = count; // with a full list the oldest entry is overwritten
    }
    for (int i = found; i >= 2; --i)
        key.WriteString(recentKey(i), key.ReadString(recentKey(i - 1)));
    key.WriteString(recentKey(1), fileName);
}

void TMainForm::BuildRecentMenu()
{
    const RegistryKey key(QStringLiteral("\\FileList"));
    const int count = std::clamp(key.ReadInteger(QStringLiteral("Count"), 0), 0, kMaxRecentFiles);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names += key.ReadString(recentKey(i + 1));
    // Open Recent is greyed out while the list is empty.
    miFileOpenRecent->menuAction()->setEnabled(count >= 1);
    // Every document change asks again: items are made only when the list changed.
    if (names == FRecentShown && miFileOpenRecent->actions().size() == names.size())
        return;
    FRecentShown = names;
    miFileOpenRecent->clear();
    for (int i = 0; i < count; ++i) {
        const QString &name = names[i];
        QString shown = name;
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        // Captions are numbered from "&0", so the first entry reads "&0 name".
        QAction *a = miFileOpenRecent->addAction(QLatin1Char('&') + QChar('0' + i) + QLatin1Char(' ') + shown);
        // The name travels beside the item; the caption is only for show.
        a->setData(name);
        connect(a, &QAction::triggered, this, [this, name] { OnRecentFileClick(name); });
    }
}

void TMainForm::OnRecentFileClick(const QString &fileName)
{
    // A file already open is activated instead of being opened a second time; SameFileName decides
    // the match.
    for (QMdiSubWindow *window : FMDIArea->subWindowList())
        if (IDocumentWindow *doc = DocumentOf(window))
            if (SameFileName(doc->CMDocFileName(), fileName)) {
                FMDIArea->setActiveSubWindow(window);
                return;
            }
    OpenDocument(fileName);
}

// ---------------------------------------------------------------------------
// Activation

void TMainForm::OnApplicationStateChanged(Qt::ApplicationState state)
{
    // Every state other than ApplicationActive counts as inactive, so a change between two
    // inactive states does nothing.
    const bool active = state == Qt::ApplicationActive;
    if (active == FAppActive)
        return;
    FAppActive = active;
    // The source refresh is posted before the activate or deactivate call.
    WMActivateApp(active);
    if (active)
        AppActivate();
    else
        AppDeactivate();
}

void TMainForm::WMActivateApp(bool)
{
    IDocumentWindow *doc = ActiveDocument();
    // On both activation and deactivation, only an active schedule (Rdf) document is asked to
    // refresh its sources.
    if (doc && doc->DocumentKind() == TDocumentKind::Rdf)
        PostToDocument(doc, [](IDocumentWindow *d) { d->CMDocRefreshSources(); });
}

void TMainForm::AppActivate()
{
    // Activation goes only to the active document, while deactivation below goes to every
    // document.
    if (IDocumentWindow *doc = ActiveDocument())
        PostToDocument(doc, [](IDocumentWindow *d) { d->CMAppActivated(); });
}

void TMainForm::AppDeactivate()
{
    PostToDocuments([](IDocumentWindow *d) { d->CMAppDeactivated(); });
}
