// The one Save and Save As of the document windows: which names count as a
// new document's, what a save under a picked name does to the window's
// name, the recent files and the change message, and what a failure leaves.
#include "foundation/docprotocol.h"
#include "foundation/widgets/docsaver.h"
#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(DocumentSaver, OnlyTheBareNewDocumentNameIsUntitled)
{
    const struct {
        const char *name;
        bool untitled;
    } cases[] = {{"Untitled.rdf", true},       {"untitled.KQT", true},         {"Untitled", true},
                 {"/home/u/Untitled.rdf", false}, {"dir/Untitled.png", false},  {"Untitled1.rdf", false},
                 {"Untitled.x/y.rdf", false},  {"My.Untitled.rdf", false},     {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsUntitledName(QString::fromUtf8(c.name)), c.untitled) << c.name;
}

class FakeHost : public IDocumentHost {
public:
    void PostDocChanged() override { Log << "changed"; }
    void PostGridLines(int, int) override {}
    void AddRecentFile(const QString &fileName) override { Log << "recent " + fileName; }
    void UpdateDocumentTools() override {}
    void SetTextStatus(int, const QString &) override {}
    QStringList Log;
};

class DocumentSaverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saver.Host = &host;
        saver.DefaultExtension = QStringLiteral("rdf");
        saver.Write = [this](const QString &name) {
            if (name.contains(QLatin1String("readonly")))
                throw Exception(QStringLiteral("Can not write ") + name);
            written << name;
        };
        saver.PickName = [this] {
            asked = true;
            return picked;
        };
        saver.Rename = [this](const QString &name) { windowName = name; };
        saver.ShowError = [this](const QString &message) { errors << message; };
    }

    FakeHost host;
    TDocumentSaver saver;
    QStringList written, errors;
    QString picked, windowName = QStringLiteral("Untitled.rdf");
    bool asked = false;
};

TEST_F(DocumentSaverTest, ANamedFileSavesWhereItIsWithoutAsking)
{
    // Even a file the user chose to call "Untitled" in a folder of theirs.
    EXPECT_EQ(saver.Save(QStringLiteral("/data/Untitled.rdf")), 1);
    EXPECT_FALSE(asked);
    EXPECT_EQ(written, QStringList{"/data/Untitled.rdf"});
    EXPECT_EQ(host.Log, QStringList{"changed"});
}

TEST_F(DocumentSaverTest, ANewDocumentSavesAsAndTakesThePickedName)
{
    picked = QStringLiteral("/data/show");
    EXPECT_EQ(saver.Save(QStringLiteral("Untitled.rdf")), 1);
    EXPECT_TRUE(asked);
    EXPECT_EQ(written, QStringList{"/data/show.rdf"});
    EXPECT_EQ(windowName, QStringLiteral("/data/show.rdf"));
    EXPECT_EQ(host.Log, QStringList({"recent /data/show.rdf", "changed"}));

    // A name with an extension keeps it.
    picked = QStringLiteral("/data/other.bin");
    EXPECT_EQ(saver.SaveAs(), 1);
    EXPECT_EQ(windowName, QStringLiteral("/data/other.bin"));
}

TEST_F(DocumentSaverTest, CancelOrAFailedWriteLeavesTheWindowAsItWas)
{
    EXPECT_EQ(saver.SaveAs(), 0);  // cancelled: empty name
    picked = QStringLiteral("/readonly/show.rdf");
    EXPECT_EQ(saver.SaveAs(), 0);
    EXPECT_EQ(saver.Save(QStringLiteral("/readonly/old.rdf")), 0);
    EXPECT_EQ(errors, QStringList({"Can not write /readonly/show.rdf", "Can not write /readonly/old.rdf"}));
    EXPECT_EQ(windowName, QStringLiteral("Untitled.rdf"));
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(host.Log.isEmpty());
}

} // namespace
