#include "shell/startup.h"

#include "editors/widgets/imageview.h"
#include "editors/widgets/rdfpreviewform.h"
#include "foundation/common.h"
#include "foundation/widgets/coloreditor.h"
#include "foundation/wincomm.h"
#include "maintenance/widgets/fileman.h"
#include "maintenance/widgets/signspec.h"
#include "platform/doctypes.h"
#include "platform/singleinstance.h"
#include "shell/errorreport.h"
#include "shell/kqapplication.h"
#include "shell/main.h"
#include "shell/signcmds.h"
#include "signlink/modem.h"
#include "signlink/widgets/addressform.h"
#include "signlink/widgets/progress.h"
#include "signlink/widgets/setupcomm.h"
#include "signlink/widgets/setupgprsdlg.h"
#include "textedit/widgets/insertsymboldlg.h"
#include "textedit/widgets/textform.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcStartup, "lumacor.startup", QtInfoMsg)

namespace {
QString lowerAscii(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= 'A' && c <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return r;
}

TStartSwitch switchOf(const QString &param)
{
    const QString word = lowerAscii(param.mid(1));
    if (word == QLatin1String("register"))
        return TStartSwitch::Register;
    if (word == QLatin1String("unreg"))
        return TStartSwitch::Unregister;
    return TStartSwitch::None;
}

QStringList paramsOf(int argc, char **argv)
{
    QStringList params;
    for (int i = 1; i < argc; ++i)
        params << QString::fromLocal8Bit(argv[i]);
    return params;
}

QString executablePath(const char *argv0)
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return self.canonicalFilePath();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath();
}

int runDocTypes(TStartSwitch sw, const char *argv0)
{
    const DocTypes::Result r = sw == TStartSwitch::Register
                                   ? DocTypes::RegisterFileTypes(executablePath(argv0))
                                   : DocTypes::UnregisterFileTypes();
    for (const QString &e : r.errors)
        std::fprintf(stderr, "lumacor: %s\n", qPrintable(e));
    return r.ok ? 0 : 1;
}

void openDocument(TMainForm &mainForm, const QString &file)
{
    qCDebug(lcStartup).noquote() << "open" << QFileInfo(file).absoluteFilePath();
    mainForm.OpenDocument(file);
}

// The link set-up dialog, with the main window's modem line state, dial and
// hang-up commands wired to it.
QWidget *makeSetupComm(TMainForm &m)
{
    auto *dialog = new TSetupCommDlg(&m, m.findChild<TAddressForm *>(), m.findChild<TSetupGPRSDlg *>());
    m.SetLinkSetup([dialog](int action, const QString &number) {
        dialog->DialAction = action;
        dialog->DialNumber = number;
        dialog->Execute();
    });
    m.SetModemLineSource([] {
        return TModemLineState{ModemConnected.load(), QDateTime::fromMSecsSinceEpoch(ModemConnectTime.load())};
    });
    m.SetHangUp([&m] { m.OnHungupButtonClick(); });
    return dialog;
}

// The one progress window, and the send-side sign commands that run under it.
QWidget *makeProgressForm(TMainForm &m)
{
    static TErrorReportHost errorReports;
    auto *progress = new TProgressForm(&m, &errorReports);
    TSignCommands::TDocuments documents;
    documents.Active = [&m] { return m.ActiveDocument(); };
    documents.All = [&m] { return m.Documents(); };
    documents.Post = [&m](IDocumentWindow *doc, const std::function<void(IDocumentWindow *)> &call) {
        m.PostToDocument(doc, call);
    };
    auto commands = std::make_shared<TSignCommands>(&m, *progress, SettingsLinkServices, documents);
    m.SetSignCommands([commands](int command) { commands->Run(command); });
    m.SetMaintenanceCommands([commands](int job) { commands->OnSpecialClick(job); });
    return progress;
}

// The sign file manager, running its jobs under the progress window.
QWidget *makeFileManager(TMainForm &m)
{
    auto *form = new TFilemanForm(
        std::make_unique<TInstallFileJobs>(*m.findChild<TProgressForm *>(), SettingsLinkServices), &m);
    m.SetFileManager([form] { form->Execute(); });
    return form;
}

// The symbol picker, inserting into the active window when that is a text window.
QWidget *makeInsertSymbol(TMainForm &m)
{
    // Lives as long as the main window, which owns the dialog too.
    struct TActiveText : QObject, IActiveTextWindow {
        TMainForm &Main;
        explicit TActiveText(TMainForm &main) : QObject(&main), Main(main) {}
        ISymbolTarget *ActiveSymbolTarget() override { return dynamic_cast<ISymbolTarget *>(Main.ActiveDocument()); }
    };
    auto *dialog = new TInsertSymbolDlg(*new TActiveText(m), &m);
    m.SetInsertSymbol([dialog] { dialog->ShowDialog(); });
    return dialog;
}

// Reads the system's font configuration on another core while the
// application connects to the display: the first text the main window
// measures would otherwise wait for it. Fontconfig comes with Qt's own
// libraries and guards its loading, so it is looked up rather than linked.
std::jthread readFontConfiguration()
{
    return std::jthread([] {
        if (auto init = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "FcInit")))
            init();
    });
}

// "step <name> <milliseconds> ms": what start-up did and what it cost.
void logStep(const char *name, const QElapsedTimer &timer)
{
    qCDebug(lcStartup, "step %s %.1f ms", name, timer.nsecsElapsed() / 1e6);
}

// One step: makes a window and returns it, or does its work and returns null.
struct TStartupStep {
    const char *Name;
    QWidget *(*Run)(TMainForm &mainForm);
};

const std::vector<TStartupStep> &startupSteps()
{
    // After the main window, in order: the windows the sign size check
    // (CheckSignSpec) uses, the check, then the windows made for the sign it set up.
    // The address book is loaded before anything looks up its signs, and the
    // GPRS service starts only once that book can list the units calling in.
    static const std::vector<TStartupStep> steps = {
        {"SignSpecDlg", [](TMainForm &m) -> QWidget * {
             auto *dialog = new TSignSpecDlg(&m);
             m.SetSignSpecDlg(dialog);
             return dialog;
         }},
        {"BiColorEditor", [](TMainForm &m) -> QWidget * { return new TBiColorEditor(SignColorType, &m); }},
        {"AddressForm", [](TMainForm &m) -> QWidget * { return new TAddressForm(&m); }},
        // A first start shows the sign size dialog here, before the
        // main window.
        {"CheckSignSpec", [](TMainForm &m) -> QWidget * {
             CheckSignSpec(*m.SignSpecDlg(), [&m] { m.ApplySignColorType(); });
             return nullptr;
         }},
        {"InsertSymbolDlg", [](TMainForm &m) -> QWidget * { return makeInsertSymbol(m); }},
        // The empty text window a user starts typing in.
        {"TextForm", [](TMainForm &m) -> QWidget * { return m.SubWindowOf(m.NewDocument(0)); }},
        {"ProgressForm", [](TMainForm &m) -> QWidget * { return makeProgressForm(m); }},
        {"SetupGPRSDlg", [](TMainForm &m) -> QWidget * { return new TSetupGPRSDlg(&m); }},
        {"SetupCommDlg", [](TMainForm &m) -> QWidget * { return makeSetupComm(m); }},
        {"FilemanForm", [](TMainForm &m) -> QWidget * { return makeFileManager(m); }},
        {"RdfPreviewForm", [](TMainForm &m) -> QWidget * { return new TRdfPreviewForm(&m); }},
    };
    return steps;
}
}

bool IsStartSwitch(const QString &param)
{
    if (param.startsWith('-'))
        return true;
    // "/" also starts every absolute path: only a switch word counts, and
    // only while no such file exists.
    return param.startsWith('/') && switchOf(param) != TStartSwitch::None && !QFileInfo::exists(param);
}

TStartSwitch ParseStartSwitch(const QStringList &params)
{
    for (const QString &p : params)
        if (IsStartSwitch(p))
            if (const TStartSwitch sw = switchOf(p); sw != TStartSwitch::None)
                return sw;
    return TStartSwitch::None;
}

QString GetCommandLineFile(const QStringList &params)
{
    for (const QString &p : params)
        if (!p.isEmpty() && !IsStartSwitch(p))
            return p;
    return QString();
}

QString WinCommSocketName()
{
    // One running copy per user and display: a start on another display opens
    // its own window there. The user is named too, because without a private
    // runtime folder the socket lies in a shared one.
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    for (QChar &c : display)
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-')
            c = u'_';
    return QStringLiteral("KQWinCommMsg-%1-%2").arg(::getuid()).arg(display);
}

QMdiSubWindow *RunStartupSteps(TMainForm &mainForm)
{
    QMdiSubWindow *emptyText = nullptr;
    for (const TStartupStep &step : startupSteps()) {
        QElapsedTimer timer;
        timer.start();
        QWidget *window = step.Run(mainForm);
        if (auto *document = qobject_cast<QMdiSubWindow *>(window))
            emptyText = document;
        else if (window && window->objectName().isEmpty())
            window->setObjectName(QLatin1String(step.Name));
        logStep(step.Name, timer);
    }
    return emptyText;
}

void StartMainWindow(TMainForm &mainForm, SingleInstance &instance, const QString &file)
{
    // A file handed over while start-up runs (a first start may be asking for
    // the sign's size and colours) opens at once; the window comes forward only
    // once it is whole, as start-up shows it.
    QObject::connect(&instance, &SingleInstance::commandReceived, &mainForm, [&mainForm](const QString &command) {
        qCDebug(lcStartup).noquote() << "command" << command;
        mainForm.ExecCopyDataCommand(command);
    });
    const QPointer<QMdiSubWindow> emptyText = RunStartupSteps(mainForm);
    // Files handed over while start-up ran opened before the empty text
    // window was made; the last of them is the one the user asked for last.
    QPointer<QMdiSubWindow> handedOver;
    for (IDocumentWindow *document : mainForm.Documents())
        if (QMdiSubWindow *window = mainForm.SubWindowOf(document); window != emptyText)
            handedOver = window;
    QElapsedTimer timer;
    timer.start();
    mainForm.show();
    logStep("Show", timer);
    QObject::connect(&instance, &SingleInstance::activateRequested, &mainForm, &TMainForm::ActivateInstance);

    if (file.isEmpty() && !handedOver)
        return;
    // The files the user named take the place of the empty text window,
    // unless someone wrote in it; files handed over meanwhile stay.
    if (emptyText && !mainForm.IsDocumentModified(TMainForm::DocumentOf(emptyText)))
        emptyText->close();
    if (!file.isEmpty())
        openDocument(mainForm, file);
    else if (handedOver)
        mainForm.MDIArea()->setActiveSubWindow(handedOver);
}

int RunProgram(int argc, char **argv)
{
    const QStringList params = paramsOf(argc, argv);

    // The switches need no window and no display.
    const TStartSwitch sw = ParseStartSwitch(params);
    if (sw != TStartSwitch::None)
        return runDocTypes(sw, argv[0]);

    // Classic black-and-white TrueType hinting, so sign fonts draw the pixels
    // the sign shows; it must be set before FreeType is first used.
    setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 0);

    // The font thread ends before the application goes, on every way out:
    // Qt's font database frees fontconfig's configuration as it goes, also
    // on a start that only hands its file over.
    std::optional<TKQApplication> app;
    std::jthread fontConfiguration = readFontConfiguration();
    app.emplace(argc, argv);
    TWinCommEvent::EventType(); // registers WinCommMsg

    LoadMultiInstanceSetting();
    SingleInstance instance(WinCommSocketName());
    // The file comes from the parameters the toolkit left: "-style fusion"
    // names a style, not a file.
    const QString file = GetCommandLineFile(paramsOf(argc, argv));
    if (!AllowMultipleInstances && instance.Start(file) == SingleInstance::Role::Secondary) {
        qCDebug(lcStartup) << "handed over to the running copy";
        return 0;
    }

    RegisterTextForm();
    RegisterRdfForm();
    RegisterImageForm();
    fontConfiguration.join();
    QElapsedTimer timer;
    timer.start();
    TMainForm mainForm;
    logStep("MainForm", timer);
    StartMainWindow(mainForm, instance, file);
    qCDebug(lcStartup) << "running";
    return app->exec();
}
