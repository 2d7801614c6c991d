// The adaptive filter against a float64 numpy version of its rule, and the
// uniformity thresholds 6/9, 17/25, 33/49.
#include "FilterOracle.h"
#include "tools/filters/NonLinearFilterForm.h"
#include "widgets/NumEdit.h"

#include <QComboBox>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>
#include <cmath>

using namespace oitest;

namespace {

// Every (R, N) pair of params in one script: outputs out<i> per pair, the
// count of windows judged uniform (uni<i>) and their map (unimap<i>), and the smallest distance of any
// tap weight from the 0.02 threshold (margin<i>). Weights are rounded to
// float32 as the filter stores them; the rest is float64.
const char *const kScript = R"PY(
img = inputs['img']
H, W, _ = img.shape
for i, (R, N) in enumerate(inputs['params']):
    R = int(R)
    N = np.float32(N)
    if N <= 0:
        N = np.float32(0.001)
    h = R // 2
    a = np.float64(np.float32(1.0 / (R * R)))
    b = np.float64(np.float32(1.0 / (np.float64(N) * np.float64(N))))
    P = np.pad(img, ((h, h), (h, h), (0, 0)), mode='edge')
    S = np.zeros_like(img)
    Wt = np.zeros((H, W))
    F = np.zeros((H, W))
    margin = 1.0
    for dy in range(-h, h + 1):
        for dx in range(-h, h + 1):
            n = P[h + dy:h + dy + H, h + dx:h + dx + W]
            d2 = ((n - img) ** 2).sum(axis=2)
            w = np.exp(-(d2 * b + (dx * dx + dy * dy) * a)).astype(np.float32)
            margin = min(margin, float(np.abs(w.astype(np.float64) - 0.02).min()))
            w = w.astype(np.float64)
            S += n * w[:, :, None]
            Wt += w
            F += (w > np.float32(0.02))
    m = S / Wt[:, :, None]
    uniform = F / (R * R) > 0.66
    q = np.where(uniform, 0.2, 0.8)[:, :, None]
    outputs['out%d' % i] = np.clip(m + (img - m) * q, 0.0, 1.0)
    outputs['uni%d' % i] = [uniform.sum()]
    outputs['unimap%d' % i] = uniform
    outputs['margin%d' % i] = [margin]
)PY";

std::vector<float> run(const TFImage &img, int R, float N)
{
    return filterOutput(TNonLinearFilter(TNonLinearFilterParams{R, N}, img), img.Width(), img.Height());
}

} // namespace

TEST(NonLinearFilter, AgreesWithNumpy)
{
    ASSERT_TRUE(pythonHas("numpy"));
    const std::vector<std::pair<int, float>> params{{3, 0.2f}, {5, 0.2f}, {7, 0.2f}, {3, 0.05f},
                                                    {5, 1.0f}, {7, 0.0f}, {7, 0.6f}};
    PyArray p{{}, {long(params.size()), 2}};
    for (auto [R, N] : params)
        p.data.insert(p.data.end(), {double(R), double(N)});
    long uniformSeen = 0, mixedSeen = 0;
    unsigned seed = 3;
    for (const FixtureSize &s : filterFixtureSizes()) {
        for (bool smooth : {false, true}) {
            TFImage img;
            if (smooth) {
                ASSERT_NO_FATAL_FAILURE(fillImage(img, s.Width, s.Height, [](int x, int y) {
                    const float v = 0.5f + 0.3f * std::sin(x / 3.0f) * std::cos(y / 4.0f);
                    return TRGB96Pixel{v, 0.8f * v, 1.0f - v};
                }));
            } else {
                ASSERT_NO_FATAL_FAILURE(seededImage(img, s.Width, s.Height, seed++));
            }
            const auto out = runPython(kScript, {{"img", imageArray(img)}, {"params", p}});
            ASSERT_EQ(out.size(), 4 * params.size());
            for (size_t i = 0; i < params.size(); ++i) {
                const std::string what = std::to_string(s.Width) + " x " + std::to_string(s.Height) +
                                         (smooth ? " smooth" : " random") + " R " + std::to_string(params[i].first) +
                                         " N " + std::to_string(params[i].second);
                const std::string k = std::to_string(i);
                // A weight this close to the threshold could fall either way
                // in rounding: the fixture would not decide anything.
                ASSERT_GT(out.at("margin" + k).data[0], 1e-6) << what;
                expectNear(run(img, params[i].first, params[i].second), out.at("out" + k), 1e-6, what);
                const long uniform = long(out.at("uni" + k).data[0]);
                uniformSeen += uniform;
                mixedSeen += long(s.Width) * s.Height - uniform;
            }
        }
    }
    EXPECT_GT(uniformSeen, 0);
    EXPECT_GT(mixedSeen, 0);
}

// k "near" taps (slightly brighter than the centre) and the rest far away:
// the window is uniform from 6 of 9, 17 of 25 and 33 of 49 taps on.
TEST(NonLinearFilter, UniformityThresholds)
{
    ASSERT_TRUE(pythonHas("numpy"));
    for (const auto &size : {std::pair{3, 6}, std::pair{5, 17}, std::pair{7, 33}}) {
        // Plain variables, not a structured binding: the lambda below
        // captures R, which clang 14 refuses for a binding.
        const int R = size.first, threshold = size.second;
        for (int k : {threshold - 1, threshold}) {
            SCOPED_TRACE(::testing::Message() << R << " x " << R << " with " << k << " near taps");
            const int h = R / 2;
            TFImage img;
            ASSERT_NO_FATAL_FAILURE(fillImage(img, R, R, [&](int x, int y) {
                if (x == h && y == h)
                    return TRGB96Pixel{0.5f, 0.5f, 0.5f};
                // The centre is the first near tap; then row by row.
                const int i = x + y * R;
                const int before = i < h + h * R ? i + 1 : i;
                const bool near = before < k;
                return near ? TRGB96Pixel{0.52f, 0.52f, 0.52f} : TRGB96Pixel{1.0f, 0.0f, 1.0f};
            }));
            const PyArray params{{double(R), 0.2}, {1, 2}};
            const auto out = runPython(kScript, {{"img", imageArray(img)}, {"params", params}});
            ASSERT_EQ(out.size(), 4u);
            const TRGB96Pixel centre = TNonLinearFilter({R, 0.2f}, img).Pixel(h, h);
            const double want = out.at("out0").data[3 * (h + h * R)];
            EXPECT_NEAR(centre.Red, want, 1e-6);
            // The oracle's own verdict for the centre window.
            const double m = 0.5 + (want - 0.5) / (1.0 - (k >= threshold ? 0.2 : 0.8));
            EXPECT_GT(m, 0.5); // the near taps pulled the mean up
            EXPECT_EQ(out.at("unimap0").data[h + h * R] == 1.0, k >= threshold);
        }
    }
}

TEST(NonLinearFilter, EdgeCases)
{
    // A constant image is unchanged (every 3 x 3 tap weighs above 0.02).
    TFImage flat;
    ASSERT_NO_FATAL_FAILURE(fillImage(flat, 5, 4, [](int, int) { return TRGB96Pixel{0.3f, 0.6f, 0.9f}; }));
    for (int R : {3, 5, 7})
        for (float N : {0.0f, 0.2f, 1.0f}) {
            const TRGB96Pixel p = TNonLinearFilter({R, N}, flat).Pixel(0, 3);
            EXPECT_NEAR(p.Red, 0.3f, 1e-6);
            EXPECT_NEAR(p.Blue, 0.9f, 1e-6);
        }
    // NaN in the window gives a defined, clamped output.
    TFImage nan;
    ASSERT_NO_FATAL_FAILURE(fillImage(nan, 3, 3, [](int x, int) {
        return x == 1 ? TRGB96Pixel{std::nanf(""), 0.5f, 0.5f} : TRGB96Pixel{0.5f, 0.5f, 0.5f};
    }));
    const TRGB96Pixel p = TNonLinearFilter({3, 0.2f}, nan).Pixel(1, 1);
    EXPECT_EQ(p.Red, 0.0f);
}

// A committed noise value moves the track to its rounded value; the window
// list gives 3, 5, 7.
TEST(NonLinearFilter, DialogHandsOverTheEditsValue)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 12, 9, checker(3, 3)));
    TfrmNonLinearFilter dlg;
    dlg.ImageContainer = &img;
    dlg.show();
    auto *worker = static_cast<TNonLinearFilterThread *>(dlg.WorkerBase());
    EXPECT_EQ(worker->HandedOver().Radius, 3);
    EXPECT_FLOAT_EQ(worker->HandedOver().Noise, 0.2f);
    // The position changes: the track shows it in the edit, the run takes it.
    dlg.edtNoise->setText(QStringLiteral("12.5"));
    QTest::keyClick(dlg.edtNoise, Qt::Key_Return);
    EXPECT_EQ(dlg.trkNoise->value(), 12);
    EXPECT_EQ(dlg.edtNoise->text(), "12");
    EXPECT_FLOAT_EQ(worker->HandedOver().Noise, 0.12f);
    // The position stays: the typed decimals reach the run.
    dlg.edtNoise->setText(QStringLiteral("12.4"));
    QTest::keyClick(dlg.edtNoise, Qt::Key_Return);
    EXPECT_EQ(dlg.trkNoise->value(), 12);
    EXPECT_FLOAT_EQ(worker->HandedOver().Noise, 0.124f);
    dlg.cmbRadius->setCurrentIndex(2);
    EXPECT_EQ(worker->HandedOver().Radius, 7);
    dlg.trkNoise->setValue(0);
    EXPECT_EQ(worker->HandedOver().Noise, 0.0f) << "0 stays 0; only the run takes 0.001";
    dlg.done(QDialog::Rejected);
}
