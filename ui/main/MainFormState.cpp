#include "ui/main/MainForm.h"
#include "core/Logging.h"
#include "platform/AppPaths.h"
#include "ui/main/CollapsiblePanel.h"
#include "ui/main/WindowState.h"
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <stdexcept>

namespace {

struct PanelKey
{
    const char *name;
    oi::CollapsiblePanel *TfrmMain::*panel;
    bool collapsedByDefault;
};

const PanelKey kPanels[] = {
    {"ApplyCollapsed", &TfrmMain::cpnApply, false},
    {"LevelsCollapsed", &TfrmMain::cpnLevels, false},
    {"LightCollapsed", &TfrmMain::cpnBriConExp, false},
    {"ColorCollapsed", &TfrmMain::pnlColor, false},
    {"StatisticsCollapsed", &TfrmMain::pnlStatistics, true},
    {"PixelInfoCollapsed", &TfrmMain::pnlPixelInfo, true},
    {"MetadataCollapsed", &TfrmMain::pnlMetadata, true},
    {"ContrastCollapsed", &TfrmMain::pnlContrast, false},
    {"ToneCollapsed", &TfrmMain::pnlTone, false},
};

// A stored value read as the registry's integer types would be: a value that
// is present but not a number is a read failure.
int readInt(const QSettings &s, const char *name, int fallback)
{
    const QVariant v = s.value(QLatin1String(name));
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok)
        throw std::runtime_error(name);
    return n;
}

bool readBool(const QSettings &s, const char *name, bool fallback)
{
    return readInt(s, name, fallback ? 1 : 0) != 0;
}

// The primary screen first: a window out of reach comes back onto it.
QList<QRect> screenRects()
{
    QList<QRect> out;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        out << primary->geometry();
    for (QScreen *sc : QGuiApplication::screens())
        if (sc != QGuiApplication::primaryScreen())
            out << sc->geometry();
    return out;
}

} // namespace

void TfrmMain::KeepTitleBarInReach()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    // The frame's margins asked afresh of the window system; while the window
    // manager frames the window they can be passing nonsense, and then the
    // client area stands for the frame.
    const QRect client = geometry();
    QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        margins = QMargins();
    const QRect frame = client.marginsAdded(margins);
    const QPoint p = oi::KeepTitleBarOnScreen(frame, screenRects());
    if (p != frame.topLeft())
        setGeometry(client.translated(p - frame.topLeft()));
}

void TfrmMain::SaveWindowState()
{
    try {
        auto s = oi::registrySettings();
        for (const PanelKey &k : kPanels)
            s->setValue(QLatin1String(k.name), (this->*k.panel)->isCollapsed() ? 1 : 0);
        s->setValue(QStringLiteral("AdjustmentWindowPos"), FAdjustmentsRight ? 1 : 0);
        s->setValue(QStringLiteral("AdjustmentWindowVisible"), AdjustmentsVisible() ? 1 : 0);
        const bool maximized = isMaximized();
        s->setValue(QStringLiteral("MainWindowMaximized"), maximized ? 1 : 0);
        if (!maximized) {
            // The client area, as LoadWindowState restores it.
            const QRect g = geometry();
            s->setValue(QStringLiteral("MainWindowTop"), g.y());
            s->setValue(QStringLiteral("MainWindowLeft"), g.x());
            s->setValue(QStringLiteral("MainWindowWidth"), g.width());
            s->setValue(QStringLiteral("MainWindowHeight"), g.height());
        }
        s->sync();
        if (s->status() != QSettings::NoError)
            throw std::runtime_error("sync");
    } catch (...) {
        LogError(QStringLiteral("ERROR: Could not save window state to registry."), false);
    }
}

void TfrmMain::LoadWindowState()
{
    try {
        auto s = oi::registrySettings();
        // A key with no values at all stands for a key that is not there.
        if (s->status() != QSettings::NoError || s->allKeys().isEmpty()) {
            // No readable key: the designed panels, maximized over 10, 10, 800 x 600.
            setGeometry(QRect(10, 10, 800, 600));
            setWindowState(windowState() | Qt::WindowMaximized);
            return;
        }
        for (const PanelKey &k : kPanels)
            (this->*k.panel)->setCollapsed(readBool(*s, k.name, k.collapsedByDefault));

        const int dock = readInt(*s, "AdjustmentWindowPos", 0);
        if (dock == 0 || dock == 1)
            SetAdjustmentsDock(dock == 1);
        SetAdjustmentsVisible(readBool(*s, "AdjustmentWindowVisible", true));

        // In this order; a failure part way keeps what was already applied.
        // setGeometry takes the client area as geometry() gave it on saving,
        // whatever frame the window manager adds later.
        QRect g = geometry();
        g.moveTop(readInt(*s, "MainWindowTop", 10));
        setGeometry(g);
        g.moveLeft(readInt(*s, "MainWindowLeft", 10));
        setGeometry(g);
        g.setWidth(readInt(*s, "MainWindowWidth", 800));
        setGeometry(g);
        g.setHeight(readInt(*s, "MainWindowHeight", 600));
        setGeometry(g);

        const bool maximized = readBool(*s, "MainWindowMaximized", true);
        // Clamped before maximizing, so that the restored window comes back
        // on the screen too.
        KeepTitleBarInReach();
        if (maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
        else
            setWindowState(windowState() & ~Qt::WindowMaximized);
    } catch (...) {
        LogError(QStringLiteral("ERROR: Could not read window state from registry."), false);
        // What was applied stays, but a position read before the failure
        // must not leave the window out of the user's reach.
        KeepTitleBarInReach();
    }
}
