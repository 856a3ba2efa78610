// Start-up: the program started to its first mapped window, against a bare
// Qt 6 QMainWindow with a QMdiArea (what any Qt program pays) started the same
// way. Each start is a fork and exec, timed until the X server reports a window
// of that process mapped (MapNotify on the root window, through a window
// manager's frame too); then, once idle, its resident memory is read and it is
// killed. The program starts as after its first run: the sign size dialog
// (TSignSpecDlg) hidden, so the main window is the first to map (a first run would map that
// dialog first), with settings in private HOME and XDG folders that replace
// the caller's. Prints the median times and memory and the ratios ours / bare
// (above 1: we cost more).
// Needs an X display in $DISPLAY (Xvfb will do); without one it says so and
// skips. LUMACOR_PROGRAM names another build of the program to start instead.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *BareWindowSwitch = "--bare-window";
constexpr int Starts = 10;
constexpr int MapTimeoutMs = 30000;
constexpr int IdleMs = 500;

// The reference: what the program's own frame is made of, and nothing else.
int RunBareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QMdiArea);
    window.setGeometry(40, 40, 800, 600);
    window.show();
    return app.exec();
}

class TMapWatcher {
public:
    TMapWatcher()
    {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection))
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, std::strlen(name), name), nullptr);
        if (atom) {
            FPidAtom = atom->atom;
            std::free(atom);
        }
        xcb_flush(FConnection);
    }
    ~TMapWatcher() { xcb_disconnect(FConnection); }
    bool Ok() const { return !xcb_connection_has_error(FConnection) && FPidAtom != XCB_ATOM_NONE; }

    // Drops what happened before a start.
    void Drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection))
            std::free(event);
    }

    // Waits until a top-level window of process pid maps; false after the
    // time-out.
    bool WaitForMap(pid_t pid, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
                bool found = false;
                if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                    const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    found = map->event == FRoot && OwnedBy(map->window, pid, 3);
                }
                std::free(event);
                if (found)
                    return true;
            }
            if (xcb_connection_has_error(FConnection))
                return false;
            pollfd fd{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            poll(&fd, 1, 10);
        }
        return false;
    }

private:
    // The window or, under a window manager's frame, one of its children
    // carries the process id.
    bool OwnedBy(xcb_window_t window, pid_t pid, int depth)
    {
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, window, FPidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        bool owned = false;
        if (property) {
            owned = xcb_get_property_value_length(property) == 4
                    && *static_cast<const uint32_t *>(xcb_get_property_value(property)) == uint32_t(pid);
            std::free(property);
        }
        if (owned || depth == 0)
            return owned;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), nullptr);
        if (!tree)
            return false;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !owned; ++i)
            owned = OwnedBy(children[i], pid, depth - 1);
        std::free(tree);
        return owned;
    }

    xcb_connection_t *FConnection = nullptr;
    xcb_window_t FRoot = 0;
    xcb_atom_t FPidAtom = XCB_ATOM_NONE;
};

// Resident memory of the process in KiB.
long ResidentKiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct TStart {
    double Seconds = 0;
    long KiB = 0;
};

struct TSamples {
    std::vector<double> Seconds;
    std::vector<long> KiB;
};

TMapWatcher *Watcher = nullptr;
std::string SelfPath, ProgramPath;
TSamples Ours, Bare;

// This environment with the X platform, whatever the caller chose.
std::vector<std::string> StartEnvironment()
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=xcb");
    return env;
}

// Starts the program (or the bare window), times it to its first mapped
// window, lets it idle, reads its memory and ends it.
bool StartOnce(bool bare, TStart &start)
{
    static const std::vector<std::string> environment = StartEnvironment();
    std::vector<char *> envp;
    for (const std::string &e : environment)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    const char *program = bare ? SelfPath.c_str() : ProgramPath.c_str();
    std::vector<char *> args = {const_cast<char *>(program)};
    if (bare)
        args.push_back(const_cast<char *>(BareWindowSwitch));
    args.push_back(nullptr);

    Watcher->Drain();
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execve(program, args.data(), envp.data());
        _exit(127);
    }
    const bool mapped = Watcher->WaitForMap(pid, MapTimeoutMs);
    start.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (mapped) {
        usleep(IdleMs * 1000);
        start.KiB = ResidentKiB(pid);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return mapped;
}

void BM_StartToFirstWindow(benchmark::State &state, bool bare)
{
    TSamples &samples = bare ? Bare : Ours;
    TStart start;
    // The first start of each fills the file cache.
    if (!StartOnce(bare, start)) {
        state.SkipWithError("no window mapped");
        return;
    }
    for (auto _ : state) {
        if (!StartOnce(bare, start)) {
            state.SkipWithError("no window mapped");
            return;
        }
        state.SetIterationTime(start.Seconds);
        samples.Seconds.push_back(start.Seconds);
        samples.KiB.push_back(start.KiB);
    }
    state.counters["RSS_MiB"] = start.KiB / 1024.0;
}
BENCHMARK_CAPTURE(BM_StartToFirstWindow, Bare_QMainWindow_QMdiArea, true)
    ->UseManualTime()->Iterations(Starts)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstWindow, Lumacor, false)
    ->UseManualTime()->Iterations(Starts)->Unit(benchmark::kMillisecond);

template <class T>
double Median(std::vector<T> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? double(v[v.size() / 2]) : (double(v[v.size() / 2 - 1]) + double(v[v.size() / 2])) / 2;
}

// Private settings folders, with the sign size dialog hidden as after a
// first start.
bool PrepareHome(const QTemporaryDir &home)
{
    const QString config = home.filePath(QStringLiteral("config"));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    if (!QDir().mkpath(config + QStringLiteral("/Darvik")) || !QDir().mkpath(runtime))
        return false;
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(config + QStringLiteral("/Darvik/Qor2006 Lumacor.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("[General]\nHideSignSpec=true\n");
    const auto set = [](const char *name, const QString &value) { setenv(name, value.toLocal8Bit().constData(), 1); };
    set("HOME", home.path());
    set("XDG_CONFIG_HOME", config);
    set("XDG_DATA_HOME", home.filePath(QStringLiteral("data")));
    set("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")));
    set("XDG_RUNTIME_DIR", runtime);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], BareWindowSwitch) == 0)
        return RunBareWindow(argc, argv);

    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("bench_startup: skipped, no X display (set DISPLAY, e.g. to an Xvfb server)\n");
        return 0;
    }
    TMapWatcher watcher;
    if (!watcher.Ok()) {
        std::printf("bench_startup: skipped, cannot reach the X display %s\n", display);
        return 0;
    }
    Watcher = &watcher;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    SelfPath = length > 0 ? std::string(self, size_t(length)) : std::string(argv[0]);
    // Another build of the program, to compare before and after a change.
    const char *program = std::getenv("LUMACOR_PROGRAM");
    ProgramPath = program && *program ? program : LUMACOR_EXE;

    QTemporaryDir home;
    if (!home.isValid() || !PrepareHome(home)) {
        std::printf("bench_startup: cannot make the private settings folders\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (Ours.Seconds.empty() || Bare.Seconds.empty())
        return 0;
    const double oursMs = Median(Ours.Seconds) * 1000, bareMs = Median(Bare.Seconds) * 1000;
    const double oursMiB = Median(Ours.KiB) / 1024, bareMiB = Median(Bare.KiB) / 1024;
    std::printf("\n%-36s %14s %14s\n", "Start to the first mapped window", "median ms", "idle RSS MiB");
    std::printf("%-36s %14.1f %14.1f\n", "bare QMainWindow + QMdiArea", bareMs, bareMiB);
    std::printf("%-36s %14.1f %14.1f\n", "lumacor", oursMs, oursMiB);
    std::printf("%-36s %14.2f %14.2f\n", "ratio lumacor / bare", oursMs / bareMs, oursMiB / bareMiB);
    return 0;
}
