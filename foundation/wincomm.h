#pragma once
// The program's own message "KQWinCommMsg", as a Qt event. A window of any
// layer asks for help by posting a HELP request to the application object; the
// main window's help link answers it. A dialog with a help button connects the
// button to RequestHelp with its help context, and carries the same number in
// its "HelpContext" property, which F1 finds.
#include <QEvent>
#include <cstdint>

// Request codes: four ASCII characters read as a little-endian number.
constexpr uint32_t WinCommHELP = 0x504C4548; // "HELP"
constexpr uint32_t WinCommGETI = 0x49544547; // "GETI"
// Answers: "QOR" to GETI, "OK" to every other request.
constexpr uint32_t WinCommAnswerQOR = 0x00524F51;
constexpr uint32_t WinCommAnswerOK = 0x4B4F;

class TWinCommEvent : public QEvent {
public:
    TWinCommEvent(int wParam, uint32_t lParam);
    // The event type WinCommMsg, registered on first use.
    static QEvent::Type EventType();

    int WParam;
    uint32_t LParam;
    uint32_t Result = 0; // set by whoever handles a sent (not posted) request
};

// Posts a HELP request for that help context to the application.
void RequestHelp(int helpContext);
