// The print dialog: the placement rule, the controls, and round trips through
// a PDF file rendered back with poppler.
#include "common/TestSupport.h"
#include "widgets/NumEdit.h"
#include "ui/dialogs/PrintForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Round half to even, written out independently of the program's helper.
int rhe(double v)
{
    const double f = std::floor(v);
    const double d = v - f;
    if (d > 0.5)
        return static_cast<int>(f) + 1;
    if (d < 0.5)
        return static_cast<int>(f);
    return static_cast<int>(f) + (static_cast<long long>(f) % 2 != 0 ? 1 : 0);
}

void usePdf(QPrinter *p, const QString &file, QPageSize::PageSizeId size = QPageSize::A4, double marginMm = 10.0)
{
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(file);
    p->setPageSize(QPageSize(size));
    p->setPageOrientation(QPageLayout::Portrait);
    p->setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
}

// A red bitmap with a blue block in its top-left corner.
oi::Bitmap24Ptr redWithBlueCorner(int w, int h, int bw, int bh)
{
    auto b = oi::Bitmap24::create(w, h);
    b->fill(255, 0, 0);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            b->setPixel(x, y, 0, 0, 255);
    return b;
}

} // namespace

TEST(PrintPlacement, PreviewBoxFollowsThePage)
{
    struct Case { int w, h, bw, bh; };
    const Case cases[] = {{2480, 3508, 212, 300}, {3508, 2480, 300, 212}, {3000, 3000, 300, 300}, {100, 101, 297, 300}};
    for (const Case &c : cases) {
        TPrintPage p;
        p.PageWidth = c.w;
        p.PageHeight = c.h;
        EXPECT_EQ(PrintPreviewBoxSize(p), QSize(c.bw, c.bh)) << c.w << "x" << c.h;
    }
}

TEST(PrintPlacement, DeviceUnitsShiftedAndCentred)
{
    TPrintPage p{2480, 3508, 50, 60, 70, 80};
    EXPECT_EQ(PrintPlacement(1000, 500, 1.0f, 0, 0, false, p), QRect(50, 60, 1000, 500));
    EXPECT_EQ(PrintPlacement(1000, 500, 1.0f, -30, 20, false, p), QRect(20, 80, 1000, 500));
    EXPECT_EQ(PrintPlacement(125, 75, 0.5f, 0, 0, false, p), QRect(50, 60, 62, 38)); // 62.5 and 37.5 to even
    EXPECT_EQ(PrintPlacement(1000, 500, 2.5f, 0, 0, false, p).size(), QSize(2500, 1250));
    // Centred: shifts ignored; (page - offset - margin - size) / 2 truncated.
    EXPECT_EQ(PrintPlacement(1000, 500, 1.0f, 999, 999, true, p), QRect(50 + 680, 60 + 1434, 1000, 500));
    EXPECT_EQ(PrintPlacement(1001, 501, 1.0f, 0, 0, true, p).topLeft(), QPoint(50 + 679, 60 + 1433));
    // Larger than the page: -641 / 2 is -320, not -321.
    EXPECT_EQ(PrintPlacement(3001, 3369, 1.0f, 0, 0, true, p).topLeft(), QPoint(50 - 320, 60 - 0));
    EXPECT_EQ(PrintPlacement(3001, 3370, 1.0f, 0, 0, true, p).topLeft(), QPoint(50 - 320, 60 - 1));
    EXPECT_EQ(PrintPlacement(3001, 3371, 1.0f, 0, 0, true, p).topLeft(), QPoint(50 - 320, 60 - 1));
}

TEST(PrintPlacement, PreviewRoundsEachQuantity)
{
    TPrintPage p{2480, 3508, 50, 60, 70, 80};
    const int bw = 212, bh = 300;
    const double fx = 212.0 / 2480.0, fy = 300.0 / 3508.0;
    const QRect r = PrintPlacement(1000, 500, 1.5f, 100, -40, false, p, bw, bh);
    EXPECT_EQ(r, QRect(rhe(50 * fx) + rhe(100 * fx), rhe(60 * fy) + rhe(-40 * fy), rhe(1500 * fx), rhe(750 * fy)));
    const QRect c = PrintPlacement(1000, 500, 1.5f, 100, -40, true, p, bw, bh);
    const int w = rhe(1500 * fx), h = rhe(750 * fy);
    EXPECT_EQ(c, QRect(rhe(50 * fx) + (bw - rhe(50 * fx) - rhe(70 * fx) - w) / 2,
                       rhe(60 * fy) + (bh - rhe(60 * fy) - rhe(80 * fy) - h) / 2, w, h));
}

class PrintDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        form = std::make_unique<TfrmPrint>();
        usePdf(form->Printer(), dir.filePath("out.pdf"));
        form->Bmp = redWithBlueCorner(1000, 500, 100, 80);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    QTemporaryDir dir;
    std::unique_ptr<TfrmPrint> form;
};

TEST_F(PrintDialogTest, ShowsThePageAndThePrinterName)
{
    const TPrintPage page = ReadPrintPage(*form->Printer());
    EXPECT_EQ(QSize(form->BoxWidth(), form->BoxHeight()), PrintPreviewBoxSize(page));
    EXPECT_EQ(form->BoxHeight(), 300);
    EXPECT_EQ(form->Scale, 1.0f);
    EXPECT_EQ(form->btnPrint->toolTip(), "Print - out.pdf");
    EXPECT_EQ(form->GroupBox1->title(), "Preview - out.pdf");
    EXPECT_EQ(form->edtScale->text(), "100");
    EXPECT_EQ(form->windowTitle(), "Print");
    EXPECT_EQ(form->btnHome->toolTip(), "Reset Size and Position");
    EXPECT_EQ(form->btnHome->statusTip(), "Reset to original size and position");

    // The preview shows the page outline and the red image at its place.
    const QImage img = form->PreviewImage();
    const QRect r = PrintPlacement(1000, 500, 1.0f, 0, 0, false, page, form->BoxWidth(), form->BoxHeight());
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(form->BoxWidth() / 2, form->BoxHeight() - 2), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(r.right() - 1, r.bottom() - 1), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(r.left() + 1, r.top() + 1), qRgb(0, 0, 255));
}

TEST_F(PrintDialogTest, MoveCentreAndResetButtons)
{
    QTest::mouseClick(form->btnRight, Qt::LeftButton);
    QTest::mouseClick(form->btnRight, Qt::LeftButton);
    QTest::mouseClick(form->btnDown, Qt::LeftButton);
    EXPECT_EQ(form->PosX, 100);
    EXPECT_EQ(form->PosY, 50);
    QTest::mouseClick(form->btnLeft, Qt::LeftButton);
    QTest::mouseClick(form->btnUp, Qt::LeftButton);
    QTest::mouseClick(form->btnUp, Qt::LeftButton);
    EXPECT_EQ(form->PosX, 50);
    EXPECT_EQ(form->PosY, -50);

    QTest::mouseClick(form->btnCenter, Qt::LeftButton);
    EXPECT_TRUE(form->ButtonDown);
    EXPECT_TRUE(form->btnCenter->isChecked());
    for (QToolButton *b : {form->btnUp, form->btnDown, form->btnLeft, form->btnRight, form->btnHome})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(form->PosX, 0);
    EXPECT_EQ(form->PosY, 0);
    EXPECT_FALSE(form->PointOnImage(form->BoxWidth() / 2, form->BoxHeight() / 2));
    QTest::mouseClick(form->btnCenter, Qt::LeftButton);
    EXPECT_FALSE(form->ButtonDown);
    for (QToolButton *b : {form->btnUp, form->btnDown, form->btnLeft, form->btnRight, form->btnHome})
        EXPECT_TRUE(b->isEnabled());

    form->trkScale->setValue(37);
    form->PosX = 120;
    QTest::mouseClick(form->btnHome, Qt::LeftButton);
    EXPECT_EQ(form->Scale, 1.0f);
    EXPECT_EQ(form->trkScale->value(), 10);
    EXPECT_EQ(form->edtScale->text(), "100");
    EXPECT_EQ(form->PosX, 0);
}

TEST_F(PrintDialogTest, ScaleEditSnapsToTheTrack)
{
    struct Case { const char *typed; int track; const char *shown; };
    const Case cases[] = {{"125", 12, "120"}, {"135", 14, "140"}, {"0", 1, "10"},
                          {"5000", 160, "1600"}, {"250", 25, "250"}, {"104", 10, "100"}, {"104", 10, "100"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        form->edtScale->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(form->edtScale, Qt::Key_Return);
        EXPECT_EQ(form->trkScale->value(), c.track);
        EXPECT_EQ(form->edtScale->text(), QString::fromLatin1(c.shown));
        EXPECT_FLOAT_EQ(form->Scale, c.track / 10.0f);
    }
    form->edtScale->setText("-");
    QTest::keyClick(form->edtScale, Qt::Key_Return);
    EXPECT_GE(form->trkScale->value(), 1);
    EXPECT_EQ(form->edtScale->text(), QString::number(form->trkScale->value() * 10));
}

TEST_F(PrintDialogTest, DraggingInThePreview)
{
    const TPrintPage page = ReadPrintPage(*form->Printer());
    const QRect r = PrintPlacement(1000, 500, 1.0f, 0, 0, false, page, form->BoxWidth(), form->BoxHeight());

    // A press beside the image starts no drag.
    QTest::mousePress(form->Image1, Qt::LeftButton, {}, QPoint(r.left() + r.width() + 5, r.top() + r.height() + 5));
    EXPECT_FALSE(form->Dragging);
    QTest::mouseMove(form->Image1, QPoint(r.left() + r.width() + 40, r.top() + r.height() + 30));
    EXPECT_EQ(form->PosX, 0);
    QTest::mouseRelease(form->Image1, Qt::LeftButton);

    // The edge counts as the image; the shift grows by move x page / box.
    form->Image1MouseDown(Qt::LeftButton, r.left() + r.width(), r.top());
    EXPECT_TRUE(form->Dragging);
    form->Image1MouseMove(Qt::LeftButton, r.left() + r.width() + 7, r.top() + 3);
    EXPECT_EQ(form->DMx, 7);
    EXPECT_EQ(form->Dmy, 3);
    EXPECT_EQ(form->PosX, rhe(7.0 * page.PageWidth / form->BoxWidth()));
    EXPECT_EQ(form->PosY, rhe(3.0 * page.PageHeight / form->BoxHeight()));
    form->Image1MouseMove(Qt::LeftButton, r.left() + r.width() + 2, r.top() + 3);
    EXPECT_EQ(form->PosX, rhe(7.0 * page.PageWidth / form->BoxWidth()) + rhe(-5.0 * page.PageWidth / form->BoxWidth()));
    const int before = form->PosX;
    form->Image1MouseMove(Qt::NoButton, 0, 0);
    EXPECT_EQ(form->PosX, before);
}

TEST_F(PrintDialogTest, ShiftBeyondANewPaperIsReset)
{
    form->PosX = -500;
    form->PosY = -20;
    form->PrinterChanged();
    EXPECT_EQ(form->PosX, -500); // negative shifts are kept
    EXPECT_EQ(form->PosY, -20);

    form->PosX = 5000; // on A4 at 1200 dpi, beyond A6
    form->PosY = 10;
    form->PrinterChanged();
    EXPECT_EQ(form->PosX, 5000);
    form->Printer()->setPageSize(QPageSize(QPageSize::A6));
    form->PrinterChanged();
    EXPECT_EQ(form->PosX, 0);
    EXPECT_EQ(form->PosY, 0);
    form->Printer()->setPageOrientation(QPageLayout::Landscape);
    form->PrinterChanged();
    EXPECT_EQ(form->BoxWidth(), 300);
    EXPECT_LT(form->BoxHeight(), 300);
}

TEST_F(PrintDialogTest, PrinterSetupOffersThePaperAndDoesNotReadPrint)
{
    // Cancelled: nothing changes.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        seen = true;
        EXPECT_EQ(dlg->windowTitle(), "Printer Setup");
        EXPECT_TRUE(dlg->testOption(QAbstractPrintDialog::PrintShowPageSize));
        auto *box = dlg->findChild<QDialogButtonBox *>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->button(QDialogButtonBox::Ok)->text(), "OK");
        // The button that opens the paper settings is on offer.
        bool paperButton = false;
        for (QPushButton *b : dlg->findChildren<QPushButton *>())
            paperButton = paperButton || (b->text().remove('&') == "Properties" && b->isVisible());
        EXPECT_TRUE(paperButton);
        dlg->reject();
    });
    const int boxHeight = form->BoxHeight();
    QTest::mouseClick(form->btnSetup, Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(form->BoxHeight(), boxHeight);
    EXPECT_EQ(form->GroupBox1->title(), "Preview - out.pdf");

    // Confirmed after a change of paper and file: the preview and the texts follow.
    seen = false;
    const QString other = dir.filePath("other.pdf");
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        seen = true;
        dlg->printer()->setPageOrientation(QPageLayout::Landscape);
        // The dialog writes its own file field back into the printer.
        auto *file = dlg->findChild<QLineEdit *>("filename");
        ASSERT_NE(file, nullptr);
        file->setText(other);
        dlg->accept();
    });
    QTest::mouseClick(form->btnSetup, Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(form->BoxWidth(), 300);
    EXPECT_LT(form->BoxHeight(), 300);
    EXPECT_EQ(form->GroupBox1->title(), "Preview - other.pdf");
    EXPECT_EQ(form->btnPrint->toolTip(), "Print - other.pdf");
}

TEST_F(PrintDialogTest, SecondPrintWhileActiveIsIgnored)
{
    oitest::LogCapture log;
    QPainter other;
    ASSERT_TRUE(other.begin(form->Printer()));
    ASSERT_EQ(form->Printer()->printerState(), QPrinter::Active);
    form->btnPrintClick();
    EXPECT_EQ(form->Printer()->printerState(), QPrinter::Active);
    EXPECT_TRUE(form->btnPrint->isEnabled());
    EXPECT_TRUE(log.boxes().isEmpty());
    other.end();
}

TEST_F(PrintDialogTest, UnwritableOutputShowsAnErrorAndReenables)
{
    oitest::LogCapture log;
    form->Printer()->setOutputFileName(dir.filePath("no/such/folder/out.pdf"));
    QTest::mouseClick(form->btnPrint1, Qt::LeftButton);
    EXPECT_EQ(log.boxes(), QStringList{"ERROR: Printing failed."});
    EXPECT_TRUE(log.contains("ERROR: Printing failed."));
    EXPECT_TRUE(form->btnPrint->isEnabled());
    EXPECT_TRUE(form->btnSetup->isEnabled());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(PrintDialogTest, PdfRoundTripMatchesThePlacement)
{
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
    if (pdftoppm.isEmpty() || pdfinfo.isEmpty())
        GTEST_SKIP() << "poppler-utils not installed";
    form->Bmp = redWithBlueCorner(600, 400, 120, 80);

    struct Case { int track; int posX, posY; bool centred; };
    const Case cases[] = {{10, 0, 0, false}, {25, 0, 0, false}, {25, 700, -150, false}, {25, 0, 0, true}, {10, 0, 0, true}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        const QString pdf = dir.filePath(QString("case%1.pdf").arg(n));
        form->Printer()->setOutputFileName(pdf);
        form->trkScale->setValue(c.track);
        if (form->ButtonDown != c.centred)
            form->btnCenterClick();
        form->PosX = c.posX;
        form->PosY = c.posY;
        oitest::LogCapture log;
        QTest::mouseClick(form->btnPrint, Qt::LeftButton);
        ASSERT_TRUE(log.boxes().isEmpty());
        ASSERT_TRUE(QFileInfo::exists(pdf));

        const QString png = dir.filePath(QString("case%1").arg(n));
        ASSERT_EQ(QProcess::execute(pdftoppm, {"-r", "150", "-png", "-singlefile", pdf, png}), 0);
        QImage img(png + ".png");
        ASSERT_FALSE(img.isNull());
        img = img.convertToFormat(QImage::Format_RGB32);

        // Where the image must be: the placement in device units, drawn from
        // the printable area's corner, at 150 / 1200 pixels per dot.
        const QPrinter *pr = form->Printer();
        const TPrintPage page = ReadPrintPage(*pr);
        const double k = 150.0 / pr->resolution();
        const QRect dev = PrintPlacement(600, 400, c.track / 10.0f, form->PosX, form->PosY, c.centred, page);
        const QRectF want(page.LeftOffset + dev.left(), page.TopOffset + dev.top(), dev.width(), dev.height());
        const QRectF wantBlue(want.left(), want.top(), 120 * c.track / 10.0, 80 * c.track / 10.0);

        QRect redBox, blueBox;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                const bool red = qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
                const bool blue = qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
                if (red || blue)
                    redBox |= QRect(x, y, 1, 1);
                if (blue)
                    blueBox |= QRect(x, y, 1, 1);
            }
        auto near = [k](const QRect &got, const QRectF &dots) {
            return std::fabs(got.left() - dots.left() * k) <= 2 && std::fabs(got.top() - dots.top() * k) <= 2 &&
                   std::fabs(got.left() + got.width() - dots.right() * k) <= 2 &&
                   std::fabs(got.top() + got.height() - dots.bottom() * k) <= 2;
        };
        EXPECT_TRUE(near(redBox, want)) << "image at " << redBox.x() << "," << redBox.y() << " " << redBox.width()
                                        << "x" << redBox.height() << ", expected " << want.x() * k << ","
                                        << want.y() * k << " " << want.width() * k << "x" << want.height() * k;
        EXPECT_TRUE(near(blueBox, wantBlue)) << "block at " << blueBox.x() << "," << blueBox.y();

        if (n == 0) {
            QProcess info;
            info.start(pdfinfo, {pdf});
            ASSERT_TRUE(info.waitForFinished(20000));
            const QString out = QString::fromUtf8(info.readAllStandardOutput());
            EXPECT_TRUE(out.contains(QRegularExpression("Title:\\s+Ondrel Image 4\\.0"))) << out.toStdString();
            EXPECT_TRUE(out.contains(QRegularExpression("Pages:\\s+1\\b"))) << out.toStdString();
        }
        ++n;
    }
}

TEST(PrintDialogScreenshot, ChelseaScaledAndCentred)
{
    QTemporaryDir dir;
    TfrmPrint form;
    usePdf(form.Printer(), dir.filePath("chelsea.pdf"));
    const QImage photo(oitest::testData("chelsea.png"));
    ASSERT_FALSE(photo.isNull());
    form.Bmp = oi::Bitmap24::fromImage(photo);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.trkScale->setValue(160);
    QTest::mouseClick(form.btnCenter, Qt::LeftButton);

    // Centred, the picture's middle is the printable area's middle, shifted
    // by the left and top offsets as the placement rule puts it.
    const TPrintPage page = ReadPrintPage(*form.Printer());
    const QRect r = PrintPlacement(photo.width(), photo.height(), 16.0f, 0, 0, true, page, form.BoxWidth(),
                                   form.BoxHeight());
    const QImage preview = form.PreviewImage();
    const QPoint mid = r.center();
    // Nearest sampling: the preview pixel is one of the source pixels around
    // the point it maps to.
    const int sx = (mid.x() - r.left()) * photo.width() / r.width();
    const int sy = (mid.y() - r.top()) * photo.height() / r.height();
    bool found = false;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            found = found || preview.pixel(mid) == form.Bmp->pixel(sx + dx, sy + dy);
    EXPECT_TRUE(found) << mid.x() << "," << mid.y();
    EXPECT_EQ(preview.pixel(r.left() - 3, mid.y()), qRgb(255, 255, 255));
    EXPECT_EQ(form.edtScale->text(), "1600");

    const QString folder = oitest::outputDir() + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(form.grab().save(folder + "/print-chelsea.png"));
}
