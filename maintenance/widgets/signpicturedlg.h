#pragma once
// "Sign Snapshot": the picture on the sign's screen, zoomed by whole pixels
// (1:1 to 1:8, kept in "\Snap" "ZoomValue"), and its export as BMP, GIF, PNG
// or JPEG.
#include <QDialog>
#include <QImage>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

// The picture stretched by whole pixels over the whole box.
class TSnapshotBox : public QWidget {
    Q_OBJECT
public:
    explicit TSnapshotBox(QWidget *parent = nullptr);
    const QImage *Picture = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TSignPictureDlg : public QDialog {
    Q_OBJECT
public:
    // readSnapshot runs the snapshot job under the progress window and gives
    // the sign's picture (empty after a failure).
    explicit TSignPictureDlg(std::function<QImage()> readSnapshot, QWidget *parent = nullptr);
    ~TSignPictureDlg() override;

    enum TExportKind { ekBmp = 0, ekGif = 1, ekPng = 2, ekJpeg = 3 };
    static inline const QString ExportName = QStringLiteral("QOR Sign Snapshot.bmp");

    int Zoom = 1;
    QImage Picture;

    QScrollArea *ScrollBox1;
    TSnapshotBox *pbImage;
    QPushButton *BnRefresh, *BnExport, *BnClose, *BnZoomIn, *BnZoomOut;
    QLabel *lbWidth, *lbHeight, *lbZoom;

    void Execute();
    void BnRefreshClick();
    void ZoomIn() { SetZoom(Zoom * 2); }
    void ZoomOut() { SetZoom(Zoom / 2); }
    void BnExportClick();
    // Writes the picture as kind to fileName (its extension added when it
    // has none); the error text, empty on success. The file is replaced whole.
    QString ExportTo(QString fileName, TExportKind kind) const;

private:
    void SetZoom(int zoom);
    void PlaceImage();
    std::function<QImage()> FReadSnapshot;
};
