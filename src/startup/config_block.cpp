// The configuration block of the image, with its default contents: blank
// RunField and InfoText, the default banner, and the trade mark sign in the
// form every code page shows.
#include "startup/run_field.h"

static constexpr char DefaultBanner[] = "Unpacks its files into the folder below.";

static constexpr ConfigBlock DefaultConfigBlock() {
    ConfigBlock block{};
    for (uint32_t i = 0; i < ConfigMarkerSize; ++i) block.Marker[i] = ConfigMarkerText[i];
    for (char& c : block.RunField) c = ' ';
    for (char& c : block.InfoText) c = ' ';
    for (uint32_t i = 0; i < BannerTextSize; ++i)
        block.BannerText[i] = i < sizeof DefaultBanner - 1 ? DefaultBanner[i] : ' ';
    block.BannerText[BannerTextSize] = 0;
    for (uint32_t i = 0; i < sizeof TrademarkFallback; ++i) block.TrademarkSign[i] = TrademarkFallback[i];
    return block;
}

__attribute__((section(".sfxcfg"), used)) constinit ConfigBlock StubConfig = DefaultConfigBlock();

char (&RunField)[RunFieldSize] = StubConfig.RunField;
char (&InfoText)[InfoTextSize] = StubConfig.InfoText;
char (&BannerText)[BannerTextSize + 1] = StubConfig.BannerText;
