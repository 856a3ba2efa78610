#pragma once
// "Set Task Active Area": the sign screen at one pixel per sign pixel with
// the outlines of the sibling tasks, a frame that moves and resizes the
// chosen task's area, and four number fields. Changes go into the task
// objects at once; the schedule window marks the document afterwards.
#include "editors/taskarea.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TResizeFrame;

class TSetTaskRectDlg : public QDialog {
    Q_OBJECT
public:
    // selected: the task or sequence the dialog opens on.
    TSetTaskRectDlg(TRdfDocument &document, TRdfNode *selected, QWidget *parent = nullptr);

    // Fills the dialog and runs it modally; true when closed with OK ("Close"
    // and Escape both give OK).
    bool Execute();
    // Fills the dialog without running it.
    void Prepare();

    // The node whose children are listed.
    TRdfNode *TaskList() const { return FTaskList; }
    // The listed task the fields and the frame show.
    TRdfNode *CurrentNode() const;
    // The paint box's position inside the scrolled area.
    QPoint ScreenOrigin() const;

    QLabel *Label1;
    QComboBox *ComboBox1;
    QScrollArea *ScrollBox1;
    QWidget *pbScreenBox;
    QSpinBox *SpinEdit1, *SpinEdit2, *SpinEdit3, *SpinEdit4;
    QPushButton *Button1;
    TResizeFrame *AreaFrame;

protected:
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ComboBox1Click();
    void OnSpinEditChange(TAreaField field, int value);
    void ApplyRect(const QRect &signRect);
    void ShowArea(const TTaskArea &area);
    void PlaceFrame(const TTaskArea &area);
    void PaintScreen();
    void ConstrainDrag(int flags, int &dx, int &dy);

    TRdfDocument &FDocument;
    TRdfNode *FSelected;
    TRdfNode *FTaskList;
    QWidget *FCanvas;
    bool FUpdating = false;
};
