// libOIMath64: in-place single-precision 2-D Fourier transforms for the
// program's FFT containers, on FFTW.
//
// Layout of every transform: height rows of width elements, element (x, y) at
// y * width + x. Split ("NI") data keeps real and imaginary parts in two such
// planes, interleaved data one array of (real, imaginary) pairs.
// Forward: exponent -1, unscaled. Inverse: exponent +1, scaled by
// 1/(width * height). Frequency 0 is element (0, 0); nothing is shifted.
//
// The split transforms are the program's hot path, so they run on every core
// with plans kept between calls:
//  - The 2-D transform is done as a pass over the rows and then a pass over
//    blocks of kColumnBlock adjacent columns, spread over the thread pool.
//    Each task copies its row, or its column block, as interleaved pairs into
//    a buffer of its own thread, runs a one-thread out-of-place FFTW plan
//    from that buffer into a second one with the new-array execute
//    functions, and copies the result back (the inverse scaling applied on
//    the way out).
//  - Why buffers: FFTW's new-array execute demands the same alignment and,
//    for split data, the same distance between the real and imaginary arrays
//    as at planning time. The callers' planes have neither fixed, the
//    buffers have both, so one plan per length serves every call. Planning
//    on the buffers' twins also keeps FFTW_MEASURE from ever touching the
//    caller's data; out of place and interleaved, FFTW's plans need no
//    copies of their own, and the buffers are small enough to stay in cache.
//  - Plans are made once per length and direction under the planner mutex
//    with FFTW_MEASURE and a time limit, and kept until the process ends:
//    the first transform of a new size costs a few tenths of a second more,
//    every later one runs at the measured plan's speed. FFTW's planner is
//    not thread-safe; executing a finished plan is.
// Each call still finishes its whole transform before it returns. Results
// differ from a single 2-D plan by rounding only.
//
// The interleaved and real transforms are never called by the program: they
// plan, execute and destroy a one-thread FFTW_ESTIMATE plan per call.
// fftwf_cleanup() is never called: another thread may be planning.
//
// Status: 0, or -1 with the data untouched when no plan can be made (a size
// of 0 or less, a null array, or FFTW refusing the problem); -1 also when a
// work buffer cannot be allocated during the transform (the data is then
// partly transformed).
#include <fftw3.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

#define OI_EXPORT __attribute__((visibility("default")))

namespace {

// Columns per block of the column pass: FFTW runs the block's columns as
// vector lanes, and the two buffers of a block (height x 16 pairs each) stay
// in the cache of one core up to heights of several thousand. 32 and 64
// were slower here.
constexpr int kColumnBlock = 16;
// Planning time allowed per plan (seconds): four plans for a new size.
constexpr double kPlanTimeLimit = 0.1;
// Below this many elements a transform runs on the calling thread alone.
constexpr int64_t kParallelElements = 64 * 1024;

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

// ---------------------------------------------------------------------------
// Kept plans and per-thread buffers of the split transforms.

// Floats of one of a thread's two buffers: a row of width interleaved pairs,
// or a column block of height x kColumnBlock pairs.
size_t rowBufferFloats(int width) { return 2 * static_cast<size_t>(width); }
size_t blockBufferFloats(int height) { return 2 * static_cast<size_t>(height) * kColumnBlock; }

// An FFTW-aligned float buffer that only grows. FFTW's allocator gives every
// buffer the same (SIMD) alignment, so a plan made on one runs on any.
class WorkBuffer
{
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
    ~WorkBuffer() { fftwf_free(m_data); }
    // At least count floats; nullptr when they cannot be had.
    float *reserve(size_t count)
    {
        if (count > m_size) {
            float *p = fftwf_alloc_real(count);
            if (!p)
                return nullptr;
            fftwf_free(m_data);
            m_data = p;
            m_size = count;
        }
        return m_data;
    }

private:
    float *m_data = nullptr;
    size_t m_size = 0;
};

WorkBuffer &threadBuffer()
{
    thread_local WorkBuffer buffer;
    return buffer;
}

enum class Pass { Rows, Columns };

// Plans by (pass, length, inverse); never destroyed, so a pointer handed out
// stays valid while other threads add plans.
class PlanCache
{
public:
    // The plan, made now if needed; nullptr when FFTW refuses the problem.
    fftwf_plan get(Pass pass, int length, bool inverse)
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        const auto key = std::make_tuple(pass, length, inverse);
        auto it = m_plans.find(key);
        if (it != m_plans.end())
            return it->second;
        fftwf_set_timelimit(kPlanTimeLimit);
        fftwf_plan plan = make(pass, length, inverse);
        fftwf_set_timelimit(FFTW_NO_TIMELIMIT); // the planner's default again
        if (plan)
            m_plans.emplace(key, plan);
        return plan;
    }

private:
    // Under the planner mutex. FFTW_MEASURE runs candidate plans on the
    // arrays it is given: scratch twins of the thread buffers' layout.
    static fftwf_plan make(Pass pass, int length, bool inverse)
    {
        fftwf_plan plan = nullptr;
        if (pass == Pass::Rows) {
            float *scratch = fftwf_alloc_real(2 * rowBufferFloats(length));
            if (!scratch)
                return nullptr;
            auto *in = reinterpret_cast<fftwf_complex *>(scratch);
            auto *out = reinterpret_cast<fftwf_complex *>(scratch + rowBufferFloats(length));
            plan = fftwf_plan_dft_1d(length, in, out, inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_MEASURE);
            fftwf_free(scratch);
        } else {
            // Interleaved pairs: down a column of the block stride
            // kColumnBlock, across the block's columns stride 1 (in pairs).
            const size_t blockFloats = blockBufferFloats(length);
            float *scratch = fftwf_alloc_real(2 * blockFloats);
            if (!scratch)
                return nullptr;
            auto *in = reinterpret_cast<fftwf_complex *>(scratch);
            auto *out = reinterpret_cast<fftwf_complex *>(scratch + blockFloats);
            const int n[1] = {length};
            plan = fftwf_plan_many_dft(1, n, kColumnBlock, in, nullptr, kColumnBlock, 1, out, nullptr, kColumnBlock, 1,
                                       inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_MEASURE);
            fftwf_free(scratch);
        }
        return plan;
    }

    std::map<std::tuple<Pass, int, bool>, fftwf_plan> m_plans;
};

PlanCache &planCache()
{
    static PlanCache *cache = new PlanCache; // never destroyed: see fftwf_cleanup above
    return *cache;
}

// Calls body(begin, end) over [0, count), in parallel when the whole
// transform is large enough to pay for it. False when a task failed.
template <class Body>
bool forRanges(int count, bool parallel, Body body)
{
    if (!parallel)
        return body(0, count);
    bool ok = true;
    std::mutex okMutex;
    tbb::parallel_for(tbb::blocked_range<int>(0, count), [&](const tbb::blocked_range<int> &r) {
        if (!body(r.begin(), r.end())) {
            std::lock_guard<std::mutex> lock(okMutex);
            ok = false;
        }
    });
    return ok;
}

// Rows [begin, end) through the row plan, via the thread's buffer.
bool rowPass(fftwf_plan plan, float *re, float *im, int width, int begin, int end)
{
    float *buffer = threadBuffer().reserve(2 * rowBufferFloats(width));
    if (!buffer)
        return false;
    auto *c = reinterpret_cast<fftwf_complex *>(buffer);
    float *__restrict pairs = buffer;
    float *__restrict results = buffer + rowBufferFloats(width);
    auto *out = reinterpret_cast<fftwf_complex *>(results);
    for (int y = begin; y < end; ++y) {
        float *__restrict r = re + static_cast<size_t>(y) * width;
        float *__restrict i = im + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            pairs[2 * x] = r[x];
            pairs[2 * x + 1] = i[x];
        }
        fftwf_execute_dft(plan, c, out);
        for (int x = 0; x < width; ++x) {
            r[x] = results[2 * x];
            i[x] = results[2 * x + 1];
        }
    }
    return true;
}

// Column blocks [begin, end) through the column plan. The last block of a
// width that is not a multiple of kColumnBlock runs with zero lanes beside
// it, which are never written back. With scaled, results are multiplied by
// scale.
bool columnPass(fftwf_plan plan, float *re, float *im, int width, int height, int begin, int end, bool scaled, float scale)
{
    const size_t blockFloats = blockBufferFloats(height);
    float *buffer = threadBuffer().reserve(2 * blockFloats);
    if (!buffer)
        return false;
    float *__restrict in = buffer;
    float *__restrict out = buffer + blockFloats;
    for (int b = begin; b < end; ++b) {
        const int x0 = b * kColumnBlock;
        const int lanes = std::min(kColumnBlock, width - x0);
        if (lanes < kColumnBlock)
            std::fill(in, in + blockFloats, 0.0f);
        for (int y = 0; y < height; ++y) {
            const float *__restrict r = re + static_cast<size_t>(y) * width + x0;
            const float *__restrict i = im + static_cast<size_t>(y) * width + x0;
            float *__restrict d = in + static_cast<size_t>(y) * 2 * kColumnBlock;
            if (lanes == kColumnBlock) {
                for (int l = 0; l < kColumnBlock; ++l) {
                    d[2 * l] = r[l];
                    d[2 * l + 1] = i[l];
                }
            } else {
                for (int l = 0; l < lanes; ++l) {
                    d[2 * l] = r[l];
                    d[2 * l + 1] = i[l];
                }
            }
        }
        fftwf_execute_dft(plan, reinterpret_cast<fftwf_complex *>(in), reinterpret_cast<fftwf_complex *>(out));
        for (int y = 0; y < height; ++y) {
            float *__restrict r = re + static_cast<size_t>(y) * width + x0;
            float *__restrict i = im + static_cast<size_t>(y) * width + x0;
            const float *__restrict d = out + static_cast<size_t>(y) * 2 * kColumnBlock;
            if (scaled && lanes == kColumnBlock) {
                for (int l = 0; l < kColumnBlock; ++l) {
                    r[l] = d[2 * l] * scale;
                    i[l] = d[2 * l + 1] * scale;
                }
            } else if (scaled) {
                for (int l = 0; l < lanes; ++l) {
                    r[l] = d[2 * l] * scale;
                    i[l] = d[2 * l + 1] * scale;
                }
            } else if (lanes == kColumnBlock) {
                for (int l = 0; l < kColumnBlock; ++l) {
                    r[l] = d[2 * l];
                    i[l] = d[2 * l + 1];
                }
            } else {
                for (int l = 0; l < lanes; ++l) {
                    r[l] = d[2 * l];
                    i[l] = d[2 * l + 1];
                }
            }
        }
    }
    return true;
}

int splitTransform(float *re, float *im, int width, int height, bool inverse)
{
    if (!re || !im || !validSize(width, height))
        return -1;
    // Every plan before the first write: a refused size leaves the data alone.
    fftwf_plan rows = planCache().get(Pass::Rows, width, inverse);
    fftwf_plan columns = planCache().get(Pass::Columns, height, inverse);
    if (!rows || !columns)
        return -1;
    const bool parallel = static_cast<int64_t>(width) * height >= kParallelElements;
    const int blocks = (width + kColumnBlock - 1) / kColumnBlock;
    const float scale = inverseScale(width, height);
    try {
        const bool ok = forRanges(height, parallel, [&](int begin, int end) {
            return rowPass(rows, re, im, width, begin, end);
        }) && forRanges(blocks, parallel, [&](int begin, int end) {
            return columnPass(columns, re, im, width, height, begin, end, inverse, scale);
        });
        return ok ? 0 : -1;
    } catch (...) {
        return -1; // out of memory in the thread pool
    }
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
