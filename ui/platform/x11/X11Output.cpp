/*
 * Draws a window's picture into its X11 window with plain image requests on Qt's own xcb
 * connection, converting no pixels; an output is made only where the server's pixel layout matches
 * the picture's. Showing and blackening send at once and also note their areas, and the end of the
 * frame hands those notes to FResend and sets a timer for what must be sent again. A frame's
 * drawing must therefore come before its EndFrame, and the image last shown must stay alive while
 * a re-send can still read it.
 */
#include "X11Output.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

bool TX11Output::TakesPictureAsIs(const TLayout& Layout) {
    // Rows go out as they lie in memory, so both sides must read the same number from the same
    // bytes. Red, 0xff0000, lies as 00 00 ff 00 on a little-endian machine, and an LSB-first
    // server reads it back as 0xff0000. With 32 bits per pixel, rows also meet the 32-bit padding
    // without filler.
    return Layout.LittleEndianMachine && Layout.ServerLsbFirst && Layout.Depth == 24 &&
           Layout.BitsPerPixel == 32 && Layout.ScanlinePad == 32 && Layout.TrueColor &&
           Layout.RedMask == 0xff0000 && Layout.GreenMask == 0xff00 && Layout.BlueMask == 0xff;
}

struct TX11Output::TConnection {
    xcb_connection_t* Connection = nullptr;
    xcb_gcontext_t Black = 0;
    /// The most bytes of pixels one image request can carry.
    std::size_t MaxBytes = 0;
};

namespace {

/// The X server's description of Visual, or null.
const xcb_visualtype_t* FindVisual(const xcb_setup_t* Setup, xcb_visualid_t Visual) {
    // The iterators walk memory that belongs to the connection, so the visual returned must not be
    // freed.
    for (auto Screens = xcb_setup_roots_iterator(Setup); Screens.rem; xcb_screen_next(&Screens))
        for (auto Depths = xcb_screen_allowed_depths_iterator(Screens.data); Depths.rem;
             xcb_depth_next(&Depths))
            for (auto Visuals = xcb_depth_visuals_iterator(Depths.data); Visuals.rem;
                 xcb_visualtype_next(&Visuals))
                if (Visuals.data->visual_id == Visual)
                    return Visuals.data;
    return nullptr;
}

/// What the server says about the pixels of Window; empty when it cannot say.
std::optional<TX11Output::TLayout> LayoutOf(xcb_connection_t* Connection, xcb_window_t Window) {
    const xcb_setup_t* Setup = xcb_get_setup(Connection);
    // Both requests go out before either reply is awaited, which saves a round trip.
    const auto GeometryCookie = xcb_get_geometry(Connection, Window);
    const auto AttributesCookie = xcb_get_window_attributes(Connection, Window);
    xcb_get_geometry_reply_t* Geometry =
        xcb_get_geometry_reply(Connection, GeometryCookie, nullptr);
    xcb_get_window_attributes_reply_t* Attributes =
        xcb_get_window_attributes_reply(Connection, AttributesCookie, nullptr);
    std::optional<TX11Output::TLayout> Layout;
    const xcb_visualtype_t* Visual = Attributes ? FindVisual(Setup, Attributes->visual) : nullptr;
    if (Geometry && Visual) {
        Layout.emplace();
        Layout->LittleEndianMachine = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        Layout->ServerLsbFirst = Setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        Layout->Depth = Geometry->depth;
        // Stays 0 if the server lists no format for this depth, and TakesPictureAsIs then refuses
        // the layout.
        Layout->BitsPerPixel = 0;
        Layout->ScanlinePad = 0;
        for (auto Formats = xcb_setup_pixmap_formats_iterator(Setup); Formats.rem;
             xcb_format_next(&Formats))
            if (Formats.data->depth == Geometry->depth) {
                Layout->BitsPerPixel = Formats.data->bits_per_pixel;
                Layout->ScanlinePad = Formats.data->scanline_pad;
            }
        Layout->TrueColor = Visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR;
        Layout->RedMask = Visual->red_mask;
        Layout->GreenMask = Visual->green_mask;
        Layout->BlueMask = Visual->blue_mask;
    }
    // xcb leaves its replies to the caller to free; a failed request gave null, which free
    // accepts.
    std::free(Geometry);
    std::free(Attributes);
    return Layout;
}

} // namespace

std::unique_ptr<TX11Output> TX11Output::For(QWidget& Window) {
    auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!X11 || !X11->connection())
        return nullptr;
    auto Link = std::make_unique<TConnection>();
    Link->Connection = X11->connection();
    // winId() makes the native window if there is none yet, so the queries below have one to ask
    // about.
    const auto Native = static_cast<xcb_window_t>(Window.winId());
    const std::optional<TLayout> Layout = LayoutOf(Link->Connection, Native);
    if (!Layout || !TakesPictureAsIs(*Layout))
        return nullptr;
    // Drawing that never asks the server for exposure events; it serves any window of the
    // screen and depth, should the native window be made anew.
    Link->Black = xcb_generate_id(Link->Connection);
    // The values follow the order of the mask bits: foreground 0, which is black under the masks
    // just checked, then graphics exposures off.
    const std::uint32_t Values[] = {0, 0};
    xcb_create_gc(Link->Connection, Link->Black, Native,
                  XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, Values);
    const std::size_t Header = sizeof(xcb_put_image_request_t);
    // The limit is counted in units of 4 bytes: 65535 units are 262140 bytes, which leaves 262116
    // for pixels after the 24-byte header.
    Link->MaxBytes = std::size_t(xcb_get_maximum_request_length(Link->Connection)) * 4 - Header;
    return std::unique_ptr<TX11Output>(new TX11Output(Window, std::move(Link)));
}

TX11Output::TX11Output(QWidget& Window, std::unique_ptr<TConnection> Connection)
    : FWindow(Window), FConnection(std::move(Connection)) {
    FResendTimer.setSingleShot(true);
    // A timer of its own, so that the ticks never wait on it.
    QObject::connect(&FResendTimer, &QTimer::timeout, &FResendTimer, [this] { SendAgain(); });
}

TX11Output::~TX11Output() {
    // Only the graphics context is the output's own; the connection is Qt's and stays open.
    xcb_free_gc(FConnection->Connection, FConnection->Black);
    xcb_flush(FConnection->Connection);
}

std::uint32_t TX11Output::Target() const {
    // Asked anew for each drawing, as the native window can change; 0 while there is none, and
    // nothing is sent then.
    return static_cast<std::uint32_t>(FWindow.internalWinId());
}

void TX11Output::Show(const QImage& Image, const QRect& Area) {
    // Only the address is kept, so a re-send reads the picture as it is by then.
    FImage = &Image;
    FFrameShown.push_back(Area & Image.rect());
    Put(Image, Area);
}

void TX11Output::EndFrame() {
    const auto Due = FResend.FrameEnded(FFrameShown, FFrameBlackened, TResend::TClock::now());
    FFrameShown.clear();
    FFrameBlackened.clear();
    if (!Due)
        return;
    // A small frame gets the pending time back unchanged, so restarting the timer does not put the
    // re-send off. Rounding up keeps it from firing early: 40.2 ms left become 41, and a time
    // already past becomes 0.
    const auto Wait = std::chrono::ceil<std::chrono::milliseconds>(*Due - TResend::TClock::now());
    FResendTimer.start(std::max<std::chrono::milliseconds>(Wait, std::chrono::milliseconds(0)));
}

void TX11Output::SendAgain() {
    const std::vector<QRect> Areas = FResend.Take();
    // Goes through Put rather than Show, so the areas are not noted as shown again and a re-send
    // cannot lead to another.
    if (FImage)
        for (const QRect& Area : Areas)
            Put(*FImage, Area);
}

void TX11Output::Put(const QImage& Image, const QRect& Area) {
    const QRect Inside = Area & Image.rect();
    const xcb_window_t Window = Target();
    if (Inside.isEmpty() || !Window)
        return;
    const std::size_t RowBytes = std::size_t(Inside.width()) * 4;
    // Splits the area into bands that fit a request. With 262116 bytes, a row 1000 pixels wide
    // takes 4000, so 65 rows fit and 200 rows go as 65, 65, 65 and 5.
    const int RowsPerRequest = std::max<int>(1, int(FConnection->MaxBytes / RowBytes));
    for (int Top = Inside.top(); Top <= Inside.bottom(); Top += RowsPerRequest) {
        const int Rows = std::min(RowsPerRequest, Inside.bottom() + 1 - Top);
        FRows.resize(std::size_t(Inside.width()) * std::size_t(Rows));
        for (int Row = 0; Row < Rows; ++Row) {
            const auto* Line =
                reinterpret_cast<const std::uint32_t*>(Image.constScanLine(Top + Row));
            // The request carries the band's rows without gaps, while the image's rows are as wide
            // as the whole picture, so each is cut out and packed. The offset counts 32-bit
            // pixels, so the image must have that format.
            std::copy_n(Line + Inside.left(), Inside.width(),
                        FRows.data() + std::size_t(Row) * std::size_t(Inside.width()));
        }
        xcb_put_image(FConnection->Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, Window,
                      FConnection->Black, std::uint16_t(Inside.width()), std::uint16_t(Rows),
                      std::int16_t(Inside.left()), std::int16_t(Top), 0, 24,
                      std::uint32_t(FRows.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(FRows.data()));
        ++FSent.Frames;
        FSent.Bytes += static_cast<long long>(FRows.size()) * 4;
        FSent.ChangedPixels += static_cast<long long>(FRows.size());
    }
    // xcb holds requests back in a buffer; without this they could wait there until something else
    // flushes it.
    xcb_flush(FConnection->Connection);
}

void TX11Output::Blacken(const std::vector<QRect>& Areas) {
    const xcb_window_t Window = Target();
    // Noted even when there is no window to draw to: any area that is not empty makes the frame a
    // large one for FResend.
    FFrameBlackened.insert(FFrameBlackened.end(), Areas.begin(), Areas.end());
    if (Areas.empty() || !Window)
        return;
    std::vector<xcb_rectangle_t> Rectangles;
    for (const QRect& Area : Areas)
        Rectangles.push_back(xcb_rectangle_t{std::int16_t(Area.x()), std::int16_t(Area.y()),
                                             std::uint16_t(Area.width()),
                                             std::uint16_t(Area.height())});
    // Each rectangle takes 8 bytes of a request.
    const std::size_t PerRequest = std::max<std::size_t>(1, FConnection->MaxBytes / 8);
    // 262116 bytes hold 32764 rectangles; the last request takes what remains. MaxBytes was
    // reduced by an image request's header, which is larger than this request's, so a full batch
    // stays within the limit.
    for (std::size_t First = 0; First < Rectangles.size(); First += PerRequest)
        xcb_poly_fill_rectangle(FConnection->Connection, Window, FConnection->Black,
                                std::uint32_t(std::min(PerRequest, Rectangles.size() - First)),
                                Rectangles.data() + First);
    xcb_flush(FConnection->Connection);
}
