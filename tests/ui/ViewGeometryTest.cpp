// The view arithmetic, table-driven from worked examples.
#include "ui/main/ViewGeometry.h"

#include <gtest/gtest.h>

using namespace oi::view;

namespace {

ViewState view(int w, int h, int cw, int ch, float zoom, int hpos = 0, int vpos = 0)
{
    ViewState v;
    v.ImageWidth = w;
    v.ImageHeight = h;
    v.ClientWidth = cw;
    v.ClientHeight = ch;
    v.Zoom = zoom;
    v.HPos = hpos;
    v.VPos = vpos;
    const QSize p = PaintBoxSize(v);
    v.PaintWidth = p.width();
    v.PaintHeight = p.height();
    return v;
}

} // namespace

TEST(ViewGeometry, SmallImageIsCentredAndThePaintBoxSpansTheViewport)
{
    ViewState v = view(100, 100, 1000, 800, 100);
    EXPECT_EQ(PaintBoxSize(v), QSize(999, 799));
    EXPECT_EQ(OffsetX(v), 450);
    EXPECT_EQ(OffsetY(v), 350);
    auto plan = PlanDraw(v, 100, 100);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->Target, QRect(450, 350, 100, 100));
    EXPECT_EQ(plan->Source, QRect(0, 0, 100, 100));
    EXPECT_TRUE(plan->Smooth);
    EXPECT_FALSE(IsPointOnImage(v, QPoint(10, 10)));
    EXPECT_TRUE(IsPointOnImage(v, QPoint(450, 350)));
    EXPECT_TRUE(IsPointOnImage(v, QPoint(549, 449)));
    EXPECT_FALSE(IsPointOnImage(v, QPoint(550, 449)));
    EXPECT_EQ(GetImageScreenRect(v), (Edges{450, 350, 550, 450}));
}

TEST(ViewGeometry, FitPicksTheLargestStepUpToOneHundred)
{
    struct { int w, h; float zoom; } cases[] = {
        {4000, 1000, 25}, {1000, 4000, 10}, {2000, 500, 50}, {640, 480, 100}, {100000, 10, 10}, {1, 1, 100},
        {1000, 800, 100}, {1001, 800, 75},
    };
    for (auto &c : cases)
        EXPECT_EQ(ZoomLevels[FitZoomIndex(c.w, c.h, 1000, 800)], c.zoom) << c.w << "x" << c.h;
    EXPECT_EQ(FitZoomIndex(0, 0, 1000, 800), ZoomIndex100); // empty: reset only
}

TEST(ViewGeometry, SetZoomRefusesOutOfRangeAndKeepsTheCentre)
{
    ViewState v = view(4000, 3000, 1000, 800, 100, 1500, 1100);
    EXPECT_FALSE(SetZoom(v, 5));
    EXPECT_FALSE(SetZoom(v, 4000));
    EXPECT_TRUE(SetZoom(v, 10));
    EXPECT_TRUE(SetZoom(v, 3200));
    // Centre (2000, 1500) at 100 % stays the centre at 200 %.
    auto c = SetZoom(v, 200);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Paint, QSize(8000, 6000));
    EXPECT_EQ(c->HPos, 4000 - 500);
    EXPECT_EQ(c->VPos, 3000 - 400);
    // At the top-left corner the centre is the image's centre.
    ViewState top = view(4000, 3000, 1000, 800, 100, 0, 0);
    c = SetZoom(top, 50);
    EXPECT_EQ(c->HPos, 1000 - 500);
    EXPECT_EQ(c->VPos, 750 - 400);
    // Zooming out below the viewport: positions pinned to 0.
    c = SetZoom(top, 10);
    EXPECT_EQ(c->Paint, QSize(999, 799));
    EXPECT_EQ(c->HPos, 0);
    EXPECT_EQ(c->VPos, 0);
}

TEST(ViewGeometry, SnapsToWholeZoomedPixels)
{
    ViewState v = view(100, 100, 300, 300, 400); // 400x400 covers the viewport
    Edges r = SnapRectToPixelGrid(v, {13, 13, 13, 13});
    EXPECT_EQ(r.Left, 12);
    EXPECT_EQ(r.Top, 12);
    EXPECT_EQ(r.Right, 16);
    EXPECT_EQ(r.Bottom, 16);
    // Clipped to the image's screen rectangle.
    r = SnapRectToPixelGrid(v, {0, 0, 399, 401});
    EXPECT_EQ(r.Right, 400);
    EXPECT_EQ(r.Bottom, 400);
    // Below 200 % the step is 1.
    ViewState w = view(1000, 1000, 300, 300, 150);
    EXPECT_EQ(SnapRectToPixelGrid(w, {13, 14, 15, 16}), (Edges{13, 14, 16, 17}));
}

TEST(ViewGeometry, VisibleRowsAndRects)
{
    ViewState v = view(2000, 2000, 500, 400, 200, 300, 250);
    EXPECT_EQ(GetFirstVisibleRow(v), 125);
    EXPECT_EQ(GetVisibleRect(v), (Edges{300, 250, 800, 650}));
    EXPECT_EQ(GetVisibleImageRect(v), (Edges{150, 125, 400, 325}));
    // Near the end the visible rect stops at the paint box's last pixel.
    ViewState e = view(300, 300, 500, 400, 200, 100, 200);
    EXPECT_EQ(GetVisibleRect(e).Right, 599);
    EXPECT_EQ(GetVisibleRect(e).Bottom, 599);
    ViewState last = view(100, 100, 50, 50, 100, 0, 5000);
    EXPECT_EQ(GetFirstVisibleRow(last), 99);
}

TEST(ViewGeometry, LargeImageCopiesOnlyTheVisiblePartClipped)
{
    ViewState v = view(6000, 4000, 1000, 800, 100, 0, 0);
    auto plan = PlanDraw(v, 6000, 4000);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->Smooth);
    EXPECT_EQ(plan->Source, QRect(0, 0, 1001, 801)); // margin clipped at 0
    EXPECT_EQ(plan->Target, QRect(0, 0, 1001, 801));
    ViewState mid = view(6000, 4000, 1000, 800, 200, 3001, 2001);
    plan = PlanDraw(mid, 6000, 4000);
    // Visible image rect (1500.5 -> 1500, 1000.5 -> 1000, 2000.5 -> 2000,
    // 1400.5 -> 1400) widened by one pixel.
    EXPECT_EQ(plan->Source, QRect(1499, 999, 2001 - 1499, 1401 - 999));
    EXPECT_EQ(plan->Target, QRect(2998, 1998, 4002 - 2998, 2802 - 1998));
    ViewState end = view(6000, 4000, 1000, 800, 100, 5000, 3200);
    plan = PlanDraw(end, 6000, 4000);
    EXPECT_EQ(plan->Source.right() + 1, 6000);
    EXPECT_EQ(plan->Source.bottom() + 1, 4000);
}

TEST(ViewGeometry, ScreenToImageClampsAndDragsMakeRegions)
{
    ViewState v = view(100, 100, 1000, 800, 200); // 200x200 at (400, 300)
    EXPECT_EQ(ScreenToImage(v, QPoint(401, 301)), QPoint(0, 0));
    EXPECT_EQ(ScreenToImage(v, QPoint(403, 305)), QPoint(1, 2));
    EXPECT_EQ(ScreenToImage(v, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(ScreenToImage(v, QPoint(999, 799)), QPoint(99, 99));
    EXPECT_FALSE(ImagePixelAt(v, QPoint(399, 350)));
    EXPECT_EQ(ImagePixelAt(v, QPoint(599, 499)), QPoint(99, 99));

    // A drag past the far corner ends on the last row and column.
    auto r = RegionFromDrag(v, QPoint(420, 320), QPoint(900, 700));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Edges{10, 10, 99, 99}));
    // Backwards drags are ordered.
    r = RegionFromDrag(v, QPoint(460, 380), QPoint(420, 320));
    EXPECT_EQ(*r, (Edges{10, 10, 30, 40}));
    // A click, and drags that stay in one row or column, select nothing.
    EXPECT_FALSE(RegionFromDrag(v, QPoint(420, 320), QPoint(420, 320)));
    EXPECT_FALSE(RegionFromDrag(v, QPoint(420, 320), QPoint(421, 320)));
    EXPECT_FALSE(RegionFromDrag(v, QPoint(420, 320), QPoint(420, 600)));
}

TEST(ViewGeometry, FramesMapToThePaintBox)
{
    ViewState v = view(100, 100, 1000, 800, 200);
    // The snap carries Right and Bottom past the inclusive corner pixel.
    EXPECT_EQ(RegionFrameRect(v, {10, 10, 30, 40}), (Edges{420, 320, 462, 382}));
    // The rubber band is clipped to the image.
    EXPECT_EQ(RubberBandRect(v, QPoint(900, 700), QPoint(421, 321)), (Edges{420, 320, 600, 500}));
}

TEST(ViewGeometry, ExtremeSizesStayPositiveAndInRange)
{
    ViewState one = view(1, 1, 1000, 800, 2400);
    EXPECT_EQ(PaintBoxSize(one), QSize(999, 799));
    ViewState wide = view(20000, 200, 1000, 800, 2400);
    EXPECT_EQ(PaintBoxSize(wide), QSize(480000, 4800));
    ViewState tiny = view(1, 1, 1, 1, 10);
    EXPECT_EQ(PaintBoxSize(tiny), QSize(1, 1));
    ViewState empty = view(0, 0, 1000, 800, 100);
    EXPECT_FALSE(PlanDraw(empty, 0, 0));
    EXPECT_EQ(ScreenToImage(empty, QPoint(5, 5)), QPoint(0, 0));
    EXPECT_FALSE(ImagePixelAt(empty, QPoint(5, 5)));
}
