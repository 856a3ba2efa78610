#pragma once
// Helpers shared by the tests of every subsystem.
#include "foundation/common.h"
#include "platform/codepage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>

namespace testsupport {
// Folder of the checked-in test fixtures (tests/support).
QString dataPath(const QString &name);
// Bytes from a hex text such as "FF C0 01"; blanks are ignored.
QByteArray fromHex(const char *hex);
// The bytes of a file; "<missing>" when it cannot be read.
QByteArray readFile(const QString &path);
// Writes a whole file (replacing it); false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);
// Replays a fuzz target's corpus (a folder below tests/, "textedit/corpus/kqt"):
// "name: fault" for each input that check finds a fault in (check returns
// "" for a sound one); a folder that holds no input is a fault too.
QStringList corpusFaults(const QString &folder, const std::function<QString(const QByteArray &)> &check);
// Processor time of the whole process: other work on a busy machine does not
// count against a step, as wall time would.
std::chrono::milliseconds processorTime();
// The least processor time each of two steps took over `rounds` rounds run
// in turn (A B A B ...; each step is told its round): a busy machine slows
// both sides alike, and the least of each is its round disturbed least. For
// a cost that must be compared in time where no count of the work tells it.
struct TLeastCosts {
    std::chrono::nanoseconds A, B;
};
TLeastCosts leastOfInterleaved(int rounds, const std::function<void(int)> &a, const std::function<void(int)> &b);

// Bytes this process has read so far, from files and pipes alike
// (/proc/self/io); -1 when the system does not tell.
qint64 bytesRead();

// A GIF of `frames` frames of one red pixel each at (0, 0) of a w x h
// screen (a global table of black, red, lime, yellow; no control
// extensions), 15 bytes a frame: a million make a 15 MB file.
QByteArray tinyFramesGif(int w, int h, int frames);
// Counts how often a file is opened, by anyone, from now until the counter
// is destroyed (inotify): what a test of "the file is read once" looks at.
class OpenCounter {
public:
    explicit OpenCounter(const QString &path);
    ~OpenCounter();
    OpenCounter(const OpenCounter &) = delete;
    OpenCounter &operator=(const OpenCounter &) = delete;
    // The opens so far; -1 when the file cannot be watched.
    int Opens();

private:
    int FFd = -1;
    int FOpens = 0;
};

// Runs the step with this process's address space held to what it uses now
// plus `room`: the message of what the step raised, "" when it raised
// nothing, "no limit" when the limit could not be set. The soft limit is
// lowered for the run and put back after, as a child made by fork() could
// inherit locks held by other threads and hang. Under the address
// sanitizer, which reserves address space of its own, there is no limit.
std::string withinAddressSpace(qint64 room, const std::function<void()> &step);

// A GIF89a of `frames` frames of one pixel each on a width x height screen
// (four colours: black, red, lime, yellow): frame i lights ((i * 37) mod
// width, (i * 11) mod height) in colour 1 + i mod 3 and is cleared to the
// background before the next (disposal 2). About 24 bytes a frame, written
// as a script would write it.
QByteArray onePixelFramesGif(int width, int height, int frames);

// Empties the program's settings store, so a test starts as a first start of
// the program would; the test main calls it before each test.
void resetProgramState();

// Sets the sign's colour type for one test and puts the one before back.
struct ColorTypeScope {
    explicit ColorTypeScope(int32_t type) : Saved(SignColorType) { SignColorType = type; }
    ~ColorTypeScope() { SignColorType = Saved; }
    ColorTypeScope(const ColorTypeScope &) = delete;
    ColorTypeScope &operator=(const ColorTypeScope &) = delete;
    int32_t Saved;
};

// Sets the program's ANSI code page for one test and puts Windows-1252 back.
struct CodePageScope {
    explicit CodePageScope(int codePage) { SetAnsiCodePage(codePage); }
    ~CodePageScope() { SetAnsiCodePage(CodePageWindows1252); }
    CodePageScope(const CodePageScope &) = delete;
    CodePageScope &operator=(const CodePageScope &) = delete;
};
}
