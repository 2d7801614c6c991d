// libOIMath64: in-place single-precision 2-D Fourier transforms for the
// program's FFT containers, on FFTW.
//
// Layout of every transform: height rows of width elements, element (x, y) at
// y * width + x. Split ("NI") data keeps real and imaginary parts in two such
// planes, interleaved data one array of (real, imaginary) pairs.
// Forward: exponent -1, unscaled. Inverse: exponent +1, scaled by
// 1/(width * height). Frequency 0 is element (0, 0); nothing is shifted.
//
// Every call plans, executes and destroys its own plan, so the library keeps
// no transform state between calls and starts no threads. FFTW's planner is
// not thread-safe (only executing a plan is), so planning and destroying
// happen under one process-wide mutex; FFTW_ESTIMATE is the only planner mode
// that leaves the arrays alone. fftwf_cleanup() is never called: another
// thread may be planning.
//
// Status: 0, or -1 with the data untouched when no plan can be made (a size
// of 0 or less, a null array, or FFTW refusing the problem).
#include <fftw3.h>
#include <cstddef>
#include <cstdint>
#include <mutex>

#define OI_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex &plannerMutex()
{
    static std::mutex m;
    return m;
}

bool validSize(int width, int height) { return width > 0 && height > 0; }

size_t elementCount(int width, int height)
{
    return static_cast<size_t>(static_cast<int64_t>(width) * static_cast<int64_t>(height));
}

// 1/(width x height): the product in 64 bits, the quotient as a Single.
float inverseScale(int width, int height)
{
    return static_cast<float>(1.0 / static_cast<double>(static_cast<int64_t>(width) * height));
}

void scaleArray(float *data, size_t count, float s)
{
    for (size_t i = 0; i < count; ++i)
        data[i] *= s;
}

void destroyPlan(fftwf_plan plan)
{
    std::lock_guard<std::mutex> lock(plannerMutex());
    fftwf_destroy_plan(plan);
}

// Split planes, in place. FFTW's split interface has no sign: the inverse is
// the forward transform with the real and imaginary pointers swapped.
fftwf_plan planSplit(float *re, float *im, int width, int height)
{
    fftwf_iodim dims[2];
    dims[0].n = height;
    dims[0].is = width;
    dims[0].os = width;
    dims[1].n = width;
    dims[1].is = 1;
    dims[1].os = 1;
    std::lock_guard<std::mutex> lock(plannerMutex());
    return fftwf_plan_guru_split_dft(2, dims, 0, nullptr, re, im, re, im, FFTW_ESTIMATE);
}

int splitTransform(float *re, float *im, int width, int height, bool inverse)
{
    if (!re || !im || !validSize(width, height))
        return -1;
    fftwf_plan plan = inverse ? planSplit(im, re, width, height) : planSplit(re, im, width, height);
    if (!plan)
        return -1;
    if (inverse)
        fftwf_execute_split_dft(plan, im, re, im, re);
    else
        fftwf_execute_split_dft(plan, re, im, re, im);
    destroyPlan(plan);
    if (inverse) {
        const float s = inverseScale(width, height);
        const size_t count = elementCount(width, height);
        scaleArray(re, count, s);
        scaleArray(im, count, s);
    }
    return 0;
}

int interleavedTransform(float *data, int width, int height, bool inverse)
{
    if (!data || !validSize(width, height))
        return -1;
    auto *c = reinterpret_cast<fftwf_complex *>(data);
    fftwf_plan plan;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        plan = fftwf_plan_dft_2d(height, width, c, c, inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
    }
    if (!plan)
        return -1;
    fftwf_execute_dft(plan, c, c);
    destroyPlan(plan);
    if (inverse)
        scaleArray(data, 2 * elementCount(width, height), inverseScale(width, height));
    return 0;
}

} // namespace

OI_EXPORT int intZentrik_Version = 1000;

OI_EXPORT int mathForwardFFT2D_ComplextoComplex_NI(float *realdata, float *imagdata, int width, int height)
{
    return splitTransform(realdata, imagdata, width, height, false);
}

OI_EXPORT int mathInverseFFT2D_NI(float *realdata, float *imagdata, int width, int height)
{
    return splitTransform(realdata, imagdata, width, height, true);
}

OI_EXPORT int mathForwardFFT2D_ComplextoComplex(float *data, int width, int height)
{
    return interleavedTransform(data, width, height, false);
}

OI_EXPORT int mathInverseFFT2D(float *data, int width, int height)
{
    return interleavedTransform(data, width, height, true);
}

// Forward transform of real data in place. The spectrum of a real input is
// conjugate-even, so width x height reals hold it: here every row and then
// every column is transformed into FFTW's half-complex order (r0, r1, ...,
// r(n/2), i((n+1)/2 - 1), ..., i1). Nothing in the program calls it.
OI_EXPORT int mathForwardFFT2D_RealtoComplex(float *data, int width, int height)
{
    if (!data || !validSize(width, height))
        return -1;
    fftwf_plan plan;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        plan = fftwf_plan_r2r_2d(height, width, data, data, FFTW_R2HC, FFTW_R2HC, FFTW_ESTIMATE);
    }
    if (!plan)
        return -1;
    fftwf_execute_r2r(plan, data, data);
    destroyPlan(plan);
    return 0;
}

// Kept for the export table; does nothing.
OI_EXPORT int mathFastSmoothing(float *data, int width, int height, float a, float b, int c, float d)
{
    return 0;
}

OI_EXPORT int fnOIFourier64()
{
    return 42;
}
