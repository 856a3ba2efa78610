#pragma once
// The about box: the product name, the version of the build and, for the
// manufacturer, the link counters. What the user types into it is a command
// that the main window runs after it closed (RunAboutCommand).
#include <QDialog>

class QFrame;
class QLabel;

class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDlg(QWidget *owner);

    // Shows the box modally; true when it was closed with OK.
    bool Execute();
    // What was typed (after the counters line at product level 2).
    QString Command() const;

    QLabel *labProductName1, *labProductName2, *labVersion, *labCommand;
    QFrame *pnPicture;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void FormKeyPress(QKeyEvent *event);
};

// "Version a.b Release c Build d" from a four-part file version "a.b.c.d".
QString VersionText(const QString &fileVersion);

// The hidden command words; typed into the about box they change settings.
struct TAboutCommandWords {
    QString ShowHiddens = QStringLiteral("open veilers");
    QString HideHiddens = QStringLiteral("mask veilers");
    QString PickLevel = QStringLiteral("pickat"); // followed by a blank and a level word
};

// What a command changed.
struct TAboutCommandResult {
    bool LevelChanged = false; // the menus of the product level need a refresh
    QString Message;           // to show the user; empty for none
};

// Runs what was typed into the about box: the words "ShowHiddens" on and off,
// and the product level. Any other text does nothing.
TAboutCommandResult RunAboutCommand(const QString &typed, const TAboutCommandWords &words = {});
