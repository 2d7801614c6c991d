#pragma once
// The open and save dialogs of the File menu, built apart from their commands
// so their filters can be checked.
#include <QString>
#include <QStringList>
#include <memory>

class QFileDialog;
class QWidget;

namespace oi {

// The filter texts as the dialogs list them.
QStringList OpenDialogFilterLabels();
QStringList SaveDialogFilterLabels();

std::unique_ptr<QFileDialog> CreateOpenDialog(QWidget *Parent);
// Default suffix "jpg"; asks before overwriting an existing file.
std::unique_ptr<QFileDialog> CreateSaveDialog(QWidget *Parent);

} // namespace oi
