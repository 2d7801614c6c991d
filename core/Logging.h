#pragma once
// The program's log: time-stamped lines in the log window, and error boxes for
// failures the user must see. Safe from any thread: a worker's line (and box)
// is handed to the GUI thread and done there in call order, while the worker
// goes on; it never waits for the GUI thread.
#include <QString>
#include <functional>

class QWidget;

void LogMessage(const QString &text);
void LogError(const QString &text, bool showDialog);
// The error box alone, for the few failures whose box text differs from their
// log line. Handed to the GUI thread like LogError's box.
void ShowErrorBox(const QString &text);

namespace oi {

// "hh:mm:ss" in the locale's long time format, without the time zone.
QString logTimeStamp();

// Where formatted lines go (the log window installs itself). Without a sink,
// lines are dropped, as before the log window exists.
// line is the time stamp, a blank and text; text is the message alone.
using LogSink = std::function<void(const QString &line, const QString &text)>;
void setLogSink(LogSink sink);

// Shows the error box (text without the time stamp). The default is a modal
// QMessageBox::critical; tests swap it.
using ErrorBoxPresenter = std::function<void(const QString &text)>;
void setErrorBoxPresenter(ErrorBoxPresenter presenter);
ErrorBoxPresenter defaultErrorBoxPresenter();

// The window the default box opens over: the modal dialog in use, else the
// active window, else the shown main window; null when there is none.
QWidget *errorBoxOwner();

} // namespace oi
