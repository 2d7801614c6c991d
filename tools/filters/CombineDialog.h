#pragma once
// The frame of the RGB and LRGB combine dialogs: OK and Cancel, the preview
// picture in its scroll box (a press on it goes to PressAt), the question
// for a frame's file, and the close that only asks a running loop to stop.
#include "tools/common/BusyGuard.h"
#include "tools/filters/Combination.h"
#include "widgets/FileDialogs.h"

#include <QDialog>
#include <functional>
#include <initializer_list>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class TFImage;

class TCombineDialog : public QDialog
{
    Q_OBJECT
public:
    // The questions the dialog asks; tests answer them.
    struct TAsk
    {
        std::function<QString()> OpenFile;                // empty: cancelled
        std::function<void(const QString &Text)> Warning; // a warning box
    } Ask;

    // The main window's image, which OK replaces with the combination; not
    // owned.
    TFImage *ImageContainer = nullptr;

    QScrollArea *ScrollBox1 = nullptr;
    QLabel *Image1 = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // A press at (X, Y) of the preview picture.
    virtual void PressAt(int X, int Y) = 0;

    // Cancel, Esc and the close box: while a loop runs, only ask it to stop
    // (the loop closes the dialog with Cancel once it has left).
    void reject() override;

protected:
    TCombineDialog(QWidget *Owner, const QString &Name, const QString &Caption,
                   const std::vector<oi::FileFilter> &FrameFilters);
    // The open button of a frame: asks for a file and hands it to Open,
    // never while a loop runs.
    void ConnectOpen(QPushButton *Button, std::function<void(const QString &File)> Open);
    bool eventFilter(QObject *Watched, QEvent *Event) override;

    // A tab Caption of Count frame groups named after Names ("Red" ...),
    // titled "<name> Image"; their open buttons hand the chosen file to
    // Open(index, file).
    void AddFramesTab(QTabWidget *Tabs, const QString &Caption, const QStringList &Names,
                      oi::combine::TFrameControls *Frames, double IntensityMin,
                      const std::function<void(int Index, const QString &File)> &Open);
    // The radio group grpAlignSize titled Title: "64 x 64" to "512 x 512",
    // "128 x 128" selected.
    QGroupBox *AlignSizeGroup(QWidget *Parent, const QString &Title, QButtonGroup *&Items);
    // The side of an item of that group.
    static int AlignSide(int Item);
    // The dialog's two columns: Left stacked above OK and Cancel, and the
    // preview group taking the rest of the width.
    void ArrangeColumns(std::initializer_list<QWidget *> Left, QWidget *Preview);

    oi::TBusyGuard FBusy;
};
