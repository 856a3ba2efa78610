/*
 * Wraps a help request in a Qt event, whose type is registered on first use, and posts it to the
 * application object.
 */
#include "foundation/wincomm.h"

#include "foundation/common.h"

#include <QCoreApplication>

TWinCommEvent::TWinCommEvent(int wParam, uint32_t lParam) : QEvent(EventType()), WParam(wParam), LParam(lParam) {}

QEvent::Type TWinCommEvent::EventType()
{
    // Zero means no type is registered yet, so the first call registers one and later calls reuse
    // the stored number.
    if (WinCommMsg == 0)
        WinCommMsg = uint32_t(QEvent::registerEventType());
    return QEvent::Type(WinCommMsg);
}

void RequestHelp(int helpContext)
{
    QCoreApplication::postEvent(QCoreApplication::instance(), new TWinCommEvent(helpContext, WinCommHELP));
}
