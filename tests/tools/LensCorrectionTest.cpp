// Lens correction against numpy with float32 casts at the same points: the
// source points, nearest sampling exactly, bilinear against
// scipy.ndimage.map_coordinates inside the image and black outside; the
// symmetry of the remapping, the fixed circle at Zoom 1 and the black ring at
// Zoom 0; and its dialog's idle start and Esc.
#include "FilterOracle.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "tools/filters/LensCorrectionForm.h"

#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

using namespace oitest;

namespace {

const char *const kScript = R"PY(
import scipy.ndimage as ndi
img = inputs['img']
H, W, _ = img.shape
f32 = lambda a: np.asarray(a, dtype=np.float64).astype(np.float32).astype(np.float64)
R = min(W, H) / 2.0
cx, cy = W / 2.0, H / 2.0
X, Y = np.meshgrid(np.arange(W, dtype=np.float64), np.arange(H, dtype=np.float64))
np.seterr(all='ignore')
for i, (s, zoom, quality) in enumerate(inputs['params']):
    s = f32(s)
    if s == 0:
        s = f32(0.00001)
    a, b, c = -0.007715, s / 50.0, 0.0
    d = f32(zoom) - a - b - c
    u = f32((X - cx) / R)
    v = f32((Y - cy) / R)
    r = f32(np.sqrt(u * u + v * v))
    p = f32(a * r * r * r + b * r * r + c * r + d)
    k = f32(1.0 / np.abs(p))
    sx = f32(cx + u * k * R)
    sy = f32(cy + v * k * R)
    inside = (sx >= 0) & (sx < W) & (sy >= 0) & (sy < H)
    out = np.zeros_like(img)
    if quality == 0:
        xi = np.where(inside, np.floor(np.where(inside, sx, 0)), 0).astype(int)
        yi = np.where(inside, np.floor(np.where(inside, sy, 0)), 0).astype(int)
        out = np.where(inside[:, :, None], img[yi, xi], 0.0)
    else:
        coords = [np.where(inside, sy, 0), np.where(inside, sx, 0)]
        for ch in range(3):
            out[:, :, ch] = np.where(inside, ndi.map_coordinates(img[:, :, ch], coords, order=1, mode='nearest'), 0.0)
    outputs['out%d' % i] = np.clip(out, 0.0, 1.0)
    outputs['sx%d' % i] = sx
    outputs['sy%d' % i] = sy
)PY";

} // namespace

TEST(LensCorrection, AgreesWithNumpy)
{
    ASSERT_TRUE(pythonHas("numpy scipy.ndimage"));
    // (Strength, Zoom, Quality) as the tracks give them: 0 and 0 (1, 1),
    // correction +50, -10 (strength 0), -100, scale -100 (Zoom 0), +100.
    const std::vector<TLensCorrectionParams> params{{1, 1, 0}, {1, 1, 1}, {6, 1, 0}, {6, 1, 1}, {0, 1, 1},
                                                    {-9, 1.3f, 1}, {1, 0, 0}, {1, 0, 1}, {11, 2, 1}};
    PyArray p{{}, {long(params.size()), 3}};
    for (const TLensCorrectionParams &q : params)
        p.data.insert(p.data.end(), {q.Strength, q.Zoom, double(q.Quality)});
    unsigned seed = 31;
    for (const FixtureSize &s : filterFixtureSizes()) {
        for (const FixtureSize &size : {s, FixtureSize{s.Width + 23, s.Height + 30}}) {
            TFImage img;
            ASSERT_NO_FATAL_FAILURE(seededImage(img, size.Width, size.Height, seed++));
            const auto out = runPython(kScript, {{"img", imageArray(img)}, {"params", p}});
            ASSERT_EQ(out.size(), 3 * params.size());
            for (size_t i = 0; i < params.size(); ++i) {
                const std::string k = std::to_string(i);
                const std::string what = std::to_string(size.Width) + " x " + std::to_string(size.Height) +
                                         " case " + k;
                const TLensCorrection f(params[i], img);
                std::vector<float> sx, sy;
                for (int y = 0; y < size.Height; ++y)
                    for (int x = 0; x < size.Width; ++x) {
                        float a = 0, b = 0;
                        f.SourcePoint(x, y, a, b);
                        sx.push_back(a);
                        sy.push_back(b);
                    }
                const PyArray &osx = out.at("sx" + k), &osy = out.at("sy" + k);
                for (size_t j = 0; j < sx.size(); ++j) {
                    const bool same = (std::isnan(sx[j]) && std::isnan(osx.data[j])) || sx[j] == float(osx.data[j]);
                    ASSERT_TRUE(same && ((std::isnan(sy[j]) && std::isnan(osy.data[j])) || sy[j] == float(osy.data[j])))
                        << what << " point " << j << ": " << sx[j] << ", " << sy[j] << " oracle " << osx.data[j]
                        << ", " << osy.data[j];
                }
                const std::vector<float> ours = filterOutput(f, size.Width, size.Height);
                for (float v : ours)
                    ASSERT_FALSE(std::isnan(v)) << what;
                expectNear(ours, out.at("out" + k), params[i].Quality == 0 ? 0.0 : 1e-6, what);
            }
        }
    }
}

TEST(LensCorrection, Geometry)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(
        fillImage(img, 40, 30, [](int x, int y) { return TRGB96Pixel{0.01f * x, 0.02f * y, 0.5f}; }));
    const float W = 40, H = 30;
    // Mirror symmetry about the centre: (x, y) and (W - x, H - y).
    const TLensCorrection f({6, 1.2f, 1}, img);
    for (int y = 1; y < 30; ++y)
        for (int x = 1; x < 40; ++x) {
            float ax, ay, bx, by;
            f.SourcePoint(x, y, ax, ay);
            f.SourcePoint(40 - x, 30 - y, bx, by);
            ASSERT_NEAR(ax + bx, W, 1e-4);
            ASSERT_NEAR(ay + by, H, 1e-4);
        }
    // Zoom 1: the points at distance R (15) from the centre (20, 15) stay.
    for (float s : {1.0f, 6.0f, -9.0f, 11.0f}) {
        const TLensCorrection g({s, 1.0f, 0}, img);
        for (auto [x, y] : {std::pair{35, 15}, std::pair{5, 15}, std::pair{20, 0}, std::pair{29, 27}}) {
            float sx, sy;
            g.SourcePoint(x, y, sx, sy);
            ASSERT_NEAR(sx, x, 1e-4) << s;
            ASSERT_NEAR(sy, y, 1e-4) << s;
        }
    }
    // Both controls at 0: near the centre the source lies about 1.2 % farther out.
    float sx, sy;
    TLensCorrection({1, 1, 0}, img).SourcePoint(21, 15, sx, sy);
    EXPECT_NEAR(sx - 20.0f, 1.0f / 0.987715f, 1e-3);
    // Even size: the centre pixel samples itself.
    TLensCorrection({6, 1.5f, 0}, img).SourcePoint(20, 15, sx, sy);
    EXPECT_EQ(sx, 20.0f);
    EXPECT_EQ(sy, 15.0f);
    // Zoom 0: the ring at distance R is black, nothing is NaN.
    const TLensCorrection z({1, 0, 1}, img);
    for (auto [x, y] : {std::pair{35, 15}, std::pair{20, 0}})
        EXPECT_EQ(z.Pixel(x, y).Green, 0.0f);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_FALSE(std::isnan(z.Pixel(x, y).Red));
}

// Nothing is drawn or started before a control changes; Esc leaves the
// dialog open, the close box cancels; the strength of 0 stays 0 in the
// hand-over.
TEST(LensCorrection, DialogStartsIdleAndIgnoresEsc)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 30, 20, checker(4, 4)));
    MessageRecorder messages;
    TfrmLensCorrection dlg;
    dlg.ImageContainer = &img;
    dlg.PreviewStartRow = 12;
    dlg.show();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(messages.of(oi::WM_REDRAW_DISPLAY).empty());
    EXPECT_EQ(dlg.WorkerBase()->RequestCount(), 0u);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    dlg.trkCorrection->setValue(-10);
    EXPECT_EQ(dlg.Parameters().Strength, 0.0f);
    ASSERT_TRUE(waitUntil([&] { return dlg.WorkerBase()->Idle() && !messages.of(oi::WM_REDRAW_DISPLAY).empty(); }));
    EXPECT_EQ(static_cast<TLensCorrectionThread *>(dlg.WorkerBase())->HandedOver().Strength, 0.0f);
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.WorkerBase(), nullptr);
}
