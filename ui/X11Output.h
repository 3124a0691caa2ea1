#pragma once

#include <QObject>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

class QImage;
class QWidget;
class QWindow;

/// Puts parts of a picture straight into a window on the X server: one small image request per
/// change, with no shared memory, no reply and no event, which is all a few hundred changed
/// pixels need. Qt's own repaint of the window goes through its backing store, which then no
/// longer holds what the window shows; so every exposure of the window repaints it whole from
/// the picture.
class TX11Output : public QObject {
public:
    /// The output for Window's native window, or null when it is not on an X server or its
    /// pixels are not the 32-bit xRGB of the picture.
    static std::unique_ptr<TX11Output> For(QWidget& Window);
    ~TX11Output() override;

    /// Whether this output still belongs to Window's native window.
    bool Serves(const QWidget& Window) const;
    /// Puts Area (device pixels, inside Image) of Image at the same place in the window.
    void Put(const QImage& Image, const QRect& Area);
    /// Fills Areas (device pixels) of the window black.
    void FillBlack(const std::vector<QRect>& Areas);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TConnection;
    TX11Output(QWidget& Window, std::unique_ptr<TConnection> Connection);

    QWidget& FWindow;
    QWindow* FHandle;
    std::unique_ptr<TConnection> FConnection;
    std::vector<std::uint32_t> FRows;
};
