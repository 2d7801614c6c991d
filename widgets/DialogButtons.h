#pragma once
// The OK and Cancel buttons a dialog ends with: "OK" is the default button,
// and the two are named btnOK and btnCancel, which the tests and the dialogs'
// own code find them by.
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace oi {

void createOkCancel(QWidget *parent, QPushButton *&ok, QPushButton *&cancel);
// The two buttons at the right end of a new row, for the dialog's layout.
QHBoxLayout *okCancelRow(QWidget *parent, QPushButton *&ok, QPushButton *&cancel);

} // namespace oi
