#pragma once
// The program's help window: shows the program's own help page for a help
// context. It stands in for the separate help program: the pages are part of
// the program (Qt resources under ":/help/"), so nothing outside is started.
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

class THelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget *parent = nullptr);

    // Shows the page of that help context (the contents for an unknown one).
    void ShowContext(int context);
    QUrl CurrentPage() const;

    // The page, with its section, that tells about a help context; the
    // contents page for a context no page tells about.
    static QUrl PageOfContext(int context);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QTextBrowser *FBrowser;
    QToolButton *FBack, *FForward, *FContents;
};
