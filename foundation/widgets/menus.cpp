/*
 * Creates menus and items that code can find by object name; each menu stores its help context in
 * a "HelpContext" property.
 */
#include "foundation/widgets/menus.h"

#include <QAction>
#include <QMenu>

QMenu *NewMenu(QWidget *owner, const char *name, const QString &caption, int helpContext)
{
    auto *menu = new QMenu(caption, owner);
    menu->setObjectName(QLatin1String(name));
    menu->setProperty("HelpContext", helpContext);
    return menu;
}

QAction *AddMenuItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut)
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    // The empty default sequence leaves the item without a shortcut.
    item->setShortcut(shortcut);
    return item;
}
