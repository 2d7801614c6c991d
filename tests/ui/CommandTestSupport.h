#pragma once
// Helpers of the main-window command tests: an opened image, pixel snapshots
// and fake tool dialogs.
#include "MainWindowFixture.h"
#include "common/ImageFill.h"
#include "ui/main/ToolCommands.h"
#include "ui/main/ActionList.h"
#include "ui/main/PaintBox.h"
#include <QDialog>
#include <QPlainTextEdit>
#include <QUrl>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace oitest {

// Records the addresses handed to QDesktopServices::openUrl.
class UrlSpy : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

// A window showing a w x h test image.
struct OpenedWindow : ProgramWindows
{
    explicit OpenedWindow(int w = 12, int h = 8)
    {
        show();
        path = writeTestPng(dir, QStringLiteral("img.png"), w, h);
        main->OpenImageFile(path);
        QCoreApplication::processEvents();
    }
    QTemporaryDir dir;
    QString path;
};

enum class FakeEnd { Accept, Reject, Throw };

// A tool dialog that runs work when shown, then accepts, rejects or throws.
class FakeToolDialog : public QDialog
{
public:
    FakeToolDialog(QWidget *owner, FakeEnd end, std::function<void()> work)
        : QDialog(owner), m_end(end), m_work(std::move(work))
    {
    }
    int exec() override
    {
        if (m_work)
            m_work();
        if (m_end == FakeEnd::Throw)
            throw std::runtime_error("fake tool failure");
        return m_end == FakeEnd::Accept ? QDialog::Accepted : QDialog::Rejected;
    }

private:
    FakeEnd m_end;
    std::function<void()> m_work;
};

// What the fake factory saw of the last dialog it made.
struct FakeCall
{
    int Count = 0;
    TToolId Id{};
    QWidget *Owner = nullptr;
    TToolDialogSetup Setup;
};

// A factory of fakes for every tool; work runs inside the dialog.
inline ToolDialogSet fakeDialogs(FakeEnd end, FakeCall &call, std::function<void(TToolId)> work = {})
{
    ToolDialogSet set;
    set.Has = [](TToolId) { return true; };
    set.Create = [end, &call, work](TToolId id, QWidget *owner, const TToolDialogSetup &setup) {
        ++call.Count;
        call.Id = id;
        call.Owner = owner;
        call.Setup = setup;
        return std::make_unique<FakeToolDialog>(owner, end, [work, id] {
            if (work)
                work(id);
        });
    };
    return set;
}

// The program's tool dialogs with Tool's made by Make instead (a test form of
// the tool that holds its worker), set up as the real one would have been:
// the same image, start row and place. Model is the real dialog's class or
// a base of it that holds those fields.
template <class Model>
ToolDialogSet replacingDialog(TToolId Tool, std::function<std::unique_ptr<Model>(QWidget *)> Make)
{
    ToolDialogSet set = DefaultToolDialogs();
    const ToolDialogFactory real = set.Create;
    set.Create = [=](TToolId id, QWidget *owner, const TToolDialogSetup &setup) -> std::unique_ptr<QDialog> {
        std::unique_ptr<QDialog> d = real(id, owner, setup);
        if (id != Tool || !d)
            return d;
        auto *model = dynamic_cast<Model *>(d.get());
        EXPECT_NE(model, nullptr) << "the real dialog is not of the model's class";
        if (!model)
            return d;
        std::unique_ptr<Model> made = Make(owner);
        made->ImageContainer = model->ImageContainer;
        if constexpr (requires { model->PreviewStartRow; })
            made->PreviewStartRow = model->PreviewStartRow;
        made->move(model->pos());
        return made;
    };
    return set;
}

} // namespace oitest
