#pragma once
// Widgets in a scrolling column that turn their value on the mouse wheel only
// while they have the keyboard focus: a wheel that merely passes over them
// while the column scrolls must not change a choice (a combo box would).
class QWidget;

namespace oi {

// The widget takes the focus on a click or Tab; without it, wheel events go
// on to its parents.
void TakeWheelOnlyWithFocus(QWidget *Widget);

} // namespace oi
