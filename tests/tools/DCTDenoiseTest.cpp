// The DCT denoiser: against a float64 numpy reference, the patch counts, the
// threshold's edge cases, images smaller than a patch, previews, stops,
// failures and the worker's messages.
#include "common/MessageRecorder.h"
#include "common/PythonOracle.h"
#include "common/TestSupport.h"
#include "core/BT601.h"
#include "core/DataContainer.h"
#include "core/FImage.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "platform/ZeroAlloc.h"
#include "tools/filters/DCT.h"
#include "tools/filters/DenoiseThread.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

namespace {

// A W x H image of seeded values in Lo..Hi per channel.
void seededImage(TFImage &img, int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f)
{
    // A failed ASSERT returns only from this helper, not from the test that called it, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop there too.
    ASSERT_TRUE(img.NewImage(w, h));
    // The generator starts afresh from the seed on each call, so equal sizes, ranges and seeds
    // give equal images. The staged-run test depends on this when it fills four images with seed
    // 77.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int y = 0; y < h; ++y) {
        float *row = img.GetScanLine(y);
        for (int i = 0; i < 3 * w; ++i)
            row[i] = d(gen);
    }
}

// All three channels get v, so the image is a flat grey: U and V come out at about 0 and each
// patch has a DC term and no AC terms beyond rounding.
void constantImage(TFImage &img, int w, int h, float v)
{
    ASSERT_TRUE(img.NewImage(w, h));
    for (int y = 0; y < h; ++y) {
        float *row = img.GetScanLine(y);
        for (int i = 0; i < 3 * w; ++i)
            row[i] = v;
    }
}

// Copies the rows one after another, so channel k of pixel (x, y) lies at 3 * (y * W + x) + k. The
// copy is independent of the image and can serve as the "before" state of a run that works in
// place.
std::vector<float> pixelsOf(const TFImage &img)
{
    std::vector<float> v;
    for (int y = 0; y < img.Height(); ++y)
        v.insert(v.end(), img.GetScanLine(y), img.GetScanLine(y) + 3 * img.Width());
    return v;
}

// Compares bytes rather than values, because a NaN is unequal to itself under == and 0.0 equals
// -0.0. The size test comes first, so memcmp cannot read past the shorter vector.
bool bitEqual(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// One chroma threshold serves both U and V. PreviewArea and PreviewBitmap keep their defaults
// here; tests of previews set what they need on the returned value.
TDCTDenoiseParameters params(int p, float sigma, float chroma, bool preview = false)
{
    TDCTDenoiseParameters q;
    q.PatchSize = p;
    q.Sigma = sigma;
    q.ChromaSigma = chroma;
    q.Preview = preview;
    return q;
}

// The patches of a W-wide line that cover position x (0 when W < P).
int coverage(int x, int w, int p)
{
    // Without this the formula below would go negative, and two negative counts would multiply to
    // a believable positive one: at W = 5, P = 8, x = 2 it gives -3 - 0 + 1 = -2, and (-2) * (-2)
    // = 4 patches where there are none.
    if (w < p)
        return 0;
    // Counts the possible left edges, from max(0, x - P + 1) to min(x, W - P). For W = 15 and P =
    // 8, x = 0 gives 0 - 0 + 1 = 1, x = 7 gives 7 - 0 + 1 = 8 and x = 14 gives 7 - 7 + 1 = 1. The
    // same function serves for columns of pixels, with H in place of W.
    return std::min(x, w - p) - std::max(0, x - p + 1) + 1;
}

// The reference: sliding windows, dctn/idctn (ortho), the strict threshold,
// scatter-add, divide, back to RGB, clamp; all in float64. margin is the
// smallest distance of a thresholded coefficient's magnitude from its
// threshold, so a case near the edge shows itself instead of failing obscurely.
const char *kReference = R"(
import scipy.fft as f
from numpy.lib.stride_tricks import sliding_window_view as windows
img = inputs['img']; P = int(inputs['p'][0]); t = inputs['t']
R, G, B = img[..., 0], img[..., 1], img[..., 2]
chans = [0.299*R + 0.587*G + 0.114*B, -0.147*R - 0.289*G + 0.436*B, 0.615*R - 0.515*G - 0.1*B]
thr = [t[0], t[1], t[1]]
H, W = R.shape
n = np.zeros((H, W)); sums = [np.zeros((H, W)) for _ in range(3)]
margin = np.inf
for c in range(3):
    co = f.dctn(windows(chans[c], (P, P)), norm='ortho', axes=(2, 3))
    if thr[c] > 0:
        margin = min(margin, np.min(np.abs(np.abs(co) - thr[c])))
    co[np.abs(co) < thr[c]] = 0
    rec = f.idctn(co, norm='ortho', axes=(2, 3))
    for dy in range(P):
        for dx in range(P):
            sums[c][dy:dy + H - P + 1, dx:dx + W - P + 1] += rec[:, :, dy, dx]
            if c == 0:
                n[dy:dy + H - P + 1, dx:dx + W - P + 1] += 1
Y, U, V = (s / n for s in sums)
outputs['rgb'] = np.clip(np.stack([Y + 1.14*V, Y - 0.395*U - 0.581*V, Y + 2.032*U], axis=-1), 0, 1)
outputs['margin'] = margin
)";

// Collects Qt's log messages for as long as the object lives. The handler is a plain function
// pointer and cannot carry an object, so the list and its mutex are static and shared by all
// instances; a second instance would empty the first one's list. Use one at a time.
struct DebugLines
{
    // Guards the list between the handler, which runs on whichever thread logs, and the test
    // thread that searches it.
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous;
    DebugLines()
    {
        // Emptied before the handler goes in, so lines left by an earlier instance are gone and
        // none of the new ones can be lost.
        lines().clear();
        // The handler does not pass messages on to the previous one, so they do not reach the
        // usual output while this object lives.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            std::lock_guard<std::mutex> lock(mutex());
            lines() << text;
        });
    }
    // Puts the earlier handler back, so later tests log as before.
    ~DebugLines() { qInstallMessageHandler(previous); }
    bool contains(const QString &s) const
    {
        // contains() on the list compares whole strings: s has to be the complete message, not a
        // part of it.
        std::lock_guard<std::mutex> lock(mutex());
        return lines().contains(s);
    }
};

} // namespace

// Runs the same pixels through DenoiseImage and through the script above, then compares every
// channel value. At thresholds of 0 the result is also compared with the input itself.
TEST(DCTDenoise, MatchesAFloat64Reference)
{
    // A missing module fails the test instead of skipping it.
    ASSERT_TRUE(oitest::pythonHas("numpy scipy.fft")) << "/usr/bin/python3 with numpy and scipy is needed";
    // Unequal sides, neither a multiple of 8, so swapped dimensions or a partly covered edge would
    // show. P = 8 gives 33 x 30 patches, P = 16 gives 25 x 22.
    const int w = 40, h = 37;
    // Seeds whose coefficients all lie more than 1e-6 from the thresholds
    // (about ten times the transform's own rounding), so that no coefficient
    // may fall either way between Single and double.
    struct Case
    {
        int p;
        float sigma, chroma;
        unsigned seed;
    };
    for (const Case c :
         {Case{8, 0.0f, 0.0f, 2025}, Case{8, 0.1f, 0.05f, 22}, Case{16, 0.0f, 0.0f, 2025}, Case{16, 0.1f, 0.05f, 17}}) {
        SCOPED_TRACE("P " + std::to_string(c.p) + " thresholds " + std::to_string(c.sigma));
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(seededImage(img, w, h, c.seed));
        // Taken before the run, which overwrites img: both the script and the round-trip check
        // below need the original values.
        const std::vector<float> in = pixelsOf(img);
        // The thresholds are widened from float, not written anew as doubles, so both sides
        // compare against the same number: 0.1f widened is slightly more than 0.1. The array's
        // shape is height first, matching the row order of pixelsOf.
        const auto out = oitest::runPython(kReference, {{"img", {std::vector<double>(in.begin(), in.end()), {h, w, 3}}},
                                                        {"p", {{double(c.p)}, {1}}},
                                                        {"t", {{double(c.sigma), double(c.chroma)}, {2}}}});
        ASSERT_EQ(out.size(), 2u);
        // The script measures the margin only for positive thresholds; at 0 it stays infinite and
        // says nothing.
        if (c.sigma > 0) {
            ASSERT_GT(out.at("margin").data[0], 1e-6) << "the fixture puts a coefficient at a threshold";
        }
        ASSERT_EQ(DenoiseImage(img, params(c.p, c.sigma, c.chroma)), TDCTDenoiseResult::Finished);
        const std::vector<float> got = pixelsOf(img);
        double worst = 0.0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::fabs(got[i] - out.at("rgb").data[i]));
        EXPECT_LT(worst, 1e-5);
        if (c.sigma == 0.0f) {
            // The input up to rounding, after the colour model's round trip
            // (its two matrices are inverses only to about 1e-3).
            double change = 0.0;
            // Three floats a pixel, in the same order in both vectors.
            for (size_t i = 0; i < got.size(); i += 3) {
                const double r = in[i], g = in[i + 1], b = in[i + 2];
                const double y = 0.299 * r + 0.587 * g + 0.114 * b, u = -0.147 * r - 0.289 * g + 0.436 * b,
                             v = 0.615 * r - 0.515 * g - 0.1 * b;
                // Pure red shows why the expected value is the round trip and not the input: y =
                // 0.299, u = -0.147, v = 0.615 come back as about 1.0001, -0.00025 and 0.0003. The
                // clamp below then makes the first two 1 and 0, as the denoiser's own final clamp
                // does.
                const double back[3] = {y + 1.14 * v, y - 0.395 * u - 0.581 * v, y + 2.032 * u};
                for (int k = 0; k < 3; ++k)
                    change = std::max(change, std::fabs(got[i + k] - std::clamp(back[k], 0.0, 1.0)));
            }
            EXPECT_LT(change, 1e-5) << "thresholds of 0 return the input up to rounding";
        }
    }
}

// FAverages holds, for each pixel, the number of patches added there. This test compares it with
// the count worked out from geometry alone.
TEST(DCTDenoise, PatchCountsPerPixel)
{
    struct Case
    {
        int p, w, h;
    };
    // The first two cases hold exactly one patch, the next two hold many, and the last four have
    // at least one side shorter than P, so every count must be 0.
    for (const Case c : {Case{8, 8, 8}, Case{16, 16, 16}, Case{8, 15, 15}, Case{16, 40, 37}, Case{8, 300, 7},
                         Case{8, 5, 5}, Case{16, 20, 15}, Case{8, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.p) + ": " + std::to_string(c.w) + " x " + std::to_string(c.h));
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(seededImage(img, c.w, c.h, 5));
        TDCTDenoisePlanes planes;
        ASSERT_TRUE(planes.Create(c.w, c.h));
        ASSERT_EQ(AccumulatePatches(img, TRect{0, 0, c.w, c.h}, params(c.p, 0.1f, 0.1f), planes, true),
                  TDCTDenoiseResult::Finished);
        // A patch is a free choice of column and of row, so the two line counts multiply. Exact
        // comparison is right here: the largest count, 16 * 16 = 256, is a whole number that a
        // float holds exactly.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(planes.FAverages->GetPixel(x, y), float(coverage(x, c.w, c.p) * coverage(y, c.h, c.p)))
                    << x << ", " << y;
    }
    // The two cases the counts are known by: corner 1 and centre 64 at P = 8 on 15 x 15.
    TFImage img;
    // Literal numbers this time, so an error in coverage() could not hide behind the same error in
    // the denoiser.
    ASSERT_NO_FATAL_FAILURE(seededImage(img, 15, 15, 6));
    TDCTDenoisePlanes planes;
    ASSERT_TRUE(planes.Create(15, 15));
    AccumulatePatches(img, TRect{0, 0, 15, 15}, params(8, 0, 0), planes, false);
    EXPECT_EQ(planes.FAverages->GetPixel(0, 0), 1.0f);
    EXPECT_EQ(planes.FAverages->GetPixel(14, 14), 1.0f);
    EXPECT_EQ(planes.FAverages->GetPixel(7, 7), 64.0f);
}

TEST(DCTDenoise, OnePatchImageIsThatPatchThresholded)
{
    // P x P: one patch, so the result is the patch's own reconstruction; with
    // a threshold above every AC coefficient only the DC (the mean) is left.
    for (int p : {8, 16}) {
        TFImage img;
        // The narrow range keeps the AC terms small. Values spread evenly over 0.45..0.55 deviate
        // by about 0.03, and an orthonormal transform keeps that scale, against a threshold of
        // 0.2; Y's DC is about 4 at P = 8 and 8 at P = 16.
        ASSERT_NO_FATAL_FAILURE(seededImage(img, p, p, 11, 0.45f, 0.55f));
        // Holds sums until the division by p * p further down. They have to be gathered before the
        // run, which replaces the pixels.
        double mean[3] = {0, 0, 0};
        for (int y = 0; y < p; ++y)
            for (int x = 0; x < p; ++x) {
                const TRGB96Pixel q = img.GetPixelRGB96(x, y);
                mean[0] += q.Red, mean[1] += q.Green, mean[2] += q.Blue;
            }
        // A grey mean of about 0.5 gives Y's DC about 0.5 P; AC terms are far below 0.2.
        ASSERT_EQ(DenoiseImage(img, params(p, 0.2f, 0.2f)), TDCTDenoiseResult::Finished);
        // U and V of a near-grey patch have DCs below 0.2 as well: they go to 0.
        const double y = 0.299 * mean[0] / (p * p) + 0.587 * mean[1] / (p * p) + 0.114 * mean[2] / (p * p);
        // With U and V at 0 the way back to RGB adds nothing to Y, so all three channels must
        // equal the mean luma at every pixel.
        for (int yy = 0; yy < p; ++yy)
            for (int x = 0; x < p; ++x) {
                const TRGB96Pixel q = img.GetPixelRGB96(x, yy);
                EXPECT_NEAR(q.Red, y, 1e-5);
                EXPECT_NEAR(q.Green, y, 1e-5);
                EXPECT_NEAR(q.Blue, y, 1e-5);
            }
    }
}

// Pins the threshold as strict: a coefficient equal to it is kept and only a smaller one is
// dropped. The two runs differ by a single float step in the threshold.
TEST(DCTDenoise, DCStaysAtItsThresholdAndGoesJustAbove)
{
    for (int p : {8, 16}) {
        const float grey = 0.3f;
        // The DC of the patch as the denoiser computes it.
        TDCTBlock block, coefficients;
        block.fill(oi::bt601::luma(grey, grey, grey));
        (p == 16 ? DCT2D16 : DCT2D8)(block, coefficients, false);
        // For a flat patch the orthonormal DC is P times the value, so about 0.3 * 8 = 2.4 or 0.3
        // * 16 = 4.8. It is taken from the denoiser's own transform because the test needs the
        // exact float, rounding included.
        const float dc = coefficients[0];
        ASSERT_GT(dc, 0.0f);
        for (const bool above : {false, true}) {
            TFImage img;
            // Room for 4 x 3 patches, all with the same content, so they keep or lose their DC
            // together and no pixel mixes the two outcomes.
            ASSERT_NO_FATAL_FAILURE(constantImage(img, p + 3, p + 2, grey));
            // nextafter gives the very next float towards 1e9, the smallest threshold that is
            // greater than the DC. With the DC gone nothing is left of a flat patch, so the image
            // turns black.
            const float threshold = above ? std::nextafter(dc, 1e9f) : dc;
            // The chroma threshold of 1 removes any rounding residue in U and V, which are about 0
            // for a grey.
            ASSERT_EQ(DenoiseImage(img, params(p, threshold, 1.0f)), TDCTDenoiseResult::Finished);
            for (int y = 0; y < img.Height(); ++y)
                for (int x = 0; x < img.Width(); ++x) {
                    const TRGB96Pixel q = img.GetPixelRGB96(x, y);
                    const float want = above ? 0.0f : grey;
                    ASSERT_NEAR(q.Red, want, 1e-6) << p << " above " << above;
                    ASSERT_NEAR(q.Green, want, 1e-6);
                    ASSERT_NEAR(q.Blue, want, 1e-6);
                }
        }
    }
}

TEST(DCTDenoise, ImagesSmallerThanAPatchStayAsTheyAre)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int w, h;
    };
    // One short side is enough: 300 x 7 is wide, yet no 8 x 8 patch fits into it. The preview
    // below uses P = 16, which does not fit either.
    for (const Case c : {Case{5, 5}, Case{300, 7}, Case{7, 300}, Case{1, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        TFImage img;
        // The range goes beyond 0..1 so that a stray clamp would change the bits and be noticed.
        ASSERT_NO_FATAL_FAILURE(seededImage(img, c.w, c.h, 9, -0.2f, 1.2f));
        // A NaN in the first red value would likewise become 0 if the run wrote the pixel back. It
        // is also the reason the comparison has to be by bits.
        img.GetScanLine(0)[0] = nan;
        const std::vector<float> before = pixelsOf(img);
        ASSERT_EQ(DenoiseImage(img, params(8, 0.1f, 0.1f)), TDCTDenoiseResult::Finished);
        EXPECT_TRUE(bitEqual(pixelsOf(img), before)) << "no patch covers them";

        auto bmp = oi::Bitmap24::create(500, 500);
        // A colour other than black, so that pixels the preview leaves alone can be told from ones
        // it wrote as 0.
        bmp->fill(3, 2, 1);
        TDCTDenoiseParameters p = params(16, 0.1f, 0.1f, true);
        p.PreviewArea = TRect{0, 0, c.w, c.h};
        // Unlike the full run, the preview does have something to write: the source pixels as they
        // are, clamped to 0..1 and turned into bytes.
        ASSERT_EQ(DenoisePreview(img, p, *bmp), TDCTDenoiseResult::Finished);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const TRGB96Pixel s = img.GetPixelRGB96(x, y);
                ASSERT_EQ(bmp->pixel(x, y),
                          qRgb(oi::unitToByte(oi::clamp01(s.Red)), oi::unitToByte(oi::clamp01(s.Green)),
                               oi::unitToByte(oi::clamp01(s.Blue))))
                    << x << ", " << y;
            }
        // The loop above puts the NaN through clamp01 on the expected side as well, so it would
        // agree with any outcome; the literal 0 for red settles it.
        EXPECT_EQ(bmp->pixel(0, 0),
                  qRgb(0, oi::unitToByte(oi::clamp01(before[1])), oi::unitToByte(oi::clamp01(before[2]))))
            << "NaN shows as 0";
        // Column c.w exists in the bitmap only when the area is narrower than its 500 pixels.
        if (c.w < 500) {
            EXPECT_EQ(bmp->pixel(c.w, 0), qRgb(3, 2, 1)) << "nothing beyond the area";
        }
    }
}

TEST(DCTDenoise, PreviewOfAFullSectionWritesItsWholeSquare)
{
    TFImage img;
    // Values of 0.3..0.7 stay far from the byte value 1 after denoising, so no written pixel can
    // be mistaken for the fill colour.
    ASSERT_NO_FATAL_FAILURE(seededImage(img, 620, 540, 3, 0.3f, 0.7f));
    // Ten pixels larger than the area on each axis, so writing past the right or bottom edge would
    // show.
    auto bmp = oi::Bitmap24::create(510, 510);
    bmp->fill(1, 1, 1);
    TDCTDenoiseParameters p = params(8, 0.05f, 0.05f, true);
    p.PreviewArea = TRect{0, 0, 500, 500};
    // Atomic because the callback may come from several pool threads at once.
    std::atomic<int> rows{0};
    TDCTDenoiseControl control;
    control.RowDone = [&] { ++rows; };
    ASSERT_EQ(DenoisePreview(img, p, *bmp, control), TDCTDenoiseResult::Finished);
    // One call for each patch row in each of the three channels: 3 * 493 = 1479.
    EXPECT_EQ(rows.load(), 3 * (500 - 8 + 1));
    for (int y = 0; y < 510; ++y)
        for (int x = 0; x < 510; ++x) {
            const bool inside = x < 500 && y < 500;
            // Checks both directions at once: no gap inside the square and no write outside it.
            ASSERT_EQ(bmp->pixel(x, y) != qRgb(1, 1, 1), inside) << x << ", " << y;
        }

    // A section elsewhere is read at its own image coordinates: its preview
    // equals the full run's pixels where both average the same patches.
    TFImage whole;
    // The full run needs its own copy, since it works in place and img must stay the noisy source
    // for the second preview.
    ASSERT_TRUE(whole.NewImage(img.Width(), img.Height()));
    for (int y = 0; y < img.Height(); ++y)
        std::memcpy(whole.GetScanLine(y), img.GetScanLine(y), 3 * sizeof(float) * img.Width());
    ASSERT_EQ(DenoiseImage(whole, params(8, 0.05f, 0.05f)), TDCTDenoiseResult::Finished);
    p.PreviewArea = TRect{100, 30, 600, 530};
    ASSERT_EQ(DenoisePreview(img, p, *bmp, control), TDCTDenoiseResult::Finished);
    // Stays P - 1 = 7 pixels off the section's edges. Nearer to an edge the full run averages
    // patches that reach outside the section and the preview cannot. At x = 492 the last patch
    // starts at 492 and ends with the section at 500. The steps of 13 and 11 only thin out the
    // samples.
    for (int y = 7; y < 493; y += 13)
        for (int x = 7; x < 493; x += 11) {
            const TRGB96Pixel q = whole.GetPixelRGB96(100 + x, 30 + y);
            const QRgb got = bmp->pixel(x, y);
            // No clamp on this side, because the full run has already brought its pixels into
            // 0..1.
            ASSERT_EQ(got, qRgb(oi::unitToByte(q.Red), oi::unitToByte(q.Green), oi::unitToByte(q.Blue)))
                << x << ", " << y;
        }
}

// Float addition depends on order, so the staged run must give the same bits each time, while the
// OneThread run may differ from it in the last bits only.
TEST(DCTDenoise, StagedRunsAreRepeatableAndMatchOneThread)
{
    for (int p : {8, 16}) {
        TFImage a, b, c;
        for (TFImage *img : {&a, &b, &c})
            ASSERT_NO_FATAL_FAILURE(seededImage(*img, 211, 143, 77));
        const TDCTDenoiseParameters q = params(p, 0.08f, 0.04f);
        TDCTDenoiseControl one;
        one.OneThread = true;
        ASSERT_EQ(DenoiseImage(a, q), TDCTDenoiseResult::Finished);
        ASSERT_EQ(DenoiseImage(b, q), TDCTDenoiseResult::Finished);
        ASSERT_EQ(DenoiseImage(c, q, one), TDCTDenoiseResult::Finished);
        const std::vector<float> pa = pixelsOf(a), pb = pixelsOf(b), pc = pixelsOf(c);
        EXPECT_TRUE(bitEqual(pa, pb)) << "two staged runs";
        EXPECT_FALSE(bitEqual(pa, pc)) << "the one-thread order is a different one, or the test proves nothing";

        // The sums differ only in the order of their additions: within 1e-6
        // of their scale (n values of at most 1 each), the counts exactly.
        TFImage source;
        ASSERT_NO_FATAL_FAILURE(seededImage(source, 211, 143, 77));
        TDCTDenoisePlanes staged, inOrder;
        ASSERT_TRUE(staged.Create(211, 143));
        ASSERT_TRUE(inOrder.Create(211, 143));
        const TRect all{0, 0, 211, 143};
        ASSERT_EQ(AccumulatePatches(source, all, q, staged, true), TDCTDenoiseResult::Finished);
        ASSERT_EQ(AccumulatePatches(source, all, q, inOrder, true, one), TDCTDenoiseResult::Finished);
        double worstSum = 0.0;
        for (int y = 0; y < 143; ++y)
            for (int x = 0; x < 211; ++x) {
                const float n = inOrder.FAverages->GetPixel(x, y);
                // The counts are sums of ones, which floats add without rounding, so here even a
                // different order must give equal values.
                ASSERT_EQ(staged.FAverages->GetPixel(x, y), n);
                // Pointers to members, so that one loop picks the same plane out of both sets.
                for (auto plane : {&TDCTDenoisePlanes::FRedWeights, &TDCTDenoisePlanes::FGreenWeights,
                                   &TDCTDenoisePlanes::FBlueWeights})
                    worstSum = std::max(
                        worstSum,
                        std::fabs(double((staged.*plane)->GetPixel(x, y)) - (inOrder.*plane)->GetPixel(x, y)) / n);
            }
        EXPECT_LT(worstSum, 1e-6) << "P " << p;
        // And the pixels (the colour model scales a difference by up to about 3).
        double worst = 0.0;
        for (size_t i = 0; i < pa.size(); ++i)
            worst = std::max(worst, std::fabs(double(pa[i]) - pc[i]));
        EXPECT_LT(worst, 3e-6) << "P " << p;
    }
}

TEST(DCTDenoise, NaNSpreadsThroughItsPatchesAndEndsAsZero)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(seededImage(img, 40, 40, 21, 0.2f, 0.8f));
    // Index 61 is the green value of pixel (20, 20). Green enters Y, U and V alike, so the NaN
    // reaches all three channels.
    img.GetScanLine(20)[3 * 20 + 1] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(DenoiseImage(img, params(8, 0.05f, 0.05f)), TDCTDenoiseResult::Finished);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const TRGB96Pixel q = img.GetPixelRGB96(x, y);
            // A patch of 8 that contains column 20 starts at 13..20 and ends at 20..27, and rows
            // go the same way. The NaN therefore spoils the 15 x 15 square from 13 to 27 and
            // nothing beyond it.
            const bool reached = std::abs(x - 20) < 8 && std::abs(y - 20) < 8;
            ASSERT_FALSE(std::isnan(q.Red) || std::isnan(q.Green) || std::isnan(q.Blue)) << x << ", " << y;
            if (reached) {
                // A sum of 0 proves each channel is 0, since the final clamp leaves no negative
                // values to cancel out.
                ASSERT_EQ(q.Red + q.Green + q.Blue, 0.0f) << x << ", " << y;
            } else {
                ASSERT_GT(q.Red + q.Green + q.Blue, 0.0f) << x << ", " << y;
            }
        }
}

TEST(DCTDenoise, StoppedRunWritesNothing)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(seededImage(img, 120, 90, 4));
    const std::vector<float> before = pixelsOf(img);
    std::atomic<int> polls{0};
    TDCTDenoiseControl control;
    // Lets the first 20 polls pass and answers true from the 21st on, so the run has begun its
    // work before it is told to stop. The counter is atomic because polls may come from several
    // threads.
    control.Terminated = [&] { return ++polls > 20; };
    EXPECT_EQ(DenoiseImage(img, params(8, 0.1f, 0.1f), control), TDCTDenoiseResult::Stopped);
    EXPECT_TRUE(bitEqual(pixelsOf(img), before));

    auto bmp = oi::Bitmap24::create(500, 500);
    bmp->fill(9, 9, 9);
    TDCTDenoiseParameters p = params(8, 0.1f, 0.1f, true);
    p.PreviewArea = TRect{0, 0, 120, 90};
    // Back to 0, or the preview would be stopped at its very first poll and never get under way.
    polls = 0;
    EXPECT_EQ(DenoisePreview(img, p, *bmp, control), TDCTDenoiseResult::Stopped);
    // Pixel (10, 10) lies inside the 120 x 90 area, so a finished preview would have overwritten
    // it.
    EXPECT_EQ(bmp->pixel(10, 10), qRgb(9, 9, 9));
}

TEST(DCTDenoise, MissingPlaneFailsAndLeavesTheImage)
{
    oitest::LogCapture log;
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(seededImage(img, 30, 20, 4));
    const std::vector<float> before = pixelsOf(img);
    oi::setAllocFailureForTests(true);
    const TDCTDenoiseResult r = DenoiseImage(img, params(8, 0.1f, 0.1f));
    // The switch belongs to the process, not to an object. It goes off before the first check, so
    // that the failure does not carry over into what follows.
    oi::setAllocFailureForTests(false);
    EXPECT_EQ(r, TDCTDenoiseResult::Failed);
    EXPECT_TRUE(bitEqual(pixelsOf(img), before));
    // The code is searched for in the joined text because it is only part of a log line.
    EXPECT_TRUE(log.lines().join('\n').contains("[0998]"));

    // A plane too large for one allocation (40000 x 20000 Singles) is refused
    // before anything is allocated, and none of the four is kept.
    log.clear();
    TDCTDenoisePlanes huge;
    // One such plane would take 40000 * 20000 * 4 = 3,200,000,000 bytes.
    EXPECT_FALSE(huge.Create(40000, 20000));
    EXPECT_FALSE(huge.FRedWeights || huge.FGreenWeights || huge.FBlueWeights || huge.FAverages);
    EXPECT_TRUE(log.lines().join('\n').contains("[0998]"));
    // Planes that were never created must give Failed and not be written through.
    EXPECT_EQ(AccumulatePatches(img, TRect{0, 0, 30, 20}, params(8, 0.1f, 0.1f), huge, true),
              TDCTDenoiseResult::Failed);
}

// ---------------------------------------------------------------- the worker

namespace {

// A worker together with the recorder of its messages. Members are destroyed in reverse order, so
// the recorder, declared first, still exists while the worker is being torn down.
struct WorkerRun
{
    oitest::MessageRecorder rec;
    TDCTDenoiseThread worker;

    bool finish(uint32_t endMessage, int ms = 20000)
    {
        // Source and parameters have to be set before this call, since the run starts from them.
        worker.Start();
        // The preview's end comes last; a full run's end is followed by the reset.
        return oitest::waitUntil(
            [&] {
                return endMessage == oi::WM_DCT_DENOISE_PREVIEW_DONE
                           ? !rec.of(endMessage).empty()
                           : !rec.of(endMessage).empty() && rec.of(oi::WM_DCT_DENOISE_PROGRESS).back().wParam == 0;
            },
            ms);
    }
    // The messages without the progress steps.
    std::vector<oitest::ReceivedMessage> ends() const
    {
        // The number of steps varies with the image and with stops, so they are left out here and
        // counted by steps(). What remains can be compared as an exact sequence.
        std::vector<oitest::ReceivedMessage> out;
        for (const auto &m : rec.received)
            if (!(m.msg == oi::WM_DCT_DENOISE_PROGRESS && m.wParam == 1))
                out.push_back(m);
        return out;
    }
    int steps() const
    {
        // Stricter than the filter in ends(): a step whose lParam is not 0 is dropped there but
        // not counted here, so it would show up as a count that is too low.
        int n = 0;
        for (const auto &m : rec.received)
            n += m.msg == oi::WM_DCT_DENOISE_PROGRESS && m.wParam == 1 && m.lParam == 0;
        return n;
    }
};

using oitest::ReceivedMessage;

} // namespace

TEST(DCTDenoiseWorker, DefaultsAndName)
{
    // The worker is never started; these are the values it has before any SetParameters.
    TDCTDenoiseThread w;
    const TDCTDenoiseParameters p = w.Parameters();
    EXPECT_TRUE(p.Preview);
    EXPECT_FLOAT_EQ(p.Sigma, 30.0f);
    EXPECT_FLOAT_EQ(p.ChromaSigma, 0.0f);
    EXPECT_EQ(p.PatchSize, 8);
    EXPECT_EQ(w.Source, nullptr);
}

TEST(DCTDenoiseWorker, FullRunMessagesInOrder)
{
    // Declared outside the inner block so that it outlives the worker and also catches what is
    // logged during the worker's destruction.
    DebugLines debug;
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(seededImage(img, 50, 33, 8));
    {
        WorkerRun run;
        run.worker.Source = &img;
        run.worker.SetParameters(params(16, 0.1f, 0.1f));
        ASSERT_TRUE(run.finish(oi::WM_DCT_DENOISE_DONE));
        // 18 patch rows in each of three channels, 54 steps.
        EXPECT_EQ(run.steps(), 3 * (33 - 16 + 1));
        EXPECT_EQ(run.worker.LastResult(), TDCTDenoiseResult::Finished);
        EXPECT_TRUE(run.worker.Shutdown(5000));
        // The exit message can reach the recorder after Shutdown has returned, so it is waited for
        // before the sequence is compared.
        ASSERT_TRUE(oitest::waitUntil([&] { return !run.rec.of(oi::WM_DCT_DENOISE_THREAD_EXIT).empty(); }));
        EXPECT_EQ(run.ends(), (std::vector<ReceivedMessage>{{oi::WM_DCT_DENOISE_DONE, 0, 0},
                                                            {oi::WM_DCT_DENOISE_PROGRESS, 0, 0},
                                                            {oi::WM_DCT_DENOISE_THREAD_EXIT, 0, 0}}));
    }
    EXPECT_TRUE(debug.contains("TDCTDenoiseThread shutting down"));
}

TEST(DCTDenoiseWorker, PreviewMessagesInOrderAndItsBitmap)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(seededImage(img, 300, 200, 8));
    WorkerRun run;
    run.worker.Source = &img;
    TDCTDenoiseParameters p = params(8, 0.1f, 0.1f, true);
    // The bitmap is shared: p keeps hold of it while the worker draws, which lets the test read
    // the pixels afterwards.
    p.PreviewBitmap = oi::Bitmap24::create(500, 500);
    p.PreviewArea = TRect{0, 0, 300, 200};
    run.worker.SetParameters(p);
    ASSERT_TRUE(run.finish(oi::WM_DCT_DENOISE_PREVIEW_DONE));
    EXPECT_EQ(run.steps(), 3 * (200 - 8 + 1));
    // The reverse of a full run: the progress reset comes first and the end message last, which is
    // why finish() can wait for the end message alone.
    EXPECT_EQ(run.ends(), (std::vector<ReceivedMessage>{{oi::WM_DCT_DENOISE_PROGRESS, 0, 0},
                                                        {oi::WM_DCT_DENOISE_PREVIEW_DONE, 0, 0}}));
    // Compares pointers: the worker hands back the very bitmap it was given, not a copy.
    EXPECT_EQ(run.worker.PreviewBitmap(), p.PreviewBitmap);
    // (299, 199) is the last pixel of the area; the two checks after it look at the first column
    // and the first row outside, still black.
    EXPECT_NE(p.PreviewBitmap->pixel(299, 199), qRgb(0, 0, 0));
    EXPECT_EQ(p.PreviewBitmap->pixel(300, 0), qRgb(0, 0, 0));
    EXPECT_EQ(p.PreviewBitmap->pixel(0, 200), qRgb(0, 0, 0));
}

TEST(DCTDenoiseWorker, TerminatedFullRunLeavesTheImageAndStillEnds)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(seededImage(img, 400, 300, 8));
    const std::vector<float> before = pixelsOf(img);
    WorkerRun run;
    run.worker.Source = &img;
    run.worker.SetParameters(params(8, 0.1f, 0.1f));
    std::atomic<bool> once{false};
    // Terminates from within the run, at the first finished row. The exchange lets one caller
    // through even if several rows finish at the same moment.
    run.worker.OnRowForTest = [&] {
        if (!once.exchange(true))
            run.worker.Terminate();
    };
    ASSERT_TRUE(run.finish(oi::WM_DCT_DENOISE_DONE));
    EXPECT_EQ(run.worker.LastResult(), TDCTDenoiseResult::Stopped);
    // Rows already under way may still report after the stop, so only an upper bound holds: fewer
    // than the 879 steps of a complete run.
    EXPECT_LT(run.steps(), 3 * (300 - 8 + 1));
    EXPECT_TRUE(bitEqual(pixelsOf(img), before));
    // Terminated, the loop ends after the run.
    ASSERT_TRUE(oitest::waitUntil([&] { return !run.rec.of(oi::WM_DCT_DENOISE_THREAD_EXIT).empty(); }));
    EXPECT_EQ(run.ends(), (std::vector<ReceivedMessage>{{oi::WM_DCT_DENOISE_DONE, 0, 0},
                                                        {oi::WM_DCT_DENOISE_PROGRESS, 0, 0},
                                                        {oi::WM_DCT_DENOISE_THREAD_EXIT, 0, 0}}));
}

TEST(DCTDenoiseWorker, FailedPlanesEndWithMinusOneInTheUsualOrder)
{
    oitest::LogCapture log;
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(seededImage(img, 30, 20, 8));
    const std::vector<float> before = pixelsOf(img);
    for (bool preview : {false, true}) {
        WorkerRun run;
        run.worker.Source = &img;
        TDCTDenoiseParameters p = params(8, 0.1f, 0.1f, preview);
        p.PreviewBitmap = oi::Bitmap24::create(500, 500);
        p.PreviewArea = TRect{0, 0, 30, 20};
        run.worker.SetParameters(p);
        // Switched on only after the bitmap exists, so the failure hits the run itself. It stays
        // on until the end message has arrived, because the worker allocates on its own thread.
        oi::setAllocFailureForTests(true);
        const bool ended = run.finish(preview ? oi::WM_DCT_DENOISE_PREVIEW_DONE : oi::WM_DCT_DENOISE_DONE);
        oi::setAllocFailureForTests(false);
        // Checked only after the switch is off again; an ASSERT before that would leave the test
        // with allocations still failing.
        ASSERT_TRUE(ended);
        const uint32_t end = preview ? oi::WM_DCT_DENOISE_PREVIEW_DONE : oi::WM_DCT_DENOISE_DONE;
        // An lParam of -1 marks the failure. The order of end message and reset is the same as for
        // a successful run of each kind.
        const std::vector<ReceivedMessage> want =
            preview ? std::vector<ReceivedMessage>{{oi::WM_DCT_DENOISE_PROGRESS, 0, 0}, {end, 0, -1}}
                    : std::vector<ReceivedMessage>{{end, 0, -1}, {oi::WM_DCT_DENOISE_PROGRESS, 0, 0}};
        EXPECT_EQ(run.ends(), want) << "preview " << preview;
        // The planes are needed before the first patch row, so no step may have been reported.
        EXPECT_EQ(run.steps(), 0);
        EXPECT_EQ(run.worker.PreviewBitmap(), nullptr);
        EXPECT_EQ(p.PreviewBitmap->pixel(3, 3), qRgb(0, 0, 0));
    }
    EXPECT_TRUE(bitEqual(pixelsOf(img), before));
    EXPECT_FALSE(log.boxes().isEmpty()) << "the plane's allocation failure is shown";
}

// ---------------------------------------------------------------- OpenCV

// The grey photo camera.png with seeded Gaussian noise of sigma 10 on the
// 0..255 scale. R = G = B, so only Y is denoised; OpenCV gets the same grey
// as one float channel on the 0..255 scale (a three-channel grey would go
// through its colour transform, which scales the first channel by sqrt(3)),
// with the same sigma: it keeps |c| > 3 sigma, we keep |c| >= Sigma =
// 3 sigma / 255. Its patches stop one short of the right and bottom edges, so
// pixels within P of any edge are left out.
TEST(DCTDenoise, AgreesWithOpenCVOnTheNoisyCameraPhoto)
{
    ASSERT_TRUE(oitest::pythonHas("numpy cv2")) << "python3-opencv is needed (scripts/deps.sh)";
    TFImage photo;
    ASSERT_EQ(photo.OpenFileNoDisplay(oitest::testData("camera.png")), 0) << "tests/data/camera.png";
    const int w = photo.Width(), h = photo.Height();
    const double sigma = 10.0;
    // Drawn once, ahead of the loop over P, so both patch sizes work on the same noise.
    std::mt19937 gen(4242);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> clean, noisy;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            clean.push_back(photo.GetPixelRGB96(x, y).Green * 255.0);
            // Rounded to float before it is stored, so the script's conversion to float32 changes
            // nothing. The values are not clamped and may lie outside 0..255.
            noisy.push_back(float(clean.back() + noise(gen)));
        }
    for (int p : {8, 16}) {
        TFImage img;
        ASSERT_TRUE(img.NewImage(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float v = float(noisy[size_t(y) * w + x] / 255.0);
                img.SetPixelRGB96(x, y, TRGB96Pixel{v, v, v});
            }
        // 30 / 255, about 0.118 on the 0..1 scale.
        const float threshold = float(3.0 * sigma / 255.0);
        ASSERT_EQ(DenoiseImage(img, params(p, threshold, threshold)), TDCTDenoiseResult::Finished);
        const auto out =
            oitest::runPython("import cv2\n"
                              "src = inputs['noisy'].astype(np.float32)\n"
                              "dst = np.zeros_like(src)\n"
                              "cv2.xphoto.dctDenoising(src, dst, float(inputs['sigma'][0]), int(inputs['p'][0]))\n"
                              "outputs['theirs'] = dst\n",
                              {{"noisy", {noisy, {h, w}}}, {"sigma", {{sigma}, {1}}}, {"p", {{double(p)}, {1}}}});
        ASSERT_EQ(out.count("theirs"), 1u);
        const std::vector<double> &theirs = out.at("theirs").data;
        // Ours is clamped to 0..1 at the end; theirs is compared clamped alike.
        double mse = 0.0, mseOursClean = 0.0, mseTheirsClean = 0.0;
        long n = 0;
        for (int y = p; y < h - p; ++y)
            for (int x = p; x < w - p; ++x) {
                const size_t i = size_t(y) * w + x;
                const TRGB96Pixel q = img.GetPixelRGB96(x, y);
                const double ours = q.Green * 255.0;
                const double them = std::clamp(theirs[i], 0.0, 255.0);
                // A grey input has U and V of about 0, so the channels may differ by rounding
                // only.
                EXPECT_NEAR(q.Red, q.Green, 1e-5);
                EXPECT_NEAR(q.Blue, q.Green, 1e-5);
                mse += (ours - them) * (ours - them);
                mseOursClean += (ours - clean[i]) * (ours - clean[i]);
                mseTheirsClean += (them - clean[i]) * (them - clean[i]);
                ++n;
            }
        // Turns a sum of squared errors into decibels against a peak of 255. It copies n, so it
        // has to be created after the loop has counted the pixels.
        auto psnr = [n](double sum) { return 10.0 * std::log10(255.0 * 255.0 / (sum / n)); };
        const double agreement = psnr(mse);
        std::printf("P %d: ours against OpenCV %.1f dB; against the clean photo ours %.1f dB, OpenCV %.1f dB\n", p,
                    agreement, psnr(mseOursClean), psnr(mseTheirsClean));
        ::testing::Test::RecordProperty("psnr_against_opencv_p" + std::to_string(p), std::to_string(agreement));
        // 80 dB means a mean squared error of 65025 / 10^8 = 0.00065, a typical difference of
        // about 0.025 of one grey level.
        EXPECT_GT(agreement, 80.0) << "P " << p;
    }
}
