// The lane-generic engine of the own FFT: butterflies, passes and the line
// passes of the 2-D transform, for a lane type V (float for one line, a GCC
// float vector for several lines at once).
//
// This file is included by FFTs.cpp only, twice on purpose, each time inside
// its own namespace: once for the baseline instruction set and once under
// "#pragma GCC target", so that eight-float vectors run natively where the
// processor has them. Every lane sees the same operations in the same order,
// so both copies give the same results, bit for bit.
//
// It relies on FFTs.cpp for the includes, the butterfly constants, FactorPlan,
// computeTwiddles, passStep, dataTwiddles and LineMode.

inline float &lane(float &v, int) { return v; }
inline float lane(const float &v, int) { return v; }
inline float &lane(v4sf &v, int b) { return reinterpret_cast<float *>(&v)[b]; }
inline float lane(const v4sf &v, int b) { return v[b]; }
inline float &lane(v8sf &v, int b) { return reinterpret_cast<float *>(&v)[b]; }
inline float lane(const v8sf &v, int b) { return v[b]; }

template <class V>
struct CV
{
    V re;
    V im;
};

template <class V>
inline CV<V> add(const CV<V> &a, const CV<V> &b) { return CV<V>{a.re + b.re, a.im + b.im}; }
template <class V>
inline CV<V> sub(const CV<V> &a, const CV<V> &b) { return CV<V>{a.re - b.re, a.im - b.im}; }
template <class V>
inline CV<V> scale(float s, const CV<V> &a) { return CV<V>{s * a.re, s * a.im}; }
// Twiddle (a scalar, the same for every lane) times data, in the operand
// order of the complex product: (a.Re b.Re - a.Im b.Im, a.Im b.Re + a.Re b.Im).
template <class V>
inline CV<V> twiddle(const TSRComplex &a, const CV<V> &b)
{
    return CV<V>{a.Re * b.re - a.Im * b.im, a.Im * b.re + a.Re * b.im};
}

// ---------------------------------------------------------------------------
// Butterflies, in place on z[0..radix).

template <class V>
inline void butterfly2(CV<V> *z)
{
    const CV<V> a = z[0], b = z[1];
    z[0] = add(a, b);
    z[1] = sub(a, b);
}

template <class V>
inline void butterfly3(CV<V> *z)
{
    const CV<V> t1 = add(z[1], z[2]);
    const CV<V> z0 = add(z[0], t1);
    const CV<V> m1 = scale(c31, t1);
    const CV<V> m2{c32 * (z[1].im - z[2].im), c32 * (z[2].re - z[1].re)};
    const CV<V> s1 = add(z0, m1);
    z[0] = z0;
    z[1] = add(s1, m2);
    z[2] = sub(s1, m2);
}

// Radix 4 on four values that need not be adjacent.
template <class V>
inline void butterfly4(CV<V> &z0, CV<V> &z1, CV<V> &z2, CV<V> &z3)
{
    const CV<V> t1 = add(z0, z2);
    const CV<V> t2 = add(z1, z3);
    const CV<V> m2 = sub(z0, z2);
    const CV<V> m3{z1.im - z3.im, z3.re - z1.re};
    z0 = add(t1, t2);
    z2 = sub(t1, t2);
    z1 = add(m2, m3);
    z3 = sub(m2, m3);
}

template <class V>
inline void butterfly5(CV<V> &z0, CV<V> &z1, CV<V> &z2, CV<V> &z3, CV<V> &z4)
{
    const CV<V> t1 = add(z1, z4);
    const CV<V> t2 = add(z2, z3);
    const CV<V> t3 = sub(z1, z4);
    const CV<V> t4 = sub(z3, z2);
    const CV<V> t5 = add(t1, t2);
    z0 = add(z0, t5);
    const CV<V> m1 = scale(c51, t5);
    const CV<V> m2 = scale(c52, sub(t1, t2));
    const CV<V> m3{-c53 * (t3.im + t4.im), c53 * (t3.re + t4.re)};
    const CV<V> m4{-c54 * t4.im, c54 * t4.re};
    const CV<V> m5{-c55 * t3.im, c55 * t3.re};
    const CV<V> s3 = sub(m3, m4);
    const CV<V> s5 = add(m3, m5);
    const CV<V> s1 = add(z0, m1);
    const CV<V> s2 = add(s1, m2);
    const CV<V> s4 = sub(s1, m2);
    z1 = add(s2, s3);
    z2 = add(s4, s5);
    z3 = sub(s4, s5);
    z4 = sub(s2, s3);
}

template <class V>
inline void butterfly8(CV<V> *z)
{
    CV<V> a[4] = {z[0], z[2], z[4], z[6]};
    CV<V> b[4] = {z[1], z[3], z[5], z[7]};
    butterfly4(a[0], a[1], a[2], a[3]);
    butterfly4(b[0], b[1], b[2], b[3]);
    b[1] = CV<V>{c8 * (b[1].re + b[1].im), c8 * (b[1].im - b[1].re)};
    b[2] = CV<V>{b[2].im, -b[2].re};
    b[3] = CV<V>{c8 * (b[3].im - b[3].re), -c8 * (b[3].re + b[3].im)};
    for (int k = 0; k < 4; ++k) {
        z[k] = add(a[k], b[k]);
        z[k + 4] = sub(a[k], b[k]);
    }
}

// 10 = 2 x 5 with coprime factors: two radix-5 butterflies and no twiddles.
template <class V>
inline void butterfly10(CV<V> *z)
{
    CV<V> a[5] = {z[0], z[2], z[4], z[6], z[8]};
    CV<V> b[5] = {z[5], z[7], z[9], z[1], z[3]};
    butterfly5(a[0], a[1], a[2], a[3], a[4]);
    butterfly5(b[0], b[1], b[2], b[3], b[4]);
    z[0] = add(a[0], b[0]);
    z[5] = sub(a[0], b[0]);
    z[6] = add(a[1], b[1]);
    z[1] = sub(a[1], b[1]);
    z[2] = add(a[2], b[2]);
    z[7] = sub(a[2], b[2]);
    z[8] = add(a[3], b[3]);
    z[3] = sub(a[3], b[3]);
    z[4] = add(a[4], b[4]);
    z[9] = sub(a[4], b[4]);
}

// Any other (odd) factor p; r holds the p roots of unity of p, v and w have
// room for (p + 1)/2 values.
template <class V>
void oddFactorButterfly(CV<V> *z, int p, const TSRComplex *r, CV<V> *v, CV<V> *w)
{
    if (p <= 1)
        return;
    const int h = (p + 1) / 2;
    for (int j = 1; j < h; ++j) {
        v[j] = CV<V>{z[j].re + z[p - j].re, z[j].im - z[p - j].im};
        w[j] = CV<V>{z[j].re - z[p - j].re, z[j].im + z[p - j].im};
    }
    const CV<V> z0 = z[0];
    for (int j = 1; j < h; ++j) {
        V lowRe = z0.re, lowIm = z0.im;   // z[j]
        V highRe = z0.re, highIm = z0.im; // z[p - j]
        int k = j;
        for (int i = 1; i < h; ++i) {
            const TSRComplex rk = r[k];
            const V rr = rk.Re * v[i].re;
            const V ii = rk.Im * v[i].im;
            const V ri = rk.Re * w[i].im;
            const V ir = rk.Im * w[i].re;
            highRe = (highRe + rr) + ii;
            highIm = (highIm + ri) - ir;
            lowRe = (lowRe + rr) - ii;
            lowIm = (lowIm + ri) + ir;
            k += j;
            if (k >= p)
                k -= p;
        }
        z[j] = CV<V>{lowRe, lowIm};
        z[p - j] = CV<V>{highRe, highIm};
    }
    CV<V> s = z0;
    for (int j = 1; j < h; ++j) {
        s.re = s.re + v[j].re;
        s.im = s.im + w[j].im;
    }
    z[0] = s;
}


// Calls fn(i, k) for i = 0..n-1, k the input index that goes to output i
// (mixed-radix digit reversal, counted as the digits of the factor list).
template <class Fn>
inline void forEachDigitReversed(const FactorPlan &plan, Fn &&fn)
{
    const int n = plan.n;
    if (n <= 0)
        return;
    int count[24] = {};
    int k = 0;
    const int *f = plan.f.data();
    const int *remain = plan.remain.data();
    for (int i = 0; i < n - 1; ++i) {
        fn(i, k);
        int j = 1;
        k += remain[2];
        ++count[1];
        while (count[j] >= f[j]) {
            count[j] = 0;
            k = k - remain[j] + remain[j + 2];
            ++j;
            ++count[j];
        }
    }
    fn(n - 1, n - 1);
}

// Per-thread work arrays of one transform.
template <class V>
struct Scratch
{
    LaneArray<CV<V>> y;
    LaneArray<CV<V>> z;
    LaneArray<CV<V>> v;
    LaneArray<CV<V>> w;
    std::vector<TSRComplex> roots;
    std::vector<TSRComplex> tw;

    void reserveFor(const FactorPlan &plan)
    {
        if (y.size() < static_cast<size_t>(plan.n))
            y.resize(plan.n);
        const size_t p = static_cast<size_t>(std::max(plan.maxFactor, 10));
        if (z.size() < p) {
            z.resize(p);
            v.resize(p / 2 + 1);
            w.resize(p / 2 + 1);
            roots.resize(p);
            tw.resize(p);
        }
    }
};


template <class V, int R>
inline void fixedButterfly(CV<V> *z)
{
    if constexpr (R == 2)
        butterfly2(z);
    else if constexpr (R == 3)
        butterfly3(z);
    else if constexpr (R == 4)
        butterfly4(z[0], z[1], z[2], z[3]);
    else if constexpr (R == 5)
        butterfly5(z[0], z[1], z[2], z[3], z[4]);
    else if constexpr (R == 8)
        butterfly8(z);
    else if constexpr (R == 10)
        butterfly10(z);
}



// One pass with a dedicated butterfly of size R.
template <class V, int R>
void fixedPass(int sofar, int remain, CV<V> *y, TSRComplex *t)
{
    const TSRComplex step = passStep(sofar, R);
    TSRComplex tw{1.0f, 0.0f};
    const ptrdiff_t span = static_cast<ptrdiff_t>(sofar) * R;
    for (int dataNo = 0; dataNo < sofar; ++dataNo) {
        const bool twiddled = sofar > 1 && dataNo > 0;
        if (sofar > 1) {
            dataTwiddles(tw, R, t);
            tw = step * tw;
        }
        TSRComplex tl[R];
        for (int b = 0; b < R; ++b)
            tl[b] = t[b];
        CV<V> *group = y + dataNo;
        for (int groupNo = 0; groupNo < remain; ++groupNo, group += span) {
            CV<V> z[R];
            if (twiddled) {
                z[0] = group[0];
                for (int b = 1; b < R; ++b)
                    z[b] = twiddle(tl[b], group[static_cast<ptrdiff_t>(b) * sofar]);
            } else {
                for (int b = 0; b < R; ++b)
                    z[b] = group[static_cast<ptrdiff_t>(b) * sofar];
            }
            fixedButterfly<V, R>(z);
            for (int b = 0; b < R; ++b)
                group[static_cast<ptrdiff_t>(b) * sofar] = z[b];
        }
    }
}

// One pass through the general odd-length butterfly.
template <class V>
void oddPass(int sofar, int radix, int remain, CV<V> *y, Scratch<V> &s)
{
    TSRComplex *r = s.roots.data();
    TSRComplex *t = s.tw.data();
    CV<V> *z = s.z.data();
    computeTwiddles(radix, r);
    const TSRComplex step = passStep(sofar, radix);
    TSRComplex tw{1.0f, 0.0f};
    const ptrdiff_t span = static_cast<ptrdiff_t>(sofar) * radix;
    for (int dataNo = 0; dataNo < sofar; ++dataNo) {
        const bool twiddled = sofar > 1 && dataNo > 0;
        if (sofar > 1) {
            dataTwiddles(tw, radix, t);
            tw = step * tw;
        }
        CV<V> *group = y + dataNo;
        for (int groupNo = 0; groupNo < remain; ++groupNo, group += span) {
            if (twiddled) {
                z[0] = group[0];
                for (int b = 1; b < radix; ++b)
                    z[b] = twiddle(t[b], group[static_cast<ptrdiff_t>(b) * sofar]);
            } else {
                for (int b = 0; b < radix; ++b)
                    z[b] = group[static_cast<ptrdiff_t>(b) * sofar];
            }
            oddFactorButterfly(z, radix, r, s.v.data(), s.w.data());
            for (int b = 0; b < radix; ++b)
                group[static_cast<ptrdiff_t>(b) * sofar] = z[b];
        }
    }
}

// All passes of the plan on y, which already holds the reordered input.
template <class V>
void runPasses(const FactorPlan &plan, CV<V> *y, Scratch<V> &s)
{
    for (int i = 1; i <= plan.m; ++i) {
        const int sofar = plan.sofar[i];
        const int radix = plan.f[i];
        const int remain = plan.remain[i + 1];
        switch (radix) {
        case 1:
            break;
        case 2:
            fixedPass<V, 2>(sofar, remain, y, s.tw.data());
            break;
        case 3:
            fixedPass<V, 3>(sofar, remain, y, s.tw.data());
            break;
        case 4:
            fixedPass<V, 4>(sofar, remain, y, s.tw.data());
            break;
        case 5:
            fixedPass<V, 5>(sofar, remain, y, s.tw.data());
            break;
        case 8:
            fixedPass<V, 8>(sofar, remain, y, s.tw.data());
            break;
        case 10:
            fixedPass<V, 10>(sofar, remain, y, s.tw.data());
            break;
        default:
            oddPass(sofar, radix, remain, y, s);
            break;
        }
    }
}


// Transforms lineCount lines of length n. Element j of line L is at
// base + L * lineStride + j * elemStride in both planes.
template <class V, int B>
void transformLines(float *re, float *im, int n, int lineCount, ptrdiff_t elemStride, ptrdiff_t lineStride,
                    LineMode mode)
{
    const FactorPlan plan(n);
    const bool inverse = mode == LineMode::Inverse || mode == LineMode::InverseRealOut;
    // 1/n in double, rounded to Single; the imaginary part takes its negative
    // (the conjugate of the forward result).
    const float s = static_cast<float>(1.0 / n);
    const float ns = -s;
    const int batches = (lineCount + B - 1) / B;
    tbb::enumerable_thread_specific<Scratch<V>> scratch;

    tbb::parallel_for(tbb::blocked_range<int>(0, batches), [&](const tbb::blocked_range<int> &range) {
        Scratch<V> &sc = scratch.local();
        sc.reserveFor(plan);
        CV<V> *y = sc.y.data();
        for (int batch = range.begin(); batch != range.end(); ++batch) {
            const int first = batch * B;
            const int lanes = std::min(B, lineCount - first);
            const bool full = lanes == B;
            float *reBase = re + first * lineStride;
            float *imBase = im + first * lineStride;
            // Lanes of a batch are adjacent floats when lineStride is 1.
            const bool packed = lineStride == 1 && full && B > 1;

            // Gather, reordered.
            if (packed) {
                forEachDigitReversed(plan, [&](int i, int k) {
                    const ptrdiff_t at = static_cast<ptrdiff_t>(k) * elemStride;
                    std::memcpy(&y[i].re, reBase + at, sizeof(V));
                    if (mode == LineMode::ForwardReal)
                        y[i].im = V{};
                    else
                        std::memcpy(&y[i].im, imBase + at, sizeof(V));
                    if (inverse)
                        y[i].im = -y[i].im;
                });
            } else {
                forEachDigitReversed(plan, [&](int i, int k) {
                    const ptrdiff_t at = static_cast<ptrdiff_t>(k) * elemStride;
                    CV<V> e{V{}, V{}};
                    for (int b = 0; b < lanes; ++b) {
                        lane(e.re, b) = reBase[at + b * lineStride];
                        if (mode != LineMode::ForwardReal)
                            lane(e.im, b) = inverse ? -imBase[at + b * lineStride] : imBase[at + b * lineStride];
                    }
                    y[i] = e;
                });
            }

            runPasses(plan, y, sc);

            // Scatter, scaled for the inverse.
            if (inverse) {
                for (int i = 0; i < n; ++i) {
                    y[i].re = s * y[i].re;
                    y[i].im = ns * y[i].im;
                }
            }
            const bool writeIm = mode != LineMode::InverseRealOut;
            if (packed) {
                for (int i = 0; i < n; ++i) {
                    const ptrdiff_t at = static_cast<ptrdiff_t>(i) * elemStride;
                    std::memcpy(reBase + at, &y[i].re, sizeof(V));
                    if (writeIm)
                        std::memcpy(imBase + at, &y[i].im, sizeof(V));
                }
            } else {
                for (int b = 0; b < lanes; ++b) {
                    float *r = reBase + b * lineStride;
                    float *m = imBase + b * lineStride;
                    for (int i = 0; i < n; ++i) {
                        const ptrdiff_t at = static_cast<ptrdiff_t>(i) * elemStride;
                        r[at] = lane(y[i].re, b);
                        if (writeIm)
                            m[at] = lane(y[i].im, b);
                    }
                }
            }
        }
    });
}
