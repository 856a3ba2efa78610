/*
 * Builds the firmware and fonts dialog and keeps its font list in FEntries, one entry per nonblank
 * line of the list file. Load fills the dialog from the settings key and from the list file, or
 * from default fonts when that file is absent. Add, Remove, Up and Down edit FEntries only, and an
 * added font's bytes wait in its Copy. SaveFontList, called by Apply and OK, writes the pending
 * copies together with the list. Rebuild redraws the list from FEntries; FUpdating keeps
 * UpdateButtons from running while the list is half built.
 */
#include "maintenance/widgets/instosdlg.h"

#include "foundation/common.h"
#include "foundation/kqstream.h"
#include "foundation/resstrings.h"
#include "foundation/widgets/kqdlgs.h"
#include "maintenance/instos.h"
#include "maintenance/kqfontfile.h"
#include "maintenance/kqosfile.h"
#include "platform/exceptions.h"
#include "platform/privateprofile.h"
#include "platform/safefile.h"
#include "platform/settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// The one settings key that Load, btnAddClick and btnOKClick all read and write.
const QString ConfigKey = QStringLiteral("\\Config");

QString programFolder()
{
    // Ends with a slash, so callers append "Fonts/" or other names directly.
    return QFileInfo(PrivateProfile::ConfigIniPath()).absolutePath() + u'/';
}

// The default fonts of a sign of height pixels, in the program's "Fonts" folder.
QStringList defaultFonts(int height)
{
    // Any height other than below 8, 8 or 16 gets the last set; Load's default height of 32 gives
    // SS7, SF7, SF10, SS15 and SF15.
    if (height < 8)
        return {"SS7", "SF7"};
    if (height == 8)
        return {"SS8", "SF8"};
    if (height == 16)
        return {"SS7", "SF7", "SF10", "SS16", "SF16"};
    return {"SS7", "SF7", "SF10", "SS15", "SF15"};
}

// Two paths name one file: the same name exactly, or two names the file
// system takes for one file (as a case-blind one does).
bool SameFile(const QString &a, const QString &b)
{
    // Comparing the cleaned text first catches equal paths without touching the disk. The
    // error_code form of equivalent returns false instead of throwing when a file is missing,
    // which a copy not yet written always is.
    if (QDir::cleanPath(a) == QDir::cleanPath(b))
        return true;
    std::error_code error;
    return std::filesystem::equivalent(QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString(), error);
}

}  // namespace

// The fonts choice starts checked, and the final UpdateButtons sets the enabled states before Load
// runs.
TInstallOSDlg::TInstallOSDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InstallOSDlg"));
    setWindowTitle(QStringLiteral("Update Firmware & RNX Fonts"));

    edOSFile = new QLineEdit(this);
    edOSFile->setObjectName(QStringLiteral("edOSFile"));
    btnBrowse = NamedButton(this, "btnBrowse", QStringLiteral("Browse"));
    lbFonts = new QListWidget(this);
    lbFonts->setObjectName(QStringLiteral("lbFonts"));
    // Several rows can be selected for Remove, but Up and Down move only the current row.
    lbFonts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnAdd = NamedButton(this, "btnAdd", QStringLiteral("Add"));
    btnRemove = NamedButton(this, "btnRemove", QStringLiteral("Remove"));
    btnUp = NamedButton(this, "btnUp", QStringLiteral("Up"));
    btnDown = NamedButton(this, "btnDown", QStringLiteral("Down"));
    btnApply = NamedButton(this, "btnApply", QStringLiteral("Apply"));
    chkFormat = new QRadioButton(QStringLiteral("I want to format the target file system."), this);
    chkFormat->setObjectName(QStringLiteral("chkFormat"));
    chkUpdateOS = new QRadioButton(QStringLiteral("I want to update Firmware on the sign."), this);
    chkUpdateOS->setObjectName(QStringLiteral("chkUpdateOS"));
    chkUpdateFonts = new QRadioButton(QStringLiteral("I want to update RNX fonts on the sign."), this);
    chkUpdateFonts->setObjectName(QStringLiteral("chkUpdateFonts"));
    // The three radio buttons share one parent, so Qt makes them exclusive and checking one here
    // leaves exactly one chosen.
    chkUpdateFonts->setChecked(true);
    btnOK = NamedButton(this, "btnOK", QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = NamedButton(this, "btnCancel", QStringLiteral("Cancel"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Firmware file:"), this));
    auto *osRow = new QHBoxLayout;
    osRow->addWidget(edOSFile, 1);
    osRow->addWidget(btnBrowse);
    layout->addLayout(osRow);
    layout->addWidget(new QLabel(QStringLiteral("Fonts for RNX Protocol:"), this));
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(lbFonts, 1);
    auto *fontButtons = new QVBoxLayout;
    for (QPushButton *b : {btnAdd, btnRemove, btnUp, btnDown, btnApply})
        fontButtons->addWidget(b);
    fontButtons->addStretch(1);
    fontRow->addLayout(fontButtons);
    layout->addLayout(fontRow, 1);
    for (QRadioButton *r : {chkFormat, chkUpdateOS, chkUpdateFonts})
        layout->addWidget(r);
    auto *okRow = new QHBoxLayout;
    okRow->addStretch(1);
    okRow->addWidget(btnOK);
    okRow->addWidget(btnCancel);
    layout->addLayout(okRow);

    connect(btnAdd, &QPushButton::clicked, this, &TInstallOSDlg::btnAddClick);
    connect(btnRemove, &QPushButton::clicked, this, &TInstallOSDlg::btnRemoveClick);
    connect(btnUp, &QPushButton::clicked, this, &TInstallOSDlg::btnUpClick);
    connect(btnDown, &QPushButton::clicked, this, &TInstallOSDlg::btnDownClick);
    connect(btnApply, &QPushButton::clicked, this, &TInstallOSDlg::btnApplyClick);
    connect(btnBrowse, &QPushButton::clicked, this, &TInstallOSDlg::btnBrowseClick);
    connect(btnOK, &QPushButton::clicked, this, &TInstallOSDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QRadioButton *r : {chkFormat, chkUpdateOS, chkUpdateFonts})
        connect(r, &QRadioButton::toggled, this, &TInstallOSDlg::UpdateButtons);
    connect(lbFonts, &QListWidget::itemSelectionChanged, this, &TInstallOSDlg::UpdateButtons);
    connect(edOSFile, &QLineEdit::textChanged, this, &TInstallOSDlg::UpdateButtons);
    UpdateButtons();
}

QChar TInstallOSDlg::KeyOf(int position)
{
    // For example, position 10 gives 'A' and 36 gives 'a'; 62 or more, and any negative position,
    // give '_'.
    static const QString keys = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return position >= 0 && position < keys.size() ? keys[position] : QChar(u'_');
}

bool TInstallOSDlg::FormatDisk() const { return chkFormat->isChecked(); }
bool TInstallOSDlg::UpdateOS() const { return chkUpdateOS->isChecked(); }
bool TInstallOSDlg::UpdateFonts() const { return chkUpdateFonts->isChecked(); }
// Trimmed, so stray spaces neither fail the isFile check in UpdateButtons nor get saved.
QString TInstallOSDlg::OSFile() const { return edOSFile->text().trimmed(); }

QStringList TInstallOSDlg::FontLines() const
{
    QStringList lines;
    for (const TEntry &e : FEntries)
        lines << e.Line;
    return lines;
}

// ---- Loading --------------------------------------------------------------------------

void TInstallOSDlg::Load()
{
    // Format wins over UpdateOS when both are stored, and fonts is the choice when neither is.
    const RegistryKey key(ConfigKey);
    if (key.ReadBool(QStringLiteral("Format"), false))
        chkFormat->setChecked(true);
    else if (key.ReadBool(QStringLiteral("UpdateOS"), false))
        chkUpdateOS->setChecked(true);
    else
        chkUpdateFonts->setChecked(true);
    QString osFile = key.ReadString(QStringLiteral("OSFile"));
    // An empty stored path falls back to the installer settings' source firmware file.
    if (osFile.isEmpty())
        osFile = TKQOSInstallerSettings::Read().SourceOSFile;
    edOSFile->setText(osFile);
    const int height = key.ReadInteger(QStringLiteral("Height"), 32);

    // Cleared first, so calling Load again replaces the list rather than appending to it.
    FEntries.clear();
    FSavedLines.clear();
    FModified = false;
    // An existing list file is used even when it is empty; the defaults are offered only when the
    // file is absent.
    if (QFileInfo::exists(FontListFileName())) {
        try {
            LoadFontList(FontListFileName());
        } catch (const Exception &e) {
            ShowMessage(e.Message(), LoadResString(SError));
        }
    } else {
        for (const QString &name : defaultFonts(height)) {
            try {
                // Each default goes through AddFontFile, so it is checked and its bytes are queued
                // for copying into the data folder.
                AddFontFile(programFolder() + QStringLiteral("Fonts/") + name + QStringLiteral(".kqf"));
            } catch (const Exception &) {
                // A default font the program folder lacks is simply not offered.
            }
        }
        // The defaults are not saved yet: Apply saves them with their copies.
        FModified = !FEntries.empty();
    }
    // No row is made current after loading.
    Rebuild(-1);
}

bool TInstallOSDlg::Execute()
{
    Load();
    return exec() == QDialog::Accepted;
}

void TInstallOSDlg::LoadFontList(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // FSavedLines keeps the raw lines, blanks included, while FEntries gets only the trimmed
    // nonblank ones. Their files already lie in the folder, so no Copy is set.
    FSavedLines = ReadFontList(path);
    for (const QString &raw : FSavedLines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const TFontListEntry entry = ResolveFontListLine(line, folder);
        FEntries.push_back({entry.Name, line, FontListEntryLoads(entry), std::nullopt});
    }
    Rebuild(-1);
}

int TInstallOSDlg::AddFontFile(const QString &path)
{
    // The read is bounded by MaxFontFileSize.
    const QByteArray bytes = TBoundedReader::ReadFile(path, MaxFontFileSize);
    TKQFontFile font;
    if (!font.LoadFromBytes(bytes) || font.FontName.isEmpty())
        throw Exception(QStringLiteral("\"%1\" is not a sign font file.").arg(QDir::toNativeSeparators(path)));
    if (font.FontName.size() > MaxFontNameLength)
        throw Exception(LoadResString(SFontNameTooLong));

    const QString folder = GetAppDataFolder();
    QString fileName = QFileInfo(path).fileName();
    // A file named after its font (in any case) is listed by the font name
    // alone, which finds the file by that name exactly: the copy takes it.
    const QString ownName = font.FontName + QStringLiteral(".kqf");
    // For example, a file "ss7.KQF" holding font SS7 is listed and copied as "SS7.kqf".
    if (fileName.compare(ownName, Qt::CaseInsensitive) == 0)
        fileName = ownName;
    // A copy never replaces another font's file, nor the font list: it takes
    // the font's own name then, and when that is taken too the file is refused.
    if (!FileTakenBy(fileName, font.FontName).isEmpty()) {
        const QString holder = FileTakenBy(ownName, font.FontName);
        if (!holder.isEmpty())
            throw Exception(QStringLiteral("The font %1 can not be added: the data folder holds the font %2 as %3.")
                                .arg(font.FontName, holder, ownName));
        fileName = ownName;
    }
    // Only the file itself (as the file system finds it) needs no copy: on a
    // case-sensitive one, ss7.kqf is not the SS7.kqf that the line names.
    const QString copy = QDir(folder).filePath(fileName);
    TEntry added{font.FontName, MakeFontListLine(font.FontName, fileName), true, std::nullopt};
    // A copy that does not exist yet has an empty canonical path, so it never matches and the
    // bytes are kept for writing.
    if (QFileInfo(copy).canonicalFilePath() != QFileInfo(path).canonicalFilePath())
        added.Copy = bytes;
    // A font already listed (the name compared case-blind) has its line replaced in place and
    // keeps its position.
    for (TEntry &e : FEntries) {
        if (e.FontName.compare(font.FontName, Qt::CaseInsensitive) == 0) {
            e = added;
            return -1;
        }
    }
    FEntries.push_back(added);
    return int(FEntries.size()) - 1;
}

QString TInstallOSDlg::FileTakenBy(const QString &fileName, const QString &fontName) const
{
    const QString folder = GetAppDataFolder();
    const QString path = QDir(folder).filePath(fileName);
    // The list file itself is reported by its file name.
    if (SameFile(path, FontListFileName()))
        return QFileInfo(FontListFileName()).fileName();
    // Cancel returns to the saved list, so its files are kept as well.
    QStringList lines = FSavedLines;
    for (const TEntry &e : FEntries)
        lines << e.Line;
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const TFontListEntry entry = ResolveFontListLine(line, folder);
        // The font's own file does not count as taken, so re-adding a font may overwrite its
        // earlier copy.
        if (entry.Name.compare(fontName, Qt::CaseInsensitive) != 0 && SameFile(path, entry.Path))
            return entry.Name;
    }
    return QString();
}

// ---- The list ---------------------------------------------------------------------------

void TInstallOSDlg::Rebuild(int current)
{
    // Set so that clear and addItem do not run UpdateButtons on a half-built list; it runs once at
    // the end.
    FUpdating = true;
    lbFonts->clear();
    for (size_t i = 0; i < FEntries.size(); ++i) {
        QString text = QStringLiteral("%1. %2").arg(KeyOf(int(i)), FEntries[i].FontName);
        if (!FEntries[i].Loads)
            text += QStringLiteral("   (does not load)");
        lbFonts->addItem(text);
    }
    if (current >= 0 && current < lbFonts->count()) {
        // ClearAndSelect makes the row both current and selected, which keeps Up and Down usable
        // after a swap.
        lbFonts->setCurrentRow(current, QItemSelectionModel::ClearAndSelect);
    }
    FUpdating = false;
    UpdateButtons();
}

void TInstallOSDlg::Swap(int from, int to)
{
    // Callers pass only valid rows; the list rows and FEntries share indices because Rebuild lists
    // the entries in order.
    std::swap(FEntries[size_t(from)], FEntries[size_t(to)]);
    FModified = true;
    Rebuild(to);
}

void TInstallOSDlg::btnAddClick()
{
    const RegistryKey key(ConfigKey);
    // The chooser starts in the last folder used, or else in the program's Fonts folder.
    const QString start = key.ReadString(QStringLiteral("FontsSource"), programFolder() + QStringLiteral("Fonts/"));
    const QStringList files = ChooseFontFiles(start);
    if (files.isEmpty())
        return;
    for (const QString &file : files) {
        try {
            // Files are added in turn. The first failure shows its message and stops the rest, and
            // the folder is then not remembered; files added before it stay listed.
            const int position = AddFontFile(file);
            // A font file still to be copied is a change to save as well.
            const bool copying =
                std::any_of(FEntries.begin(), FEntries.end(), [](const TEntry &e) { return e.Copy.has_value(); });
            // A replaced line (position -1) counts as a change only while some entry still waits
            // for its copy.
            if (position >= 0 || copying)
                FModified = true;
            // After a replacement, the current row stays where it was.
            Rebuild(position >= 0 ? position : lbFonts->currentRow());
        } catch (const Exception &e) {
            ShowMessage(e.Message(), LoadResString(SError));
            return;
        }
    }
    // The folder of the first chosen file is remembered, with a trailing slash.
    RegistryKey(ConfigKey).WriteString(QStringLiteral("FontsSource"), QFileInfo(files.first()).absolutePath() + u'/');
}

void TInstallOSDlg::btnRemoveClick()
{
    // Rows are erased from the last one back, so the indices still to be visited stay valid.
    for (int row = lbFonts->count() - 1; row >= 0; --row)
        if (lbFonts->item(row)->isSelected())
            FEntries.erase(FEntries.begin() + row);
    FModified = true;
    Rebuild(-1);
}

void TInstallOSDlg::btnUpClick()
{
    const int row = lbFonts->currentRow();
    // Acts only when the current row is also selected, matching UpdateButtons.
    if (row > 0 && lbFonts->item(row)->isSelected())
        Swap(row, row - 1);
}

void TInstallOSDlg::btnDownClick()
{
    const int row = lbFonts->currentRow();
    if (row >= 0 && row + 1 < lbFonts->count() && lbFonts->item(row)->isSelected())
        Swap(row, row + 1);
}

void TInstallOSDlg::SaveFontList()
{
    const QString folder = GetAppDataFolder();
    // Creates the data folder on the first save.
    QDir().mkpath(folder);
    std::vector<std::pair<QString, QByteArray>> files;
    for (const TEntry &e : FEntries)
        if (e.Copy)
            files.emplace_back(ResolveFontListLine(e.Line, folder).Path, *e.Copy);
    files.emplace_back(FontListFileName(), MakeFontList(FontLines()));
    // The copies and the list are handed over in one call, with the list last.
    WriteWholeFiles(files);
    // Copies are dropped only after the write returns. If it throws, they stay pending and
    // FModified stays true, so Apply or OK can try again.
    for (TEntry &e : FEntries)
        e.Copy.reset();
    // FileTakenBy now sees the list as written.
    FSavedLines = FontLines();
    FModified = false;
}

void TInstallOSDlg::btnApplyClick()
{
    try {
        SaveFontList();
    } catch (const Exception &e) {
        ShowMessage(e.Message(), LoadResString(SError));
    }
    // After a successful save FModified is false, so this disables Apply.
    UpdateButtons();
}

void TInstallOSDlg::btnBrowseClick()
{
    const QString current = OSFile();
    // The chooser starts in the current file's folder, or in the program folder when the field is
    // empty.
    const QString folder = current.isEmpty() ? programFolder() : QFileInfo(current).absolutePath();
    const QString chosen = ChooseOSFile(folder, current);
    if (!chosen.isEmpty())
        edOSFile->setText(chosen);
}

void TInstallOSDlg::btnOKClick()
{
    // An empty list is refused only when fonts are to be updated.
    if (UpdateFonts() && FEntries.empty()) {
        ShowMessage(EmptyFontListMessage(), QStringLiteral("Warning"));
        return;
    }
    QStringList broken;
    for (const TEntry &e : FEntries)
        if (!e.Loads)
            broken << e.FontName;
    if (UpdateFonts() && !broken.isEmpty()) {
        // The installation would stop at the first of them.
        ShowMessage(QStringLiteral("These fonts do not load, so the installation would stop at them: %1.\n"
                                   "Remove them from the list or add their font files again.")
                        .arg(broken.join(QStringLiteral(", "))),
                    QStringLiteral("Warning"));
        return;
    }
    try {
        if (UpdateOS())
            ReadFirmwareFile(OSFile());  // the signature, or the file's own failure
        if (UpdateFonts()) {
            // The fonts already in the data folder, as the installation will
            // find them; an added font was checked as it was added.
            QStringList inPlace;
            // Entries awaiting a copy are skipped: their files are not in the folder yet, and
            // AddFontFile checked them.
            for (const TEntry &e : FEntries)
                if (!e.Copy)
                    inPlace << e.Line;
            LoadListedFonts(inPlace, GetAppDataFolder());
        }
        // The list is saved whichever of the three actions is chosen.
        SaveFontList();
        RegistryKey key(ConfigKey);
        // All three flags are written, and only the chosen one is true; Load reads Format first,
        // then UpdateOS.
        key.WriteBool(QStringLiteral("UpdateOS"), UpdateOS());
        key.WriteBool(QStringLiteral("UpdateFonts"), UpdateFonts());
        key.WriteBool(QStringLiteral("Format"), FormatDisk());
        key.WriteString(QStringLiteral("OSFile"), OSFile());
        key.Flush();
    } catch (const Exception &e) {
        ShowMessage(e.Message(), LoadResString(SError));
        return;
    }
    // The dialog is accepted only after every step above succeeded.
    accept();
}

void TInstallOSDlg::UpdateButtons()
{
    // Also skipped while Rebuild refills the list; the flag is set here so that signals raised by
    // these changes do not re-enter.
    if (FUpdating)
        return;
    FUpdating = true;
    const bool os = UpdateOS();
    edOSFile->setEnabled(os);
    btnBrowse->setEnabled(os);
    const bool fonts = UpdateFonts();
    const int row = lbFonts->currentRow();
    // Rows count as selected only while fonts are the choice.
    const bool selected = fonts && !lbFonts->selectedItems().isEmpty();
    const bool currentSelected = selected && row >= 0 && lbFonts->item(row)->isSelected();
    lbFonts->setEnabled(fonts);
    btnAdd->setEnabled(fonts);
    btnRemove->setEnabled(selected);
    btnUp->setEnabled(currentSelected && row > 0);
    btnDown->setEnabled(currentSelected && row + 1 < lbFonts->count());
    btnApply->setEnabled(fonts && FModified);
    // OK needs an existing regular file only when firmware is chosen.
    btnOK->setEnabled(!os || QFileInfo(OSFile()).isFile());
    FUpdating = false;
}

// ---- Dialogs ----------------------------------------------------------------------------

QStringList TInstallOSDlg::ChooseFontFiles(const QString &folder)
{
    // The "(*.*) (*)" pattern lets the all-files filter match names without a dot too.
    return QFileDialog::getOpenFileNames(this, QString(), folder,
                                         LoadResString(SKQFontFiles) + QStringLiteral("(*.kqf);;") +
                                             LoadResString(SAllFiles) + QStringLiteral("(*.*) (*)"));
}

QString TInstallOSDlg::ChooseOSFile(const QString &folder, const QString &name)
{
    // The dialog opens on the current file's name inside folder.
    const QString start = name.isEmpty() ? folder : QDir(folder).filePath(QFileInfo(name).fileName());
    QFileDialog dialog(this, QString(), start,
                       LoadResString(SSystemFiles) + QStringLiteral("(*.sys);;") + LoadResString(SAllFiles) +
                           QStringLiteral("(*.*) (*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A name typed without a suffix gets ".sys".
    dialog.setDefaultSuffix(QStringLiteral("sys"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void TInstallOSDlg::ShowMessage(const QString &text, const QString &caption)
{
    // Every message of the dialog is shown as a warning box.
    QMessageBox::warning(this, caption, text);
}
