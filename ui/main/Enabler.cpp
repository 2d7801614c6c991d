/*
 * Walks a widget tree and the action list to set one enabled state across both; a null list or
 * panel is skipped.
 */
#include "ui/main/Enabler.h"
#include "ui/main/ActionList.h"
#include <QWidget>

void SetControlTreeEnabled(QWidget *control, bool enabled)
{
    if (!control)
        return;
    // Setting the parent alone is not enough: Qt keeps a child that was disabled explicitly
    // disabled when its parent is enabled again.
    const auto children = control->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        SetControlTreeEnabled(child, enabled);
    control->setEnabled(enabled);
}

static void setImageActions(TActionList *actions, QWidget *panel, bool enabled)
{
    if (actions) {
        for (QAction *a : actions->Actions())
            if (TActionList::Tag(a) == 1)
                a->setEnabled(enabled);
    }
    SetControlTreeEnabled(panel, enabled);
}

void EnableImageActions(TActionList *actions, QWidget *panel) { setImageActions(actions, panel, true); }
void DisableImageActions(TActionList *actions, QWidget *panel) { setImageActions(actions, panel, false); }
