#pragma once
// The main window as an image window's tests see it: the tool state it
// hands out and what the window shows on it.
#include "editors/widgets/imageview.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class FakeHost : public IDocumentHost, public IImageToolHost {
public:
    TImageToolState State;
    int DocChanged = 0;
    QStringList Recent;
    QString DrawStatus;
    QSize ImageSize;
    int Zoom = 0;
    TImageForm *Form = nullptr;
    // Told as each change is recorded, while the edit's kept pixels are there.
    std::function<void()> OnDocChanged;

    void PostDocChanged() override
    {
        ++DocChanged;
        if (OnDocChanged)
            OnDocChanged();
    }
    void PostGridLines(int, int) override {}
    void AddRecentFile(const QString &fileName) override { Recent << fileName; }
    void UpdateDocumentTools() override {}
    void SetTextStatus(int, const QString &) override {}
    TImageToolState ImageTools() const override { return State; }
    void PressTool(int tool) override
    {
        const int old = State.Tool;
        State.Tool = tool;
        if (Form)
            Form->ToolChanged(tool, old == tool ? tcSameTool : tcOtherTool);
    }
    void ShowImageColors(TColor, TColor, int) override {}
    void ShowImageZoom(int level) override { Zoom = level; }
    void ShowImageSize(int width, int height) override { ImageSize = QSize(width, height); }
    void ShowDrawStatus(const QString &text) override { DrawStatus = text; }
    void PickForeColor() override {}
    void PickBackColor() override {}
    void ShowAnimFrames(const QList<TTiledImage> &, int, int) override {}
};

// The paint-box point at the centre of an image pixel.
inline QPoint ScreenPoint(const TImageForm &form, int x, int y)
{
    const int half = ImageToScreen(1, form.ZoomLevel()) / 2;
    return QPoint(ImageToScreen(x, form.ZoomLevel()) + 6 + half, ImageToScreen(y, form.ZoomLevel()) + 6 + half);
}
