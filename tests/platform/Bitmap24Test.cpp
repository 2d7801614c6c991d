/*
 * Checks the memory layout of the 24-bit bitmap and the ways of getting pixels in and out of it.
 * The first test fixes row size, zero fill and refused sizes; the second fixes the byte order and
 * separates the sharing view from the deep copy. The last one covers cloning, clipped rectangles
 * and conversion from QImage. A refused request shows as a result that tests false.
 */
#include "platform/Bitmap24.h"
#include <gtest/gtest.h>
#include <cstring>

TEST(Bitmap24, SizesStrideAndZeroFill)
{
    // The stride is three bytes per pixel rounded up to a multiple of 4: width 5 gives 15, so 16;
    // width 7 gives 21, so 24; width 6000 gives 18000 and needs no padding.
    struct { int w, h, stride; } cases[] = {{1, 1, 4}, {4, 2, 12}, {5, 3, 16}, {7, 1, 24}, {6000, 4, 18000}};
    for (auto c : cases) {
        auto b = oi::Bitmap24::create(c.w, c.h);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->width(), c.w);
        EXPECT_EQ(b->height(), c.h);
        EXPECT_EQ(b->stride(), c.stride);
        EXPECT_FALSE(b->isEmpty());
        // Runs over the stride and not the width, so the padding bytes must be zero as well.
        for (int y = 0; y < c.h; ++y)
            for (int i = 0; i < c.stride; ++i)
                ASSERT_EQ(b->scanLine(y)[i], 0);
        EXPECT_EQ(b->scanLine(c.h - 1) - b->bits(), ptrdiff_t(c.stride) * (c.h - 1));
    }
    // The large sizes guard the arithmetic: 1 << 30 pixels need 3221225472 bytes for a single row,
    // more than an int holds, and 100000 x 100000 needs 30000000000 bytes in total.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 4}, {1 << 30, 1 << 30}, {100000, 100000}})
        EXPECT_FALSE(oi::Bitmap24::create(w, h)) << w << "x" << h;
    EXPECT_TRUE(oi::Bitmap24().isEmpty());
    EXPECT_TRUE(oi::Bitmap24().view().isNull());
}

TEST(Bitmap24, ByteOrderBlueGreenRedAndViews)
{
    auto b = oi::Bitmap24::create(3, 2);
    b->setPixel(1, 1, 10, 20, 30);
    // Pixel 1 starts at byte 3 of its row. setPixel takes red, green, blue, while memory holds
    // blue first.
    const uint8_t *p = b->scanLine(1) + 3;
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(b->pixel(1, 1), qRgb(10, 20, 30));

    // The view paints the buffer itself: later writes show through.
    const QImage v = b->view();
    EXPECT_EQ(v.format(), QImage::Format_BGR888);
    EXPECT_EQ(v.constBits(), b->bits());
    b->setPixel(2, 0, 200, 100, 50);
    EXPECT_EQ(v.pixel(2, 0), qRgb(200, 100, 50));
    EXPECT_EQ(v.pixel(1, 1), qRgb(10, 20, 30));

    // toImage is a deep copy.
    const QImage copy = b->toImage();
    b->setPixel(2, 0, 1, 2, 3);
    EXPECT_EQ(copy.pixel(2, 0), qRgb(200, 100, 50));
    EXPECT_EQ(copy.size(), QSize(3, 2));

    b->fill(7, 8, 9);
    EXPECT_EQ(b->pixel(0, 0), qRgb(7, 8, 9));
    EXPECT_EQ(b->pixel(2, 1), qRgb(7, 8, 9));
}

TEST(Bitmap24, CloneCopyRectAndFromImage)
{
    auto b = oi::Bitmap24::create(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            b->setPixel(x, y, uint8_t(x * 10), uint8_t(y * 10), 99);
    auto c = b->clone();
    ASSERT_TRUE(c);
    EXPECT_NE(c->bits(), b->bits());
    // Compares whole rows with their padding: 6 pixels give a stride of 20, so 100 bytes.
    EXPECT_EQ(0, std::memcmp(c->bits(), b->bits(), size_t(b->stride()) * 5));

    // ow and oh are the size left after clipping, x0 and y0 the source pixel that lands at (0, 0).
    // For {-2, -1, 4, 3}, columns -2 to 1 and rows -1 to 1 are asked for; 0 to 1 remain in both
    // directions, giving 2 x 2 from (0, 0).
    struct { int x, y, w, h, ow, oh, x0, y0; } cases[] = {
        {1, 2, 3, 2, 3, 2, 1, 2}, {-2, -1, 4, 3, 2, 2, 0, 0}, {4, 3, 10, 10, 2, 2, 4, 3}, {0, 0, 6, 5, 6, 5, 0, 0}};
    for (auto k : cases) {
        auto r = b->copyRect(k.x, k.y, k.w, k.h);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->width(), k.ow);
        EXPECT_EQ(r->height(), k.oh);
        EXPECT_EQ(r->pixel(0, 0), b->pixel(k.x0, k.y0));
        EXPECT_EQ(r->pixel(k.ow - 1, k.oh - 1), b->pixel(k.x0 + k.ow - 1, k.y0 + k.oh - 1));
    }
    // Column 6 is one past the last, and -5 + 3 ends at -2, so nothing remains of either
    // rectangle. In the INT32_MAX case x + w does not fit an int, and clipping must not be fooled
    // by a wrapped sum.
    EXPECT_FALSE(b->copyRect(6, 0, 2, 2));
    EXPECT_FALSE(b->copyRect(0, 0, 0, 2));
    EXPECT_FALSE(b->copyRect(-5, -5, 3, 3));
    EXPECT_FALSE(b->copyRect(INT32_MAX, 0, INT32_MAX, 2));

    QImage img(4, 3, QImage::Format_ARGB32);
    img.fill(qRgba(12, 34, 56, 255));
    img.setPixel(3, 2, qRgb(1, 2, 3));
    auto f = oi::Bitmap24::fromImage(img);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pixel(0, 0), qRgb(12, 34, 56));
    EXPECT_EQ(f->pixel(3, 2), qRgb(1, 2, 3));
    EXPECT_FALSE(oi::Bitmap24::fromImage(QImage()));
}
