#pragma once
#include "platform/Bitmap24.h"
#include <QColor>

// The navigator picture of the tool dialogs: Source scaled to Height rows with
// its aspect kept, at most 240 wide (a wider one gets fewer rows). A source
// without pixels gives Width x Height filled with Color. Null when no bitmap
// can be made (Height not positive, or no memory).
oi::Bitmap24Ptr CreateThumbnail(const oi::Bitmap24Ptr &Source, int Width, int Height, const QColor &Color);
