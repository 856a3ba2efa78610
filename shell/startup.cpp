#include "shell/startup.h"

#include "foundation/common.h"
#include "platform/doctypes.h"
#include "platform/singleinstance.h"
#include "shell/kqapplication.h"
#include "shell/main.h"

#include <QEvent>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

namespace {
bool isSwitch(const QString &p)
{
    return p.startsWith('-') || p.startsWith('/');
}

QString lowerAscii(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= 'A' && c <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return r;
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
}

TStartSwitch ParseStartSwitch(const QStringList &params)
{
    for (const QString &p : params) {
        if (!isSwitch(p))
            continue;
        const QString word = lowerAscii(p.mid(1));
        if (word == QLatin1String("register"))
            return TStartSwitch::Register;
        if (word == QLatin1String("unreg"))
            return TStartSwitch::Unregister;
    }
    return TStartSwitch::None;
}

QString GetCommandLineFile(const QStringList &params)
{
    for (const QString &p : params)
        if (!p.isEmpty() && !isSwitch(p))
            return p;
    return QString();
}

QString WinCommSocketName()
{
    return QStringLiteral("KQWinCommMsg");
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

    TKQApplication app(argc, argv);
    WinCommMsg = uint32_t(QEvent::registerEventType());

    LoadMultiInstanceSetting();
    SingleInstance instance(WinCommSocketName());
    const QString file = GetCommandLineFile(params);
    if (!AllowMultipleInstances && instance.Start(file) == SingleInstance::Role::Secondary)
        return 0;

    TMainForm mainForm;
    QObject::connect(&instance, &SingleInstance::activateRequested, &mainForm, &TMainForm::ActivateInstance);
    QObject::connect(&instance, &SingleInstance::openRequested, &mainForm,
                     [&mainForm](const QString &f) { mainForm.OpenDocument(f); });
    mainForm.show();

    if (!file.isEmpty()) {
        mainForm.CloseAllDocuments();
        mainForm.OpenDocument(file);
    }
    return app.exec();
}
