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
//
// A tool writes the three fields in place; the image's length never changes,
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
constexpr uint32_t ConfigBlockSize = BannerTextOffset + BannerTextSize + 1;

struct ConfigBlock {
    char Marker[ConfigMarkerSize];
    char RunField[RunFieldSize];
    char InfoText[InfoTextSize];
    char BannerText[BannerTextSize + 1];
};

static_assert(sizeof(ConfigMarkerText) == ConfigMarkerSize + 1, "the marker fills its 16 bytes");
static_assert(sizeof(ConfigBlock) == ConfigBlockSize, "the block is packed");
static_assert(InfoTextOffset == 74 && BannerTextOffset == 274, "offsets are part of the file format");
