// Stand-ins for libOIMath64.so in the binding tests of the FFT container:
//  OI_STUB_NOSPLIT  exports only the interleaved pair (no split entry points);
//  OI_STUB_FAILING  exports all four, and the split pair refuses every call
//                   (returns -1 and leaves the planes alone).
#define OI_EXPORT __attribute__((visibility("default")))

OI_EXPORT int mathForwardFFT2D_ComplextoComplex(float *, int, int) { return 0; }
OI_EXPORT int mathInverseFFT2D(float *, int, int) { return 0; }

#ifdef OI_STUB_FAILING
OI_EXPORT int mathForwardFFT2D_ComplextoComplex_NI(float *, float *, int, int) { return -1; }
OI_EXPORT int mathInverseFFT2D_NI(float *, float *, int, int) { return -1; }
#endif
