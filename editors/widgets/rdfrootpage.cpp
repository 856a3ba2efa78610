/*
 * Lets the user set the sign screen's width and height. Each keystroke is checked with
 * CheckNumber, and a refused text is put back at once. Leaving an edit checks the text again and,
 * when the number differs from the root's, stores the new size, clamps every task area to it and
 * rebuilds the previews once. FFilling keeps Show's own setText calls from counting as typing.
 * FRefusing keeps the error box's focus change from running EditLeft a second time.
 */
#include "editors/widgets/rdfrootpage.h"

#include "editors/rdfdoc.h"
#include "editors/rdfpages.h"
#include "editors/widgets/rdfpagehost.h"
#include "foundation/resstrings.h"

#include <QFormLayout>
#include <QLineEdit>

TRdfRootPage::TRdfRootPage(TRdfDocument &document, IRdfPageHost &host, QWidget *parent)
    : QWidget(parent), FDocument(document), FHost(host)
{
    setObjectName(QStringLiteral("Root"));
    setProperty("HelpContext", 500);
    edScreenWidth = RdfNumberEdit(this, QStringLiteral("edScreenWidth"));
    edScreenHeight = RdfNumberEdit(this, QStringLiteral("edScreenHeight"));
    for (QLineEdit *edit : {edScreenWidth, edScreenHeight}) {
        // textEdited fires only for the user's typing, never for setText, while editingFinished
        // fires when the focus leaves or Enter is pressed; each edit passes itself so one handler
        // serves both fields.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { EditChanged(edit); });
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { EditLeft(edit); });
    }
    auto *layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Screen Width"), edScreenWidth);
    layout->addRow(QStringLiteral("Screen Height"), edScreenHeight);
}

void TRdfRootPage::Show()
{
    FFilling = true;
    edScreenWidth->setText(QString::number(FDocument.Root().Width));
    edScreenHeight->setText(QString::number(FDocument.Root().Height));
    FFilling = false;
}

void TRdfRootPage::EditChanged(QLineEdit *edit)
{
    if (FFilling)
        return;
    const TNumberField field = edit == edScreenWidth ? TNumberField::ScreenWidth : TNumberField::ScreenHeight;
    const TNumberCheck check = CheckNumber(field, edit->text());
    if (check.Refused) {
        Refuse(check.Message);
        edit->setText(check.Text);
        edit->selectAll();
        edit->setFocus();
    }
}

void TRdfRootPage::EditLeft(QLineEdit *edit)
{
    if (FFilling || FRefusing)
        return;
    const bool isWidth = edit == edScreenWidth;
    const TNumberField field = isWidth ? TNumberField::ScreenWidth : TNumberField::ScreenHeight;
    // Unlike the check while typing, this call passes true; check.Value is the number stored
    // below.
    const TNumberCheck check = CheckNumber(field, edit->text(), true);
    if (check.Refused) {
        Refuse(check.Message);
        edit->setText(check.Text);
    }
    bool ok = false;
    // The edit may just have been given check.Text; a text that is empty or not a whole number
    // leaves ok false.
    edit->text().trimmed().toInt(&ok);
    if (!ok)
        return;  // a text that does not convert leaves the size
    const TRdfObject &root = FDocument.Root();
    if ((isWidth ? root.Width : root.Height) == check.Value)
        return;
    // One update bracket spans both the size change and the clamp, so the previews rebuild only
    // once, at EndPreviewUpdate, against the final areas.
    FHost.BeginPreviewUpdate();
    FDocument.SetScreenSize(isWidth ? check.Value : root.Width, isWidth ? root.Height : check.Value);
    FDocument.ClampTaskAreas(FDocument.RootNode());
    FHost.EndPreviewUpdate();
    FDocument.Edited();
    // Re-reads the root so both edits show the numbers as stored.
    Show();
}

void TRdfRootPage::Refuse(const QString &message)
{
    // The box takes the focus while it is up: the edit is left then, with
    // the refused text still in it, and must not be checked a second time.
    FRefusing = true;
    FHost.MessageBox(LoadResString(SError), message);
    FRefusing = false;
}
