// "Script Preview": its stored placement and the preview it hosts for the
// schedule window that is active.
#include "editors/widgets/rdfpreviewform.h"
#include "editors/widgets/previewwidget.h"
#include "platform/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(RdfPreviewForm, PlacementIsStoredAndReadAsOne)
{
    {
        TRdfPreviewForm form;
        EXPECT_EQ(RdfPreviewHost, &form);
        form.move(30, 40);
        form.resize(300, 120);
    }
    EXPECT_EQ(RdfPreviewHost, nullptr);
    const RegistryKey key(QStringLiteral("\\Rdf"));
    EXPECT_EQ(key.ReadInteger(QStringLiteral("Preview2Width"), 0), 300);
    EXPECT_FALSE(key.ReadBool(QStringLiteral("Preview2Maximized"), true));
    {
        TRdfPreviewForm form;
        EXPECT_EQ(form.size(), QSize(300, 120));
    }
    // A missing value ends the reads: the size stays the layout's.
    RegistryKey(QStringLiteral("\\Rdf")).DeleteValue(QStringLiteral("Preview2Top"));
    TRdfPreviewForm form;
    EXPECT_EQ(form.size(), QSize(400, 140));
}

TEST(RdfPreviewForm, OpensWhollyOnTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    const struct {
        QRect window, fitted;
    } cases[] = {
        {{1200, 875, 400, 140}, {1200, 860, 400, 140}},   // past the bottom
        {{1500, 100, 400, 140}, {1200, 100, 400, 140}},   // past the right
        {{-50, -20, 400, 140}, {0, 0, 400, 140}},         // before the top left
        {{100, 100, 2000, 1200}, {0, 0, 1600, 1000}},     // larger than the screen
        {{100, 100, 400, 140}, {100, 100, 400, 140}},     // already on it
    };
    for (const auto &c : cases)
        EXPECT_EQ(FitOnScreen(c.window, screen), c.fitted) << c.window.x() << "," << c.window.y();

    // A placement stored on a larger screen comes back on this one.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        RegistryKey key(QStringLiteral("\\Rdf"));
        key.WriteInteger(QStringLiteral("Preview2Left"), available.right() - 100);
        key.WriteInteger(QStringLiteral("Preview2Top"), available.bottom() - 50);
        key.WriteInteger(QStringLiteral("Preview2Width"), 400);
        key.WriteInteger(QStringLiteral("Preview2Height"), 140);
        key.WriteBool(QStringLiteral("Preview2Maximized"), false);
    }
    TRdfPreviewForm form;
    form.ShowPreviewWindow();
    EXPECT_TRUE(available.contains(form.geometry())) << form.geometry().x() << "," << form.geometry().y();
    EXPECT_EQ(form.size(), QSize(400, 140));
}

TEST(RdfPreviewForm, OpensWithItsFrameOnTheScreenAndStoresThatPlace)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // No stored place (never shown before), and stored places that put the
    // title bar above the screen or the frame past one of its edges.
    const struct {
        const char *name;
        bool stored;
        QPoint at;
    } cases[] = {
        {"never shown", false, {}},
        {"title bar just above", true, available.topLeft() + QPoint(-1, -20)},
        {"far off the top left", true, available.topLeft() + QPoint(-500, -300)},
        {"past the bottom right", true, available.bottomRight() - QPoint(100, 50)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            RegistryKey key(QStringLiteral("\\Rdf"));
            for (const char *name : {"Preview2Left", "Preview2Top", "Preview2Width", "Preview2Height", "Preview2Maximized"})
                key.DeleteValue(QLatin1String(name));
            if (c.stored) {
                key.WriteInteger(QStringLiteral("Preview2Left"), c.at.x());
                key.WriteInteger(QStringLiteral("Preview2Top"), c.at.y());
                key.WriteInteger(QStringLiteral("Preview2Width"), 400);
                key.WriteInteger(QStringLiteral("Preview2Height"), 140);
                key.WriteBool(QStringLiteral("Preview2Maximized"), false);
            }
        }
        QPoint shownAt;
        {
            TRdfPreviewForm form;
            form.ShowPreviewWindow();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            const QRect frame = form.frameGeometry();
            ASSERT_NE(frame, form.geometry()) << "the window has no frame here";
            EXPECT_TRUE(available.contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            // What the window asked for, not only where it ended: this window
            // system keeps a title bar on the screen by itself, others do not.
            if (c.stored)
                ASSERT_TRUE(form.RequestedPosition().has_value());
            if (const std::optional<QPoint> at = form.RequestedPosition()) {
                const QRect asked(*at, frame.size());
                EXPECT_TRUE(available.contains(asked)) << "asked for " << asked.x() << "," << asked.y();
            }
            EXPECT_EQ(form.size(), QSize(400, 140));
            shownAt = form.pos();
        }
        // What is stored is where the frame was: on the screen.
        const RegistryKey key(QStringLiteral("\\Rdf"));
        const QPoint stored(key.ReadInteger(QStringLiteral("Preview2Left"), -9999),
                            key.ReadInteger(QStringLiteral("Preview2Top"), -9999));
        EXPECT_EQ(stored, shownAt);
        EXPECT_TRUE(available.contains(stored)) << stored.x() << "," << stored.y();
    }
}

TEST(RdfPreviewForm, HostsThePreviewOfTheActiveScheduleWindow)
{
    TRdfForm::SetMessageBoxHandler([](const QString &, const QString &, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    });
    TRdfPreviewForm preview;
    auto first = std::make_unique<TRdfForm>(nullptr);
    TRdfForm second(nullptr);
    first->FormActivate();
    EXPECT_EQ(preview.HostedPreview(), static_cast<QWidget *>(first->WindowPreview()));
    EXPECT_EQ(first->WindowPreview()->parentWidget(), &preview);
    second.FormActivate();
    EXPECT_EQ(preview.HostedPreview(), static_cast<QWidget *>(second.WindowPreview()));
    EXPECT_EQ(first->WindowPreview()->parentWidget(), nullptr);
    // Closing a window that is not hosted leaves the hosted preview.
    first.reset();
    EXPECT_EQ(preview.HostedPreview(), static_cast<QWidget *>(second.WindowPreview()));
    second.close();
    EXPECT_EQ(preview.HostedPreview(), nullptr);
    TRdfForm::SetMessageBoxHandler({});
}

} // namespace
