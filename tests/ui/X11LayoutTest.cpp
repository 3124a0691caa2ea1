// Which windows on an X server take the run's picture as it is, pixel for pixel: any other
// layout would show wrong colours or garbage, and must go through Qt's repaint instead.
#include "x11/X11Output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TLayout = TX11Output::TLayout;

struct TLayoutCase {
    const char* Name;
    TLayout Layout;
    bool TakesAsIs;
};

TLayout With(void (*Change)(TLayout&)) {
    TLayout Layout;
    Change(Layout);
    return Layout;
}

const TLayoutCase LayoutCases[] = {
    // The common desktop: depth 24 in 32-bit pixels, red in the third byte.
    {"Depth24Rgb", TLayout(), true},
    {"Depth24Bgr", With([](TLayout& L) {
         L.RedMask = 0xff;
         L.BlueMask = 0xff0000;
     }),
     false},
    {"Depth16", With([](TLayout& L) {
         L.Depth = 16;
         L.BitsPerPixel = 16;
         L.RedMask = 0xf800;
         L.GreenMask = 0x7e0;
         L.BlueMask = 0x1f;
     }),
     false},
    {"Depth15", With([](TLayout& L) {
         L.Depth = 15;
         L.BitsPerPixel = 16;
         L.RedMask = 0x7c00;
         L.GreenMask = 0x3e0;
         L.BlueMask = 0x1f;
     }),
     false},
    // Three bytes to a pixel: the picture's rows would be read a quarter too long.
    {"Depth24Packed", With([](TLayout& L) { L.BitsPerPixel = 24; }), false},
    {"Depth30", With([](TLayout& L) {
         L.Depth = 30;
         L.RedMask = 0x3ff00000;
         L.GreenMask = 0xffc00;
         L.BlueMask = 0x3ff;
     }),
     false},
    // A window with an alpha channel would take the picture's unused byte as its opacity.
    {"Depth32Argb", With([](TLayout& L) { L.Depth = 32; }), false},
    {"DirectColor", With([](TLayout& L) { L.TrueColor = false; }), false},
    {"ServerMsbFirst", With([](TLayout& L) { L.ServerLsbFirst = false; }), false},
    {"BigEndianMachine", With([](TLayout& L) {
         L.LittleEndianMachine = false;
         L.ServerLsbFirst = false;
     }),
     false},
};

class X11LayoutTest : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(X11LayoutTest, OnlyTheWindowsOwnLayoutTakesThePicture) {
    EXPECT_EQ(TX11Output::TakesPictureAsIs(GetParam().Layout), GetParam().TakesAsIs);
}

INSTANTIATE_TEST_SUITE_P(Layouts, X11LayoutTest, ::testing::ValuesIn(LayoutCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
