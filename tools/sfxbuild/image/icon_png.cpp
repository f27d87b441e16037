/*
 * Turns the images of an icon into 32-bit PNGs. An image's leading bytes decide whether it is read
 * as a PNG or as a bitmap with a mask; both decoders produce the same top-down RGBA pixels, which
 * are then filtered, compressed and wrapped in PNG chunks. Decoding and encoding share one filter
 * routine, so its two directions must stay exact inverses. The selection step sorts by the sizes
 * in the icon's directory first and decodes only the winner of each size.
 */
#include "sfxbuild/image/icon_png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sfxtools {

namespace {

constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t MaxSide = 256;  // the largest image an icon holds
constexpr int ZlibLevel = 9;

// These readers do not check bounds; a caller compares the offset with b.size() first.
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    // Only the top byte needs the cast: promoted to int, a value of 128 or more shifted by 24
    // would reach the sign bit.
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

bool IsPng(const std::vector<uint8_t>& data) {
    return data.size() >= sizeof PngSignature && std::memcmp(data.data(), PngSignature, sizeof PngSignature) == 0;
}

bool Fail(std::string* error, const char* what) {
    *error = what;
    return false;
}

// A BITMAPINFOHEADER image: colour rows, then the AND mask, both bottom-up,
// each row padded to 4 bytes; height counts both.
bool DecodeBitmap(const std::vector<uint8_t>& b, IconPixels* p, std::string* error) {
    // The length test comes first because the header fields are read at fixed offsets below 40.
    // The header's own size is later the offset of the palette, so it has to lie inside the data.
    if (b.size() < 40 || Le32(b, 0) < 40 || Le32(b, 0) > b.size()) return Fail(error, "no bitmap header");
    // The stored height counts colour rows and mask rows, so a 32-pixel icon says 64. A negative
    // height stays negative after halving and is refused below.
    int32_t width = static_cast<int32_t>(Le32(b, 4)), height = static_cast<int32_t>(Le32(b, 8)) / 2;
    uint32_t bits = Le16(b, 14), compression = Le32(b, 16), used = Le32(b, 32);
    if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > MaxSide || static_cast<uint32_t>(height) > MaxSide)
        return Fail(error, "an image size beyond 256 pixels");
    if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return Fail(error, "a compressed bitmap or an unusual depth");
    // A count of 0 means the full palette for the depth, such as 16 entries for 4 bits. Above 8
    // bits the pixels carry their colour themselves.
    size_t palette = bits <= 8 ? (used ? used : 1u << bits) : 0;
    if (palette > 256) return Fail(error, "a palette of more than 256 colours");
    size_t colours = Le32(b, 0) + 4 * palette;
    // Rounds a row's bits up to whole 32-bit units: 17 pixels of 24 bits are 408 bits, (408 + 31)
    // / 32 = 13 units, so 52 bytes for 51 used.
    size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4, maskStride = (static_cast<size_t>(width) + 31) / 32 * 4;
    size_t mask = colours + stride * height;
    // The unchecked reads in the loops below rest on this test: palette, colour rows and mask all
    // end at or before this offset.
    if (mask + maskStride * height > b.size()) return Fail(error, "the bitmap is cut short");
    p->width = width;
    p->height = height;
    p->rgba.assign(size_t{4} * width * height, 0);
    bool anyAlpha = false;
    for (int32_t y = 0; y < height; ++y) {
        // Output row 0 is the last stored row, for colours and mask alike.
        size_t row = colours + stride * (height - 1 - y), maskRow = mask + maskStride * (height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* out = &p->rgba[4 * (size_t{static_cast<uint32_t>(y)} * width + x)];
            size_t at;
            if (bits <= 8) {
                size_t bit = static_cast<size_t>(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 5 starts at bit
                // 20: byte 2, shift 8 - 4 - 4 = 0, the low half; pixel 4 gets shift 4, the high
                // half.
                uint32_t index = (b[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // The palette may be shorter than the depth allows; a larger index would read past
                // it, so it takes the first colour.
                if (index >= palette) index = 0;
                at = Le32(b, 0) + 4 * index;
            } else {
                at = row + static_cast<size_t>(x) * bits / 8;
            }
            // Bitmaps store blue, green, red; the output wants red first.
            out[0] = b[at + 2];
            out[1] = b[at + 1];
            out[2] = b[at];
            out[3] = bits == 32 ? b[at + 3] : 0;
            anyAlpha |= out[3] != 0;
            bool masked = (b[maskRow + x / 8] >> (7 - x % 8)) & 1;
            // A set mask bit means transparent. At 32 bits the image's own alpha stands, unless
            // the whole image turns out to have none.
            if (bits != 32) out[3] = masked ? 0 : 255;
        }
    }
    // A 32-bit image whose alpha is all zero was made for the mask.
    if (bits == 32 && !anyAlpha)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // This needs a second pass because anyAlpha is final only after the last pixel.
                // The colours already written stay.
                size_t maskRow = mask + maskStride * (height - 1 - y);
                bool masked = (b[maskRow + x / 8] >> (7 - x % 8)) & 1;
                p->rgba[4 * (size_t{static_cast<uint32_t>(y)} * width + x) + 3] = masked ? 0 : 255;
            }
    return true;
}

uint8_t Paeth(int a, int b, int c) {
    // Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20,
    // c = 12 the estimate is 18, the distances are 8, 2 and 6, and b wins. Another tie order would
    // not match other PNG software.
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes (decode) or applies (encode) filter `kind` on `row` against `previous`.
void Filter(uint8_t kind, const uint8_t* row, const uint8_t* previous, size_t length, size_t pixel, uint8_t* out,
            bool decode) {
    for (size_t i = 0; i < length; ++i) {
        // The left neighbour must be the unfiltered byte: when decoding that is the output just
        // written, when encoding the input. Bytes left of the first pixel count as 0.
        int a = i >= pixel ? (decode ? out[i - pixel] : row[i - pixel]) : 0, b = previous[i],
            c = i >= pixel ? previous[i - pixel] : 0;
        int predictor = kind == 1 ? a : kind == 2 ? b : kind == 3 ? (a + b) / 2 : kind == 4 ? Paeth(a, b, c) : 0;
        // The cast wraps modulo 256, which makes the step reversible: 5 - 10 is stored as 251, and
        // 251 + 10 gives 5 again.
        out[i] = static_cast<uint8_t>(decode ? row[i] + predictor : row[i] - predictor);
    }
}

bool DecodePng(const std::vector<uint8_t>& b, IconPixels* p, std::string* error) {
    size_t at = sizeof PngSignature;
    uint32_t width = 0, height = 0;
    uint8_t type = 0;
    std::vector<uint8_t> packed, palette, transparency;
    while (at + 12 <= b.size()) {
        uint32_t length = Be32(b, at);
        // Subtracting from the size cannot wrap, since the loop condition guarantees 12 bytes;
        // adding a huge length to the offset could.
        if (length > b.size() - at - 12) return Fail(error, "a PNG chunk is cut short");
        std::string kind(b.begin() + at + 4, b.begin() + at + 8);
        auto data = b.begin() + at + 8;
        if (kind == "IHDR" && length >= 13) {
            width = Be32(b, at + 8);
            height = Be32(b, at + 12);
            type = b[at + 17];
            if (b[at + 16] != 8 || b[at + 20] != 0 || b[at + 18] != 0 || b[at + 19] != 0)
                return Fail(error, "a PNG with other than 8 bits a channel, or interlaced");
        } else if (kind == "PLTE") {
            palette.assign(data, data + length);
        } else if (kind == "tRNS") {
            transparency.assign(data, data + length);
        } else if (kind == "IDAT") {
            // The data may be split over several chunks that form one zlib stream, so they are
            // joined in file order and unpacked after the loop.
            packed.insert(packed.end(), data, data + length);
        } else if (kind == "IEND") {
            break;
        }
        at += 12 + length;
    }
    // Bytes a pixel, indexed by colour type; 0 marks the numbers that are no colour type.
    static constexpr uint8_t Channels[] = {1, 0, 3, 1, 2, 0, 4};
    // Without an IHDR chunk both sides are still 0 and fail here. The limit also bounds the
    // buffers allocated below.
    if (!width || !height || width > MaxSide || height > MaxSide) return Fail(error, "a PNG beyond 256 pixels");
    if (type > 6 || !Channels[type]) return Fail(error, "an unknown PNG colour type");
    size_t pixel = Channels[type], stride = pixel * width;
    // Each row is preceded by its filter byte: 16 RGBA pixels take 65 bytes, 16 rows 1040. The
    // unpacked data must have exactly this length.
    std::vector<uint8_t> raw((stride + 1) * height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size())
        return Fail(error, "the PNG's data does not unpack");
    std::vector<uint8_t> previous(stride, 0), row(stride);
    p->width = width;
    p->height = height;
    p->rgba.assign(size_t{4} * width * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t kind = raw[y * (stride + 1)];
        if (kind > 4) return Fail(error, "an unknown PNG filter");
        Filter(kind, &raw[y * (stride + 1) + 1], previous.data(), stride, pixel, row.data(), true);
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* in = &row[x * pixel];
            uint8_t* out = &p->rgba[4 * (size_t{y} * width + x)];
            switch (type) {
            case 0: out[0] = out[1] = out[2] = in[0]; out[3] = 255; break;
            case 2: std::copy_n(in, 3, out); out[3] = 255; break;
            case 3:
                if (3u * in[0] + 3 > palette.size()) return Fail(error, "a PNG colour beyond its palette");
                std::copy_n(&palette[3u * in[0]], 3, out);
                // The transparency list may be shorter than the palette; colours beyond its end
                // are opaque.
                out[3] = in[0] < transparency.size() ? transparency[in[0]] : 255;
                break;
            case 4: out[0] = out[1] = out[2] = in[0]; out[3] = in[1]; break;
            default: std::copy_n(in, 4, out); break;
            }
        }
        // The unfiltered row becomes the reference for the next one; the old buffer is overwritten
        // in full.
        std::swap(previous, row);
    }
    return true;
}

void PutChunk(std::vector<uint8_t>& out, const char* kind, const std::vector<uint8_t>& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the kind and the data but not the length, so it starts here.
    size_t start = out.size();
    out.insert(out.end(), kind, kind + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Windows looks for 32 pixels first (the desktop, Alt+Tab), then 16 (the
// title bar, lists), then 48 (large icons).
int Rank(uint32_t side) {
    switch (side) {
    case 32: return 0;
    case 16: return 1;
    case 48: return 2;
    default: return 3;
    }
}

}  // namespace

// A failure can leave partly filled pixels, so they are usable only when this returns true.
bool DecodeIconImage(const IconImage& image, IconPixels* pixels, std::string* error) {
    *pixels = {};
    return IsPng(image.data) ? DecodePng(image.data, pixels, error) : DecodeBitmap(image.data, pixels, error);
}

std::vector<uint8_t> EncodePng(const IconPixels& p) {
    size_t stride = size_t{4} * p.width;
    // Fully transparent pixels all become 0,0,0,0: their colour is never
    // drawn and packs best as zeros.
    std::vector<uint8_t> rgba = p.rgba;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (!rgba[i + 3]) std::fill_n(&rgba[i], 4, 0);
    std::vector<uint8_t> best;
    std::vector<uint8_t> zero(stride, 0);
    // One filter serves the whole image in each trial, rather than one chosen row by row.
    for (uint8_t kind = 0; kind <= 4; ++kind) {
        std::vector<uint8_t> filtered((stride + 1) * p.height);
        for (uint32_t y = 0; y < p.height; ++y) {
            filtered[y * (stride + 1)] = kind;
            Filter(kind, &rgba[y * stride], y ? &rgba[(y - 1) * stride] : zero.data(), stride, 4,
                   &filtered[y * (stride + 1) + 1], false);
        }
        uLongf size = compressBound(static_cast<uLong>(filtered.size()));
        std::vector<uint8_t> packed(size);
        if (compress2(packed.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), ZlibLevel) != Z_OK)
            continue;
        packed.resize(size);
        // Only a strictly smaller result replaces the best, so a tie keeps the lower filter number
        // and the output stays repeatable.
        if (best.empty() || packed.size() < best.size()) best = std::move(packed);
    }
    std::vector<uint8_t> out(std::begin(PngSignature), std::end(PngSignature));
    std::vector<uint8_t> header;
    PutBe32(header, p.width);
    PutBe32(header, p.height);
    // 8 bits a channel, colour type 6 (RGBA), then compression, filter method and interlacing, all
    // 0.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", best);
    PutChunk(out, "IEND", {});
    return out;
}

std::vector<IconImage> FitIconImages(const std::vector<IconImage>& images, std::vector<std::string>* dropped) {
    // One image a size is chosen by what the file's directory says, before
    // any is decoded: a file of thousands of images costs one decode a size.
    struct Candidate {
        uint32_t side;
        uint16_t bits;
        const IconImage* image;
    };
    std::vector<Candidate> candidates;
    // The directory stores a side in one byte, with 0 for 256. A PNG ranks as 32 bits whatever its
    // entry says.
    for (const IconImage& image : images)
        candidates.push_back({image.width ? image.width : 256u,
                              static_cast<uint16_t>(IsPng(image.data) ? 32 : image.bitCount), &image});
    // Of one size, the image with the most bits a pixel, then the first.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.side != b.side) return a.side < b.side;
        return a.bits > b.bits;
    });
    std::vector<IconImage> kept;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // The best image leads its run of equal sizes: with 32-pixel images of 4, 32 and 8 bits,
        // the 32-bit one is kept and the others are reported as dropped.
        if (i && candidates[i].side == candidates[i - 1].side) {
            dropped->push_back(candidates[i].image->Describe() + " (a better image of that size is kept)");
            continue;
        }
        IconImage image = *candidates[i].image;
        IconPixels pixels;
        std::string error;
        // An image that cannot be decoded or is not square passes through with its bytes and
        // directory fields unchanged.
        if (DecodeIconImage(image, &pixels, &error) && pixels.width == pixels.height) {
            // The size comes from the decoded pixels, not from the directory; 256 becomes 0 to fit
            // the byte.
            image.width = image.height = static_cast<uint8_t>(pixels.width % 256);
            image.colorCount = 0;
            image.planes = 1;
            image.bitCount = 32;
            image.data = EncodePng(pixels);
        }
        kept.push_back(std::move(image));
    }
    // Sides 16, 24, 32, 48 and 256 come out as 32, 16, 48, 24, 256. RewriteResources adds images
    // in this order while they fit, so it also decides which get the room.
    std::stable_sort(kept.begin(), kept.end(), [](const IconImage& a, const IconImage& b) {
        uint32_t sa = a.width ? a.width : 256u, sb = b.width ? b.width : 256u;
        return Rank(sa) != Rank(sb) ? Rank(sa) < Rank(sb) : sa < sb;
    });
    return kept;
}

}  // namespace sfxtools
