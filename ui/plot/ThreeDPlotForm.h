#pragma once
// The "Surface Plot" window: the grey values of the main window's region as
// a lit OpenGL surface that the user turns, zooms, colours and saves.
#include "ui/plot/ThreeDPlotHelper.h"

#include <QDialog>
#include <QImage>
#include <QOpenGLWidget>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QOpenGLFunctions_2_1;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QToolBar;
class QToolButton;
class TfrmThreeDPlot;

// The GL view: its own widget, sized as the client area less the tool bar and
// the control panel. It hands its GL events to the window.
class TThreeDPlotView : public QOpenGLWidget
{
    Q_OBJECT
public:
    TThreeDPlotView(TfrmThreeDPlot *form, QWidget *parent);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TfrmThreeDPlot *FForm;
};

class TfrmThreeDPlot : public QDialog
{
    Q_OBJECT
public:
    // source: the main window's region and image; it must outlive the window.
    explicit TfrmThreeDPlot(TPlotImageSource *source, QWidget *owner = nullptr);
    ~TfrmThreeDPlot() override;

    // View and build state, public as the window's fields.
    int mx = 0, my = 0;
    TPlotView View;
    unsigned DList = 0, DListGrid = 0, FontList = 0;
    int SurfWidth = 0, SurfHeight = 0;
    TPlotPalette FCurrentPal{};
    int GRID_Y_MAX = 25;
    float XScale = 0.0f;
    float MaxVal = 0.0f, MinVal = 0.0f;
    TGLArrayf4 light0_pos{-2.0f, 34.0f, 45.0f, 1.0f};
    TGLArrayf4 light0_spec{1.0f, 1.0f, 1.0f, 0.0f};
    TGLArrayf4 light0_diff{1.0f, 1.0f, 1.0f, 0.0f};
    TGLArrayf4 ambient{0.3f, 0.3f, 0.3f, 0.0f};
    TGLArrayf4 mat_spec{0.6f, 0.6f, 0.6f, 0.0f};
    TGLArrayf4 mat_diff{1.0f, 1.0f, 1.0f, 0.0f};
    TGLArrayf4 mat_amb{1.0f, 1.0f, 1.0f, 0.0f};
    TGLArrayf3 PolyCol{0.2f, 0.8f, 1.0f};
    TGLArrayf3 Vert1Col{0.2f, 0.8f, 1.0f};
    TGLArrayf3 Vert2Col{0.6f, 0.7f, 1.0f};
    TGLArrayf3 Vert3Col{0.7f, 0.9f, 1.0f};
    TGLArrayf3 Vert4Col{0.7f, 0.8f, 1.0f};
    TGLArrayf3 AxesCol{1.0f, 1.0f, 1.0f};
    TGLArrayf4 BackCol{0.5f, 0.6f, 0.7f, 0.0f};
    float Shininess = 50.0f;

    // How many times the surface was compiled (a redraw never rebuilds).
    int BuildCount() const { return FBuildCount; }
    // True once an OpenGL 2.1 compatibility context runs the view.
    bool GLReady() const { return FGL != nullptr; }
    // The GL view; null where the platform has no OpenGL at all.
    TThreeDPlotView *GLView() const { return FView; }
    // Whether an OpenGL context of the plot's format can be made here.
    static bool OpenGLAvailable();

    // The view as a 24-bit picture (null without a GL view).
    QImage ReadView();
    // Writes the view as a Windows bitmap under name, whatever its extension;
    // a failure shows an error box.
    bool SaveViewAs(const QString &name);

    // Replaceable dialogs (tests answer them without showing anything):
    // the colour picker returns an invalid colour when cancelled, the save
    // prompt an empty name.
    std::function<QColor(const QColor &start)> ColorPicker;
    std::function<QString()> SaveNamePrompt;

    void glPrint(float x, float y, float z, const QByteArray &text);
    void DrawLightColors();
    void DrawMaterialColors();

    QToolBar *ToolBar1 = nullptr;
    QToolButton *btnSave = nullptr;
    QToolButton *btnCopy = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QButtonGroup *radChart = nullptr;
    QButtonGroup *radRender = nullptr;
    QSlider *trkHeight = nullptr;
    QCheckBox *chkGrid = nullptr;
    QCheckBox *chkShowAxes = nullptr;
    QPushButton *btnBackCol = nullptr;
    QPushButton *btnAxesCol = nullptr;
    QRadioButton *radPolyColor = nullptr;
    QRadioButton *radVertexColor = nullptr;
    QRadioButton *radPalColor = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *btnVert1 = nullptr;
    QPushButton *btnVert2 = nullptr;
    QPushButton *btnVert3 = nullptr;
    QPushButton *btnVert4 = nullptr;
    QComboBox *cmbPalette = nullptr;
    QSlider *trkShininess = nullptr;
    QSlider *trkX = nullptr;
    QSlider *trkY = nullptr;
    QSlider *trkZ = nullptr;
    QCheckBox *chkShowLight = nullptr;
    QPushButton *btnSpecular = nullptr;
    QPushButton *btnDiffuse = nullptr;
    QPushButton *btnAmbient = nullptr;
    QLabel *Image[11] = {}; // swatches Image1 .. Image10 (index 0 unused)

public Q_SLOTS:
    void radChartClick();
    void radRenderClick();
    void radPolyColorClick();
    void chkGridClick();
    void chkShowAxesClick();
    void chkShowLightClick();
    void trkHeightChange();
    void trkZChange();
    void trkShininessChange();
    void cmbPaletteChange();
    void Button1Click();
    void btnVert1Click();
    void btnSpecularClick();
    void btnDiffuseClick();
    void btnAmbientClick();
    void btnBackColClick();
    void btnAxesColClick();
    void btnCopyClick();
    void btnSaveClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;

private:
    friend class TThreeDPlotView;
    void FormShow();
    void FormClose();
    void InitGL();
    void BuildFont();
    void RenderScene();
    void FormResize(int w, int h);
    void FormMouseDown(int X, int Y);
    void FormMouseMove(Qt::MouseButtons buttons, int X, int Y);
    void FormMouseUp();
    void BuildChart();
    void Rebuild();
    void Redraw();
    void DrawAxes();
    void SetupLights();
    void DrawBackgroundColor(const TGLArrayf4 &c);
    void DrawAxesColor();
    void LoadPalette();
    void DeleteLists();
    bool PickColor(TGLArrayf3 &c);
    void PickLightColor(TGLArrayf4 &light);
    void FillSwatch(int index, const TGLArrayf3 &c);
    void ContextReady();
    void CheckContext();

    TPlotImageSource *FSource;
    TThreeDPlotView *FView = nullptr;
    QOpenGLFunctions_2_1 *FGL = nullptr;
    QColor FLastPicked = Qt::white;
    int FBuildCount = 0;
    bool FShown = false;
    bool FContextErrorLogged = false;
};
