#pragma once
// TKQOpenDialog: the program's open dialog for pictures. A Qt file dialog
// (never the desktop's native one, which cannot hold our panel) widened by a
// panel that previews the selected file in a TKQImage, animated when
// EnableAnimation is set, shows its size and opens a larger preview window.
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;
class TKQImage;

// A panel that shows a caption in its middle; when painting it or its image
// fails, the caption becomes "Invalid image" and the failure goes no further.
class TSilentPaintPanel : public QFrame {
    Q_OBJECT
public:
    explicit TSilentPaintPanel(QWidget *parent = nullptr);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &caption);
    // A painting inside the panel failed.
    void PaintFailed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FCaption;
};

// A push button of a dialog, found by tests under name; Enter in the dialog
// does not press it unless it is made the default.
QPushButton *NamedButton(QWidget *parent, const char *name, const QString &text);

// True when the path names something whose attributes can be read.
bool PictureFileExists(const QString &path);

// Filters of the form "Description|*.a;*.b|..." as Qt name filters
// ("Description (*.a *.b)"); a description that already lists its patterns
// in brackets keeps only its text.
QStringList FilterToNameFilters(const QString &filter);

class TKQOpenDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TKQOpenDialog(QWidget *parent = nullptr);
    ~TKQOpenDialog() override;

    // "Description|*.a;*.b|..." as the program's catalogue writes filters.
    QString Filter() const { return FFilter; }
    void SetFilter(const QString &filter);

    bool EnableAnimation = true;

    // Runs the dialog; true when a file was chosen (FileName()).
    bool Execute();
    QString FileName() const;

    // The selected file changed: preview it, or show that there is none
    // (with the message of a GIF refused for its many frames).
    void UpdatePreview(const QString &fileName);
    // Opens the larger preview window of the file previewed.
    virtual void ShowPreview();
    // The preview window, built but not shown (ShowPreview runs it modally).
    std::unique_ptr<QDialog> CreatePreviewForm();
    // Client size of the preview window: the image plus frame and margins,
    // at most three quarters of the monitor each way.
    static QSize PreviewClientSize(QSize frame, QSize image, QSize monitor);

    QFrame *PicturePanel = nullptr;
    QLabel *PictureLabel = nullptr;
    QToolButton *PreviewButton = nullptr;
    TSilentPaintPanel *PaintPanel = nullptr;
    TKQImage *PaintBox = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void ShowNoPicture();

    QString FFilter;
    QString FLastName;
};

// Asks for a picture file (TKQOpenDialog, the file must exist) and reads it
// as ReadPictureFile does (a GIF's first frame); the picture comes back mapped to
// the sign's colours. A null image when the user cancels or the picture is
// empty; a file that cannot be read is reported in a message box.
QImage OpenSignPicture(QWidget *parent, int32_t colorType);
