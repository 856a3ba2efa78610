#include "editors/widgets/rdfpreviewform.h"

#include "platform/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const QString RdfKey = QStringLiteral("\\Rdf");
}

TRdfPreviewForm::TRdfPreviewForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("RdfPreviewForm"));
    setWindowTitle(QStringLiteral("Script Preview"));
    resize(400, 140);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The placement is read as one: the first missing value ends it.
    const RegistryKey key(RdfKey);
    const char *names[4] = {"Preview2Left", "Preview2Top", "Preview2Width", "Preview2Height"};
    int values[4] = {0, 0, 0, 0};
    int read = 0;
    for (; read < 4 && key.ValueExists(QLatin1String(names[read])); ++read)
        values[read] = key.ReadInteger(QLatin1String(names[read]), 0);
    if (read >= 2)
        MoveFrame(QPoint(values[0], values[1]));
    if (read == 4 && values[2] > 0 && values[3] > 0)
        resize(values[2], values[3]);
    if (read == 4 && key.ReadBool(QStringLiteral("Preview2Maximized"), false))
        setWindowState(windowState() | Qt::WindowMaximized);
    RdfPreviewHost = this;
}

TRdfPreviewForm::~TRdfPreviewForm()
{
    if (RdfPreviewHost == this)
        RdfPreviewHost = nullptr;
    // A hosted preview belongs to its schedule window.
    SetPreview(nullptr);
    RegistryKey key(RdfKey);
    const bool maximized = isMaximized();
    if (!maximized && !isMinimized()) {
        key.WriteInteger(QStringLiteral("Preview2Left"), x());
        key.WriteInteger(QStringLiteral("Preview2Top"), y());
        key.WriteInteger(QStringLiteral("Preview2Width"), width());
        key.WriteInteger(QStringLiteral("Preview2Height"), height());
    }
    key.WriteBool(QStringLiteral("Preview2Maximized"), maximized);
}

void TRdfPreviewForm::SetPreview(QWidget *preview)
{
    if (FPreview == preview)
        return;
    if (FPreview) {
        layout()->removeWidget(FPreview);
        FPreview->hide();
        FPreview->setParent(nullptr);
    }
    FPreview = preview;
    if (preview) {
        preview->setParent(this);
        layout()->addWidget(preview);
        preview->show();
    }
}

void TRdfPreviewForm::FitFrameOnScreen()
{
    const QRect frame = frameGeometry();
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect fitted = FitOnScreen(frame, screen->availableGeometry());
    if (fitted == frame)
        return;
    resize(size() - (frame.size() - fitted.size()));
    MoveFrame(fitted.topLeft());
}

void TRdfPreviewForm::MoveFrame(const QPoint &topLeft)
{
    FRequested = topLeft;
    move(topLeft);
}

void TRdfPreviewForm::ShowPreviewWindow()
{
    // A placement stored on a larger screen, or the window system's own
    // choice, may leave part of the window off the screen. The frame is what
    // must fit, title bar included: move() places the frame, also before the
    // first show. The frame's size is known only once the window system has
    // framed the shown window, which may be after show() returns: the fit is
    // then made when that placement arrives.
    FPlacing = !isVisible() && !isMaximized();
    if (FPlacing)
        FitFrameOnScreen();
    show();
    FitWhenFramed();
    raise();
    activateWindow();
}

void TRdfPreviewForm::FitWhenFramed()
{
    if (!FPlacing || frameGeometry() == geometry())
        return;
    FPlacing = false;
    FitFrameOnScreen();
}

void TRdfPreviewForm::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    FitWhenFramed();
}

void TRdfPreviewForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FitWhenFramed();
}

QRect FitOnScreen(const QRect &window, const QRect &screen)
{
    QRect fitted(window.topLeft(), window.size().boundedTo(screen.size()));
    fitted.moveRight(std::min(fitted.right(), screen.right()));
    fitted.moveBottom(std::min(fitted.bottom(), screen.bottom()));
    fitted.moveLeft(std::max(fitted.left(), screen.left()));
    fitted.moveTop(std::max(fitted.top(), screen.top()));
    return fitted;
}
