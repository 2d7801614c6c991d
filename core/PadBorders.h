#pragma once
// The border filling behind the FFT paddings, on a bare row-major plane.
//
// A frequency-domain filter treats its plane as periodic, so an image used as
// it is shows a seam where its right edge meets its left edge (and bottom meets
// top), and rings along it. The padding surrounds the image with bands that
// run smoothly from one image edge to the opposite one, so the enlarged plane,
// taken as periodic, has no seam.
namespace oi {

// Fills the borders of P, a plane of (W + 2 ex) x (H + 2 ey) floats holding the
// image at column ex, row ey (the image area is read, never written):
// n seed rows and columns copied from the opposite image edge, then bands
// interpolated from the far edge towards the near one and lightly smoothed.
// The band below the image repeats the band above it, and the band right of
// the image the one left of it. Needs n >= 1, ex >= 3 n and ey >= 3 n.
void fillPadBorders(float *P, int W, int H, int ex, int ey, int n);

} // namespace oi
