/*
 * Exercises the save options, file properties, about and preferences dialogs through their
 * widgets. Inputs such as FileType, FileName and CurrentFile are set before the dialog is shown,
 * and the tests then read labels, pages and button states. Where a dialog runs modally, a zero
 * timer is queued first and does the clicking from inside the dialog's event loop. Save options
 * are gathered into a TSaveRequest and handed to the Saver callback, whose result decides how the
 * dialog ends.
 */
#include "CommandTestSupport.h"
#include "widgets/NumEdit.h"
#include "ui/dialogs/AboutForm.h"
#include "ui/dialogs/FilePropertiesForm.h"
#include "ui/dialogs/PreferencesForm.h"
#include "ui/dialogs/SaveForm.h"
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace oitest;

namespace {

// Creates a file of exactly size bytes and returns its path. The QFile closes when the function
// returns, so the data is flushed before a caller asks for the size.
QString writeBytes(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    return path;
}

} // namespace

TEST(SaveOptions, ShowsThePageOfTheFileType)
{
    // BMP has no page of its own among the three, so it shows the JPEG page.
    const std::pair<FREE_IMAGE_FORMAT, const char *> cases[] = {
        {FIF_JPEG, "JPEG"}, {FIF_TIFF, "TIFF"}, {FIF_PNG, "PNG"}, {FIF_BMP, "JPEG"}};
    for (const auto &[type, page] : cases) {
        TfrmSave dlg;
        dlg.FileType = type;
        dlg.show();
        EXPECT_EQ(dlg.pgcSave->tabText(dlg.pgcSave->currentIndex()), QLatin1String(page));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Save Options"));
        EXPECT_EQ(dlg.pgcSave->count(), 3);
    }
}

TEST(SaveOptions, QualityEditAndTrackBarFollowEachOther)
{
    TfrmSave dlg;
    dlg.show();
    EXPECT_EQ(dlg.trkQuality->value(), 75);
    EXPECT_EQ(dlg.edtQuality->text(), QStringLiteral("75"));
    dlg.edtQuality->setFocus();
    dlg.edtQuality->selectAll();
    // 150 is above the range. Return commits the typed text, and the track bar ends at its upper
    // limit of 100.
    QTest::keyClicks(dlg.edtQuality, QStringLiteral("150"));
    QTest::keyClick(dlg.edtQuality, Qt::Key_Return);
    EXPECT_EQ(dlg.trkQuality->value(), 100);
    // The other direction: moving the bar rewrites the edit, replacing what was typed.
    dlg.trkQuality->setValue(40);
    EXPECT_EQ(dlg.edtQuality->text(), QStringLiteral("40"));
    EXPECT_FALSE(dlg.chkOptimize->isVisible());
    EXPECT_FALSE(dlg.chkImageOnly->isVisible());
}

TEST(SaveOptions, TiffJpegGreysTheDepthAndKeepsTheChoice)
{
    TfrmSave dlg;
    dlg.FileType = FIF_TIFF;
    dlg.show();
    dlg.bgTIFFBits->button(1)->click(); // 48-bit RGB
    dlg.bgTIFFCompression->button(4)->click();
    // The group is greyed but its checked button stays at 1; Request alone reports 0 while JPEG is
    // selected. That is why choosing compression 2 below brings depth 1 back without another
    // click.
    EXPECT_FALSE(dlg.grpTIFFBits->isEnabled());
    EXPECT_EQ(dlg.Request().BitDepth, 0); // the codec takes 8-bit samples only
    dlg.bgTIFFCompression->button(2)->click();
    EXPECT_TRUE(dlg.grpTIFFBits->isEnabled());
    EXPECT_EQ(dlg.bgTIFFBits->checkedId(), 1);
    EXPECT_EQ(dlg.Request().BitDepth, 1);
    EXPECT_EQ(dlg.Request().Compression, 2);
}

TEST(SaveOptions, SaverGetsTheChosenArgumentsAndFailureMeansCancel)
{
    // One row holds the type to show, the clicks to make and the request they should produce. The
    // name is x.jpg in all three rows, so the page and request type have to follow FileType and
    // not the suffix.
    struct Case { FREE_IMAGE_FORMAT type; std::function<void(TfrmSave &)> choose; TSaveRequest expected; };
    const Case cases[] = {
        {FIF_JPEG, [](TfrmSave &d) { d.trkQuality->setValue(90); d.chkProgressive->setChecked(true); },
         {FIF_JPEG, "x.jpg", 90, true, 0, 0}},
        {FIF_TIFF, [](TfrmSave &d) { d.bgTIFFCompression->button(3)->click(); d.bgTIFFBits->button(4)->click(); },
         {FIF_TIFF, "x.jpg", 75, false, 3, 4}},
        {FIF_PNG, [](TfrmSave &d) { d.bgPNGOptions->button(2)->click(); d.bgPNGBitDepth->button(1)->click(); },
         {FIF_PNG, "x.jpg", 75, false, 2, 1}},
    };
    for (const Case &c : cases) {
        // Each choice runs once with a Saver that succeeds and once with one that fails. The
        // arguments must be the same in both runs; the dialog's result differs.
        for (const bool succeed : {true, false}) {
            TfrmSave dlg;
            dlg.FileType = c.type;
            dlg.FileName = QStringLiteral("x.jpg");
            TSaveRequest got;
            int calls = 0;
            dlg.Saver = [&](const TSaveRequest &r) { got = r; ++calls; return succeed; };
            // Queued before exec, because exec does not return until the click on Save has ended
            // the dialog.
            QTimer::singleShot(0, [&] {
                oitest::CloseModalOnFailure closeOnFailure;
                c.choose(dlg);
                dlg.btnSave->click();
            });
            // A Saver returning false gives Rejected, so the caller sees a failed save just like a
            // cancelled one. The Saver must have run once in either case, with no retry.
            EXPECT_EQ(dlg.exec(), succeed ? QDialog::Accepted : QDialog::Rejected);
            ASSERT_EQ(calls, 1);
            EXPECT_EQ(got.FileType, c.expected.FileType);
            EXPECT_EQ(got.FileName, c.expected.FileName);
            EXPECT_EQ(got.Compression, c.expected.Compression);
            EXPECT_EQ(got.BitDepth, c.expected.BitDepth);
            // Quality and Progressive are compared for JPEG alone, whose row sets them to 90 and
            // true.
            if (c.type == FIF_JPEG) {
                EXPECT_EQ(got.Quality, 90);
                EXPECT_TRUE(got.Progressive);
            }
        }
    }
    // Cancel must end the dialog without reaching the Saver at all, so the counter stays at 0.
    TfrmSave dlg;
    int calls = 0;
    dlg.Saver = [&](const TSaveRequest &) { return ++calls > 0; };
    QTimer::singleShot(0, [&] { dlg.btnCancel->click(); });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(calls, 0);
}

TEST(FileProperties, SizesHiddenFilesAndEmptyNames)
{
    QTemporaryDir dir;
    // Sizes are divided by 1024 and shown with one decimal, and the unit stays KB: 1048576 / 1024
    // = 1024.0, 12601 / 1024 = 12.306 becomes 12.3, and 10 / 1024 = 0.0098 becomes 0.0. The exact
    // byte count follows in brackets. The leading dot is what makes .secret hidden.
    struct Case { QString name; qint64 size; const char *text; bool hidden; } cases[] = {
        {QStringLiteral("big.bin"), 1048576, "1024.0KB (1048576 bytes)", false},
        {QStringLiteral("small.png"), 12601, "12.3KB (12601 bytes)", false},
        {QStringLiteral(".secret"), 10, "0.0KB (10 bytes)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = writeBytes(dir, c.name, c.size);
        TfrmFileProperties dlg;
        dlg.CurrentFile = path;
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), c.name + QStringLiteral(" Properties"));
        EXPECT_EQ(dlg.lblName->text(), c.name);
        EXPECT_EQ(dlg.lblSize->text(), QString::fromLatin1(c.text));
        // The folder is shown with a trailing separator, in the platform's own style.
        EXPECT_EQ(dlg.lblLocation->text(), QDir::toNativeSeparators(dir.path() + QLatin1Char('/')));
        EXPECT_EQ(dlg.chkHidden->isChecked(), c.hidden);
        EXPECT_FALSE(dlg.chkReadOnly->isChecked());
        EXPECT_FALSE(dlg.chkArchive->isChecked());
        EXPECT_FALSE(dlg.chkSystem->isChecked());
        EXPECT_NE(dlg.lblModified->text(), QStringLiteral("---"));
        EXPECT_NE(dlg.lblType->text(), QStringLiteral("---"));
        // The type text depends on the system, so the test asks just that it is filled in and at
        // most 80 characters long.
        EXPECT_LE(dlg.lblType->text().size(), 80);
        EXPECT_FALSE(dlg.chkHidden->isEnabled());
    }
    const QString ro = writeBytes(dir, QStringLiteral("ro.bin"), 5);
    QFile::setPermissions(ro, QFileDevice::ReadOwner);
    TfrmFileProperties roDlg;
    roDlg.CurrentFile = ro;
    roDlg.show();
    // Removing the write permission does not bind a privileged account such as root, for which
    // isWritable stays true. The box is therefore checked only when the file really is read-only
    // for the current user.
    if (!QFileInfo(ro).isWritable())
        EXPECT_TRUE(roDlg.chkReadOnly->isChecked());

    // With no CurrentFile the title has no name in front of it, the name reads "Untitled" and the
    // other labels hold "---".
    TfrmFileProperties empty;
    empty.show();
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("Properties"));
    EXPECT_EQ(empty.lblName->text(), QStringLiteral("Untitled"));
    for (QLabel *l : {empty.lblType, empty.lblLocation, empty.lblSize, empty.lblCreated, empty.lblModified,
                      empty.lblAccessed})
        EXPECT_EQ(l->text(), QStringLiteral("---"));

    // A file deleted since it was opened: the name, and "---" for the rest.
    TfrmFileProperties gone;
    // The file is not created at all, which looks the same to the dialog as one that has been
    // deleted.
    gone.CurrentFile = dir.filePath(QStringLiteral("gone.png"));
    gone.show();
    EXPECT_EQ(gone.lblName->text(), QStringLiteral("gone.png"));
    EXPECT_EQ(gone.lblSize->text(), QStringLiteral("---"));
    EXPECT_EQ(gone.lblLocation->text(), QStringLiteral("---"));
}

TEST(FileProperties, CommandShowsTheCurrentFile)
{
    OpenedWindow w;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmFileProperties *>(QApplication::activeModalWidget());
        // ASSERT_NE leaves the lambda and not the test. If the wrong dialog came up, seen stays
        // false and the check after trigger fails as well.
        ASSERT_NE(dlg, nullptr);
        seen = true;
        EXPECT_EQ(dlg->CurrentFile, w.path);
        EXPECT_EQ(dlg->lblName->text(), QStringLiteral("img.png"));
        dlg->btnOK->click();
    });
    w.main->acnFileProperties->trigger();
    EXPECT_TRUE(seen);
}

TEST(About, TextsBitnessAndHomePage)
{
    // The argument is a size in bytes: 8 x 8 = 64 bits, 4 x 8 = 32 bits.
    EXPECT_EQ(TfrmAbout::BitnessText(8), QStringLiteral("64-bit (x64)"));
    EXPECT_EQ(TfrmAbout::BitnessText(4), QStringLiteral("32-bit (x86)"));
    TfrmAbout dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Ondrel Image"));
    EXPECT_EQ(dlg.lblMinorVersion->text(), QStringLiteral("Version: 5.1.4.0"));
    // This line expects a 64-bit build; the 32-bit text is covered by the direct call above.
    EXPECT_EQ(dlg.lblWinType->text(), QStringLiteral("64-bit (x64)"));
    EXPECT_EQ(dlg.size(), QSize(439, 265));
    UrlSpy spy;
    // Sends https links to the spy's open slot, so the click does not start a browser. The handler
    // is removed before the ASSERT below, which may leave the test early, because Qt must not keep
    // a pointer to the local spy.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &spy, "open");
    dlg.btnHomePage->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(spy.urls.size(), 1);
    EXPECT_EQ(spy.urls[0].toString(), dlg.btnHomePage->text());
    EXPECT_EQ(spy.urls[0].scheme(), QStringLiteral("https"));
}

TEST(Preferences, ColourSwatchAndButtons)
{
    TfrmPreferences dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Ondrel Image Preferences"));
    EXPECT_TRUE(dlg.chkUseThreading->isChecked());
    // The click on the colour button blocks while the colour dialog is open, so the choice is
    // queued first. Accepting it must update both BackgroundColor and the swatch, whose pixel at
    // (16, 16) is sampled.
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        dlg.dlgColor->setCurrentColor(QColor(10, 200, 30));
        dlg.dlgColor->accept();
    });
    dlg.btnFormBackgroundColor->click();
    EXPECT_EQ(dlg.BackgroundColor(), QColor(10, 200, 30));
    EXPECT_EQ(dlg.imgBG->pixmap().toImage().pixelColor(16, 16), QColor(10, 200, 30));
    QTimer::singleShot(0, [&] { dlg.btnCancel->click(); });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

