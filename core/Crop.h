#pragma once
// Rectangle copies with zeros outside the source, and the two FFT paddings.
//
// A padded plane R holds the source W x H in its middle, surrounded by bands
// that blend opposite edges into each other, so R taken as periodic has no
// seam. The caller transforms R and reads the source back from it.
//
// Where the source sits in R: at column PaddedSourceOffset(R width, W) and
// row PaddedSourceOffset(R height, H), that is Ceil((R width - W) / 2). When
// the border is odd this is one MORE than the PadX / PadY that PadForFFT
// reports (PadX is the part of the border cut off on the left, not where the
// source starts): read the source back through PaddedSourceOffset, never at
// PadX.
//
// Every function that returns a container gives a new one that the caller
// owns; null when a container could not be allocated (the container logged
// why) or the source is empty. Nothing outside the source is ever read.
#include <memory>

class TDataContainer;
class TDataContainerRGB;
class TFFTDataContainer;
class TFImage;

// A Width x Height FFT container without plane 2 whose element (j, i) is
// Source (Left + j, Top + i) where that lies inside Source, 0 elsewhere; Left
// and Top may be negative.
std::unique_ptr<TFFTDataContainer> CropToFFTContainer(const TDataContainer &Source, int Left, int Top, int Width,
                                                      int Height);
// The same from the image into three planes, the float values as they are
// whatever the image's colour model.
std::unique_ptr<TDataContainerRGB> CropImageToRGBContainer(const TFImage &Image, int Left, int Top, int Width,
                                                           int Height);

// The number of FFT radices (10, 8, 5, 4, 3, 2, largest first, each taken as
// often as it divides) that can be split off n; what remains is not looked
// at. 1 gives 1; 7 gives 0; 1080 gives 5 (10, 4, 3, 3, 3).
int CountSmallFactors(int n);

// Column (or row) of the padded plane of length PaddedLength at which a
// source of SourceLength starts: Ceil((PaddedLength - SourceLength) / 2).
int PaddedSourceOffset(int PaddedLength, int SourceLength);

// One channel (0 red, 1 green, 2 blue) of the image, padded: a container
// without plane 2 of (W + ex) x (H + ey), where W + ex and H + ey split into
// at least four small FFT radices. Null for another channel number.
std::unique_ptr<TDataContainer> PadImageForFFT(const TFImage &Image, int Channel);
// The same into plane 1 of Dest, which must already have the padded size (a
// worker pads every channel into one plane it keeps). The padding works on a
// plane larger than the result: Scratch holds it between calls, made here
// when null or of another size, so a run of channels maps it once; the
// values never depend on what Scratch held. False, Dest unchanged, for
// another channel number or size, or when Scratch cannot be allocated.
bool PadImageForFFTInto(const TFImage &Image, int Channel, TDataContainer &Dest,
                        std::unique_ptr<TDataContainer> &Scratch);

// Plane 1 of Source padded by a quarter of its size on each axis (at least 3):
// an FFT container with a zero plane 2 of (W + ex) x (H + ey), ready for
// ForwardFFT. PadX := ex div 2 and PadY := ey div 2 are the columns and rows
// of the full border cut away on the left and top; the source starts at
// PaddedSourceOffset, one further when ex or ey is odd. On failure PadX and
// PadY are 0.
std::unique_ptr<TFFTDataContainer> PadForFFT(const TDataContainer &Source, int &PadX, int &PadY);
// The same into Dest, which must already have the padded size (workers keep
// one plane for all their channels); false, with PadX and PadY 0, when it
// has not or memory runs out.
bool PadForFFTInto(const TDataContainer &Source, TFFTDataContainer &Dest, int &PadX, int &PadY);
// The same from a bare W x H plane (row y at Source + y W).
bool PadForFFTInto(const float *Source, int W, int H, TFFTDataContainer &Dest, int &PadX, int &PadY);

namespace oi {

// Border added to a side of length `length` (the transform length is
// length + border). PadImageForFFT: from length div 15 up until the transform
// length splits into at least four small radices; PadForFFT: length div 4;
// both at least 3.
int padImageBorder(int length);
int padForFFTBorder(int length);

} // namespace oi
