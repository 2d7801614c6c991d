#include "FuzzSupport.h"
#include "core/Logging.h"
#include <FreeImage.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <tbb/global_control.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace oifuzz {

namespace {
int g_input = -1;
std::unique_ptr<QTemporaryDir> g_scratch;
}

void init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static std::unique_ptr<QTemporaryDir> config = std::make_unique<QTemporaryDir>();
    setenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()).constData(), 1);
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    // One thread: fuzzing runs many processes side by side, and pool threads
    // spinning for work would only slow each input down.
    static tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT, const char *) {}); // the readers' chatter
    oi::setErrorBoxPresenter([](const QString &) {});
    oi::setLogSink([](const QString &, const QString &) {});
    g_input = memfd_create("fuzz-input", 0);
    g_scratch = std::make_unique<QTemporaryDir>();
    if (g_input < 0 || !g_scratch->isValid())
        fail("no in-memory file or scratch folder");
}

QString asFile(const uint8_t *data, size_t size)
{
    if (ftruncate(g_input, 0) != 0 || (size && pwrite(g_input, data, size, 0) != ssize_t(size)))
        fail("cannot write the in-memory file");
    return QStringLiteral("/proc/self/fd/") + QString::number(g_input);
}

QString scratchFolder() { return g_scratch->path(); }

void fail(const char *what)
{
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

} // namespace oifuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    oifuzz::init();
    return 0;
}
