#pragma once
// Where a dialog opens: centred on the screen, on the main window (the top
// of its chain of owners) or on the window that owns it. The place is taken
// each time the dialog is shown, when its size is final, and replaces the
// toolkit's own centring on the owner.
class QWidget;

namespace oi {

enum class TDialogPlacement
{
    Screen,     // the available area of the owner's screen (or the primary one)
    MainWindow, // the outermost owner; the screen when there is none
    Owner,      // the window that owns the dialog; the screen when there is none
};

void PlaceDialog(QWidget *Dialog, TDialogPlacement Placement);

} // namespace oi
