#pragma once
// The open and save dialogs of the File menu, built apart from their commands
// so their filters can be checked.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QFileDialog;
class QWidget;

namespace oi {

// One entry of a file dialog's list: its label exactly as shown and its
// patterns separated by blanks.
struct FileFilter
{
    const char *Label;
    const char *Patterns;
};

// The File menu's open list.
const std::vector<FileFilter> &OpenDialogFilters();

// The filter texts as the dialogs list them.
QStringList OpenDialogFilterLabels();
QStringList SaveDialogFilterLabels();

std::unique_ptr<QFileDialog> CreateOpenDialog(QWidget *Parent);
// An open dialog for one existing file with the given list (the tools that
// read their own frames).
std::unique_ptr<QFileDialog> CreateOpenDialog(QWidget *Parent, const std::vector<FileFilter> &Filters);
// The labels of such a list, as the dialog shows them.
QStringList FilterLabels(const std::vector<FileFilter> &Filters);
// Default suffix "jpg"; asks before overwriting an existing file.
std::unique_ptr<QFileDialog> CreateSaveDialog(QWidget *Parent);

} // namespace oi
