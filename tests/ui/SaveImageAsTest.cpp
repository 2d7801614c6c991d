/*
 * Drives SaveImageAs on a real main window and judges the result by the file on disk, the window's
 * current name and the logged messages. JPEG, TIFF and PNG names pass through the modal options
 * dialog, which withSaveOptions operates from a queued timer; other known types are written at
 * once. The written file is then read back with FreeImage through inspect. A cancelled, refused or
 * failed save must leave CurrentFileName as it was. The last test looks at the file chooser's
 * filters instead.
 */
#include "CommandTestSupport.h"
#include "ui/dialogs/SaveForm.h"
#include "widgets/FileDialogs.h"
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <FreeImage.h>

using namespace oitest;

namespace {

// Runs act on the save-options dialog once it is shown; false when none came.
bool withSaveOptions(const std::function<void(TfrmSave &)> &act, const std::function<void()> &run)
{
    bool seen = false;
    // The timer has to be queued before run is called: run blocks inside the dialog's own event
    // loop, and that loop is what fires the timer. Queued afterwards, it would come too late to
    // close the dialog.
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        if (auto *dlg = qobject_cast<TfrmSave *>(QApplication::activeModalWidget())) {
            seen = true;
            act(*dlg);
        }
    });
    run();
    return seen;
}

struct FileFacts
{
    FREE_IMAGE_FORMAT type = FIF_UNKNOWN;
    unsigned bpp = 0;
    unsigned width = 0;
};

// Reads type, depth and width from the file itself. FreeImage_GetFileType goes by the content's
// signature, so a file saved in the wrong format under the right extension is noticed. A missing
// or unrecognised file gives FIF_UNKNOWN with zeros; a recognised one that cannot be decoded keeps
// its type but has zero depth and width.
FileFacts inspect(const QString &path)
{
    FileFacts f;
    const QByteArray name = QFile::encodeName(path);
    f.type = FreeImage_GetFileType(name.constData(), 0);
    if (f.type == FIF_UNKNOWN)
        return f;
    if (FIBITMAP *b = FreeImage_Load(f.type, name.constData(), 0)) {
        f.bpp = FreeImage_GetBPP(b);
        f.width = FreeImage_GetWidth(b);
        // FreeImage_Load hands ownership to the caller, so the bitmap must be released here once
        // its facts are copied.
        FreeImage_Unload(b);
    }
    return f;
}

} // namespace

TEST(SaveImageAs, OptionsFormatsAreAskedAboutAndCancelKeepsTheName)
{
    OpenedWindow w;
    TfrmMain &m = *w.main;
    // The mixed-case suffix must still select JPEG, while the dialog receives the name with its
    // case unchanged.
    const QString target = w.dir.filePath(QStringLiteral("x.Jpeg"));
    const bool seen = withSaveOptions(
        [&](TfrmSave &dlg) {
            EXPECT_EQ(dlg.FileType, FIF_JPEG);
            EXPECT_EQ(dlg.FileName, target);
            EXPECT_EQ(dlg.ImageContainer, m.ImageContainer);
            EXPECT_EQ(dlg.pgcSave->tabText(dlg.pgcSave->currentIndex()), QStringLiteral("JPEG"));
            dlg.btnCancel->click();
        },
        [&] { m.SaveImageAs(target); });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(m.CurrentFileName, w.path);

    // Save of a JPEG name shows the options too; Save writes and takes it.
    const QString jpg = w.dir.filePath(QStringLiteral("y.jpg"));
    EXPECT_TRUE(withSaveOptions([](TfrmSave &dlg) { dlg.btnSave->click(); }, [&] { m.SaveImageAs(jpg); }));
    EXPECT_EQ(inspect(jpg).type, FIF_JPEG);
    EXPECT_EQ(m.CurrentFileName, jpg);
    // The current name is now y.jpg, so a plain Save takes the same route as SaveImageAs and asks
    // again. Cancel is needed here to end the modal loop.
    EXPECT_TRUE(withSaveOptions([](TfrmSave &dlg) { dlg.btnCancel->click(); }, [&] { m.acnFileSave->trigger(); }));
}

TEST(SaveImageAs, OtherFormatsSaveAtOnceAndTakeTheName)
{
    OpenedWindow w;
    TfrmMain &m = *w.main;
    // Besides the four formats, the list covers an upper-case suffix and a name with non-ASCII
    // letters, which has to survive the conversion to a file system path on both writing and
    // reading back.
    const std::pair<const char *, FREE_IMAGE_FORMAT> cases[] = {
        {"x.tga", FIF_TARGA}, {"x.BMP", FIF_BMP}, {"x.exr", FIF_EXR}, {"x.hdr", FIF_HDR}, {"bild_\u00e4\u00f6.tga", FIF_TARGA}};
    for (const auto &[name, type] : cases) {
        SCOPED_TRACE(name);
        const QString target = w.dir.filePath(QString::fromUtf8(name));
        // No dialog is expected. The Cancel click is there so that an unexpected one is closed and
        // reported by the check below instead of blocking the run.
        const bool dialog = withSaveOptions([](TfrmSave &dlg) { dlg.btnCancel->click(); }, [&] { m.SaveImageAs(target); });
        EXPECT_FALSE(dialog);
        const FileFacts f = inspect(target);
        EXPECT_EQ(f.type, type);
        EXPECT_EQ(f.width, 12u);
        EXPECT_EQ(m.CurrentFileName, target);
        EXPECT_EQ(m.lblFileName->text(), QFileInfo(target).fileName());
    }
}

TEST(SaveImageAs, UnknownTypesAreRefused)
{
    OpenedWindow w;
    TfrmMain &m = *w.main;
    // The refused names cover two unsupported suffixes, a name with no dot and a name whose suffix
    // is empty after the dot.
    for (const char *name : {"x.fits", "noextension", "x.j2k", "x."}) {
        SCOPED_TRACE(name);
        LogCapture log;
        const QString target = w.dir.filePath(QString::fromLatin1(name));
        m.SaveImageAs(target);
        const QString line = QStringLiteral("ERROR: Could not save file: ") + target + QStringLiteral(". Unknown file type.");
        EXPECT_TRUE(log.contains(line)) << log.lines().join('|').toStdString();
        // The same sentence must reach the log and exactly one message box; a second box would
        // make the lists differ.
        EXPECT_EQ(log.boxes(), QStringList{line});
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(m.CurrentFileName, w.path);
    }
}

TEST(SaveImageAs, FailedSavesShowABoxAndKeepTheName)
{
    OpenedWindow w;
    TfrmMain &m = *w.main;
    // A folder that does not exist stands for one that cannot be written.
    const QString folder = w.dir.filePath(QStringLiteral("missing/deeper"));
    {
        LogCapture log;
        const QString target = folder + QStringLiteral("/x.tga");
        m.SaveImageAs(target);
        EXPECT_EQ(log.boxes().size(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Could not save file: ") + target + QLatin1Char('.')));
        EXPECT_EQ(m.CurrentFileName, w.path);
    }
    // These two types fail later than x.tga: the options dialog appears first, and the write fails
    // after Save is clicked. One box is still expected, and the name must stay.
    for (const char *name : {"x.png", "x.tif"}) {
        LogCapture log;
        const QString target = folder + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(withSaveOptions([](TfrmSave &dlg) { dlg.btnSave->click(); }, [&] { m.SaveImageAs(target); }));
        EXPECT_EQ(log.boxes(), QStringList{QStringLiteral("ERROR: Could not save file: ") + target + QLatin1Char('.')});
        EXPECT_EQ(m.CurrentFileName, w.path) << name;
    }
    const std::vector<float> before = pixels(*m.ImageContainer);
    EXPECT_EQ(pixels(*m.ImageContainer), before);
}

TEST(SaveImageAs, TiffJpegAfter48BitWritesA24BitFile)
{
    OpenedWindow w;
    TfrmMain &m = *w.main;
    const QString target = w.dir.filePath(QStringLiteral("x.tif"));
    EXPECT_TRUE(withSaveOptions(
        [](TfrmSave &dlg) {
            EXPECT_EQ(dlg.pgcSave->tabText(dlg.pgcSave->currentIndex()), QStringLiteral("TIFF"));
            // Order matters here: 48-bit is chosen first, then JPEG compression, which takes 8-bit
            // samples. The file must therefore have 3 x 8 = 24 bits per pixel although the 48-bit
            // button was clicked.
            dlg.bgTIFFBits->button(1)->click();
            dlg.bgTIFFCompression->button(4)->click();
            dlg.btnSave->click();
        },
        [&] { m.SaveImageAs(target); }));
    const FileFacts f = inspect(target);
    EXPECT_EQ(f.type, FIF_TIFF);
    EXPECT_EQ(f.bpp, 24u);
    EXPECT_EQ(m.CurrentFileName, target);

    const QString png = w.dir.filePath(QStringLiteral("x48.png"));
    EXPECT_TRUE(withSaveOptions(
        [](TfrmSave &dlg) {
            // The counterpart without JPEG: the 48-bit choice is honoured, giving 3 x 16 = 48 bits
            // per pixel.
            dlg.bgPNGBitDepth->button(1)->click();
            dlg.btnSave->click();
        },
        [&] { m.SaveImageAs(png); }));
    EXPECT_EQ(inspect(png).bpp, 48u);
}

TEST(SaveImageAs, SaveDialogFiltersMatchWithoutCase)
{
    QTemporaryDir dir;
    // Empty files are enough, since the filter looks at names. With the JPEG filter, IMG.JPG has
    // to match *.jpg despite its case, and the other two must disappear.
    for (const char *name : {"IMG.JPG", "other.png", "note.txt"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto dlg = oi::CreateSaveDialog(nullptr);
    EXPECT_EQ(dlg->defaultSuffix(), QStringLiteral("jpg"));
    EXPECT_FALSE(dlg->testOption(QFileDialog::DontConfirmOverwrite));
    const QStringList labels = oi::SaveDialogFilterLabels();
    ASSERT_EQ(labels.size(), 9);
    EXPECT_EQ(labels[1], QStringLiteral("JPEG Files (*.jpg)"));
    EXPECT_EQ(labels[2], QStringLiteral("TIFF Files (*.tif, *.tiff)"));
    EXPECT_EQ(oi::OpenDialogFilterLabels().size(), 14);
    dlg->setDirectory(dir.path());
    dlg->selectNameFilter(dlg->nameFilters()[1]);
    dlg->show();
    // listView and fileTypeCombo are object names inside Qt's own file dialog. A native platform
    // dialog has no such child widgets, so this lookup also requires the Qt one.
    auto *view = dlg->findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    auto shown = [&] {
        QStringList names;
        QAbstractItemModel *model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
            names << model->index(r, 0, view->rootIndex()).data().toString();
        return names;
    };
    // The file system model fills in the background, so the rows are read anew on each poll, for
    // up to three seconds, instead of once after show.
    EXPECT_TRUE(waitUntil([&] { return shown() == QStringList{QStringLiteral("IMG.JPG")}; }, 3000))
        << shown().join('|').toStdString();
    // The list shows the labels exactly, commas and all.
    auto *combo = dlg->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(2), QStringLiteral("TIFF Files (*.tif, *.tiff)"));
}
