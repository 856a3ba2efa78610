#pragma once
// The "Frame" page of the schedule window: the frame's source, its enter and
// exit effects with their speed and direction buttons, its pause, and for a
// text task "Rotate display" with the running gap and direction. It shows the
// frame it is given and writes every change into it (scrolling rebuilds the
// task's frames through the document).
#include <QWidget>
#include <vector>

class IRdfPageHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TRdfDocument;
class TRdfFrame;
class TRdfNode;
class TRdfTask;

class TRdfFramePage : public QWidget {
    Q_OBJECT
public:
    TRdfFramePage(TRdfDocument &document, IRdfPageHost &host, QWidget *parent);

    // Fills the page from a frame node; only codes outside the tables are
    // stored back, as shown.
    void Show(TRdfNode *node);
    // The node shown is about to go: the page lets go of it.
    void Forget() { FNode = nullptr; }
    // The "Size:" label, kept by the preview.
    void ShowImageSize(const QString &text);

signals:
    // "Duplicate Frame Settings": the window opens its dialog.
    void duplicateClicked();

private:
    TRdfTask *Task() const;
    TRdfFrame *Frame() const;
    void UpdateMethodButtons();
    void UpdateGapControls();
    void MetParamClick(int tag);
    // "Rotate display" (direction -1) or a running direction (0 left, 1 up).
    void RotateChanged(bool scrolling, int direction);
    void GapEdited();
    void GapUnitChanged(int unit);
    // The end of every write; effects and pauses also restart the previews.
    void Edited(bool restartPreviews);

    TRdfDocument &FDocument;
    IRdfPageHost &FHost;
    TRdfNode *FNode = nullptr;
    // Raised while the page is filled, so that the scrolling handlers leave
    // alone what the filling causes.
    int BusyCount = 0;

    QLabel *labFrameSource, *labImageSize, *labGap;
    QComboBox *cbFrameMethodIn, *cbFrameMethodOut, *cbFramePause;
    std::vector<QToolButton *> MetParamButtons;  // by tag: 1-8, 11-16, 21-28, 31-36
    QCheckBox *chkRotate;
    QLineEdit *edRotateGapWidth;
    QComboBox *cbRotateGapUnit;
    QToolButton *RotateLeftSpeedButton, *RotateUpSpeedButton;
};
