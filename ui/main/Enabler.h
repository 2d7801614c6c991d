#pragma once
// Switching the image-dependent commands and the adjustments column together.
class QWidget;
class TActionList;

// Sets Enabled on every widget under control, children before their parent,
// then on control itself.
void SetControlTreeEnabled(QWidget *control, bool enabled);
// Enables every action with Tag 1, then the whole control tree of panel.
void EnableImageActions(TActionList *actions, QWidget *panel);
// The same with false.
void DisableImageActions(TActionList *actions, QWidget *panel);
