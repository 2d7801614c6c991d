// The "Batch Processing" dialog: its result per output type, the file list,
// the JPEG quality pair, the counter and the empty-list refusal.
#include "common/TestSupport.h"
#include "widgets/NumEdit.h"
#include "tools/common/BatchProcessingForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

// Start on an empty list must show one box and leave the dialog open. After that, each table row
// is played through a dialog of its own, and the settings it hands over are compared field by
// field.
TEST(BatchProcessingForm, StartNeedsFilesAndYieldsEachOutputType)
{
    oitest::LogCapture log;
    TfrmBatchProcessing dlg;
    EXPECT_EQ(dlg.windowTitle(), "Batch Processing");
    EXPECT_EQ(dlg.edtFilenames->text(), "$O_OndrelImage_$C");
    dlg.show();
    dlg.btnStart->click();
    EXPECT_EQ(log.boxes(), QStringList{"Please add some files to process before proceeding."});
    EXPECT_TRUE(dlg.isVisible());

    // The two files named one.png lie in different folders and both stay in the list, which makes
    // three entries.
    dlg.AddFiles({"/data/a/one.png", "/data/a/two.tif"});
    dlg.AddFiles({"/other/one.png"});
    EXPECT_EQ(dlg.lstFiles->count(), 3);
    EXPECT_EQ(dlg.edtOutFolder->text(), "/data/a"); // from the first selection only

    // An index of -1 leaves the combo box at its default, so those rows also check the defaults:
    // quality 75 for JPEG, BFC_DEFAULT with 24 bits for PNG. The expected quality is 0 for the
    // types other than JPEG.
    struct Case
    {
        QRadioButton *radio;
        int compressionIndex, depthIndex;
        TBatchFileType type;
        TBatchFileCompression compression;
        TBatchFileBitDepth depth;
        int quality;
    };
    const Case cases[] = {
        {dlg.radJPEG, -1, -1, BFT_JPG, BFC_NONE, BFB_8, 75},
        {dlg.radTIFF, 4, 4, BFT_TIFF, BFC_JPEG, BFB_32G, 0},
        {dlg.radTIFF, 0, 1, BFT_TIFF, BFC_NONE, BFB_48, 0},
        {dlg.radPNG, -1, -1, BFT_PNG, BFC_DEFAULT, BFB_24, 0},
        {dlg.radPNG, 0, 1, BFT_PNG, BFC_NONE, BFB_48, 0},
    };
    for (const Case &c : cases) {
        // A fresh dialog per row keeps one row's choices and result from reaching the next.
        TfrmBatchProcessing d;
        d.AddFiles({"/x/y.png"});
        d.show();
        QTest::mouseClick(c.radio, Qt::LeftButton);
        if (c.radio == d.radJPEG || c.radio == dlg.radJPEG)
            QTest::mouseClick(d.radJPEG, Qt::LeftButton);
        QComboBox *comp = nullptr;
        QComboBox *depth = nullptr;
        // The radio buttons in the table belong to dlg, so the row's type selects the matching
        // button and combo boxes on d.
        if (c.type == BFT_TIFF) {
            QTest::mouseClick(d.radTIFF, Qt::LeftButton);
            comp = d.cmbTIFFCompression;
            depth = d.cmbTIFFBitDepth;
        } else if (c.type == BFT_PNG) {
            QTest::mouseClick(d.radPNG, Qt::LeftButton);
            comp = d.cmbPNGCompression;
            depth = d.cmbPNGBitDepth;
        }
        if (comp && c.compressionIndex >= 0)
            comp->setCurrentIndex(c.compressionIndex);
        if (depth && c.depthIndex >= 0)
            depth->setCurrentIndex(c.depthIndex);
        d.btnStart->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // Start has closed the dialog by now, but the object still lives and its controls can be
        // read.
        const TBatchSettings s = d.TakeBatchSettings();
        EXPECT_EQ(s.FileType, c.type);
        EXPECT_EQ(s.CompressionType, c.compression);
        EXPECT_EQ(s.BitDepth, c.depth);
        EXPECT_EQ(s.Compression, c.quality);
        EXPECT_EQ(s.Files, QStringList{"/x/y.png"});
        EXPECT_EQ(s.Counter, 1);
    }
}

TEST(BatchProcessingForm, TypeControlsQualityPairAndCounter)
{
    TfrmBatchProcessing dlg;
    dlg.show();
    // JPEG is the initial choice, so its slider is enabled while the TIFF and PNG controls are
    // not; the radio buttons themselves stay enabled.
    EXPECT_TRUE(dlg.trkJPEGCompression->isEnabled());
    EXPECT_FALSE(dlg.cmbTIFFCompression->isEnabled());
    EXPECT_FALSE(dlg.cmbPNGBitDepth->isEnabled());
    EXPECT_TRUE(dlg.radTIFF->isEnabled());
    QTest::mouseClick(dlg.radTIFF, Qt::LeftButton);
    EXPECT_FALSE(dlg.trkJPEGCompression->isEnabled());
    EXPECT_TRUE(dlg.cmbTIFFBitDepth->isEnabled());
    EXPECT_TRUE(dlg.lblTIFFCompression->isEnabled());
    // A choice made under TIFF must survive a change to JPEG and back, so disabling the combo box
    // may not reset it.
    dlg.cmbTIFFCompression->setCurrentIndex(2);
    QTest::mouseClick(dlg.radJPEG, Qt::LeftButton);
    QTest::mouseClick(dlg.radTIFF, Qt::LeftButton);
    EXPECT_EQ(dlg.cmbTIFFCompression->currentIndex(), 2);
    EXPECT_TRUE(dlg.edtOutFolder->isEnabled());

    QTest::mouseClick(dlg.radJPEG, Qt::LeftButton);
    // The pair is checked in both directions: the slider writes the edit field, and a typed number
    // followed by Return moves the slider.
    dlg.trkJPEGCompression->setValue(40);
    EXPECT_EQ(dlg.edtJPEGCompression->text(), "40");
    dlg.edtJPEGCompression->setText("90");
    QTest::keyClick(dlg.edtJPEGCompression, Qt::Key_Return);
    EXPECT_EQ(dlg.trkJPEGCompression->value(), 90);

    // The counter: clamped to 0 and up, halves to even, limited to 32 bits.
    const std::pair<QString, int> counters[] = {
        {"-5", 0}, {"2.5", 2}, {"3.5", 4}, {"7", 7}, {"3000000000", 2147483647}, {"1e40", 2147483647}};
    dlg.AddFiles({"/a.png"});
    for (const auto &[text, value] : counters) {
        // The text is set without Return or Start, so TakeBatchSettings has to read the field as
        // it stands. "2.5" gives 2 and "3.5" gives 4, while 3000000000 is above the 32-bit limit
        // and is held at 2147483647.
        dlg.edtCounter->setText(text);
        EXPECT_EQ(dlg.TakeBatchSettings().Counter, value) << text.toStdString();
    }
    // Rounding alone would give 2147483648, one more than an int holds, so the limit must also
    // cover values that only pass it by rounding.
    EXPECT_EQ(BatchCounterValue(2147483647.6), 2147483647);

    // The template goes over verbatim, also empty; Clear empties the list.
    dlg.edtFilenames->setText("");
    EXPECT_EQ(dlg.TakeBatchSettings().Template, "");
    dlg.btnClearFiles->click();
    EXPECT_EQ(dlg.lstFiles->count(), 0);
    // Close ends the dialog as rejected, where Start with files in the list ends it as accepted.
    dlg.btnClose->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}
