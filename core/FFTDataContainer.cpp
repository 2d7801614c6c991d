#include "core/FFTDataContainer.h"
#include "core/FFTs.h"
#include "core/Logging.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include <exception>

namespace {

const char *const kForwardFailed = "ERROR: Failed to perform forward split-radix FFT (multithreaded). [1002]";
const char *const kInverseFailed = "ERROR: Failed to perform inverse split-radix FFT (multithreaded). [1003]";

// Itanium names of the four entry points (the C++ signatures
// int f(float*, float*, int, int) and int f(float*, int, int)).
const char *const kForwardNI = "_Z36mathForwardFFT2D_ComplextoComplex_NIPfS_ii";
const char *const kInverseNI = "_Z19mathInverseFFT2D_NIPfS_ii";
const char *const kForward = "_Z33mathForwardFFT2D_ComplextoComplexPfii";
const char *const kInverse = "_Z16mathInverseFFT2DPfii";

} // namespace

TFFTDataContainer::TFFTDataContainer(int Width, int Height, bool ComplexData)
    : TDataContainer(Width, Height, ComplexData)
{
    BindMathLibrary();
}

TFFTDataContainer::~TFFTDataContainer() = default; // planes, then the library handle

QString TFFTDataContainer::MathLibraryPath()
{
    const QString dir = oi::executableDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/libOIMath64.so");
}

void TFFTDataContainer::BindMathLibrary()
{
    // The switch: 0 (or "0x0") is off; any other integer, a value that is not
    // an integer, or no key at all is on. Nothing writes it.
    const oi::IniFile settings(oi::settingsFilePath());
    FUseMKL = settings.readBool(QStringLiteral("Advanced"), QStringLiteral("UseFastFFTLibrary"), true);
    if (!FUseMKL)
        return;
    // Always by absolute path from the executable's folder: a bare name would
    // let a library planted on the search path run in this process.
    auto library = std::make_unique<oi::SharedLibrary>();
    if (library->open(MathLibraryPath())) {
        DoFFT_MKL = reinterpret_cast<TForwardFFT_MKL>(library->symbol(kForward));
        DoIFFT_MKL = reinterpret_cast<TInverseFFT_MKL>(library->symbol(kInverse));
        DoFFT_NI_MKL = reinterpret_cast<TForwardFFT_NI_MKL>(library->symbol(kForwardNI));
        DoIFFT_NI_MKL = reinterpret_cast<TInverseFFT_NI_MKL>(library->symbol(kInverseNI));
    }
    // A library without both split entry points counts as absent: the
    // transforms never call a missing entry point.
    if (!library->isOpen() || !DoFFT_NI_MKL || !DoIFFT_NI_MKL) {
        DoFFT_MKL = nullptr;
        DoIFFT_MKL = nullptr;
        DoFFT_NI_MKL = nullptr;
        DoIFFT_NI_MKL = nullptr;
        FUseMKL = false;
        return;
    }
    Handle = std::move(library);
}

int TFFTDataContainer::ForwardFFT()
{
    if (FUseMKL && ok()) {
        if (ForwardFFT_MKL() == 0)
            return 0;
        // The library could not run this size: say so, then do it ourselves.
        LogMessage(QString::fromLatin1(kForwardFailed));
        return RadixTransform(Direction::ForwardReal) ? 0 : -1;
    }
    return ForwardFFTRadix();
}

int TFFTDataContainer::ForwardFFTComplex()
{
    if (FUseMKL && ok() && FComplexPtr) {
        if (DoFFT_NI_MKL(FIntensityPtr, FComplexPtr, FWidth, FHeight) == 0)
            return 0;
        LogMessage(QString::fromLatin1(kForwardFailed));
    }
    if (RadixTransform(Direction::ForwardComplex))
        return 0;
    if (!FUseMKL)
        LogMessage(QString::fromLatin1(kForwardFailed));
    return -1;
}

int TFFTDataContainer::InverseFFT()
{
    if (FUseMKL && ok()) {
        if (InverseFFT_MKL() == 0)
            return 0;
        LogMessage(QString::fromLatin1(kInverseFailed));
        return RadixTransform(Direction::Inverse) ? 0 : -1;
    }
    return InverseFFTRadix();
}

int TFFTDataContainer::ForwardFFT_MKL()
{
    if (!DoFFT_NI_MKL || !ok() || !FComplexPtr)
        return -1;
    // The input is real: plane 2's old content must not enter the spectrum.
    ZeroImaginaryPlane();
    return DoFFT_NI_MKL(FIntensityPtr, FComplexPtr, FWidth, FHeight) == 0 ? 0 : -1;
}

int TFFTDataContainer::InverseFFT_MKL()
{
    if (!DoIFFT_NI_MKL || !ok() || !FComplexPtr)
        return -1;
    return DoIFFT_NI_MKL(FIntensityPtr, FComplexPtr, FWidth, FHeight) == 0 ? 0 : -1;
}

int TFFTDataContainer::ForwardFFTRadix()
{
    if (RadixTransform(Direction::ForwardReal))
        return 0;
    LogMessage(QString::fromLatin1(kForwardFailed));
    return -1;
}

int TFFTDataContainer::InverseFFTRadix()
{
    if (RadixTransform(Direction::Inverse))
        return 0;
    LogMessage(QString::fromLatin1(kInverseFailed));
    return -1;
}

bool TFFTDataContainer::RadixTransform(Direction direction)
{
    if (!ok() || !FComplexPtr)
        return false;
    // Both sides are checked before the planes are touched, so a refused size
    // leaves them as they were.
    if (!RadixLengthSupported(FWidth) || !RadixLengthSupported(FHeight))
        return false;
    try {
        switch (direction) {
        case Direction::ForwardReal:
            oi::RadixForwardFFT2D(FIntensityPtr, FComplexPtr, FWidth, FHeight);
            break;
        case Direction::ForwardComplex:
            oi::RadixForwardComplexFFT2D(FIntensityPtr, FComplexPtr, FWidth, FHeight);
            break;
        case Direction::Inverse:
            oi::RadixInverseFFT2D(FIntensityPtr, FComplexPtr, FWidth, FHeight);
            break;
        }
    } catch (const std::exception &) {
        return false;
    } catch (...) {
        return false;
    }
    return true;
}
