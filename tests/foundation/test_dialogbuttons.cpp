// Dialogs and message boxes wide enough for a window manager to show their
// whole caption, whatever lays them out, and still that wide after their
// contents lay out again.
#include "foundation/widgets/dialogbuttons.h"

#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {
const QString LongCaption = QStringLiteral("Sign Change Baudrate");

std::unique_ptr<QDialog> dialogWith(QLayout *layout, QLabel *&label)
{
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowTitle(LongCaption);
    label = new QLabel(QStringLiteral("9600"), dialog.get());
    if (auto *grid = qobject_cast<QGridLayout *>(layout))
        grid->addWidget(label, 0, 0);
    else if (auto *form = qobject_cast<QFormLayout *>(layout))
        form->addRow(QStringLiteral("Baud:"), label);
    else
        layout->addWidget(label);
    dialog->setLayout(layout);
    return dialog;
}
}  // namespace

TEST(CaptionWidth, DialogsOfEveryLayoutShowTheirWholeCaption)
{
    KeepCaptionsWhole();
    const int need = CaptionWidth(LongCaption);
    const struct {
        const char *name;
        std::function<QLayout *()> make;
        QLayout::SizeConstraint constraint;
    } cases[] = {
        {"fixed column", [] { return new QVBoxLayout; }, QLayout::SetFixedSize},
        {"resizable column", [] { return new QVBoxLayout; }, QLayout::SetDefaultConstraint},
        {"fixed grid", [] { return new QGridLayout; }, QLayout::SetFixedSize},
        {"form", [] { return new QFormLayout; }, QLayout::SetDefaultConstraint},
    };
    for (const auto &c : cases) {
        QLabel *label = nullptr;
        QLayout *layout = c.make();
        layout->setSizeConstraint(c.constraint);
        auto dialog = dialogWith(layout, label);
        dialog->show();
        EXPECT_GE(dialog->width(), need) << c.name;
        // The contents change and lay out again.
        label->setText(QStringLiteral("115200"));
        dialog->layout()->activate();
        EXPECT_GE(dialog->width(), need) << c.name;
        // Shown again: still one strut.
        dialog->hide();
        const int items = dialog->layout()->count();
        dialog->show();
        EXPECT_EQ(dialog->layout()->count(), items) << c.name;
        EXPECT_GE(dialog->width(), need) << c.name;
    }
}

TEST(CaptionWidth, MessageBoxesAndWideDialogs)
{
    KeepCaptionsWhole();
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Success"), QStringLiteral("Done."), QMessageBox::Ok);
    box.show();
    EXPECT_GE(box.width(), CaptionWidth(QStringLiteral("Success")));
    // A longer caption the next time it shows.
    box.hide();
    box.setWindowTitle(LongCaption);
    box.show();
    EXPECT_GE(box.width(), CaptionWidth(LongCaption));

    // A dialog wider than its caption keeps its size; one without a layout
    // is widened as a whole.
    QDialog wide;
    wide.setWindowTitle(QStringLiteral("A"));
    wide.resize(600, 100);
    wide.show();
    EXPECT_EQ(wide.width(), 600);
    QDialog bare;
    bare.setWindowTitle(LongCaption);
    bare.setFixedSize(60, 40);
    bare.show();
    EXPECT_GE(bare.width(), CaptionWidth(LongCaption));
    EXPECT_EQ(bare.height(), 40);
}
