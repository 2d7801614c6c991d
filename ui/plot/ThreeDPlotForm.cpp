#include "ui/plot/ThreeDPlotForm.h"
#include "widgets/DialogPlacement.h"

#include "core/Logging.h"
#include "platform/AtomicFile.h"
#include "platform/Rounding.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QStyle>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <GL/glu.h>

#include <algorithm>

namespace {

constexpr int kPanelWidth = 199;
constexpr int kFirstGlyph = 32;
constexpr int kGlyphCount = 96;

QString hintShort(const QString &hint) { return hint.section(QLatin1Char('|'), 0, 0); }
QString hintLong(const QString &hint) { return hint.section(QLatin1Char('|'), 1); }

QFont plotLabelFont()
{
    // The labels' font: bold monospace, 12 pixels high.
    QString family;
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Courier New")))
        family = QStringLiteral("Courier New");
    else if (families.contains(QStringLiteral("Liberation Mono")))
        family = QStringLiteral("Liberation Mono");
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    font.setPixelSize(12);
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QSlider *horizontalSlider(QWidget *parent, const char *name, int lo, int hi, int value)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

QLabel *swatch(QWidget *parent, int index)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QStringLiteral("Image%1").arg(index));
    l->setFixedSize(24, 16);
    l->setFrameShape(QFrame::Box);
    return l;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout *row(std::initializer_list<QWidget *> widgets)
{
    auto *h = new QHBoxLayout;
    for (QWidget *w : widgets)
        h->addWidget(w);
    h->addStretch(1);
    return h;
}

} // namespace

// --- the GL view ---

namespace {
QSurfaceFormat plotSurfaceFormat()
{
    QSurfaceFormat fmt;
    fmt.setRenderableType(QSurfaceFormat::OpenGL);
    fmt.setVersion(2, 1);
    fmt.setProfile(QSurfaceFormat::CompatibilityProfile);
    fmt.setDepthBufferSize(16);
    fmt.setRedBufferSize(8);
    fmt.setGreenBufferSize(8);
    fmt.setBlueBufferSize(8);
    // The view is read back as an opaque 24-bit picture.
    fmt.setAlphaBufferSize(0);
    return fmt;
}
} // namespace

bool TfrmThreeDPlot::OpenGLAvailable()
{
    // Platforms that draw widgets in software only (offscreen, minimal, vnc,
    // linuxfb) may still make a GL context, yet cannot show a GL widget: its
    // first flush would crash. Only windowing platforms qualify.
    static const QStringList windowing = {QStringLiteral("xcb"), QStringLiteral("wayland"),
                                          QStringLiteral("wayland-egl"), QStringLiteral("eglfs"),
                                          QStringLiteral("windows"), QStringLiteral("cocoa")};
    if (!windowing.contains(QGuiApplication::platformName()))
        return false;
    try {
        QOpenGLContext probe;
        probe.setFormat(plotSurfaceFormat());
        return probe.create();
    } catch (...) {
        return false;
    }
}

TThreeDPlotView::TThreeDPlotView(TfrmThreeDPlot *form, QWidget *parent) : QOpenGLWidget(parent), FForm(form)
{
    setObjectName(QStringLiteral("GLView"));
    setFormat(plotSurfaceFormat());
    setMinimumSize(1, 1);
}

void TThreeDPlotView::initializeGL() { FForm->ContextReady(); }
void TThreeDPlotView::resizeGL(int w, int h) { FForm->FormResize(w, h); }
void TThreeDPlotView::paintGL() { FForm->RenderScene(); }

void TThreeDPlotView::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    FForm->FormMouseDown(p.x(), p.y());
}

void TThreeDPlotView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    FForm->FormMouseMove(event->buttons(), p.x(), p.y());
}

void TThreeDPlotView::mouseReleaseEvent(QMouseEvent *) { FForm->FormMouseUp(); }

// --- the window ---

TfrmThreeDPlot::TfrmThreeDPlot(TPlotImageSource *source, QWidget *owner) : QDialog(owner), FSource(source)
{
    setObjectName(QStringLiteral("frmThreeDPlot"));
    setWindowTitle(QStringLiteral("Surface Plot"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    auto addTool = [this](const char *name, QStyle::StandardPixmap icon, const QString &hint) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        b->setToolTip(hintShort(hint));
        b->setStatusTip(hintLong(hint));
        ToolBar1->addWidget(b);
        return b;
    };
    btnSave = addTool("btnSave", QStyle::SP_DialogSaveButton, QStringLiteral("Save|Save 3D image to disk"));
    btnCopy = addTool("btnCopy", QStyle::SP_FileDialogContentsView, QStringLiteral("Copy|Copy 3D image to the clipboard"));
    outer->addWidget(ToolBar1);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);
    if (OpenGLAvailable()) {
        FView = new TThreeDPlotView(this, this);
        body->addWidget(FView, 1);
    } else {
        // Without OpenGL the view stays an empty area of the clear colour; a
        // GL widget on such a platform would take the whole program down.
        auto *empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("GLView"));
        empty->setAutoFillBackground(true);
        QPalette pal = empty->palette();
        pal.setColor(QPalette::Window, QColor::fromRgbF(BackCol[0], BackCol[1], BackCol[2]));
        empty->setPalette(pal);
        body->addWidget(empty, 1);
    }

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFixedWidth(kPanelWidth);
    body->addWidget(PageControl1);

    // "Chart"
    auto *tabChart = new QWidget;
    auto *vChart = new QVBoxLayout(tabChart);
    auto *grpChart = new QGroupBox(QStringLiteral("Chart Type"), tabChart);
    auto *vType = new QVBoxLayout(grpChart);
    radChart = new QButtonGroup(this);
    radChart->setObjectName(QStringLiteral("radChart"));
    int id = 0;
    for (const char *t : {"Smooth surface", "Stepped", "Tower"}) {
        auto *r = new QRadioButton(QString::fromLatin1(t), grpChart);
        radChart->addButton(r, id++);
        vType->addWidget(r);
    }
    radChart->button(CHART_SMOOTH)->setChecked(true);
    vChart->addWidget(grpChart);

    auto *grpRender = new QGroupBox(QStringLiteral("Rendering"), tabChart);
    auto *vRender = new QVBoxLayout(grpRender);
    radRender = new QButtonGroup(this);
    radRender->setObjectName(QStringLiteral("radRender"));
    id = 0;
    for (const char *t : {"Smooth shading", "Flat shading", "Wireframe"}) {
        auto *r = new QRadioButton(QString::fromLatin1(t), grpRender);
        radRender->addButton(r, id++);
        vRender->addWidget(r);
    }
    radRender->button(0)->setChecked(true);
    vChart->addWidget(grpRender);

    auto *grpHeight = new QGroupBox(QStringLiteral("Height"), tabChart);
    auto *vHeight = new QVBoxLayout(grpHeight);
    vHeight->addWidget(new QLabel(QStringLiteral("Height"), grpHeight));
    trkHeight = horizontalSlider(grpHeight, "trkHeight", 10, 35, 25);
    vHeight->addWidget(trkHeight);
    auto *lblHigher = new QLabel(QStringLiteral("Higher"), grpHeight);
    lblHigher->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *hHeight = new QHBoxLayout;
    hHeight->addWidget(new QLabel(QStringLiteral("Lower"), grpHeight));
    hHeight->addWidget(lblHigher);
    vHeight->addLayout(hHeight);
    vChart->addWidget(grpHeight);

    auto *grpOptions = new QGroupBox(QStringLiteral("Options"), tabChart);
    auto *vOptions = new QVBoxLayout(grpOptions);
    chkGrid = new QCheckBox(QStringLiteral("Show overlay grid"), grpOptions);
    chkGrid->setObjectName(QStringLiteral("chkGrid"));
    chkShowAxes = new QCheckBox(QStringLiteral("Show axes and labels"), grpOptions);
    chkShowAxes->setObjectName(QStringLiteral("chkShowAxes"));
    chkShowAxes->setChecked(true);
    vOptions->addWidget(chkGrid);
    vOptions->addWidget(chkShowAxes);
    btnBackCol = pushButton(grpOptions, "btnBackCol", QStringLiteral("Background"));
    Image[9] = swatch(grpOptions, 9);
    btnAxesCol = pushButton(grpOptions, "btnAxesCol", QStringLiteral("Axes"));
    Image[10] = swatch(grpOptions, 10);
    vOptions->addLayout(row({btnBackCol, Image[9]}));
    vOptions->addLayout(row({btnAxesCol, Image[10]}));
    vChart->addWidget(grpOptions);
    vChart->addStretch(1);
    PageControl1->addTab(tabChart, QStringLiteral("Chart"));

    // "Material"
    auto *tabMaterial = new QWidget;
    auto *vMat = new QVBoxLayout(tabMaterial);
    auto *grpColor = new QGroupBox(QStringLiteral("Material Color"), tabMaterial);
    auto *vColor = new QVBoxLayout(grpColor);
    radPolyColor = new QRadioButton(QStringLiteral("Polygon color"), grpColor);
    radPolyColor->setObjectName(QStringLiteral("radPolyColor"));
    Button1 = pushButton(grpColor, "Button1", QStringLiteral("Set"));
    Image[4] = swatch(grpColor, 4);
    vColor->addWidget(radPolyColor);
    vColor->addLayout(row({Button1, Image[4]}));
    radVertexColor = new QRadioButton(QStringLiteral("Vertex color"), grpColor);
    radVertexColor->setObjectName(QStringLiteral("radVertexColor"));
    vColor->addWidget(radVertexColor);
    QPushButton **verts[4] = {&btnVert1, &btnVert2, &btnVert3, &btnVert4};
    for (int k = 0; k < 4; ++k) {
        const QByteArray name = "btnVert" + QByteArray::number(k + 1);
        *verts[k] = pushButton(grpColor, name.constData(), QStringLiteral("Vertex %1").arg(k + 1));
        Image[5 + k] = swatch(grpColor, 5 + k);
        vColor->addLayout(row({*verts[k], Image[5 + k]}));
    }
    radPalColor = new QRadioButton(QStringLiteral("Use this palette"), grpColor);
    radPalColor->setObjectName(QStringLiteral("radPalColor"));
    radPalColor->setChecked(true);
    vColor->addWidget(radPalColor);
    cmbPalette = new QComboBox(grpColor);
    cmbPalette->setObjectName(QStringLiteral("cmbPalette"));
    cmbPalette->addItems({QStringLiteral("Green to Red"), QStringLiteral("Fire"), QStringLiteral("Rainbow"),
                          QStringLiteral("Chroma")});
    vColor->addWidget(cmbPalette);
    vMat->addWidget(grpColor);
    auto *grpShine = new QGroupBox(QStringLiteral("Shininess"), tabMaterial);
    auto *vShine = new QVBoxLayout(grpShine);
    vShine->addWidget(new QLabel(QStringLiteral("Shininess"), grpShine));
    trkShininess = horizontalSlider(grpShine, "trkShininess", 0, 100, 50);
    vShine->addWidget(trkShininess);
    auto *lblMore = new QLabel(QStringLiteral("More "), grpShine);
    lblMore->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *hShine = new QHBoxLayout;
    hShine->addWidget(new QLabel(QStringLiteral("Less"), grpShine));
    hShine->addWidget(lblMore);
    vShine->addLayout(hShine);
    vMat->addWidget(grpShine);
    vMat->addStretch(1);
    PageControl1->addTab(tabMaterial, QStringLiteral("Material"));

    // "Light"
    auto *tabLight = new QWidget;
    auto *vLight = new QVBoxLayout(tabLight);
    auto *grpPos = new QGroupBox(QStringLiteral("Light Position"), tabLight);
    auto *vPos = new QVBoxLayout(grpPos);
    trkX = horizontalSlider(grpPos, "trkX", -100, 100, -2);
    trkY = horizontalSlider(grpPos, "trkY", -100, 100, 34);
    trkZ = horizontalSlider(grpPos, "trkZ", -100, 100, 45);
    for (auto [label, slider] : {std::pair{"X", trkX}, std::pair{"Y", trkY}, std::pair{"Z", trkZ}}) {
        auto *h = new QHBoxLayout;
        h->addWidget(new QLabel(QString::fromLatin1(label), grpPos));
        h->addWidget(slider, 1);
        vPos->addLayout(h);
    }
    chkShowLight = new QCheckBox(QStringLiteral("Show light indicator"), grpPos);
    chkShowLight->setObjectName(QStringLiteral("chkShowLight"));
    chkShowLight->setChecked(true);
    vPos->addWidget(chkShowLight);
    vLight->addWidget(grpPos);
    auto *grpLightCol = new QGroupBox(QStringLiteral("Light Color"), tabLight);
    auto *vLightCol = new QVBoxLayout(grpLightCol);
    btnSpecular = pushButton(grpLightCol, "btnSpecular", QStringLiteral("Specular"));
    btnDiffuse = pushButton(grpLightCol, "btnDiffuse", QStringLiteral("Diffuse"));
    btnAmbient = pushButton(grpLightCol, "btnAmbient", QStringLiteral("Ambient"));
    QPushButton *lightButtons[3] = {btnSpecular, btnDiffuse, btnAmbient};
    for (int k = 0; k < 3; ++k) {
        Image[1 + k] = swatch(grpLightCol, 1 + k);
        vLightCol->addLayout(row({lightButtons[k], Image[1 + k]}));
    }
    vLight->addWidget(grpLightCol);
    vLight->addStretch(1);
    PageControl1->addTab(tabLight, QStringLiteral("Light"));

    connect(radChart, &QButtonGroup::idClicked, this, &TfrmThreeDPlot::radChartClick);
    connect(radRender, &QButtonGroup::idClicked, this, &TfrmThreeDPlot::radRenderClick);
    for (QRadioButton *r : {radPolyColor, radVertexColor, radPalColor})
        connect(r, &QRadioButton::clicked, this, &TfrmThreeDPlot::radPolyColorClick);
    connect(chkGrid, &QCheckBox::clicked, this, &TfrmThreeDPlot::chkGridClick);
    connect(chkShowAxes, &QCheckBox::clicked, this, &TfrmThreeDPlot::chkShowAxesClick);
    connect(chkShowLight, &QCheckBox::clicked, this, &TfrmThreeDPlot::chkShowLightClick);
    connect(trkHeight, &QSlider::valueChanged, this, &TfrmThreeDPlot::trkHeightChange);
    for (QSlider *s : {trkX, trkY, trkZ})
        connect(s, &QSlider::valueChanged, this, &TfrmThreeDPlot::trkZChange);
    connect(trkShininess, &QSlider::valueChanged, this, &TfrmThreeDPlot::trkShininessChange);
    connect(cmbPalette, &QComboBox::activated, this, &TfrmThreeDPlot::cmbPaletteChange);
    connect(Button1, &QPushButton::clicked, this, &TfrmThreeDPlot::Button1Click);
    for (QPushButton *b : {btnVert1, btnVert2, btnVert3, btnVert4})
        connect(b, &QPushButton::clicked, this, &TfrmThreeDPlot::btnVert1Click);
    connect(btnSpecular, &QPushButton::clicked, this, &TfrmThreeDPlot::btnSpecularClick);
    connect(btnDiffuse, &QPushButton::clicked, this, &TfrmThreeDPlot::btnDiffuseClick);
    connect(btnAmbient, &QPushButton::clicked, this, &TfrmThreeDPlot::btnAmbientClick);
    connect(btnBackCol, &QPushButton::clicked, this, &TfrmThreeDPlot::btnBackColClick);
    connect(btnAxesCol, &QPushButton::clicked, this, &TfrmThreeDPlot::btnAxesColClick);
    connect(btnCopy, &QToolButton::clicked, this, &TfrmThreeDPlot::btnCopyClick);
    connect(btnSave, &QToolButton::clicked, this, &TfrmThreeDPlot::btnSaveClick);

    // The panel's tabs are packed tightly enough that the whole window keeps
    // its 743 x 534 client area and the view its full height.
    for (QLayout *l : PageControl1->findChildren<QLayout *>()) {
        if (!qobject_cast<QWidget *>(l->parent()))
            continue; // a row inside another layout keeps its own spacing
        l->setContentsMargins(6, 2, 6, 2);
        l->setSpacing(1);
    }

    LoadPalette();
    resize(743, 534);
    oi::PlaceDialog(this, oi::TDialogPlacement::Screen);
}

TfrmThreeDPlot::~TfrmThreeDPlot()
{
    FormClose();
}

void TfrmThreeDPlot::showEvent(QShowEvent *event)
{
    if (!event->spontaneous() && !FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(event);
    // A view that got no GL context by now will stay empty: say so once.
    QTimer::singleShot(0, this, &TfrmThreeDPlot::CheckContext);
}

void TfrmThreeDPlot::FormShow()
{
    View = TPlotView{};
    View.xrot = 45.0f;
    View.yrot = 45.0f;
    View.ztrans = -75.0f;
    Shininess = 50.0f;
    cmbPalette->setCurrentIndex(PAL_GREEN_TO_RED);
    LoadPalette();
    DrawLightColors();
    DrawMaterialColors();
    DrawBackgroundColor(BackCol);
    DrawAxesColor();
    // The font and the surface are built when the view's context comes up.
}

void TfrmThreeDPlot::CheckContext()
{
    if (FGL || FContextErrorLogged || !isVisible())
        return;
    if (FView && FView->isValid() && FView->context())
        return; // initialised, but initializeGL reported its own failure
    FContextErrorLogged = true;
    LogError(QStringLiteral("ERROR: OpenGL 2.1 is not available; the surface plot stays empty."), false);
}

void TfrmThreeDPlot::ContextReady()
{
    QOpenGLContext *ctx = FView->context();
    FGL = nullptr;
    try {
        if (ctx && !ctx->isOpenGLES())
            FGL = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(ctx);
        if (FGL && !FGL->initializeOpenGLFunctions())
            FGL = nullptr;
    } catch (...) {
        FGL = nullptr;
    }
    if (!FGL) {
        if (!FContextErrorLogged) {
            FContextErrorLogged = true;
            LogError(QStringLiteral("ERROR: OpenGL 2.1 is not available; the surface plot stays empty."), false);
        }
        return;
    }
    DList = DListGrid = FontList = 0;
    InitGL();
    BuildFont();
    BuildChart();
}

void TfrmThreeDPlot::InitGL()
{
    try {
        QOpenGLFunctions_2_1 *g = FGL;
        g->glEnable(GL_LIGHTING);
        g->glEnable(GL_LIGHT0);
        g->glEnable(GL_DEPTH_TEST);
        g->glEnable(GL_COLOR_MATERIAL);
        g->glClearColor(BackCol[0], BackCol[1], BackCol[2], BackCol[3]);
        g->glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        g->glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
        g->glDepthFunc(GL_LEQUAL);
    } catch (...) {
    }
}

void TfrmThreeDPlot::BuildFont()
{
    if (!FGL)
        return;
    try {
        QOpenGLFunctions_2_1 *g = FGL;
        if (FontList)
            g->glDeleteLists(FontList, kGlyphCount);
        FontList = g->glGenLists(kGlyphCount);
        if (!FontList)
            return;
        const QFont font = plotLabelFont();
        const QFontMetrics fm(font);
        const int h = std::max(1, fm.ascent() + fm.descent());
        g->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int code = kFirstGlyph; code < kFirstGlyph + kGlyphCount; ++code) {
            const QChar ch(code);
            const int advance = fm.horizontalAdvance(ch);
            const int w = std::max(1, advance);
            QImage glyph(w, h, QImage::Format_Grayscale8);
            glyph.fill(0);
            if (code != 127) {
                QPainter p(&glyph);
                p.setFont(font);
                p.setPen(Qt::white);
                p.drawText(0, fm.ascent(), QString(ch));
            }
            // 1-bit rows, bottom row first, most significant bit leftmost.
            const int rowBytes = (w + 7) / 8;
            QByteArray bits(rowBytes * h, '\0');
            for (int r = 0; r < h; ++r) {
                const uchar *src = glyph.constScanLine(h - 1 - r);
                for (int x = 0; x < w; ++x)
                    if (src[x] >= 128)
                        bits[r * rowBytes + x / 8] = static_cast<char>(bits[r * rowBytes + x / 8] | (0x80 >> (x % 8)));
            }
            g->glNewList(FontList + (code - kFirstGlyph), GL_COMPILE);
            g->glBitmap(w, h, 0.0f, static_cast<float>(fm.descent()), static_cast<float>(advance), 0.0f,
                        reinterpret_cast<const GLubyte *>(bits.constData()));
            g->glEndList();
        }
    } catch (...) {
    }
}

void TfrmThreeDPlot::glPrint(float x, float y, float z, const QByteArray &text)
{
    if (!FGL || text.isEmpty() || !FontList)
        return;
    QOpenGLFunctions_2_1 *g = FGL;
    g->glPushAttrib(GL_LIST_BIT);
    g->glListBase(FontList - kFirstGlyph);
    g->glRasterPos3f(x, y, z);
    g->glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.constData());
    g->glPopAttrib();
}

void TfrmThreeDPlot::LoadPalette()
{
    FCurrentPal = ::LoadPalette(cmbPalette->currentIndex());
}

void TfrmThreeDPlot::DeleteLists()
{
    if (!FGL)
        return;
    if (DList)
        FGL->glDeleteLists(DList, 1);
    if (DListGrid)
        FGL->glDeleteLists(DListGrid, 1);
    DList = DListGrid = 0;
}

void TfrmThreeDPlot::BuildChart()
{
    if (!FGL)
        return;
    try {
        TPlotColors colors;
        colors.Mode = radPolyColor->isChecked() ? PCM_POLYGON : radVertexColor->isChecked() ? PCM_VERTEX : PCM_PALETTE;
        colors.PolyCol = PolyCol;
        colors.VertCol[0] = Vert1Col;
        colors.VertCol[1] = Vert2Col;
        colors.VertCol[2] = Vert3Col;
        colors.VertCol[3] = Vert4Col;
        colors.Palette = FCurrentPal;
        TPlotGeometry geo;
        {
            TPlotSamples Intensity = FSource ? SampleROIForPlot(*FSource, XScale) : TPlotSamples{};
            geo = BuildPlotGeometry(Intensity, XScale, GRID_Y_MAX, static_cast<TPlotChartType>(radChart->checkedId()),
                                    colors);
        }
        SurfWidth = geo.SurfWidth;
        SurfHeight = geo.SurfHeight;
        MaxVal = geo.MaxVal;
        MinVal = geo.MinVal;

        QOpenGLFunctions_2_1 *g = FGL;
        DList = g->glGenLists(1);
        g->glNewList(DList, GL_COMPILE);
        g->glBegin(GL_QUADS);
        for (const TPlotQuad &q : geo.Surface)
            for (const TPlotVertex &v : q.V) {
                g->glNormal3fv(v.Normal.data());
                g->glColor3fv(v.Color.data());
                g->glVertex3fv(v.Pos.data());
            }
        g->glEnd();
        g->glEndList();

        DListGrid = g->glGenLists(1);
        g->glNewList(DListGrid, GL_COMPILE);
        g->glBegin(GL_QUADS);
        for (const TPlotQuad &q : geo.Grid) {
            g->glNormal3fv(q.V[0].Normal.data());
            for (const TPlotVertex &v : q.V) {
                g->glColor3fv(v.Color.data());
                g->glVertex3fv(v.Pos.data());
            }
        }
        g->glEnd();
        g->glEndList();
        ++FBuildCount;
    } catch (...) {
        // A build that fails leaves the view without a surface.
        DeleteLists();
        SurfWidth = SurfHeight = 0;
    }
}

void TfrmThreeDPlot::Rebuild()
{
    if (!FGL || !FView)
        return;
    FView->makeCurrent();
    DeleteLists();
    BuildChart();
}

void TfrmThreeDPlot::Redraw()
{
    if (FView)
        FView->update();
}

void TfrmThreeDPlot::FormResize(int w, int h)
{
    if (!FGL)
        return;
    try {
        const qreal dpr = FView->devicePixelRatioF();
        FGL->glViewport(0, 0, static_cast<GLsizei>(w * dpr), static_cast<GLsizei>(h * dpr));
        // The aspect takes the whole client height, tool bar included, while
        // the viewport leaves the tool bar out.
        const int clientHeight = std::max(1, h + ToolBar1->height());
        FGL->glMatrixMode(GL_PROJECTION);
        FGL->glLoadIdentity();
        gluPerspective(45.0, static_cast<double>(w) / clientHeight, 5.0, 500.0);
        FGL->glMatrixMode(GL_MODELVIEW);
        FGL->glLoadIdentity();
    } catch (...) {
    }
}

void TfrmThreeDPlot::SetupLights()
{
    QOpenGLFunctions_2_1 *g = FGL;
    g->glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    g->glLightfv(GL_LIGHT0, GL_POSITION, light0_pos.data());
    g->glLightfv(GL_LIGHT0, GL_SPECULAR, light0_spec.data());
    g->glLightfv(GL_LIGHT0, GL_DIFFUSE, light0_diff.data());
    g->glLightfv(GL_LIGHT0, GL_AMBIENT, ambient.data());
    g->glEnable(GL_LIGHT0);
    if (chkShowLight->isChecked()) {
        const float lx = light0_pos[0], ly = light0_pos[1], lz = light0_pos[2];
        g->glColor3f(1.0f, 1.0f, 0.0f);
        g->glBegin(GL_QUADS);
        g->glVertex3f(lx, ly, lz);
        g->glVertex3f(lx, ly + 0.5f, lz);
        g->glVertex3f(lx + 0.5f, ly + 0.5f, lz);
        g->glVertex3f(lx + 0.5f, ly, lz);
        g->glEnd();
    }
    g->glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, mat_amb.data());
    g->glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, mat_diff.data());
    g->glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, mat_spec.data());
    g->glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, oi::roundHalfEven32(100.0f - Shininess));
}

void TfrmThreeDPlot::RenderScene()
{
    if (!FGL)
        return;
    try {
        QOpenGLFunctions_2_1 *g = FGL;
        g->glClearColor(BackCol[0], BackCol[1], BackCol[2], BackCol[3]);
        g->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        g->glMatrixMode(GL_MODELVIEW);
        g->glLoadIdentity();
        g->glTranslatef(0.0f, -10.0f, View.ztrans);
        SetupLights();
        g->glRotatef(View.xrot, 1.0f, 0.0f, 0.0f);
        g->glRotatef(View.yrot, 0.0f, 1.0f, 0.0f);
        g->glPushAttrib(GL_ALL_ATTRIB_BITS);
        switch (radRender->checkedId()) {
        case 1:
            g->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            g->glShadeModel(GL_FLAT);
            break;
        case 2:
            g->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            g->glShadeModel(GL_SMOOTH);
            break;
        default:
            g->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            g->glShadeModel(GL_SMOOTH);
            break;
        }
        if (DList)
            g->glCallList(DList);
        if (chkGrid->isChecked() && DListGrid) {
            g->glEnable(GL_POLYGON_OFFSET_LINE);
            g->glPolygonOffset(-0.5f, -0.25f);
            g->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            g->glCallList(DListGrid);
            g->glDisable(GL_POLYGON_OFFSET_LINE);
        }
        // Without a surface there is nothing to measure.
        if (chkShowAxes->isChecked() && SurfWidth >= 2 && SurfHeight >= 2)
            DrawAxes();
        g->glPopAttrib();
    } catch (...) {
    }
}

void TfrmThreeDPlot::DrawAxes()
{
    QOpenGLFunctions_2_1 *g = FGL;
    g->glDisable(GL_LIGHTING);
    g->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    g->glColor3fv(AxesCol.data());
    const float cx = static_cast<float>(SurfWidth) / 2.0f * XScale;
    const float cz = static_cast<float>(SurfHeight) / 2.0f * XScale;
    const float s = XScale;
    const float H = static_cast<float>(GRID_Y_MAX);
    const TPlotAxesLayout l = PlotAxesLayout(View.yrot, cx, cz, s);

    g->glBegin(GL_QUADS);
    g->glVertex3f(-cx, 0.0f, -cz);
    g->glVertex3f(-cx, 0.0f, cz - s);
    g->glVertex3f(cx - s, 0.0f, cz - s);
    g->glVertex3f(cx - s, 0.0f, -cz);
    // The wall across x and the wall across z.
    g->glVertex3f(cx - s, 0.0f, l.WallXZ);
    g->glVertex3f(-cx, 0.0f, l.WallXZ);
    g->glVertex3f(-cx, H, l.WallXZ);
    g->glVertex3f(cx - s, H, l.WallXZ);
    g->glVertex3f(l.WallZX, 0.0f, cz - s);
    g->glVertex3f(l.WallZX, 0.0f, -cz);
    g->glVertex3f(l.WallZX, H, -cz);
    g->glVertex3f(l.WallZX, H, cz - s);
    g->glEnd();
    g->glBegin(GL_LINES);
    for (float f : {0.75f, 0.5f, 0.25f}) {
        g->glVertex3f(cx - s, f * H, l.WallXZ);
        g->glVertex3f(-cx, f * H, l.WallXZ);
        g->glVertex3f(l.WallZX, f * H, cz - s);
        g->glVertex3f(l.WallZX, f * H, -cz);
    }
    g->glEnd();

    const auto labels = PlotAxisLabels(MinVal, MaxVal);
    for (int k = 0; k < 5; ++k)
        glPrint(l.LabelX, static_cast<float>(k) * H / 4.0f, l.LabelZ, labels[k].toLatin1());
    g->glEnable(GL_LIGHTING);
}

void TfrmThreeDPlot::FormMouseDown(int X, int Y)
{
    mx = X;
    my = Y;
}

void TfrmThreeDPlot::FormMouseMove(Qt::MouseButtons buttons, int X, int Y)
{
    if (buttons & Qt::LeftButton) {
        RotatePlotView(View, X - mx, Y - my);
        mx = X;
        my = Y;
        Redraw();
    } else if (buttons & Qt::RightButton) {
        ZoomPlotView(View, Y - my);
        my = Y;
        Redraw();
    }
}

void TfrmThreeDPlot::FormMouseUp()
{
    mx = 0;
    my = 0;
}

void TfrmThreeDPlot::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void TfrmThreeDPlot::FormClose()
{
    if (!FGL || !FView || !FView->context())
        return;
    try {
        FView->makeCurrent();
        DeleteLists();
        if (FontList)
            FGL->glDeleteLists(FontList, kGlyphCount);
        FontList = 0;
        FView->doneCurrent();
    } catch (...) {
    }
}

// --- colours ---

bool TfrmThreeDPlot::PickColor(TGLArrayf3 &c)
{
    QColor picked;
    if (ColorPicker)
        picked = ColorPicker(FLastPicked);
    else
        picked = QColorDialog::getColor(FLastPicked, this, QString());
    if (!picked.isValid())
        return false;
    FLastPicked = picked;
    c = {picked.red() / 255.0f, picked.green() / 255.0f, picked.blue() / 255.0f};
    return true;
}

void TfrmThreeDPlot::FillSwatch(int index, const TGLArrayf3 &c)
{
    if (index < 1 || index > 10 || !Image[index])
        return;
    QPixmap pm(Image[index]->size());
    pm.fill(QColor(oi::levelToByte(c[0] * 255.0f), oi::levelToByte(c[1] * 255.0f), oi::levelToByte(c[2] * 255.0f)));
    Image[index]->setPixmap(pm);
}

void TfrmThreeDPlot::DrawLightColors()
{
    FillSwatch(1, {light0_spec[0], light0_spec[1], light0_spec[2]});
    FillSwatch(2, {light0_diff[0], light0_diff[1], light0_diff[2]});
    FillSwatch(3, {ambient[0], ambient[1], ambient[2]});
}

void TfrmThreeDPlot::DrawMaterialColors()
{
    FillSwatch(4, PolyCol);
    FillSwatch(5, Vert1Col);
    FillSwatch(6, Vert2Col);
    FillSwatch(7, Vert3Col);
    FillSwatch(8, Vert4Col);
}

void TfrmThreeDPlot::DrawBackgroundColor(const TGLArrayf4 &c) { FillSwatch(9, {c[0], c[1], c[2]}); }
void TfrmThreeDPlot::DrawAxesColor() { FillSwatch(10, AxesCol); }

// --- handlers ---

void TfrmThreeDPlot::radChartClick()
{
    Rebuild();
    Redraw();
}

void TfrmThreeDPlot::radPolyColorClick()
{
    Rebuild();
    Redraw();
}

void TfrmThreeDPlot::radRenderClick() { Redraw(); }
void TfrmThreeDPlot::chkGridClick() { Redraw(); }
void TfrmThreeDPlot::chkShowAxesClick() { Redraw(); }
void TfrmThreeDPlot::chkShowLightClick() { Redraw(); }

void TfrmThreeDPlot::trkHeightChange()
{
    GRID_Y_MAX = trkHeight->value();
    Rebuild();
    Redraw();
}

void TfrmThreeDPlot::trkZChange()
{
    light0_pos = {static_cast<float>(trkX->value()), static_cast<float>(trkY->value()),
                  static_cast<float>(trkZ->value()), 1.0f};
    Redraw();
}

void TfrmThreeDPlot::trkShininessChange()
{
    Shininess = static_cast<float>(trkShininess->value());
    Redraw();
}

void TfrmThreeDPlot::cmbPaletteChange()
{
    LoadPalette();
    Rebuild();
    Redraw();
}

void TfrmThreeDPlot::Button1Click()
{
    if (!PickColor(PolyCol))
        return;
    Rebuild();
    DrawMaterialColors();
    Redraw();
}

void TfrmThreeDPlot::btnVert1Click()
{
    const QString name = sender() ? sender()->objectName() : QString();
    TGLArrayf3 *target = nullptr;
    if (name == QLatin1String("btnVert1"))
        target = &Vert1Col;
    else if (name == QLatin1String("btnVert2"))
        target = &Vert2Col;
    else if (name == QLatin1String("btnVert3"))
        target = &Vert3Col;
    else if (name == QLatin1String("btnVert4"))
        target = &Vert4Col;
    if (!target || !PickColor(*target))
        return;
    Rebuild();
    DrawMaterialColors();
    Redraw();
}

void TfrmThreeDPlot::PickLightColor(TGLArrayf4 &light)
{
    TGLArrayf3 c;
    if (!PickColor(c))
        return;
    // The light's alpha stays.
    light[0] = c[0];
    light[1] = c[1];
    light[2] = c[2];
    DrawLightColors();
    Redraw();
}

void TfrmThreeDPlot::btnSpecularClick() { PickLightColor(light0_spec); }
void TfrmThreeDPlot::btnDiffuseClick() { PickLightColor(light0_diff); }
void TfrmThreeDPlot::btnAmbientClick() { PickLightColor(ambient); }

void TfrmThreeDPlot::btnBackColClick()
{
    TGLArrayf3 c;
    if (!PickColor(c))
        return;
    BackCol = {c[0], c[1], c[2], 0.0f};
    DrawBackgroundColor(BackCol);
    Redraw();
}

void TfrmThreeDPlot::btnAxesColClick()
{
    if (!PickColor(AxesCol))
        return;
    DrawAxesColor();
    Redraw();
}

// --- reading, copying and saving the view ---

QImage TfrmThreeDPlot::ReadView()
{
    if (!FGL || !FView)
        return QImage();
    try {
        return FView->grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    } catch (...) {
        return QImage();
    }
}

void TfrmThreeDPlot::btnCopyClick()
{
    try {
        const QImage img = ReadView();
        if (!img.isNull())
            QGuiApplication::clipboard()->setImage(img);
    } catch (...) {
    }
}

bool TfrmThreeDPlot::SaveViewAs(const QString &name)
{
    bool ok = false;
    try {
        const QImage img = ReadView();
        // Always a Windows bitmap, whatever extension the name carries.
        ok = oi::saveImageAtomically(img, name, "BMP");
    } catch (...) {
        ok = false;
    }
    if (!ok)
        LogError(QStringLiteral("ERROR: Could not save file: ") + name + QStringLiteral("."), true);
    return ok;
}

void TfrmThreeDPlot::btnSaveClick()
{
    QString name;
    if (SaveNamePrompt) {
        name = SaveNamePrompt();
    } else {
        QFileDialog dlg(this, QStringLiteral("Save 3D Plot"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilters({QStringLiteral("Bitmap Files (*.bmp)"), QStringLiteral("All Files (*.*)")});
        dlg.setDefaultSuffix(QStringLiteral("bmp"));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            name = dlg.selectedFiles().constFirst();
    }
    if (name.isEmpty())
        return;
    SaveViewAs(name);
}
