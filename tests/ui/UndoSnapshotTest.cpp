// The image commands change nothing when they cannot keep the image for Undo.
#include "CommandTestSupport.h"
#include <QAction>
#include <QFile>
#include <QLabel>
#include <sys/resource.h>

using namespace oitest;

namespace {

// Bytes of address space the process has mapped now (VmSize).
long long mappedBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Caps the address space a little above what is mapped now, for its scope:
// the next large allocation (a snapshot of a big image) fails for real.
class AddressSpaceCap
{
public:
    explicit AddressSpaceCap(long long marginBytes)
    {
        m_ok = getrlimit(RLIMIT_AS, &m_old) == 0;
        const long long now = mappedBytes();
        if (!m_ok || now <= 0)
            return;
        rlimit capped = m_old;
        capped.rlim_cur = static_cast<rlim_t>(now + marginBytes);
        m_ok = setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap()
    {
        if (m_ok)
            setrlimit(RLIMIT_AS, &m_old);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
};

} // namespace

TEST(UndoSnapshot, CommandsThatCannotKeepTheImageForUndoChangeNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves its own memory; a capped address space stops it";
#else
    // 3000 x 2000 float pixels: a snapshot needs 72 MB, far above the cap's margin.
    OpenedWindow w(3000, 2000);
    TfrmMain &m = *w.main;
    // A first command leaves a snapshot of the opened image behind.
    m.acnImageFlipHorizontal->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(m.acnEditUndo->isEnabled());
    const std::vector<float> flipped = pixels(*m.ImageContainer);

    struct Case
    {
        const char *Name;
        QAction *Action;
    };
    const Case cases[] = {
        {"crop", m.acnImageCrop},
        {"rotate", m.acnImageRotate},
        {"rotate counter-clockwise", m.acnImageRotateCCW},
        {"flip horizontal", m.acnImageFlipHorizontal},
        {"flip vertical", m.acnImageFlipVertical},
        {"grey (mean)", m.acnImageConvertToGray},
        {"grey (luminance)", m.acnImageConvertToGrayLuminance},
        {"smart decolor", m.acnImageDecolorize},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        m.RegionOfInterest = TRect{10, 10, 200, 100};
        m.ValidROI = true;
        LogCapture log;
        {
            AddressSpaceCap cap(24ll << 20);
            ASSERT_TRUE(cap.ok());
            c.Action->trigger();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(m.ImageContainer->Width(), 3000);
        EXPECT_EQ(m.ImageContainer->Height(), 2000);
        EXPECT_TRUE(pixels(*m.ImageContainer) == flipped);
        EXPECT_EQ(log.boxes().join('|').toStdString(),
                  "ERROR: Not enough memory to keep the image for undo; the image was not changed.");
        EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // The snapshot of the first command is still the one Undo brings back.
    m.acnEditUndo->trigger();
    QCoreApplication::processEvents();
    const std::vector<float> opened = pixels(*m.ImageContainer);
    EXPECT_EQ(opened[0], flipped[3 * 2999]);
    EXPECT_FALSE(m.acnEditUndo->isEnabled());
#endif
}
