#pragma once
// The "Task" page of the schedule window: the source, the area (changed
// through the area dialog), the schedule with its dates, times and week days,
// "Disable Message", the priority inside a sequence, and the border. It shows
// the task or sequence it is given and writes every change into it.
#include <QWidget>
#include <vector>

class IRdfPageHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TColorPanel;
class TRdfDocument;
class TRdfNode;
class TRdfTask;

class TRdfTaskPage : public QWidget {
    Q_OBJECT
public:
    TRdfTaskPage(TRdfDocument &document, IRdfPageHost &host, QWidget *parent);

    // Fills the page from a task or sequence node; the document stays as it was.
    void Show(TRdfNode *node);
    // The node shown is about to go: the page lets go of it.
    void Forget() { FNode = nullptr; }

signals:
    // "Change": the window opens the area dialog.
    void changeAreaClicked();

private:
    TRdfTask *Task() const;
    void UpdateScheduleEdits();
    void UpdateDisabledState();
    void ScheduleEditChanged(size_t index);
    void BorderColorClick();
    // The end of every write; the border's also rebuild the previews.
    void Edited(bool rebuildPreviews);

    TRdfDocument &FDocument;
    IRdfPageHost &FHost;
    TRdfNode *FNode = nullptr;
    bool FFilling = false;

    QLabel *labTaskSource;
    QLineEdit *edTaskLeft, *edTaskTop, *edTaskWidth, *edTaskHeight;
    QComboBox *cbTaskSchedule;
    std::vector<QLineEdit *> ScheduleEdits;  // in ScheduleFields() order
    std::vector<QCheckBox *> WeekDayBoxes;   // "Sun" .. "Sat"
    QCheckBox *chkDisable;
    QComboBox *cbPriority;
    std::vector<QComboBox *> BorderCombos;   // left, top, right, bottom, margin
    TColorPanel *BorderColorPanel;
};
