/*
 * Supplies the window shown while a file is being decoded and lets the user stop the wait. The
 * decoder client gets a factory that builds one window per file name; keepWaiting then both keeps
 * that window alive on screen and reports whether Cancel was chosen. Buttons and close events only
 * set m_cancelled, and the window goes away with its object.
 */
#include "widgets/OpenProgressWindow.h"
#include "core/DecoderClient.h"
#include "widgets/DialogPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace oi {

namespace {

class OpenProgressWindow : public DecodeWaitWindow
{
public:
    explicit OpenProgressWindow(const QString &fileName)
        : m_dialog(QApplication::activeWindow(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        m_dialog.setObjectName(QStringLiteral("frmOpenProgress"));
        m_dialog.setWindowTitle(QStringLiteral("Progress"));
        // Closing this window must not count as closing the application's last one, which would
        // quit it.
        m_dialog.setAttribute(Qt::WA_QuitOnClose, false);
        // Modal, so that no second open starts inside this one.
        m_dialog.setWindowModality(Qt::ApplicationModal);
        auto *layout = new QVBoxLayout(&m_dialog);
        auto *label = new QLabel(QStringLiteral("Opening ") + QFileInfo(fileName).fileName()
                                     + QStringLiteral(". Please wait..."),
                                 &m_dialog);
        label->setObjectName(QStringLiteral("lblStatus"));
        auto *bar = new QProgressBar(&m_dialog);
        bar->setObjectName(QStringLiteral("pgbProgress"));
        bar->setRange(0, 0); // how far a reader has come is not known
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), &m_dialog);
        cancel->setObjectName(QStringLiteral("btnCancel"));
        QObject::connect(cancel, &QPushButton::clicked, [this] { m_cancelled = true; });
        // Esc and the window's close count as Cancel.
        QObject::connect(&m_dialog, &QDialog::rejected, [this] { m_cancelled = true; });
        layout->addWidget(label);
        layout->addWidget(bar);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        m_dialog.setFixedSize(345, 110);
        PlaceDialog(&m_dialog, TDialogPlacement::Screen);
        // show() rather than exec(), which would block here in its own event loop until the dialog
        // closed.
        m_dialog.show();
    }
    bool keepWaiting() override
    {
        // Without this the busy bar would stand still and no click on Cancel would arrive. It
        // handles pending events for about 20 ms at most, then returns to the caller.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return !m_cancelled;
    }

private:
    QDialog m_dialog;
    // Never reset, so once cancelled keepWaiting stays false.
    bool m_cancelled = false;
};

} // namespace

void installOpenProgressWindow()
{
    setDecodeWaitWindow([](const QString &fileName) { return std::make_unique<OpenProgressWindow>(fileName); });
}

void removeOpenProgressWindow() { setDecodeWaitWindow(nullptr); }

} // namespace oi
