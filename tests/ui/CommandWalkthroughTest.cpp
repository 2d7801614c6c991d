// A sample photo through the commands a user would take, with pictures of the
// window and the dialogs in the output folder (screens/) to look at.
#include "CommandTestSupport.h"
#include "ui/dialogs/AboutForm.h"
#include "ui/dialogs/FilePropertiesForm.h"
#include "ui/dialogs/SaveForm.h"
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <FreeImage.h>

using namespace oitest;

namespace {

// Creates the folder on each call, because saving a pixmap doesn't create missing directories;
// mkpath also succeeds when the folder is already there.
QString screen(const QString &name)
{
    const QString folder = outputDir() + QStringLiteral("/screens");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Grabs the modal dialog that run opens, then lets act close it.
template <class Dialog>
bool grabModal(const QString &name, const std::function<void(Dialog &)> &act, const std::function<void()> &run)
{
    // Stays false if no modal dialog of the expected class is on top when the timer fires, so the
    // caller's EXPECT_TRUE also checks which dialog opened.
    bool seen = false;
    // The timer has to be set before run, which blocks in the dialog's own event loop; the timer
    // then fires inside that loop.
    QTimer::singleShot(50, [&] {
        if (auto *dlg = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            seen = true;
            // Lets pending layout and paint events finish, so that the picture shows the completed
            // dialog.
            QCoreApplication::processEvents();
            dlg->grab().save(screen(name));
            // act has to close the dialog, since run returns only after that.
            act(*dlg);
        }
    });
    run();
    return seen;
}

} // namespace

TEST(Walkthrough, AstronautRotateCropDecolorSaveAndProperties)
{
    ProgramWindows w;
    w.main->resize(1300, 900);
    w.show();
    TfrmMain &m = *w.main;
    m.OpenImageFile(testData(QStringLiteral("astronaut.png")));
    ASSERT_TRUE(m.ImageContainer->HasPixels());
    const int w0 = m.ImageContainer->Width(), h0 = m.ImageContainer->Height();

    m.acnImageRotate->trigger();
    QCoreApplication::processEvents();
    // A quarter turn swaps the sides, so the new width is the old height.
    EXPECT_EQ(m.ImageContainer->Width(), h0);
    m.grab().save(screen(QStringLiteral("1-rotated.png")));

    // Right and Bottom are exclusive: 360 - 60 gives the width 300 and 300 - 40 the height 260
    // checked below.
    m.RegionOfInterest = TRect{60, 40, 360, 300};
    m.ValidROI = true;
    m.acnImageCrop->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.ImageContainer->Width(), 300);
    EXPECT_EQ(m.ImageContainer->Height(), 260);
    m.grab().save(screen(QStringLiteral("2-cropped.png")));

    m.acnImageDecolorize->trigger();
    QCoreApplication::processEvents();
    // The middle of the 300 x 260 crop; equal channels mean grey.
    const TRGB96Pixel p = m.ImageContainer->GetPixelRGB96(150, 130);
    EXPECT_EQ(p.Red, p.Green);
    EXPECT_EQ(p.Green, p.Blue);
    EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
    m.grab().save(screen(QStringLiteral("3-decolored.png")));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("astronaut48.png"));
    EXPECT_TRUE(grabModal<TfrmSave>(
        QStringLiteral("4-save-options.png"),
        [](TfrmSave &dlg) {
            dlg.bgPNGBitDepth->button(1)->click();
            dlg.btnSave->click();
        },
        [&] { m.SaveImageAs(target); }));
    {
        // The encoded name is kept in a variable because constData points into it during the load.
        const QByteArray name = QFile::encodeName(target);
        // Reads the file back with FreeImage directly; 48 bits per pixel are three channels of 16
        // bits.
        FIBITMAP *b = FreeImage_Load(FIF_PNG, name.constData(), 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(FreeImage_GetBPP(b), 48u);
        EXPECT_EQ(FreeImage_GetWidth(b), 300u);
        FreeImage_Unload(b);
    }
    EXPECT_EQ(m.CurrentFileName, target);
    EXPECT_EQ(m.lblFileName->text(), QStringLiteral("astronaut48.png"));

    EXPECT_TRUE(grabModal<TfrmFileProperties>(
        QStringLiteral("5-properties.png"),
        [&](TfrmFileProperties &dlg) {
            // Runs while the dialog is open and shows that Properties already follows the newly
            // saved file.
            EXPECT_EQ(dlg.lblName->text(), QStringLiteral("astronaut48.png"));
            dlg.btnOK->click();
        },
        [&] { m.acnFileProperties->trigger(); }));
    EXPECT_TRUE(grabModal<TfrmAbout>(
        QStringLiteral("6-about.png"), [](TfrmAbout &dlg) { dlg.btnOK->click(); },
        [&] { m.acnHelpAbout->trigger(); }));
    m.grab().save(screen(QStringLiteral("7-saved.png")));
    (void)w0;
}
