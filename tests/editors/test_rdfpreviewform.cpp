// "Script Preview": its stored placement and the preview it hosts for the
// schedule window that is active.
#include "editors/widgets/rdfpreviewform.h"
#include "editors/widgets/previewwidget.h"
#include "platform/settings.h"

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
