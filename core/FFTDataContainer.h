#pragma once
// A working plane pair transformed in place between the spatial and the
// frequency domain: the base of every frequency-domain algorithm.
//
// The transform, with p[x, y] = plane 1 + i plane 2 at column x, row y:
//   P[u, v] = sum_y sum_x p[x, y] e^(-2 pi i (u x / Width + v y / Height)),
// stored back with the real part in plane 1 and the imaginary part in plane 2
// at (u, v); frequency (0, 0) is element (0, 0), nothing is shifted.
//
//                  plane 1                         plane 2
// before Forward   the real input                  ignored (input is real)
// after Forward    real part of the spectrum       imaginary part
// before Inverse   real part of a spectrum         imaginary part
// after Inverse    real result / (Width x Height)  not defined: read plane 1
//
// Two paths compute it: the math library libOIMath64.so (beside the
// executable, bound when the container is created, unless the setting
// UseFastFFTLibrary of section [Advanced] is 0), or the program's own
// mixed-radix FFT over rows and then columns on the thread pool, which
// refuses a side whose largest prime factor exceeds 20161. They differ by
// rounding only.
//
// A container must not be transformed by two callers at once; different
// containers may be transformed on different threads at the same time.
#include "core/DataContainer.h"
#include "platform/LibraryLoader.h"
#include <QString>
#include <memory>

// Entry points of the math library, all returning 0, or -1 when they could not
// run (then the data is untouched).
using TForwardFFT_MKL = int (*)(float *data, int width, int height);
using TInverseFFT_MKL = int (*)(float *data, int width, int height);
using TForwardFFT_NI_MKL = int (*)(float *realdata, float *imagdata, int width, int height);
using TInverseFFT_NI_MKL = int (*)(float *realdata, float *imagdata, int width, int height);

class TFFTDataContainer : public TDataContainer
{
public:
    // Planes as TDataContainer (ComplexData must be true for the
    // transforms), then the binding of the math library.
    TFFTDataContainer(int Width, int Height, bool ComplexData = true);
    ~TFFTDataContainer() override;

    // In-place forward and inverse 2-D transforms. 0, or -1 after
    // "ERROR: Failed to perform forward split-radix FFT (multithreaded). [1002]"
    // (inverse: "... inverse ... [1003]"). When the library fails a call, the
    // line is logged and the own FFT does that call. A side the own FFT
    // refuses leaves both planes as they were.
    int ForwardFFT();
    int InverseFFT();
    // Forward transform of the complex plane (plane 1 + i plane 2): both
    // planes are read. Two real planes a and b transformed at once this way
    // give A^(u) = (Z(u) + conj Z(-u)) / 2 and B^(u) = (Z(u) - conj Z(-u)) / 2i.
    // Status and fallback as ForwardFFT.
    int ForwardFFTComplex();

    // The two paths on their own (ForwardFFT and InverseFFT pick one).
    // Library: the entry point's status (0 or -1; -1 also without a library).
    int ForwardFFT_MKL();
    int InverseFFT_MKL();
    // Own FFT: 0, or -1 after the [1002]/[1003] line.
    int ForwardFFTRadix();
    int InverseFFTRadix();

    // Whether the transforms go to the math library (fixed at creation).
    bool UsesMathLibrary() const { return FUseMKL; }

    // The library file the containers load: libOIMath64.so in the folder of
    // the running executable (never a search path or the working folder).
    static QString MathLibraryPath();

private:
    void BindMathLibrary();
    enum class Direction { ForwardReal, ForwardComplex, Inverse };
    // The own transform without logging.
    bool RadixTransform(Direction direction);

    std::unique_ptr<oi::SharedLibrary> Handle;
    TForwardFFT_MKL DoFFT_MKL = nullptr;   // interleaved: bound, never called
    TInverseFFT_MKL DoIFFT_MKL = nullptr;  // interleaved: bound, never called
    TForwardFFT_NI_MKL DoFFT_NI_MKL = nullptr;
    TInverseFFT_NI_MKL DoIFFT_NI_MKL = nullptr;
    bool FUseMKL = false;
};
