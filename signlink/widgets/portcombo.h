#pragma once
// The serial-port boxes of the link dialogs.
#include <QStringList>

class QComboBox;

// Adds the serial ports and extra, sorted without regard to case, to box the
// first time it shows: listing the ports asks the system about every device,
// which a dialog made at start-up and perhaps never opened should not cost.
// A port typed or set before keeps its text.
void FillPortsWhenShown(QComboBox *box, const QStringList &extra = {});
