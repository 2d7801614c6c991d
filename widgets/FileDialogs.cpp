#include "widgets/FileDialogs.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <vector>

namespace oi {

namespace {

using Filter = FileFilter;

const std::vector<Filter> kOpenFilters = {
    {"Common File Formats",
     "*.jpg *.jpeg *.tif *.tiff *.hdr *.exr *.bmp *.png *.psd *.pbm *.j2k *.mng *.fit *.fts *.fits"},
    {"JPEG Files (*.jpg, *.jpeg)", "*.jpg *.jpeg"},
    {"TIFF Files (*.tif, *.tiff)", "*.tif *.tiff"},
    {"HDR Files (*.hdr)", "*.hdr"},
    {"EXR Files (*.exr)", "*.exr"},
    {"Bitmap Files (*.bmp)", "*.bmp"},
    {"PNG Files (*.png)", "*.png"},
    {"Photoshop Files (*.psd)", "*.psd"},
    {"PBM Files (*.pbm)", "*.pbm"},
    {"JPEG-2000 Files (*.j2k)", "*.j2k"},
    {"MNG Files (*.mng)", "*.mng"},
    {"FITS Files (*.fit, *.fts, *.fits)", "*.fit *.fts *.fits"},
    {"RAW Files (*.*)", "*"},
    {"All Files (*.*)", "*"},
};

const std::vector<Filter> kSaveFilters = {
    {"Windows Bitmap Files (*.bmp)", "*.bmp"},
    {"JPEG Files (*.jpg)", "*.jpg"},
    {"TIFF Files (*.tif, *.tiff)", "*.tif *.tiff"},
    {"PNG Files (*.png)", "*.png"},
    {"EXR Files (*.exr)", "*.exr"},
    {"HDR Files (*.hdr)", "*.hdr"},
    {"JPEG-2000 Files (*.jp2)", "*.jp2"},
    {"PBM Files (*.pbm)", "*.pbm"},
    {"TGA Files (*.tga)", "*.tga"},
};

} // namespace

QStringList FilterLabels(const std::vector<FileFilter> &filters)
{
    QStringList out;
    for (const Filter &f : filters)
        out << QString::fromLatin1(f.Label);
    return out;
}

namespace {

// The open dialog adds its default extension only to a name that does not
// exist as typed: a file saved without an extension ("moonimg") opens as it
// is, while "coffee" still finds "coffee.jpg".
class OpenDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text().trimmed() : QString();
        if (!typed.isEmpty() && QFileInfo(typed).suffix().isEmpty()
            && QFileInfo(QDir(directory()).absoluteFilePath(typed)).isFile())
            setDefaultSuffix(QString()); // the dialog ends here: selectedFiles() keeps the name
        QFileDialog::accept();
    }
};

// The dialog reads its patterns from the last parenthesis of each entry and,
// with the details hidden, shows what stands before it: the label exactly,
// commas included, which would otherwise become part of a pattern.
template <typename Dialog = QFileDialog>
std::unique_ptr<QFileDialog> makeDialog(QWidget *parent, const std::vector<Filter> &filters)
{
    auto dlg = std::make_unique<Dialog>(parent);
    // One behaviour everywhere; file name patterns ignore case.
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList entries;
    for (const Filter &f : filters)
        entries << QString::fromLatin1(f.Label) + QStringLiteral(" (") + QString::fromLatin1(f.Patterns)
                       + QLatin1Char(')');
    dlg->setNameFilters(entries);
    return dlg;
}

} // namespace

const std::vector<FileFilter> &OpenDialogFilters() { return kOpenFilters; }

QStringList OpenDialogFilterLabels() { return FilterLabels(kOpenFilters); }
QStringList SaveDialogFilterLabels() { return FilterLabels(kSaveFilters); }

std::unique_ptr<QFileDialog> CreateOpenDialog(QWidget *Parent) { return CreateOpenDialog(Parent, kOpenFilters); }

std::unique_ptr<QFileDialog> CreateOpenDialog(QWidget *Parent, const std::vector<FileFilter> &Filters)
{
    auto dlg = makeDialog<OpenDialog>(Parent, Filters);
    dlg->setObjectName(QStringLiteral("dlgOpen"));
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(QFileDialog::ExistingFile);
    dlg->setDefaultSuffix(QStringLiteral("jpg"));
    return dlg;
}

std::unique_ptr<QFileDialog> CreateSaveDialog(QWidget *Parent)
{
    auto dlg = makeDialog(Parent, kSaveFilters);
    dlg->setObjectName(QStringLiteral("dlgSave"));
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setFileMode(QFileDialog::AnyFile);
    dlg->setDefaultSuffix(QStringLiteral("jpg"));
    dlg->setOption(QFileDialog::DontConfirmOverwrite, false);
    dlg->setOption(QFileDialog::ReadOnly, false);
    return dlg;
}

} // namespace oi
