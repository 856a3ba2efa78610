#pragma once
// TImageToolPanel: the main window's drawing tools with their parameter list,
// the palettes of sign colours (the tri-colour pane for colour types 0 to 3,
// the RGB pane from type 4) and the animation panel. It keeps the pressed
// tool, each tool group's parameter and the two colour pairs as values,
// shows them on its controls, and tells its owner through hooks what the
// user changed. The main window places the controls and passes the events
// on to the active image window.
#include "foundation/docprotocol.h"

#include <QList>
#include <QObject>
#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QWidget;

// A fore and a back colour, as one palette offers them.
struct TColorPair {
    TColor Fore = clRed;
    TColor Back = clBlack;
};

struct TImageToolPanelHooks {
    // A tool event (TToolChangeReason) for the active image window.
    std::function<void(int tool, int reason)> ToolChanged;
    // A colour pair took another colour: the colour list and the text
    // defaults follow.
    std::function<void()> ColorsChanged;
    // Whether an image window is active: below colour type 4 a palette
    // click then chooses the tri-colour pair, otherwise the RGB pair.
    std::function<bool()> ImageActive;
    // A command of the animation panel for the active image window.
    std::function<void(const TAnimCommand &command)> AnimCommand;
};

class TImageToolPanel : public QObject {
public:
    // The controls belong to the owner (the main window) until it places them.
    explicit TImageToolPanel(QWidget *owner);

    TImageToolPanelHooks Hooks;

    // The controls, for the main window to place: the tools with their
    // parameter list and the RGB pane on its drawing-tools page, the
    // tri-colour pane on its image status page, the animation panel beside
    // the documents.
    QWidget *ToolPane() const { return pnImageTools; }
    QWidget *RGBColorPane() const { return pnRGBColorPane; }
    QWidget *TriColorPane() const { return pnTriColorPane; }
    QWidget *AnimToolBox() const { return pnAnimToolBox; }

    // What strokes draw with for a colour type; the colour list's index and
    // the grid state are the main window's.
    TImageToolState State(int32_t colorType) const;
    int Tool() const { return FTool; }
    TColorPair RGBPair() const { return FRGBPair; }
    void SetRGBPair(const TColorPair &pair);

    // A click on the tool's button: another tool or the same again.
    void ClickTool(int tool);
    // The palettes show the colour type's colours; both pairs snap to it.
    void ApplyColorType(int32_t colorType);
    // The colour editor of the colour type on the RGB pane's fore or back
    // colour (only from type 4).
    void PickRGBColor(bool fore);
    // The animation panel shows the frames, the current one and its delay.
    void ShowAnimFrames(const QList<TTiledImage> &frames, int current, int delay);
    // No animation is active: the panel hides and lets go of the frames it
    // showed, so a closed window's pictures are freed.
    void HideAnimPanel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateTools();
    void CreatePalettes();
    void CreateAnimPanel();
    void UpdateToolParamList();
    void OnToolParamClick();
    // The colour of a palette's swatch for the colour type.
    TColor SwatchColor(QLabel *panel) const;
    void OnSelectColor(QLabel *panel, Qt::MouseButton button);
    void ShowPairs();
    void OnAnimDelayEdited();
    void UpdateAnimFrameHeight();
    void Notify(int reason);

    // The values.
    int FTool = 3; // the pencil
    // The parameter item of each tool group: select and text, erase, line,
    // shapes.
    std::array<int, 4> FParams{};
    TColorPair FTriPair;
    TColorPair FRGBPair;
    int32_t FColorType = 1;
    QList<TTiledImage> FAnimFrames;

    // The controls.
    QWidget *pnImageTools = nullptr;
    QList<QToolButton *> ToolButtons; // btnMarquee .. btnText, by tag
    QListWidget *lbToolParam = nullptr;
    QWidget *pnRGBColorPane = nullptr;
    QLabel *pnRGBForeColor = nullptr, *pnRGBBackColor = nullptr;
    QList<QLabel *> RGBColorPanels; // pnRGBColor00 .. pnRGBColor75
    QWidget *pnTriColorPane = nullptr;
    QLabel *pnForeground = nullptr, *pnBackground = nullptr;
    QList<QLabel *> TriColorPanels; // pnColor0 .. pnColor7
    QWidget *pnAnimToolBox = nullptr;
    QListWidget *lbAnimFrames = nullptr;
    QLineEdit *edAnimFrameDelay = nullptr;
};
