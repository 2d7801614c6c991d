// The unsharp mask: its blur against scipy's uniform_filter1d on both axes of
// the luminance, its rule against a numpy version, the brightening-only
// examples, and the dialog's wait cursor and failed start.
#include "FilterOracle.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/BT601.h"
#include "platform/ZeroAlloc.h"
#include "tools/filters/UnsharpMaskForm.h"

#include "widgets/NumEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

using namespace oitest;

namespace {

struct Planes
{
    Planes(const TFImage &img) : yuv(img.Width(), img.Height()), blurred(img.Width(), img.Height())
    {
        EXPECT_EQ(yuv.CopyAndConvertFromImage(img, 0, 0, img.Width() - 1, img.Height() - 1), 0);
    }
    TDataContainerYUV yuv;
    TBlurDataContainer blurred;
};

// Y, U, V in float64 from the image, stored as float32 as the copy does; the
// box blur of Y on both axes; the rule; back to RGB; clipped.
const char *const kScript = R"PY(
import scipy.ndimage as ndi
img = inputs['img']
R, G, B = img[:, :, 0], img[:, :, 1], img[:, :, 2]
f32 = lambda a: a.astype(np.float32).astype(np.float64)
Y = f32(0.299 * R + 0.587 * G + 0.114 * B)
U = f32(-0.147 * R - 0.289 * G + 0.436 * B)
V = f32(0.615 * R - 0.515 * G - 0.1 * B)
for i, (r, amount) in enumerate(inputs['params']):
    size = 2 * int(r) + 1
    Yb = ndi.uniform_filter1d(ndi.uniform_filter1d(Y, size, axis=1, mode='nearest'), size, axis=0, mode='nearest')
    outputs['blur%d' % i] = Yb
    D = Y - Yb
    Y2 = np.where(D > 0, Y + amount * D, Y)
    rgb = np.stack([Y2 + 1.14 * V, Y2 - 0.395 * U - 0.581 * V, Y2 + 2.032 * U], axis=2)
    outputs['out%d' % i] = np.clip(rgb, 0.0, 1.0)
)PY";

} // namespace

TEST(UnsharpMask, AgreesWithScipy)
{
    ASSERT_TRUE(pythonHas("numpy scipy.ndimage"));
    const std::vector<std::pair<int, float>> params{{1, 0.4f}, {2, 1.0f}, {50, 4.0f}, {3, 0.0f}};
    PyArray p{{}, {long(params.size()), 2}};
    for (auto [r, a] : params)
        p.data.insert(p.data.end(), {double(r), double(a)});
    unsigned seed = 21;
    for (const FixtureSize &s : filterFixtureSizes()) {
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(seededImage(img, s.Width, s.Height, seed++, 0.0f, 1.0f));
        const auto out = runPython(kScript, {{"img", imageArray(img)}, {"params", p}});
        ASSERT_EQ(out.size(), 2 * params.size());
        Planes planes(img);
        for (size_t i = 0; i < params.size(); ++i) {
            const std::string what = std::to_string(s.Width) + " x " + std::to_string(s.Height) + " radius " +
                                     std::to_string(params[i].first);
            UnsharpMaskBlur(planes.yuv, planes.blurred, params[i].first);
            const std::vector<float> blur(planes.blurred.ImageDataPtr(),
                                          planes.blurred.ImageDataPtr() + s.Width * s.Height);
            expectNear(blur, out.at("blur" + std::to_string(i)), 2e-6, what + " blur");
            TUnsharpMaskParams mp;
            mp.Radius = params[i].first;
            mp.Amount = params[i].second;
            expectNear(filterOutput(TUnsharpMask(mp, planes.yuv, planes.blurred), s.Width, s.Height),
                       out.at("out" + std::to_string(i)), 2e-5, what + " result");
        }
    }
}

// Strength 25 (amount 1) on grey: 0.5 over a blur of 0.4 gives 0.6, 0.4 under
// 0.5 stays; at the default strength 10 the first gives 0.54. Strength 0 is
// the y, u, v round trip.
TEST(UnsharpMask, BrighteningOnly)
{
    struct Case
    {
        float Y, Blur, Amount, Want;
    };
    for (const Case &c : {Case{0.5f, 0.4f, 1.0f, 0.6f}, Case{0.4f, 0.5f, 1.0f, 0.4f}, Case{0.5f, 0.4f, 0.4f, 0.54f},
                          Case{0.9f, 0.5f, 4.0f, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.Y << " over " << c.Blur << " amount " << c.Amount);
        const TRGB96Pixel p = UnsharpMaskPixel(TYUV96Pixel{c.Y, 0.0f, 0.0f}, c.Blur, c.Amount, 0.0f);
        EXPECT_NEAR(p.Red, c.Want, 1e-6);
        EXPECT_NEAR(p.Green, c.Want, 1e-6);
        EXPECT_NEAR(p.Blue, c.Want, 1e-6);
    }
    for (const TRGB96Pixel in : {TRGB96Pixel{0.2f, 0.7f, 0.1f}, TRGB96Pixel{1.0f, 0.0f, 0.5f}}) {
        const double r = in.Red, g = in.Green, b = in.Blue;
        const float y = float(0.299 * r + 0.587 * g + 0.114 * b), u = float(-0.147 * r - 0.289 * g + 0.436 * b),
                    v = float(0.615 * r - 0.515 * g - 0.1 * b);
        const TRGB96Pixel p = UnsharpMaskPixel(TYUV96Pixel{y, u, v}, 0.0f, 0.0f, 0.0f);
        auto clip = [](double x) { return float(std::min(1.0, std::max(0.0, double(float(x))))); };
        EXPECT_EQ(p.Red, clip(y + 1.14 * v));
        EXPECT_EQ(p.Green, clip(y - 0.395 * u - 0.581 * v));
        EXPECT_EQ(p.Blue, clip(y + 2.032 * u));
    }
}

// The wait cursor: one override from a radius change until the blur is
// ready, never stacked, gone on close; none after OK.
TEST(UnsharpMask, WaitCursorIsOneOverride)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 400, 300, checker(7, 5)));
    MessageRecorder messages;
    {
        TfrmUnsharpMask dlg;
        dlg.ImageContainer = &img;
        dlg.show();
        ASSERT_TRUE(waitUntil(
            [&] { return dlg.WorkerBase()->Idle() && messages.of(oi::WM_UNSHARP_BLUR_READY).size() == 1; }, 20000))
            << "the first run blurs once";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the first blur shows no cursor";
        for (int r : {5, 9, 0, 1})
            dlg.trkRadius->setValue(r);
        EXPECT_EQ(dlg.edtRadius->text(), "1");
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return !dlg.WaitCursorShown() && dlg.WorkerBase()->Idle(); }, 20000));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one restore took it away: never stacked";
        dlg.trkRadius->setValue(0);
        EXPECT_EQ(dlg.edtRadius->text(), "0") << "the box shows the track's 0";
        EXPECT_EQ(dlg.Parameters().Radius, 1);
        ASSERT_TRUE(waitUntil([&] { return !dlg.WaitCursorShown() && dlg.WorkerBase()->Idle(); }, 20000));
        // A change just before closing: the cursor goes with the dialog.
        dlg.trkRadius->setValue(40);
        EXPECT_TRUE(dlg.WaitCursorShown());
        dlg.reject();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    {
        TfrmUnsharpMask dlg;
        dlg.ImageContainer = &img;
        dlg.show();
        dlg.btnOK->click();
        dlg.trkRadius->setValue(12);
        EXPECT_FALSE(dlg.WaitCursorShown()) << "after OK a radius change asks for no blur";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return !dlg.isVisible(); }, 20000));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
}

// The copy of the image cannot be had at show: one box (the blur plane's
// own), Cancel, no worker.
TEST(UnsharpMask, NoMemoryAtShowCancels)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 30, 20, checker(3, 3)));
    const std::vector<float> before = pixels(img);
    LogCapture log;
    TfrmUnsharpMask dlg;
    dlg.ImageContainer = &img;
    oi::setAllocFailureForTests(true);
    dlg.show();
    oi::setAllocFailureForTests(false);
    ASSERT_TRUE(waitUntil([&] { return !dlg.isVisible(); }, 30000));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.WorkerBase(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return log.boxes().size() == 1; })) << log.boxes().join("|").toStdString();
    EXPECT_EQ(pixels(img), before);
}
