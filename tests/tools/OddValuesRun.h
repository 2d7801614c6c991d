#pragma once
// An in-place worker on a 16 x 9 float image of odd values (NaN,
// infinities, negatives, values above 1) with a display bitmap of grey 9:
// the set-up and the range check the tools' odd-value tests share.
#include "common/ImageFill.h"
#include "core/FImage.h"
#include "platform/Bitmap24.h"
#include "tools/common/InPlaceWorker.h"

#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <memory>

namespace oitest {

// A tool as the odd-value tests list it: how to make its worker, and its
// hand-over (preview or full run) of the parameters the test chose.
using MakeInPlaceWorker = std::function<std::unique_ptr<oi::inplace::TInPlaceWorkerBase>()>;
using HandOverInPlace = std::function<bool(oi::inplace::TInPlaceWorkerBase &, bool)>;

struct OddValuesRun
{
    static constexpr int W = 16, H = 9;
    TFImage img;
    oi::Bitmap24Ptr bmp;
    std::unique_ptr<oi::inplace::TInPlaceWorkerBase> worker;

    // Fills the image and the bitmap and points a new worker at them.
    void start(const MakeInPlaceWorker &Make)
    {
        const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
        const float odd[] = {nan, inf, -inf, -0.25f, 1.75f, 0.0f, 1.0f, 0.5f};
        ASSERT_NO_FATAL_FAILURE(fillImage(img, W, H, [&](int x, int y) {
            return TRGB96Pixel{odd[x % 8], odd[(x + y) % 8], odd[(x + 2 * y + 3) % 8]};
        }));
        bmp = oi::Bitmap24::create(W, H);
        bmp->fill(9, 9, 9);
        worker = Make();
        worker->SetTarget(&img, bmp, 0);
    }

    // Every channel of the image in 0..1 (NaN fails), but where Skip(x, y).
    void expectUnitRange(const std::function<bool(int, int)> &Skip = nullptr) const
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (Skip && Skip(x, y))
                    continue;
                const TRGB96Pixel p = img.GetPixelRGB96(x, y);
                for (float v : {p.Red, p.Green, p.Blue})
                    ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << x << ", " << y;
            }
    }
};

} // namespace oitest
