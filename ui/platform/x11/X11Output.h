#pragma once

#include "Resend.h"
#include "ScreenOutput.h"

#include <QRect>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class QImage;
class QWidget;

/// Puts parts of a picture straight into a window on the X server: one small image request per
/// change, with no shared memory, no reply and no event, which is all a few hundred changed
/// pixels need. The window's exposures come the same way, so every pixel of the window reaches
/// the server through this one connection, in the order it was painted.
class TX11Output : public TScreenOutput {
public:
    /// What the X server says about a window's pixels, and this machine's byte order.
    struct TLayout {
        bool LittleEndianMachine = true;
        /// The server's image byte order: least significant byte first.
        bool ServerLsbFirst = true;
        int Depth = 24;
        /// The pixmap format of Depth.
        int BitsPerPixel = 32;
        int ScanlinePad = 32;
        bool TrueColor = true;
        std::uint32_t RedMask = 0xff0000;
        std::uint32_t GreenMask = 0xff00;
        std::uint32_t BlueMask = 0xff;
    };
    /// Whether a window of Layout takes the picture's pixels as they are: 32 bits per pixel,
    /// red, green and blue in the low three bytes, in the machine's byte order.
    static bool TakesPictureAsIs(const TLayout& Layout);

    /// The output for Window's native window (created now if need be), or null when it is not on
    /// an X server or its pixels are not the 32-bit xRGB of the picture.
    static std::unique_ptr<TX11Output> For(QWidget& Window);
    ~TX11Output() override;

    bool DrawsExposures() const override { return true; }
    /// Puts Area (device pixels, inside Image) of Image at the same place in the window.
    void Show(const QImage& Image, const QRect& Area) override;
    /// Fills Areas (device pixels) of the window black.
    void Blacken(const std::vector<QRect>& Areas) override;
    /// Ends a frame; after a large one, what the next frames show is sent again (TResend).
    void EndFrame() override;
    TSent Sent() const override { return FSent; }

private:
    struct TConnection;
    TX11Output(QWidget& Window, std::unique_ptr<TConnection> Connection);
    /// The window's native window now, or 0 while it has none.
    std::uint32_t Target() const;
    /// Sends Area of Image to the window and flushes the connection.
    void Put(const QImage& Image, const QRect& Area);
    /// Sends what TResend remembered once more, from the picture as it is now.
    void SendAgain();

    QWidget& FWindow;
    std::unique_ptr<TConnection> FConnection;
    std::vector<std::uint32_t> FRows;
    /// The picture last shown: its owner's image, which lives as long as this output.
    const QImage* FImage = nullptr;
    /// What the frame being made has shown and blackened (device pixels).
    std::vector<QRect> FFrameShown;
    std::vector<QRect> FFrameBlackened;
    TResend FResend;
    QTimer FResendTimer;
    /// The image requests sent, their pixels' bytes and their area.
    TSent FSent;
};
