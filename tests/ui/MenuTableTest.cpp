/*
 * Compares the menus, actions and toolbar of a freshly built main window with expected tables,
 * entry by entry and in order. walk follows a menu and its table row together and calls itself for
 * submenus, while the action test turns each row's start letter into an expected enabled state and
 * tag. Several tests pass a set of fake tool dialogs to SetToolDialogs before the window is shown,
 * so that the states with and without dialogs can both be checked. The remaining tests follow how
 * actions change once an image is opened, or once a combination command creates one.
 */
#include "CommandTestSupport.h"
#include "ui/main/ActionList.h"
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

using namespace oitest;

namespace {

// One entry of a menu: an action name, "-" for a separator, or ">Title" for
// a submenu followed by its entries and "<".
const char *const kMenus[][40] = {
    {"&File", "acnFileOpen", "acnFileSave", "acnFileSaveAs", "-", ">Recent Files", "<", "-", "acnFilePrint", "-",
     "acnFileProperties", "-", "acnFileExit"},
    {"&Edit", "acnEditUndo", "acnEditClearUndo", "-", "acnEditCopy", "acnEditPaste"},
    {"&View", "acnViewZoomIn", "acnViewZoomOut", "-", "acnViewZoomFitToWindow", "-", ">Zoom To", "acnViewZoom10",
     "acnViewZoom25", "acnViewZoom33", "acnViewZoom50", "acnViewZoom75", "acnViewZoom100", "acnViewZoom200",
     "acnViewZoom400", "acnViewZoom800", "acnViewZoom1000", "acnViewZoom1200", "acnViewZoom1600", "acnViewZoom2400",
     "<", "-", ">Adjustments Window", "acnViewAdjustmentLeft", "acnViewAdjustmentRight", "acnViewAdjustmentVisible",
     "<", "-", "acnViewLog"},
    {"&Image", "acnImageResize", "-", ">Convert to Gray", "acnImageConvertToGray", "acnImageConvertToGrayLuminance",
     "acnImageDecolorize", "<", "-", "acnImageCrop", "-", "acnImageRotate", "acnImageRotateCCW", "-",
     "acnImageFlipHorizontal", "acnImageFlipVertical"},
    {"E&nhance", ">Deconvolution", "acnProcessDeconvolution", "acnProcessSDDeconvolution", "acnProcessNIDeconvolution",
     "<", "acnProcessRemoveCameraShake", "acnProcessRemoveFocusBlur", "-", "acnProcessMultiscaleSharpen",
     "acnProcessWaveletSharpen", "acnProcessUnsharpMask", "-", "acnProcessMultiScale", "acnProcessSuperContrast",
     "acnProcessMicrocontrast", "-", "acnProcessShadowHighlight", "acnProcessColorBalance", "acnProcessColorMixer",
     "acnProcessColorTemp", "-", "acnProcessLensCorrection", "-", "acnProcessDCTDenoise", "-",
     "acnProcessAdaptiveFilter", "acnProcessConvolutionFilter", "acnProcessMeanMedianFilter", "-", ">Tone Mapping",
     "acnProcessToneMap", "acnProcessMultiScaleToneMap", "<", "-", "acnProcessPixelMath"},
    {"&Process", "acnProcessRGBCombine", "acnProcessLRGBCombine"},
    {"&Help", "acnHelpOnlineHelp", "-", "acnHelpAbout"},
};

// name, caption, shortcut, tool tip, status tip, start: A always, I image,
// U undo, C clipboard, T a tool's dialog (image), K a combination's dialog.
struct ActionRow
{
    // An empty Shortcut means the action must have none. An empty Tip means the tool tip is
    // derived from the caption, and an empty Status means the status tip is not compared.
    const char *Name, *Caption, *Shortcut, *Tip, *Status, *Start;
};
// This is a selection, not the full list: acnViewZoom25, for example, is checked only through
// kMenus. The last three rows are actions that exist without being in a menu.
const ActionRow kActions[] = {
    {"acnFileOpen", "&Open...", "Ctrl+O", "Open", "Open an image", "A"},
    {"acnFileSave", "&Save", "Ctrl+S", "Save", "Save the image", "I"},
    {"acnFileSaveAs", "Save &As...", "Ctrl+A", "Save As", "Save the image with a new file name", "I"},
    {"acnFilePrint", "&Print...", "Ctrl+P", "Print", "Print the image", "I"},
    {"acnFileProperties", "Properties...", "", "", "", "I"},
    {"acnFileExit", "E&xit", "", "Exit", "Exit this application", "A"},
    {"acnEditUndo", "&Undo", "Ctrl+Z", "Undo", "Undo the last action", "U"},
    {"acnEditClearUndo", "Clear Undo", "", "Clear Undo", "Clear Undo", "U"},
    {"acnEditCopy", "Copy", "Ctrl+C", "Copy", "Copy", "I"},
    {"acnEditPaste", "&Paste", "Ctrl+V", "Paste", "Inserts Clipboard contents", "C"},
    {"acnViewZoomIn", "Zoom &In", "F2", "Zoom In", "Zoom In", "I"},
    {"acnViewZoomOut", "Zoom &Out", "F3", "Zoom Out", "Zoom Out", "I"},
    {"acnViewZoomFitToWindow", "&Fit to Window", "Ctrl+F", "Fit to Window", "Fit to Window", "I"},
    {"acnViewZoom10", "10%", "", "", "", "I"},
    {"acnViewZoom2400", "2400%", "", "", "", "I"},
    {"acnViewAdjustmentLeft", "Left", "", "", "", "A"},
    {"acnViewAdjustmentRight", "Right", "", "", "", "A"},
    {"acnViewAdjustmentVisible", "Visible", "", "", "", "A"},
    {"acnViewLog", "&Log...", "", "Log", "View the Ondrel Image log", "A"},
    {"acnImageResize", "&Resize...", "Ctrl+R", "", "", "T"},
    {"acnImageConvertToGray", "Convert to Gray (Mean)", "", "Convert to Gray (mean of color channels)",
     "Convert to Gray (mean of color channels)", "I"},
    {"acnImageConvertToGrayLuminance", "Convert to Gray (Luminance)", "", "Convert to gray (using luminance channel)",
     "Convert to gray (using luminance channel)", "I"},
    {"acnImageDecolorize", "Smart Decolor", "", "Convert to gray and preserve contrast",
     "Convert to gray and preserve contrast", "I"},
    {"acnImageCrop", "Crop", "", "Crop", "Crop", "I"},
    {"acnImageRotate", "R&otate 90° Clockwise", "", "Rotate 90° Clockwise", "Rotate 90° Clockwise", "I"},
    {"acnImageRotateCCW", "Rotate 90° Counter Clockwise", "", "Rotate 90° Counter-Clockwise",
     "Rotate 90° Counter-Clockwise", "I"},
    {"acnImageFlipHorizontal", "Flip &Horizontal", "", "", "", "I"},
    {"acnImageFlipVertical", "Flip &Vertical", "", "", "", "I"},
    {"acnProcessDeconvolution", "&Deconvolution for Deblurring...", "", "Deconvolution (Deblur)",
     "Deconvolution (Deblur)", "T"},
    {"acnProcessRemoveCameraShake", "Remove Camera Shake...", "", "Remove camera shake", "Remove camera shake", "T"},
    {"acnProcessRemoveFocusBlur", "Remove Focus Blur...", "", "Remove focus blur", "Remove focus blur", "T"},
    {"acnProcessWaveletSharpen", "Wa&velet Sharpen...", "", "Wavelet Sharpen", "Wavelet Sharpen", "T"},
    {"acnProcessColorTemp", "Color Temperature...", "", "ColorTemperature", "Color Temperature", "T"},
    {"acnProcessDCTDenoise", "&Denoise...", "", "Denoise", "Denoise", "T"},
    {"acnProcessMultiScaleToneMap", "Tone Mapping (Advanced)...", "", "Tone Mapping (Multiscale)",
     "Tone Mapping (Multiscale)", "T"},
    {"acnProcessPixelMath", "&Pixel Math...", "", "", "", "T"},
    {"acnProcessRGBCombine", "&RGB Combine...", "", "RGB Combine", "RGB Combine", "K"},
    {"acnProcessLRGBCombine", "LRGB Combine...", "", "LRGB Combine", "LRGB Combine", "K"},
    {"acnHelpOnlineHelp", "Online Help...", "F1", "", "", "A"},
    {"acnHelpAbout", "&About...", "", "About", "About this application", "A"},
    {"acnImageSurfacePlot", "&Surface Plot...", "", "", "", "I"},
    {"acnEditPreferences", "Preferences...", "", "", "", "A"},
    {"acnViewZoom66", "66%", "", "", "", "I"},
};

// Walks menu against entries from index i; returns the index after it.
int walk(QMenu *menu, const char *const *entries, int i)
{
    // Two counters run side by side: i moves through the table and k through the menu's actions.
    // They drift apart at a submenu, which is one action but takes up a title, its entries and a
    // "<" in the table.
    const QList<QAction *> actions = menu->actions();
    int k = 0;
    // Rows shorter than 40 are filled up with null pointers, which end the top level, while "<"
    // ends a submenu. The null test has to come first, because a std::string must not be built
    // from a null pointer.
    for (; entries[i] && std::string(entries[i]) != "<"; ++i, ++k) {
        const std::string e = entries[i];
        SCOPED_TRACE(menu->title().toStdString() + " entry " + e);
        if (k >= actions.size()) {
            // Returning here keeps actions[k] in range. ADD_FAILURE is used with a return because
            // a gtest ASSERT works only in functions that return void.
            ADD_FAILURE() << "menu too short";
            return i;
        }
        QAction *a = actions[k];
        if (e == "-") {
            EXPECT_TRUE(a->isSeparator());
        } else if (e[0] == '>') {
            if (!a->menu()) {
                ADD_FAILURE() << "no submenu";
                return i;
            }
            // substr(1) drops the ">" marker, leaving the title as the menu shows it.
            EXPECT_EQ(a->text().toStdString(), e.substr(1));
            // The inner call stops on the "<" and returns its index, and the loop's ++i then steps
            // past it. In the File row, ">Recent Files" is entry 5: the inner walk starts at 6,
            // finds "<" at once, checks that the submenu is empty and returns 6. The outer loop
            // goes on with entry 7, while k moves only from 4 to 5.
            i = walk(a->menu(), entries, i + 1);
        } else {
            EXPECT_EQ(a->objectName().toStdString(), e);
        }
    }
    // The loop ends with the table, so surplus actions at the end of a menu show up only in this
    // comparison.
    EXPECT_EQ(k, actions.size()) << menu->title().toStdString();
    return i;
}

bool inAnyMenu(QMenuBar *bar, QAction *a)
{
    // findChildren searches recursively by default, so submenus nested below the bar's menus are
    // looked through as well.
    for (QMenu *m : bar->findChildren<QMenu *>())
        if (m->actions().contains(a))
            return true;
    return false;
}

} // namespace

TEST(MenuTable, MenusFollowTheCommandList)
{
    ProgramWindows w;
    w.show();
    TfrmMain &m = *w.main;
    const QList<QAction *> top = m.mnuMainMenu->actions();
    // An ASSERT, because the loop runs over the window's menus and uses the same index into
    // kMenus.
    ASSERT_EQ(top.size(), int(std::size(kMenus)));
    for (int i = 0; i < top.size(); ++i) {
        EXPECT_EQ(top[i]->text().toStdString(), kMenus[i][0]);
        ASSERT_NE(top[i]->menu(), nullptr);
        // Starts at 1, since entry 0 is the menu's own title and has just been compared.
        walk(top[i]->menu(), kMenus[i], 1);
    }
}

TEST(MenuTable, ActionsCaptionsHintsShortcutsAndStartStates)
{
    // Each pass builds a new window, so the states read are those at start and nothing carries
    // over from the pass without dialogs.
    for (const bool withDialogs : {false, true}) {
        ProgramWindows w;
        FakeCall call;
        // Without dialogs: none at all, whatever this build's factory has.
        w.main->SetToolDialogs(withDialogs ? fakeDialogs(FakeEnd::Reject, call) : ToolDialogSet{});
        w.show();
        TfrmMain &m = *w.main;
        // The clipboard belongs to the desktop and may or may not hold an image, so the state
        // expected of Paste is read from it rather than fixed in the table.
        const bool clipboardImage = TfrmMain::ClipboardHoldsImage();
        for (const ActionRow &r : kActions) {
            SCOPED_TRACE(std::string(r.Name) + (withDialogs ? " with dialogs" : ""));
            QAction *a = m.aclActions->Find(QLatin1String(r.Name));
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->text(), QString::fromUtf8(r.Caption));
            // Parsed as portable text, so "Ctrl+O" does not depend on the system's language; an
            // empty string gives an empty sequence, which matches an action without a shortcut.
            EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(r.Shortcut), QKeySequence::PortableText));
            // For a row without a Tip, the caption loses its "&" and "...": "&Resize..." is
            // expected to show the tool tip "Resize".
            EXPECT_EQ(a->toolTip(), *r.Tip ? QString::fromUtf8(r.Tip) : QString(a->text()).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
            if (*r.Status)
                EXPECT_EQ(a->statusTip(), QString::fromUtf8(r.Status));
            const std::string start = r.Start;
            bool enabled = false;
            int tag = 0;
            if (start == "A")
                enabled = true;
            else if (start == "I")
                tag = 1;
            else if (start == "C")
                enabled = clipboardImage;
            else if (start == "T")
                tag = withDialogs ? 1 : 0;
            else if (start == "K")
                enabled = withDialogs;
            EXPECT_EQ(a->isEnabled(), enabled);
            EXPECT_EQ(TActionList::Tag(a), tag);
        }
    }
}

TEST(MenuTable, ImageActionsFollowTheFirstImage)
{
    // This window already has its image when the checks begin, unlike v below, where the test
    // opens the image itself to compare the states before and after.
    OpenedWindow w;
    TfrmMain &m = *w.main;
    // Tools without their dialogs stay disabled after an open; those this
    // build has are enabled with the image.
    for (const TToolCommand &t : ToolCommands())
        EXPECT_EQ(m.ToolAction(t.Id)->isEnabled(), m.HasToolDialog(t.Id)) << t.ActionName;
    EXPECT_TRUE(m.acnFileSave->isEnabled());
    EXPECT_TRUE(m.acnImageDecolorize->isEnabled());

    ProgramWindows v;
    FakeCall call;
    v.main->SetToolDialogs(fakeDialogs(FakeEnd::Reject, call));
    v.show();
    TfrmMain &n = *v.main;
    // Having a dialog is not enough for these two tools: they also wait for an image. The two
    // combinations create their own image, so their dialogs alone enable them.
    EXPECT_FALSE(n.ToolAction(TToolId::RemoveCameraShake)->isEnabled());
    EXPECT_FALSE(n.ToolAction(TToolId::RemoveFocusBlur)->isEnabled());
    EXPECT_TRUE(n.ToolAction(TToolId::RGBCombine)->isEnabled());
    EXPECT_TRUE(n.ToolAction(TToolId::LRGBCombine)->isEnabled());
    QTemporaryDir dir;
    // A single open has to enable all the tools; the loop below also confirms that the
    // combinations stay enabled.
    n.OpenImageFile(writeTestPng(dir, QStringLiteral("a.png")));
    EXPECT_TRUE(n.ToolAction(TToolId::RemoveCameraShake)->isEnabled());
    EXPECT_TRUE(n.ToolAction(TToolId::RemoveFocusBlur)->isEnabled());
    for (const TToolCommand &t : ToolCommands())
        EXPECT_TRUE(n.ToolAction(t.Id)->isEnabled()) << t.ActionName;
}

TEST(MenuTable, CombinationsWorkWithNoImage)
{
    for (const TToolId id : {TToolId::RGBCombine, TToolId::LRGBCombine}) {
        ProgramWindows w;
        FakeCall call;
        // The callback plays the part of the dialog's work: it gives the main window's image a
        // size of 7 by 5 and fills each pixel. It receives only the tool's id, so it reaches the
        // window through frmMain.
        w.main->SetToolDialogs(fakeDialogs(FakeEnd::Accept, call, [](TToolId) {
            TFImageUndo &img = *frmMain->ImageContainer;
            ASSERT_TRUE(img.NewImage(7, 5));
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x)
                    img.SetPixelRGB96(x, y, TRGB96Pixel{0.1f, 0.2f, 0.3f});
        }));
        w.show();
        TfrmMain &m = *w.main;
        // Confirms that the window starts without an image; otherwise the enabled states after the
        // command would prove nothing.
        EXPECT_FALSE(m.acnFileSave->isEnabled());
        m.ToolAction(id)->trigger();
        // Lets events queued by the command run before the window's state is read.
        QCoreApplication::processEvents();
        // A width of 7 can come only from the callback, so this shows that the accepted result was
        // kept.
        EXPECT_EQ(m.ImageContainer->Width(), 7);
        EXPECT_TRUE(m.acnFileSave->isEnabled());
        EXPECT_TRUE(m.acnImageCrop->isEnabled());
        EXPECT_TRUE(m.pntPaintBox->isEnabled());
        // Although the command changed the image, there was none before it, and Undo stays
        // disabled.
        EXPECT_FALSE(m.acnEditUndo->isEnabled());
        // The image did not come from a file, so the label shows this fixed name in place of one.
        EXPECT_EQ(m.lblFileName->text(), QStringLiteral("Untitled"));
        EXPECT_TRUE(w.logTexts().contains(QString::fromUtf8(FindToolCommand(id)->SuccessLine)));
    }
}

TEST(MenuTable, ToolBarOrderAndUnreachableActions)
{
    ProgramWindows w;
    w.show();
    TfrmMain &m = *w.main;
    const char *const order[] = {"acnFileOpen", "acnFileSave", "-", "acnFilePrint", "-", "acnEditCopy",
                                 "acnEditPaste", "-", "acnEditUndo", "-", "acnViewZoomIn", "acnViewZoomOut",
                                 "acnViewZoomFitToWindow"};
    const QList<QAction *> bar = m.tbrToolbar->actions();
    // Separators are actions too, so the bar must hold 13 entries: nine commands and four
    // separators. The ASSERT also keeps order[i] in range.
    ASSERT_EQ(bar.size(), int(std::size(order)));
    for (int i = 0; i < bar.size(); ++i) {
        // A separator is recognised by its kind, and a command by its object name, so a changed
        // caption does not affect this test.
        if (std::string(order[i]) == "-")
            EXPECT_TRUE(bar[i]->isSeparator()) << i;
        else
            EXPECT_EQ(bar[i]->objectName().toStdString(), order[i]);
    }
    // These three are in the action list but have no menu entry, toolbar button or shortcut.
    // Giving one of them any of these means taking its name out of this loop.
    for (const char *name : {"acnImageSurfacePlot", "acnEditPreferences", "acnViewZoom66"}) {
        QAction *a = m.aclActions->Find(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(inAnyMenu(m.mnuMainMenu, a)) << name;
        EXPECT_FALSE(bar.contains(a)) << name;
        EXPECT_TRUE(a->shortcut().isEmpty()) << name;
    }
    // Actions with no handler are not built.
    for (const char *name : {"acnEditScript", "acnProcessAlgoTest", "acnProcessFFTFilter", "acnImageStatistics",
                             "acnProcessMSToneMap", "acnFileMultiImageAnalysis"})
        EXPECT_EQ(m.aclActions->Find(QLatin1String(name)), nullptr) << name;
}
