/*
 * Creates commands as QAction children of the list and finds them again through Qt's object tree,
 * so no separate container has to be kept in step. The tag and category travel on the action
 * itself as dynamic properties.
 */
#include "ui/main/ActionList.h"
#include <QVariant>

namespace {
const char *const kTag = "Tag";
const char *const kCategory = "Category";
}

QAction *TActionList::Add(const QString &name, const QString &category, const QString &caption,
                          int tag, bool enabled, const QString &hint, const QKeySequence &shortcut)
{
    auto *a = new QAction(caption, this);
    a->setObjectName(name);
    a->setProperty(kCategory, category);
    SetTag(a, tag);
    a->setEnabled(enabled);
    if (!hint.isEmpty()) {
        // Splits at the first bar: "Open|Open an image" has it at 4, giving the tool tip "Open"
        // and the status text "Open an image".
        const int bar = hint.indexOf(QLatin1Char('|'));
        a->setToolTip(bar < 0 ? hint : hint.left(bar));
        a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    }
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

QList<QAction *> TActionList::Actions() const
{
    return findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
}

QAction *TActionList::Find(const QString &name) const
{
    return findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

int TActionList::Tag(const QAction *action)
{
    // An action without the property yields an invalid QVariant, which toInt turns into 0.
    return action ? action->property(kTag).toInt() : 0;
}

void TActionList::SetTag(QAction *action, int tag)
{
    action->setProperty(kTag, tag);
}

QString TActionList::Category(const QAction *action)
{
    return action ? action->property(kCategory).toString() : QString();
}
