// Layout of the configuration block inside the stub image, shared by the stub
// and by the tools that fill it in.
//
// The block is compiled into its own section ".sfxcfg", which the linker
// places with the code and read-only data; it starts with a 16-byte marker
// that occurs nowhere else in the image, so a tool finds it by searching the
// file for the marker, without knowing the build:
//
//   offset  size  content
//        0    16  ConfigMarkerText, NUL-padded
//       16    58  RunField    blank-padded
//       74   200  InfoText    blank-padded, lines broken by CR LF
//      274    65  BannerText  blank-padded
//      339     1  NUL after BannerText
//      340     5  TrademarkSign  NUL-padded: the trade mark sign in the program's
//                 code page, or TrademarkFallback where the code page lacks one
//
// A tool writes the fields in place; the image's length never changes,
// so the archive still starts at StubImageSize.
#pragma once
#include <stdint.h>

#include "format/program_layout.h"

constexpr uint32_t ConfigMarkerSize = 16;
constexpr char ConfigMarkerText[] = "VemixSfxConfig#1";  // exactly 16 characters, no NUL in the image
constexpr uint32_t RunFieldSize = 58;
constexpr uint32_t InfoTextSize = 200;
constexpr uint32_t BannerTextSize = 65;

constexpr uint32_t RunFieldOffset = ConfigMarkerSize;
constexpr uint32_t InfoTextOffset = RunFieldOffset + RunFieldSize;
constexpr uint32_t BannerTextOffset = InfoTextOffset + InfoTextSize;
constexpr uint32_t TrademarkSignOffset = BannerTextOffset + BannerTextSize + 1;
constexpr uint32_t TrademarkSignSize = 4;  // without its NUL
constexpr uint32_t ConfigBlockSize = TrademarkSignOffset + TrademarkSignSize + 1;

// The sign of the credit in the About text, U+2122 in UTF-8; a tool writes it
// in the program's code page, or the fallback where that page has no such sign
// (the DOS pages, 874 and the East Asian pages), and the stub shows those bytes.
constexpr char TrademarkSignUtf8[] = "\xE2\x84\xA2";
constexpr char TrademarkFallback[] = "(TM)";
static_assert(sizeof TrademarkFallback - 1 <= TrademarkSignSize && sizeof TrademarkSignUtf8 - 1 <= TrademarkSignSize,
              "either form fits the field");

struct ConfigBlock {
    char Marker[ConfigMarkerSize];
    char RunField[RunFieldSize];
    char InfoText[InfoTextSize];
    char BannerText[BannerTextSize + 1];
    char TrademarkSign[TrademarkSignSize + 1];
};

static_assert(sizeof(ConfigMarkerText) == ConfigMarkerSize + 1, "the marker fills its 16 bytes");
static_assert(sizeof(ConfigBlock) == ConfigBlockSize, "the block is packed");
static_assert(InfoTextOffset == 74 && BannerTextOffset == 274 && TrademarkSignOffset == 340,
              "offsets are part of the file format");
