// The preset combo flow and the batch loop of the section-preview frame.
#include "tools/common/SectionPreviewFrame.h"

#include "core/BatchProcessingHelper.h"
#include "core/Logging.h"
#include "core/PresetsHelper.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <limits>

void TSectionPreviewFrame::InstallDefaultQuestions()
{
    Ask.PresetName = [this]() -> std::optional<QString> {
        bool ok = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("Save Preset"),
                                                   QStringLiteral("Please enter a name for the preset"),
                                                   QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        // A name longer than 64 characters is kept as entered.
        return name;
    };
    Ask.PresetFile = [this](const QString &folder) {
        QFileDialog dlg(this);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDirectory(folder);
        dlg.setNameFilters(FOptions.PresetFileFilters);
        dlg.setDefaultSuffix(FOptions.PresetFileSuffix);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                  : QString();
    };
    Ask.ConfirmDelete = [this] {
        return QMessageBox::question(this, windowTitle(),
                                     QStringLiteral("Are you sure that you want to delete this preset?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    Ask.BatchSettings = [this]() -> std::optional<TBatchSettings> {
        TfrmBatchProcessing dlg(this);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return dlg.TakeBatchSettings();
    };
}

// ---------------------------------------------------------------- presets

void TSectionPreviewFrame::LoadPresetList()
{
    if (!cmbPresets)
        return;
    cmbPresets->clear();
    cmbPresets->addItem(QStringLiteral("Default"));
    FPresets.clear();
    const QStringList names = ListPresets(FPresets);
    cmbPresets->addItems(names);
    // Keep the two lists in step even if a lister returned fewer paths.
    while (FPresets.size() < names.size())
        FPresets << QString();
    cmbPresets->setCurrentIndex(0);
    cmbPresets->addItem(QStringLiteral("Custom"));
}

void TSectionPreviewFrame::ApplyPreset()
{
    if (!cmbPresets)
        return;
    const int i = cmbPresets->currentIndex();
    if (i < 0 || i == cmbPresets->count() - 1)
        return; // "Custom"
    if (i == 0)
        ApplyDefaultPreset();
    else if (i - 1 < FPresets.size())
        ApplyPresetFile(FPresets[i - 1]);
}

void TSectionPreviewFrame::SettingChanged()
{
    if (cmbPresets && !FPresetSelected && cmbPresets->count() > 0)
        cmbPresets->setCurrentIndex(cmbPresets->count() - 1);
}

void TSectionPreviewFrame::btnPresetAddClick()
{
    if (!cmbPresets || !Ask.PresetName || !Ask.PresetFile)
        return;
    const std::optional<QString> name = Ask.PresetName();
    if (!name)
        return;
    const QString file = Ask.PresetFile(PresetFolder(PresetFolderName()));
    if (file.isEmpty())
        return;
    SavePresetFile(file, *name); // a failure has shown its box
    LoadPresetList();
    const Qt::CaseSensitivity cs = FOptions.PresetNameCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < cmbPresets->count(); ++i)
        if (cmbPresets->itemText(i).compare(*name, cs) == 0) {
            cmbPresets->setCurrentIndex(i);
            break;
        }
}

void TSectionPreviewFrame::btnPresetRemoveClick()
{
    if (!cmbPresets)
        return;
    const int i = cmbPresets->currentIndex();
    if (cmbPresets->currentText().isEmpty() || i <= 0 || i == cmbPresets->count() - 1)
        return;
    if (Ask.ConfirmDelete && Ask.ConfirmDelete() && i - 1 < FPresets.size())
        DeletePreset(FPresets[i - 1]);
    FPresetSelected = true;
    LoadPresetList();
    cmbPresets->setCurrentIndex(0);
    ApplyPreset();
    FPresetSelected = false;
}

// ---------------------------------------------------------------- batch

void TSectionPreviewFrame::btnBatchProcessingClick()
{
    // A batch never starts beside another run.
    if (FRunning || FDoingBatch || FClosing || !Ask.BatchSettings)
        return;
    std::optional<TBatchSettings> settings = Ask.BatchSettings();
    if (!settings)
        return;
    // The output folder comes from a text field: it must name an existing
    // folder, so that no file lands anywhere else.
    const QFileInfo folder(settings->OutputFolder);
    if (settings->OutputFolder.isEmpty() || !folder.isDir()) {
        ShowErrorBox(QStringLiteral("The output folder \"") + settings->OutputFolder +
                     QStringLiteral("\" does not exist. Please choose an existing folder."));
        return;
    }
    FBatch = *settings;
    FInFiles = FBatch.Files;
    FDoingBatch = true;
    FBatchCount = 0;
    FBatchFailedCount = 0;
    FBatchImage = std::make_unique<TFImage>();
    EnableControls(false);
    lblBatch->show();
    ProcessNextBatchFile();
}

void TSectionPreviewFrame::ProcessNextBatchFile()
{
    const int n = FInFiles.size();
    while (FDoingBatch && !FClosing && FBatchCount < n) {
        const QString file = FInFiles[FBatchCount];
        // A fresh image per file, so nothing of the previous file survives a
        // load that fails.
        FBatchImage = std::make_unique<TFImage>();
        const bool opened = FBatchImage->OpenFileNoDisplay(file) == 0 && FBatchImage->HasPixels() &&
                            FBatchImage->Width() > 0 && FBatchImage->Height() > 0;
        if (!opened) {
            LogMessage(QStringLiteral("Could not open file: ") + file + QStringLiteral(" for batch processing."));
            ++FBatchCount;
            ++FBatchFailedCount;
            continue;
        }
        lblBatch->setText(QStringLiteral("Processing image: ") + QString::number(FBatchCount + 1) +
                          QStringLiteral("/") + QString::number(n));
        StartRun(TRunKind::Batch);
        return;
    }
    if (FDoingBatch && !FClosing)
        FinishBatch();
}

void TSectionPreviewFrame::BatchRunDone(intptr_t LParam)
{
    const int i = FBatchCount;
    bool ok = LParam != -1 && FWorker && FBatchImage && CopyResultToImage(*FWorker, *FBatchImage);
    StopWorker();
    ResetProgress();
    lblStatus->setText(QStringLiteral("Idle"));
    FRunning = false;
    if (ok)
        ok = SaveBatchResult(i);
    if (!ok)
        ++FBatchFailedCount;
    FBatchCount = i + 1;
    ProcessNextBatchFile();
}

bool TSectionPreviewFrame::SaveBatchResult(int Index)
{
    QString ext;
    switch (FBatch.FileType) {
    case BFT_JPG: ext = QStringLiteral(".jpg"); break;
    case BFT_TIFF: ext = QStringLiteral(".tif"); break;
    case BFT_PNG: ext = QStringLiteral(".png"); break;
    default: return false;
    }
    const int64_t counter = std::clamp<int64_t>(int64_t(FBatch.Counter) + Index - 1,
                                                std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max());
    const QString name =
        MakeBatchFileName(FBatch.OutputFolder, FInFiles[Index], static_cast<int>(counter), FBatchImage->Width(),
                          FBatchImage->Height(), FBatchImage->BitsPerPixel(), FBatch.Template, ext);
    if (name.isEmpty()) {
        ShowErrorBox(QStringLiteral("Could not create output file: ") + name + QStringLiteral(". Skipping"));
        return true; // skipped outputs count as processed
    }
    if (QFileInfo::exists(QDir(FBatch.OutputFolder).filePath(name))) {
        ShowErrorBox(QStringLiteral("The image file: ") + name + QStringLiteral(" already exists. Skipping."));
        return true;
    }
    return SaveBatchImage(*FBatchImage, FBatch.OutputFolder, name, FBatch.FileType, FBatch.CompressionType,
                          FBatch.Compression, FBatch.BitDepth) == 0;
}

void TSectionPreviewFrame::FinishBatch()
{
    lblStatus->setText(QStringLiteral("Batch processing done. Processed ") +
                       QString::number(FBatchCount - FBatchFailedCount) + QStringLiteral(" image(s). ") +
                       QString::number(FBatchFailedCount) + QStringLiteral(" image(s) not processed."));
    FreeBatch();
    EnableControls(true);
    lblBatch->hide();
    lblBatch->setText(FOptions.BatchIdleText);
    FRunning = false;
}

void TSectionPreviewFrame::FreeBatch()
{
    FInFiles.clear();
    FBatchImage.reset();
    FDoingBatch = false;
}
