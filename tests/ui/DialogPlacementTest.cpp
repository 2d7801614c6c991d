// Every dialog of the program opened over a main window that does not sit
// at the screen's centre: each opens where its own description puts it (the
// screen, the main window, or its owner), and every numeric edit in it takes
// the minus key.
#include "CommandTestSupport.h"
#include "widgets/NumEdit.h"
#include "ui/dialogs/AboutForm.h"
#include "ui/dialogs/AutoOptionsForm.h"
#include "tools/common/BatchProcessingForm.h"
#include "ui/dialogs/FilePropertiesForm.h"
#include "ui/dialogs/PreferencesForm.h"
#include "ui/dialogs/PrintForm.h"
#include "ui/dialogs/SaveForm.h"
#include "ui/main/ToolCommands.h"
#include "ui/plot/ThreeDPlotForm.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace oitest;

namespace {

enum class Where { Screen, MainWindow, Owner };

class NoImage : public TPlotImageSource
{
public:
    bool ValidROI() const override { return false; }
    TRect RegionOfInterest() const override { return {}; }
    TFImage *ImageContainer() const override { return nullptr; }
};

// The main window down and to the right of the screen's centre, and a second
// window it owns further on, for the dialogs owned by another dialog.
struct Rig
{
    Rig()
    {
        w.main->setGeometry(300, 250, 1000, 900);
        side.setWindowFlag(Qt::Window);
        side.setGeometry(900, 800, 400, 300);
        side.show();
        QCoreApplication::processEvents();
    }
    ~Rig() { side.hide(); }
    QRect area(Where where) const
    {
        switch (where) {
        case Where::Screen:
            return QGuiApplication::primaryScreen()->availableGeometry();
        case Where::MainWindow:
            return w.main->frameGeometry();
        case Where::Owner:
            break;
        }
        return side.frameGeometry();
    }
    OpenedWindow w{40, 30};
    QWidget side{w.main.get()};
    NoImage noImage;
};

using Make = std::function<std::unique_ptr<QDialog>(Rig &)>;

struct Row
{
    const char *Name;
    Make Open;
    Where Place;
};

Make tool(TToolId id)
{
    return [id](Rig &r) {
        TToolDialogSetup setup;
        setup.ImageContainer = r.w.main->ImageContainer;
        setup.PreviewStartRow = 0;
        return DefaultToolDialogs().Create(id, r.w.main.get(), setup);
    };
}

template <class Dialog> Make overMain()
{
    return [](Rig &r) -> std::unique_ptr<QDialog> { return std::make_unique<Dialog>(r.w.main.get()); };
}

template <class Dialog> Make overSide()
{
    return [](Rig &r) -> std::unique_ptr<QDialog> { return std::make_unique<Dialog>(&r.side); };
}

// The dialogs of the main window itself and of the batch flow, each as its
// description places it.
const std::vector<Row> &ownRows()
{
    static const std::vector<Row> kRows = {
        {"Save Options", overMain<TfrmSave>(), Where::Screen},
        {"Properties", overMain<TfrmFileProperties>(), Where::Screen},
        {"About", overMain<TfrmAbout>(), Where::Screen},
        {"Preferences", overMain<TfrmPreferences>(), Where::MainWindow},
        {"Preferences over another window", overSide<TfrmPreferences>(), Where::MainWindow},
        {"Levels and Histogram Options", overMain<TfrmAutoOptions>(), Where::Screen},
        {"Print", overMain<TfrmPrint>(), Where::Screen},
        {"Batch Processing", overSide<TfrmBatchProcessing>(), Where::Owner},
        {"Surface Plot",
         [](Rig &r) -> std::unique_ptr<QDialog> { return std::make_unique<TfrmThreeDPlot>(&r.noImage, r.w.main.get()); },
         Where::Screen},
    };
    return kRows;
}

// Each dialog as its description places it; where it names no place the
// dialog opens over its owner, here the main window.
const std::vector<Row> &rows()
{
    static const std::vector<Row> kRows = [] {
        std::vector<Row> r = ownRows();
        const std::vector<Row> tools = {
        {"Deblurring", tool(TToolId::Deconvolution), Where::Screen},
        {"Sharpening deconvolution", tool(TToolId::SDDeconvolution), Where::MainWindow},
        {"Smart deconvolution", tool(TToolId::NIDeconvolution), Where::MainWindow},
        {"Remove focus blur", tool(TToolId::RemoveFocusBlur), Where::MainWindow},
        {"Remove camera shake", tool(TToolId::RemoveCameraShake), Where::MainWindow},
        {"Multiscale contrast", tool(TToolId::MultiScale), Where::MainWindow},
        {"Simple tone mapping", tool(TToolId::ToneMap), Where::MainWindow},
        {"Multiscale tone mapping", tool(TToolId::MultiScaleToneMap), Where::MainWindow},
        {"Super contrast", tool(TToolId::SuperContrast), Where::MainWindow},
        {"Shadows and highlights", tool(TToolId::ShadowHighlight), Where::MainWindow},
        {"Multiscale sharpen", tool(TToolId::MultiscaleSharpen), Where::MainWindow},
        {"Micro contrast", tool(TToolId::Microcontrast), Where::MainWindow},
        {"Wavelet sharpen", tool(TToolId::WaveletSharpen), Where::Screen},
        {"DCT denoise", tool(TToolId::DCTDenoise), Where::Screen},
        {"Pixel math", tool(TToolId::PixelMath), Where::MainWindow},
        {"Arithmetic filter", tool(TToolId::MeanMedianFilter), Where::MainWindow},
        {"RGB combine", tool(TToolId::RGBCombine), Where::MainWindow},
        {"LRGB combine", tool(TToolId::LRGBCombine), Where::MainWindow},
        {"Resize", tool(TToolId::Resize), Where::MainWindow},
        {"Unsharp mask", tool(TToolId::UnsharpMask), Where::MainWindow},
        {"Convolution filter", tool(TToolId::ConvolutionFilter), Where::Screen},
        {"Adaptive filter", tool(TToolId::AdaptiveFilter), Where::MainWindow},
        {"Colour balance", tool(TToolId::ColorBalance), Where::MainWindow},
        {"Channel mixer", tool(TToolId::ColorMixer), Where::MainWindow},
        {"Colour temperature", tool(TToolId::ColorTemp), Where::MainWindow},
        {"Lens correction", tool(TToolId::LensCorrection), Where::MainWindow},
        };
        r.insert(r.end(), tools.begin(), tools.end());
        return r;
    }();
    return kRows;
}

// Centred on area; a dialog larger than the screen starts at the screen's
// left or top edge instead, so its title bar stays on it.
void expectCentredOn(const QWidget &dlg, const QRect &area, const char *name)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect f = dlg.frameGeometry();
    const QPoint off = f.center() - area.center();
    if (area.x() + (area.width() - f.width()) / 2 >= screen.x())
        EXPECT_LE(std::abs(off.x()), 1) << name << ": " << off.x() << " off the centre";
    else
        EXPECT_EQ(f.x(), screen.x()) << name;
    if (area.y() + (area.height() - f.height()) / 2 >= screen.y())
        EXPECT_LE(std::abs(off.y()), 1) << name << ": " << off.y() << " off the centre";
    else
        EXPECT_EQ(f.y(), screen.y()) << name;
}

// Every tab of every tab bar in the dialog shows its caption whole: the
// caption's width fits the text area the style gives its tab and keeps 4
// pixels from each side of the tab (its border lies within them), and the
// tab lies inside its bar and inside every widget between the bar and the
// dialog.
void expectTabCaptionsWhole(const QDialog &dlg, const std::string &name)
{
    for (const QTabBar *bar : dlg.findChildren<QTabBar *>()) {
        if (!bar->isVisibleTo(&dlg))
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            const QString caption = bar->tabText(i);
            SCOPED_TRACE(name + " / " + caption.toStdString());
            QStyleOptionTab opt;
            opt.initFrom(bar);
            opt.shape = bar->shape();
            opt.text = caption;
            opt.rect = bar->tabRect(i);
            const QRect textArea = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &opt, bar);
            const int textWidth = bar->fontMetrics().horizontalAdvance(QString(caption).remove(QLatin1Char('&')));
            EXPECT_LE(textWidth, textArea.width());
            EXPECT_LE(textWidth + 2 * 4, opt.rect.width());
            QRect r = bar->tabRect(i);
            for (const QWidget *w = bar; w != &dlg; w = w->parentWidget()) {
                EXPECT_TRUE(w->rect().contains(r)) << w->metaObject()->className() << " "
                                                   << w->objectName().toStdString() << ": tab " << r.x() << "+"
                                                   << r.width() << " in " << w->width();
                r.translate(w->pos());
            }
            EXPECT_TRUE(dlg.rect().contains(r));
        }
    }
}

void expectEveryEditTakesMinus(const QWidget &dlg, const char *name)
{
    for (const TNumEdit *e : dlg.findChildren<TNumEdit *>())
        EXPECT_TRUE(e->AllowNeg()) << name << " " << e->objectName().toStdString();
}

} // namespace

TEST(DialogPlacement, EveryDialogOpensWhereItsDescriptionSays)
{
    Rig r;
    const QPoint screenCentre = r.area(Where::Screen).center();
    ASSERT_GT((r.area(Where::MainWindow).center() - screenCentre).manhattanLength(), 100);
    ASSERT_GT((r.area(Where::Owner).center() - screenCentre).manhattanLength(), 100);
    ASSERT_GT((r.area(Where::Owner).center() - r.area(Where::MainWindow).center()).manhattanLength(), 100);
    for (const Row &row : rows()) {
        std::unique_ptr<QDialog> dlg = row.Open(r);
        ASSERT_TRUE(dlg) << row.Name;
        dlg->show();
        QCoreApplication::processEvents();
        expectCentredOn(*dlg, r.area(row.Place), row.Name);
        // A second showing is placed again.
        dlg->hide();
        dlg->move(3, 3);
        dlg->show();
        QCoreApplication::processEvents();
        expectCentredOn(*dlg, r.area(row.Place), row.Name);
        expectEveryEditTakesMinus(*dlg, row.Name);
        dlg->done(QDialog::Rejected);
        QCoreApplication::processEvents();
    }
}

// Every dialog the program has: the tool dialogs as the factory makes them,
// then the main window's own. Each is shown at its own size with the
// platform's default font, and every tab caption in it is whole.
TEST(DialogTabs, EveryCaptionIsShownWhole)
{
    Rig r;
    const ToolDialogSet tools = DefaultToolDialogs();
    std::vector<std::pair<std::string, Make>> all;
    for (const TToolCommand &cmd : ToolCommands())
        if (tools.Has(cmd.Id))
            all.emplace_back(cmd.Caption, tool(cmd.Id));
    for (const Row &row : ownRows())
        all.emplace_back(row.Name, row.Open);
    int tabBars = 0;
    for (const auto &[name, open] : all) {
        std::unique_ptr<QDialog> dlg = open(r);
        ASSERT_TRUE(dlg) << name;
        dlg->show();
        QCoreApplication::processEvents();
        expectTabCaptionsWhole(*dlg, name);
        tabBars += static_cast<int>(dlg->findChildren<QTabBar *>().size());
        dlg->done(QDialog::Rejected);
        QCoreApplication::processEvents();
    }
    EXPECT_GE(tabBars, 6); // the walk reached the dialogs that have pages
}

// The log and progress windows have no owner: both open at the screen's centre.
TEST(DialogPlacement, LogAndProgressWindowsOpenAtTheScreensCentre)
{
    Rig r;
    for (QDialog *d : {static_cast<QDialog *>(r.w.log.get()), static_cast<QDialog *>(r.w.progress.get())}) {
        d->show();
        QCoreApplication::processEvents();
        expectCentredOn(*d, r.area(Where::Screen), d->objectName().toLatin1().constData());
        d->hide();
    }
}
