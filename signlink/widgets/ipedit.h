#pragma once
// An IP-address entry: four octet boxes with dots between them, keyed like
// one field (space or "." goes on to the next octet, the arrows, Home, End
// and Backspace cross from octet to octet).
#include <QFrame>
#include <QLineEdit>
#include <cstdint>

class QLabel;
class TIpEdit;

// One octet box; knows its place in the control.
class TIpOctetEdit : public QLineEdit {
    Q_OBJECT
public:
    TIpOctetEdit(TIpEdit *owner, int index);
    const int Index;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TIpEdit *FOwner;
};

class TIpEdit : public QFrame {
    Q_OBJECT
public:
    explicit TIpEdit(QWidget *parent = nullptr);

    // The four octets as numbers joined by "." (an octet that is no number gives 0).
    QString Address() const;
    // Splits text at "." into at most four octets; missing ones become empty.
    void SetAddress(const QString &text);

    // The address with the first octet in the lowest byte.
    uint32_t GetValue() const;
    void SetValue(uint32_t value);

    TIpOctetEdit *Octet(int index) const { return FOctets[index]; }
    // The number of an octet box: 0 when it is no number, at most 255.
    int OctetValue(int index) const;

private:
    friend class TIpOctetEdit;
    // Focus to octet index with the cursor at pos (-1: at the end).
    void MoveTo(int index, int pos);
    TIpOctetEdit *FOctets[4];
    QLabel *FDots[3];
};
