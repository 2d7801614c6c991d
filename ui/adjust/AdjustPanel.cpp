/*
 * Builds the column of adjustment controls and turns their state into parameters for the
 * processing thread, either for a preview or for a permanent change of the image. Control changes
 * lead to UpdatePreview, which takes a snapshot with PanelValues, maps it and starts the worker.
 * ApplyPermanently follows the same path after saving an undo state and sets FBusy, which blocks
 * previews and further applies until AdjustmentsApplied clears it. FLevels keeps the black and
 * white levels of all four channel choices, while the histogram control shows just the selected
 * pair.
 */
#include "ui/adjust/AdjustPanel.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "ui/adjust/ProcessingThread.h"
#include "widgets/HistogramLevelsControl.h"
#include "widgets/NumEdit.h"
#include "widgets/OICheckBox.h"
#include "widgets/OISlider.h"
#include "widgets/WheelOnFocus.h"
#include "ui/dialogs/AutoOptionsForm.h"
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kActiveBar(120, 150, 255);
const QColor kInactiveBar(116, 116, 116);
const QColor kMarker(90, 110, 255);

// Sets the range and the look but no value; of the sliders made here, trkGamma alone is given a
// starting value by CreateControls.
TOISlider *makeSlider(QWidget *parent, const char *name, const QString &caption, float min, float max)
{
    auto *s = new TOISlider(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setCaption(caption);
    s->setMin(min);
    s->setMax(max);
    s->setActiveBarColor(kActiveBar);
    s->setInactiveBarColor(kInactiveBar);
    s->setMarkerColor(kMarker);
    s->setFixedSize(255, 16);
    return s;
}

void setColourStrip(TOISlider *s, const QColor &from, const QColor &to)
{
    s->setDrawGradient(true);
    s->setGradientStart(from);
    s->setGradientEnd(to);
}

TOICheckBox *makeSwitch(QWidget *parent, const char *name)
{
    auto *c = new TOICheckBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setCaption(QStringLiteral("On"));
    c->setCheckColor(QColor(112, 112, 112));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    c->setFont(f);
    QPalette pal = c->palette();
    pal.setColor(QPalette::WindowText, QColor(192, 192, 192));
    c->setPalette(pal);
    // Groups start switched on. The click signal is connected later, in ConnectControls, so this
    // starts no preview.
    c->setChecked(true);
    c->setFixedWidth(40);
    return c;
}

// The glyphs of the panel's small buttons, drawn here rather than shipped.
enum class Glyph { AutoLevels, AutoColors, Options, Reset };

QIcon drawGlyph(Glyph g)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (g) {
    case Glyph::AutoLevels: {
        QLinearGradient grad(0, 0, 16, 0);
        grad.setColorAt(0, Qt::black);
        grad.setColorAt(1, Qt::white);
        p.fillRect(QRect(1, 9, 14, 5), grad);
        p.setPen(QPen(QColor(220, 220, 220), 1.5));
        p.drawLine(QPointF(3, 7), QPointF(8, 2));
        p.drawLine(QPointF(8, 2), QPointF(13, 7));
        break;
    }
    case Glyph::AutoColors:
        p.fillRect(QRect(2, 7, 3, 7), QColor(230, 60, 60));
        p.fillRect(QRect(6, 4, 3, 10), QColor(60, 200, 60));
        p.fillRect(QRect(10, 2, 3, 12), QColor(70, 110, 240));
        break;
    case Glyph::Options:
        p.setPen(QPen(QColor(210, 210, 210), 1.5));
        for (int y : {4, 8, 12})
            p.drawLine(2, y, 14, y);
        // The three knobs sit on the lines just drawn, at the same heights of 4, 8 and 12, so
        // lines and knobs have to be moved together.
        p.setBrush(QColor(120, 150, 255));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(5, 4), 2, 2);
        p.drawEllipse(QPointF(11, 8), 2, 2);
        p.drawEllipse(QPointF(7, 12), 2, 2);
        break;
    case Glyph::Reset: {
        p.setPen(QPen(QColor(210, 210, 210), 1.6));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc starts at the top, at 90 degrees, and runs 270 degrees round to three o'clock,
        // leaving the upper right quarter open. The arrowhead below is centred on the arc's start
        // at (8, 3) and points into that gap.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(8, 0.5);
        head.lineTo(11.5, 3);
        head.lineTo(8, 5.5);
        head.closeSubpath();
        p.fillPath(head, QColor(210, 210, 210));
        break;
    }
    }
    return QIcon(pm);
}

QToolButton *makeButton(QWidget *parent, const char *name, Glyph glyph, const QString &hint, bool checkable = false)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(drawGlyph(glyph));
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setFixedSize(22, 22);
    return b;
}

// A widget can hold only one layout, so a body that already has a vertical one keeps it, with its
// own margins and spacing, and new rows are appended to it.
QVBoxLayout *bodyLayout(QWidget *body)
{
    if (auto *existing = qobject_cast<QVBoxLayout *>(body->layout()))
        return existing;
    auto *l = new QVBoxLayout(body);
    l->setContentsMargins(8, 4, 8, 6);
    l->setSpacing(4);
    return l;
}

QHBoxLayout *headerRow(QVBoxLayout *into)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    into->addLayout(row);
    return row;
}

// Scale between the two forms of a level: FLevels stores 0..65535, the histogram control works in
// 0..1. HistogramChanged multiplies by it and UpdateHistogramChart divides by it, so a handle at
// 0.25 is stored as 16383.75.
constexpr float kFullLevel = 65535.0f;

// A group's first row: its "On" switch left, its reset button right; the
// sliders go below.
QVBoxLayout *groupWithHeader(QWidget *body, TOICheckBox *&onSwitch, const char *switchName, QToolButton *&reset,
                             const char *resetName, const QString &resetHint)
{
    QVBoxLayout *l = bodyLayout(body);
    QHBoxLayout *row = headerRow(l);
    onSwitch = makeSwitch(body, switchName);
    reset = makeButton(body, resetName, Glyph::Reset, resetHint);
    row->addWidget(onSwitch);
    row->addStretch();
    row->addWidget(reset);
    return l;
}

} // namespace

// The order matters: the controls must exist before AllControls can list them, and the signals are
// connected last so that starting values and the initial disabling cannot reach UpdatePreview.
TAdjustPanel::TAdjustPanel(const TBodies &bodies, TProcessingThread *worker, TFImageUndo *image, QObject *parent)
    : QObject(parent), FProcessingThread(worker), FImage(image)
{
    FLevels = TLevels{0, kFullLevel, 0, kFullLevel, 0, kFullLevel, 0, kFullLevel};
    CreateControls(bodies);
    // Default for a hook the owner may replace. This one, SetStatusText and ExecAutoOptions are
    // called without a test, so they must never be left empty; FlushPaint, RebuildDisplay,
    // BusyChanged and StatisticsBins are tested before use and may be.
    SetImageActionsEnabled = [this](bool enabled) {
        for (QWidget *w : AllControls())
            w->setEnabled(enabled);
    };
    SetStatusText = [](const QString &) {};
    ExecAutoOptions = [](TfrmAutoOptions &dialog) { return dialog.exec(); };
    // Until the first image arrives the column is disabled, all but the black
    // point slider (moving it then finds nothing to draw).
    for (QWidget *w : AllControls())
        w->setEnabled(w == trkBlackpoint);
    ConnectControls();
}

TAdjustPanel::~TAdjustPanel() = default;

// Each control is created as a child of its group's body, so Qt deletes it together with that
// body; the panel just keeps plain pointers, which must not be used once the bodies are gone.
void TAdjustPanel::CreateControls(const TBodies &bodies)
{
    // Levels
    {
        QVBoxLayout *l = bodyLayout(bodies.Levels);
        QHBoxLayout *row = headerRow(l);
        chkLevelsOn = makeSwitch(bodies.Levels, "chkLevelsOn");
        cmbLevelsChannel = new QComboBox(bodies.Levels);
        cmbLevelsChannel->setObjectName(QStringLiteral("cmbLevelsChannel"));
        oi::TakeWheelOnlyWithFocus(cmbLevelsChannel);
        // The position in this list is the channel number: HistogramChanged and
        // UpdateHistogramChart switch on 1, 2 and 3 for red, green and blue, and the chart
        // renderer receives the same number. Reordering the entries means changing all of these.
        cmbLevelsChannel->addItems({QStringLiteral("RGB"), QStringLiteral("Red"), QStringLiteral("Green"),
                                    QStringLiteral("Blue")});
        btnAutoLevels = makeButton(bodies.Levels, "btnAutoLevels", Glyph::AutoLevels, QStringLiteral("Auto levels"), true);
        btnAutoColors = makeButton(bodies.Levels, "btnAutoColors", Glyph::AutoColors,
                                   QStringLiteral("Auto levels and colors"), true);
        btnAutoLevelsOptions = makeButton(bodies.Levels, "btnAutoLevelsOptions", Glyph::Options,
                                          QStringLiteral("Auto levels and histogram settings"));
        btnResetLevels = makeButton(bodies.Levels, "btnResetLevels", Glyph::Reset,
                                    QStringLiteral("Reset Levels adjustments"));
        row->addWidget(chkLevelsOn);
        row->addWidget(cmbLevelsChannel, 1);
        row->addWidget(btnAutoLevels);
        row->addWidget(btnAutoColors);
        row->addWidget(btnAutoLevelsOptions);
        row->addWidget(btnResetLevels);
        sdrHistogram = new THistogramLevels(bodies.Levels);
        sdrHistogram->setObjectName(QStringLiteral("sdrHistogram"));
        sdrHistogram->setFixedSize(267, 127);
        sdrHistogram->setBackgrounColor(QColor(64, 64, 64));
        sdrHistogram->setShowLevelLines(true);
        l->addWidget(sdrHistogram, 0, Qt::AlignHCenter);
    }
    // Light
    {
        QVBoxLayout *l = groupWithHeader(bodies.Light, chkBriConOn, "chkBriConOn", btnResetLight, "btnResetLight",
                                         QStringLiteral("Reset Light adjustments"));
        trkBrightness = makeSlider(bodies.Light, "trkBrightness", QStringLiteral("Brightness"), -1, 1);
        trkContrast = makeSlider(bodies.Light, "trkContrast", QStringLiteral("Contrast"), -1, 1);
        trkExposure = makeSlider(bodies.Light, "trkExposure", QStringLiteral("Exposure"), -1, 1);
        trkGamma = makeSlider(bodies.Light, "trkGamma", QStringLiteral("Gamma"), 1, 2000);
        trkGamma->setLog(true);
        trkGamma->setFloatValue(1000); // gamma 1
        trkBlackpoint = makeSlider(bodies.Light, "trkBlackpoint", QStringLiteral("Black Point"), -1, 1);
        for (TOISlider *s : {trkBrightness, trkContrast, trkExposure, trkGamma, trkBlackpoint})
            l->addWidget(s);
    }
    // Color
    {
        QVBoxLayout *l = groupWithHeader(bodies.Color, chkColorOn, "chkColorOn", btnResetColor, "btnResetColor",
                                         QStringLiteral("Reset Color adjustments"));
        trkSaturation = makeSlider(bodies.Color, "trkSaturation", QStringLiteral("Saturation"), -1, 1);
        trkHue = makeSlider(bodies.Color, "trkHue", QStringLiteral("Hue"), -180, 180);
        trkTint = makeSlider(bodies.Color, "trkTint", QStringLiteral("Tint"), -1, 1);
        setColourStrip(trkTint, QColor(0, 128, 0), QColor(255, 81, 119));
        trkColorTemp = makeSlider(bodies.Color, "trkColorTemp", QStringLiteral("Color Temperature"), -1, 1);
        setColourStrip(trkColorTemp, QColor(66, 160, 255), QColor(255, 157, 38));
        for (TOISlider *s : {trkSaturation, trkHue, trkTint, trkColorTemp})
            l->addWidget(s);
    }
    // Tone
    {
        QVBoxLayout *l = groupWithHeader(bodies.Tone, chkToneOn, "chkToneOn", btnResetTone, "btnResetTone",
                                         QStringLiteral("Reset Tone adjustments"));
        // The tone sliders run from -100 to 100, unlike the contrast sliders with -1 to 1.
        // PanelValues passes both on unscaled, so a changed range here also changes what
        // MapPanelToParameters receives.
        trkShadows = makeSlider(bodies.Tone, "trkShadows", QStringLiteral("Shadows"), -100, 100);
        trkDarks = makeSlider(bodies.Tone, "trkDarks", QStringLiteral("Darks"), -100, 100);
        trkMids = makeSlider(bodies.Tone, "trkMids", QStringLiteral("Midtones"), -100, 100);
        trkLights = makeSlider(bodies.Tone, "trkLights", QStringLiteral("Lights"), -100, 100);
        trkHighlights = makeSlider(bodies.Tone, "trkHighlights", QStringLiteral("Highlights"), -100, 100);
        for (TOISlider *s : {trkShadows, trkDarks, trkMids, trkLights, trkHighlights})
            l->addWidget(s);
    }
    // Contrast
    {
        QVBoxLayout *l = groupWithHeader(bodies.Contrast, chkContrastOn, "chkContrastOn", btnResetContrast, "btnResetContrast",
                                         QStringLiteral("Reset Contrast adjustments"));
        trkContrastS = makeSlider(bodies.Contrast, "trkContrastS", QStringLiteral("Shadows"), -1, 1);
        trkContrastM = makeSlider(bodies.Contrast, "trkContrastM", QStringLiteral("Midtones"), -1, 1);
        trkContrastH = makeSlider(bodies.Contrast, "trkContrastH", QStringLiteral("Highlights"), -1, 1);
        for (TOISlider *s : {trkContrastS, trkContrastM, trkContrastH})
            l->addWidget(s);
    }
    // Actions
    {
        QVBoxLayout *l = bodyLayout(bodies.Apply);
        btnApply = new QPushButton(QStringLiteral("Apply Permanently"), bodies.Apply);
        btnApply->setObjectName(QStringLiteral("btnApply"));
        l->addWidget(btnApply);
    }
}

// The constructor's first disabling and the default SetImageActionsEnabled both work from this
// list. A new control left out of it would stay usable with no image loaded and during the silent
// reset.
QList<QWidget *> TAdjustPanel::AllControls() const
{
    return {chkLevelsOn, cmbLevelsChannel, btnAutoLevels, btnAutoColors, btnAutoLevelsOptions, btnResetLevels,
            sdrHistogram, chkBriConOn, trkBrightness, trkContrast, trkExposure, trkGamma, trkBlackpoint,
            btnResetLight, chkColorOn, trkSaturation, trkHue, trkTint, trkColorTemp, btnResetColor, chkToneOn,
            trkShadows, trkDarks, trkMids, trkLights, trkHighlights, btnResetTone, chkContrastOn, trkContrastS,
            trkContrastM, trkContrastH, btnResetContrast, btnApply};
}

void TAdjustPanel::ConnectControls()
{
    const QList<TOISlider *> sliders = {trkBrightness, trkContrast, trkExposure, trkGamma, trkBlackpoint,
                                        trkSaturation, trkHue, trkTint, trkColorTemp, trkShadows, trkDarks,
                                        trkMids, trkLights, trkHighlights, trkContrastS, trkContrastM, trkContrastH};
    for (TOISlider *s : sliders)
        connect(s, &TOISlider::OnChange, this, &TAdjustPanel::UpdatePreview);
    // The slow stages preview once more when the drag ends.
    for (TOISlider *s : {trkContrastS, trkContrastM, trkContrastH, trkShadows, trkDarks, trkMids, trkLights,
                         trkHighlights, trkTint, trkColorTemp})
        connect(s, &TOISlider::OnUpdated, this, &TAdjustPanel::UpdatePreview);
    for (TOICheckBox *c : {chkLevelsOn, chkBriConOn, chkColorOn, chkToneOn, chkContrastOn})
        connect(c, &TOICheckBox::OnClick, this, &TAdjustPanel::UpdatePreview);
    connect(sdrHistogram, &THistogramLevels::OnChange, this, &TAdjustPanel::HistogramChanged);
    // Selecting a channel changes no adjustment; it loads that channel's stored levels and chart
    // into the histogram control.
    connect(cmbLevelsChannel, &QComboBox::currentIndexChanged, this, [this] { UpdateHistogramChart(); });
    connect(btnAutoLevels, &QToolButton::clicked, this, [this] { AutoButtonClicked(btnAutoLevels); });
    connect(btnAutoColors, &QToolButton::clicked, this, [this] { AutoButtonClicked(btnAutoColors); });
    connect(btnAutoLevelsOptions, &QToolButton::clicked, this, &TAdjustPanel::ShowAutoOptions);
    // The histogram's own change event comes early in ResetLevels, while the automatic mode and
    // the other channels' levels are still the old ones, so a further preview is needed once
    // everything is reset.
    connect(btnResetLevels, &QToolButton::clicked, this, [this] {
        ResetLevels();
        UpdatePreview();
    });
    // This reset and the three below it request no preview themselves; they rely on the change
    // events of the sliders they move.
    connect(btnResetLight, &QToolButton::clicked, this, &TAdjustPanel::ResetBriConEx);
    connect(btnResetColor, &QToolButton::clicked, this, &TAdjustPanel::ResetColors);
    connect(btnResetTone, &QToolButton::clicked, this, &TAdjustPanel::ResetTone);
    connect(btnResetContrast, &QToolButton::clicked, this, &TAdjustPanel::ResetContrast);
    connect(btnApply, &QPushButton::clicked, this, &TAdjustPanel::ApplyPermanently);
}

// Gathers the state of the whole panel into one value, so the mapping to parameters reads no
// widgets. Switched-off groups still deliver their slider values next to the switch state, and it
// is for the mapping to take the switch into account.
TAdjustPanelValues TAdjustPanel::PanelValues() const
{
    TAdjustPanelValues v;
    v.Brightness = trkBrightness->FloatValue();
    v.Contrast = trkContrast->FloatValue();
    v.Exposure = trkExposure->FloatValue();
    // Gamma is the one slider read through its logarithmic value; FloatValue would give the
    // position on the 1..2000 scale, where 1000 stands for gamma 1.
    v.GammaLog = trkGamma->LogValue();
    v.Blackpoint = trkBlackpoint->FloatValue();
    v.Saturation = trkSaturation->FloatValue();
    v.Hue = trkHue->FloatValue();
    v.Tint = trkTint->FloatValue();
    v.ColorTemp = trkColorTemp->FloatValue();
    v.Shadows = trkShadows->FloatValue();
    v.Darks = trkDarks->FloatValue();
    v.Mids = trkMids->FloatValue();
    v.Lights = trkLights->FloatValue();
    v.Highlights = trkHighlights->FloatValue();
    v.ContrastS = trkContrastS->FloatValue();
    v.ContrastM = trkContrastM->FloatValue();
    v.ContrastH = trkContrastH->FloatValue();
    v.LevelsOn = chkLevelsOn->Checked();
    v.BriConOn = chkBriConOn->Checked();
    v.ColorOn = chkColorOn->Checked();
    v.ToneOn = chkToneOn->Checked();
    v.ContrastOn = chkContrastOn->Checked();
    v.LevelsChannel = cmbLevelsChannel->currentIndex();
    v.Levels = FLevels;
    // The middle level comes straight from the control: unlike the black and white levels, it has
    // no stored value per channel in FLevels.
    v.MidLevel = sdrHistogram->MidLevel();
    v.AutoColor = FAutoColor;
    v.AutoMode = FAutoMode;
    v.BlackClip = FBlackClip;
    v.WhiteClip = FWhiteClip;
    // Null when no source of statistics is connected.
    v.Bins = StatisticsBins ? StatisticsBins() : nullptr;
    v.Image = FImage;
    return v;
}

// Derives both buttons from FAutoColor and FAutoMode, so at most one can be down and both are up
// when the automatic mode is off. setChecked does not emit clicked, so this cannot call
// AutoButtonClicked again.
void TAdjustPanel::SetAutoButtons()
{
    btnAutoLevels->setChecked(FAutoColor && FAutoMode == AM_MONO);
    btnAutoColors->setChecked(FAutoColor && FAutoMode == AM_PER_CHANNEL);
}

void TAdjustPanel::UpdatePreview()
{
    // While an apply runs the worker owns the image; its done handler starts
    // the fresh preview.
    if (FBusy || !FProcessingThread)
        return;
    if (FlushPaint)
        FlushPaint();
    // The worker always gets the container's current bitmaps: they may have
    // been rebuilt since it last ran.
    FProcessingThread->SetBitmaps(FImage ? FImage->DisplayBitmap() : nullptr,
                                  FImage ? FImage->OriginalBitmap() : nullptr);
    // true asks for preview parameters; ApplyPermanently passes false for the full run.
    FProcessingThread->SetParameters(MapPanelToParameters(PanelValues(), true));
    // Raised after the bitmaps and parameters are set and before Start, so a worker acting on the
    // flag finds the new values in place.
    FProcessingThread->Changed = true;
    FProcessingThread->Start();
    SetAutoButtons();
}

// Stores the handles in the pair of the selected channel and leaves the other three pairs alone.
// With Red selected and the white handle at 0.8, RedMax becomes 52428. Index 0, and -1 for no
// selection, go to the intensity pair.
void TAdjustPanel::HistogramChanged()
{
    const float lo = sdrHistogram->BlackLevel() * kFullLevel;
    const float hi = sdrHistogram->WhiteLevel() * kFullLevel;
    switch (cmbLevelsChannel->currentIndex()) {
    case 1:
        FLevels.RedMin = lo;
        FLevels.RedMax = hi;
        break;
    case 2:
        FLevels.GreenMin = lo;
        FLevels.GreenMax = hi;
        break;
    case 3:
        FLevels.BlueMin = lo;
        FLevels.BlueMax = hi;
        break;
    default:
        FLevels.IntensityMin = lo;
        FLevels.IntensityMax = hi;
        break;
    }
    UpdatePreview();
}

void TAdjustPanel::UpdateHistogramChart()
{
    // The intensity pair is the starting choice, so RGB and an empty selection need no case of
    // their own below.
    float lo = FLevels.IntensityMin, hi = FLevels.IntensityMax;
    const int channel = cmbLevelsChannel->currentIndex();
    switch (channel) {
    case 1:
        lo = FLevels.RedMin;
        hi = FLevels.RedMax;
        break;
    case 2:
        lo = FLevels.GreenMin;
        hi = FLevels.GreenMax;
        break;
    case 3:
        lo = FLevels.BlueMin;
        hi = FLevels.BlueMax;
        break;
    default:
        break;
    }
    // Stands in when there are no statistics yet, so the chart is drawn from zero counts rather
    // than through a null pointer.
    static const float kNoBins[256][3] = {};
    const float (*bins)[3] = StatisticsBins ? StatisticsBins() : nullptr;
    // The channel is raised to at least 0 because a combo box without a selection reports -1.
    oi::Bitmap24Ptr chart = RenderHistogramChartBins(bins ? bins : kNoBins, std::max(channel, 0),
                                                     QColor(70, 70, 70), FHistogramMax, FChartStyle);
    // The reverse of HistogramChanged: a stored RedMax of 52428 puts the white handle back at 0.8.
    // The handles are set even if no chart could be made, in which case the previous picture
    // stays.
    sdrHistogram->SetLevels(lo / kFullLevel, hi / kFullLevel);
    if (chart)
        sdrHistogram->setChartBMP(chart);
}

// Qt has already flipped the button when clicked arrives, so isChecked gives the new state.
// Pressing auto colors while auto levels is down releases auto levels and selects AM_PER_CHANNEL;
// pressing auto colors again leaves both up and FAutoColor false. FAutoMode then keeps its last
// value, which SetAutoButtons ignores while FAutoColor is off.
void TAdjustPanel::AutoButtonClicked(QToolButton *button)
{
    // At most one of the two is down; both may be up.
    QToolButton *other = button == btnAutoLevels ? btnAutoColors : btnAutoLevels;
    if (button->isChecked())
        other->setChecked(false);
    FAutoColor = btnAutoLevels->isChecked() || btnAutoColors->isChecked();
    if (btnAutoLevels->isChecked())
        FAutoMode = AM_MONO;
    else if (btnAutoColors->isChecked())
        FAutoMode = AM_PER_CHANNEL;
    sdrHistogram->ResetLevels(); // stores the full range for the selected pair and previews
    // The control's reset covers just the selected pair. With Red selected, the green, blue and
    // intensity levels would keep their old values without this line, and the preview after it is
    // the first to see all four pairs at full range.
    FLevels = TLevels{0, kFullLevel, 0, kFullLevel, 0, kFullLevel, 0, kFullLevel};
    UpdatePreview();
}

// The dialog works on copies of the settings, which are written back only when it is accepted. The
// preview and the chart are refreshed after a cancel too, with unchanged values.
void TAdjustPanel::ShowAutoOptions()
{
    auto *parentWidget = sdrHistogram->window();
    TfrmAutoOptions dialog(parentWidget);
    dialog.edtBlackClip->setFloatValue(FBlackClip);
    dialog.edtWhiteClip->setFloatValue(FWhiteClip);
    // Keeps the stored scale within the indexes 0 to 9, so a value of 12 would select entry 9.
    dialog.cmbHistogramScale->setCurrentIndex(std::clamp(FHistogramMax, 0, 9));
    // Index 0 is the overlay style and index 1 the mixed one; the read-back below uses the same
    // pairing, so the two lines have to change together.
    dialog.cmbChartStyle->setCurrentIndex(FChartStyle == OICS_MIXED ? 1 : 0);
    if (ExecAutoOptions(dialog) == QDialog::Accepted) {
        FBlackClip = static_cast<float>(dialog.edtBlackClip->FloatValue());
        FWhiteClip = static_cast<float>(dialog.edtWhiteClip->FloatValue());
        FHistogramMax = dialog.cmbHistogramScale->currentIndex();
        FChartStyle = dialog.cmbChartStyle->currentIndex() == 0 ? OICS_OVERLAY : OICS_MIXED;
    }
    UpdatePreview();
    UpdateHistogramChart();
}

void TAdjustPanel::ResetLevels()
{
    sdrHistogram->ResetLevels();
    // Set directly rather than left to the control's change event, which covers one pair at most
    // and is not raised at all while the column is disabled by ResetAllAdjustments.
    FLevels = TLevels{0, kFullLevel, 0, kFullLevel, 0, kFullLevel, 0, kFullLevel};
    FAutoColor = false;
    // Released after FAutoColor is cleared: a preview started by the histogram's reset above runs
    // SetAutoButtons with the old mode and can press a button again.
    btnAutoLevels->setChecked(false);
    btnAutoColors->setChecked(false);
}

void TAdjustPanel::ResetBriConEx()
{
    trkBrightness->setFloatValue(0);
    trkContrast->setFloatValue(0);
    trkExposure->setFloatValue(0);
    // Neutral for gamma is 1000, not 0, which lies outside the slider's range of 1 to 2000.
    trkGamma->setFloatValue(1000);
    trkBlackpoint->setFloatValue(0);
}

void TAdjustPanel::ResetColors()
{
    trkSaturation->setFloatValue(0);
    trkHue->setFloatValue(0);
    trkTint->setFloatValue(0);
    trkColorTemp->setFloatValue(0);
}

void TAdjustPanel::ResetCurves() {}

void TAdjustPanel::ResetContrast()
{
    trkContrastS->setFloatValue(0);
    trkContrastM->setFloatValue(0);
    trkContrastH->setFloatValue(0);
}

void TAdjustPanel::ResetTone()
{
    trkShadows->setFloatValue(0);
    trkDarks->setFloatValue(0);
    trkMids->setFloatValue(0);
    trkLights->setFloatValue(0);
    trkHighlights->setFloatValue(0);
}

void TAdjustPanel::ResetAllAdjustments()
{
    // With the column disabled no control raises a change event: silent.
    SetImageActionsEnabled(false);
    // If a reset throws, the column is enabled again before the exception goes on; otherwise the
    // user would be left with a disabled panel. The On switches, the clip values and the selected
    // channel are not part of the reset.
    try {
        ResetLevels();
        ResetBriConEx();
        ResetColors();
        ResetCurves();
        ResetContrast();
        ResetTone();
    } catch (...) {
        SetImageActionsEnabled(true);
        sdrHistogram->update();
        throw;
    }
    SetImageActionsEnabled(true);
    // A silent reset starts no preview, so the histogram is asked to repaint here and the caller
    // has to request the preview, as AdjustmentsApplied does at its end.
    sdrHistogram->update();
}

void TAdjustPanel::ApplyPermanently()
{
    if (FBusy || !FProcessingThread || !FImage || !FImage->HasPixels())
        return;
    // Each override cursor needs exactly one restore: here if the snapshot fails, otherwise in
    // AdjustmentsApplied. A path that skipped it would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Undo must be able to bring the unadjusted image back; without the
    // snapshot the image is not touched.
    if (!FImage->SetUndo()) {
        QApplication::restoreOverrideCursor();
        LogError(QStringLiteral("ERROR: Could not apply the adjustments."), true);
        return;
    }
    // Set before BusyChanged is called, so that a control change caused by that hook cannot start
    // a preview on top of the apply.
    FBusy = true;
    if (BusyChanged)
        BusyChanged(true);
    FProcessingThread->SetBitmaps(FImage->DisplayBitmap(), FImage->OriginalBitmap());
    FProcessingThread->SetParameters(MapPanelToParameters(PanelValues(), false));
    FProcessingThread->Start();
    SetAutoButtons();
}

// Finishes what ApplyPermanently began, so the worker's result must reach it after a failure as
// well; until it runs, FBusy blocks all previews and applies.
void TAdjustPanel::AdjustmentsApplied(bool succeeded)
{
    if (!FBusy)
        return; // no apply of ours is waiting for this
    if (!succeeded)
        FImage->GetUndo(); // the snapshot Apply took: the image as it was
    // Comes after a possible undo, so the display is rebuilt from the image in its final state,
    // and before the closing preview, which hands the current bitmaps to the worker.
    if (RebuildDisplay)
        RebuildDisplay();
    QApplication::restoreOverrideCursor();
    SetStatusText(QStringLiteral("Status: idle"));
    // Must be cleared before UpdatePreview at the end, which would otherwise return without doing
    // anything.
    FBusy = false;
    if (succeeded) {
        // The adjustments are now part of the image, so the sliders go back to neutral; a
        // brightness of 0.3 left standing would be added a second time by the next preview. After
        // a failure the sliders keep their values and the closing preview shows them over the
        // restored image.
        ResetAllAdjustments(); // enables the column and the image actions again
    } else {
        SetImageActionsEnabled(true);
        LogError(QStringLiteral("ERROR: Could not apply the adjustments."), true);
    }
    if (BusyChanged)
        BusyChanged(false);
    UpdatePreview();
}

// Leaves FBusy, the controls and the image as they are, so the next change of a control simply
// starts another preview.
void TAdjustPanel::PreviewFailed()
{
    LogError(QStringLiteral("ERROR: Could not render the adjustment preview."), false);
}
