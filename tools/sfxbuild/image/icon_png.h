// The publisher's icon made to fit a program's room: every image of an .ico
// file read into pixels and written again as a 32-bit PNG (the smallest
// form Windows Vista and later draw at any size), one image a size, in the
// order Windows needs them. The same icon gives the same bytes from every
// build of the tool: one zlib level and filter choice, no time, no text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/program/icon_file.h"

namespace sfxtools {

// An image's pixels: RGBA, 8 bits each, alpha not premultiplied, top row first.
struct IconPixels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The pixels of an icon image: a BITMAPINFOHEADER with 1, 4, 8, 24 or 32
// bits a pixel and its mask, or a PNG file (8 bits a channel, not
// interlaced). False with `error` for anything else.
bool DecodeIconImage(const IconImage& image, IconPixels* pixels, std::string* error);

// A PNG file of `pixels` (colour type 6): of the five filters, the one whose
// rows zlib (level 9) packs smallest; no chunk but IHDR, IDAT and IEND.
std::vector<uint8_t> EncodePng(const IconPixels& pixels);

// The images as 32-bit PNGs, one for each size (of several, the one with the
// most bits a pixel), ordered 32, 16 and 48 pixels first, then the others
// from small to large. An image that cannot be read stays as it is, in its
// place by size. `dropped` gets the descriptions of images left out for a
// better one of their size.
std::vector<IconImage> FitIconImages(const std::vector<IconImage>& images, std::vector<std::string>* dropped);

}  // namespace sfxtools
