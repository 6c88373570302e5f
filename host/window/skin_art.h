// The skin artwork of the device window, drawn by this code: the device as
// it looks at rest, and the same with every key pressed, the LED lit and
// the trackwheel in its other rotation phase. Both are RGB images at Large
// size and, averaged 2 x 2, at Actual size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/window/window_model.h"

struct SkinImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows without padding
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

struct SkinArt {
    SkinImage normal[2];   // [0] Large, [1] Actual size
    SkinImage pressed[2];
};

// Draws what the window shows first, the device at rest at Large size; the
// display must be open. False when the image cannot be made.
bool SkinPaint(const WindowModel& model, SkinArt* art);
// Draws the rest (every key pressed, and both at Actual size): the window
// makes it once it is on the screen, so that the first frame comes sooner.
bool SkinPaintRest(const WindowModel& model, SkinArt* art);
bool SkinArtComplete(const SkinArt& art);

// The window icon, size x size RGBA pixels (transparent around the device).
std::vector<uint8_t> SkinIcon(int size);
