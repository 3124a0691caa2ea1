#include "Resend.h"

namespace {

long long AreaOf(const std::vector<QRect>& Rects) {
    long long Total = 0;
    for (const QRect& Rect : Rects)
        if (!Rect.isEmpty())
            Total += static_cast<long long>(Rect.width()) * Rect.height();
    return Total;
}

} // namespace

std::optional<TResend::TClock::time_point> TResend::FrameEnded(const std::vector<QRect>& Shown,
                                                               const std::vector<QRect>& Blackened,
                                                               TClock::time_point Now) {
    const bool Large = AreaOf(Blackened) > 0 || AreaOf(Shown) >= LargeArea;
    if (Large) {
        // What a large frame shows is not remembered: it is the update whose damage box the
        // drawing after it can vanish in. A second large update within the time starts it
        // again, keeping what came before.
        FDue = Now + FollowTime;
        return FDue;
    }
    if (FDue && Now <= *FDue)
        for (const QRect& Area : Shown)
            if (!Area.isEmpty())
                Remember(Area);
    return FDue;
}

std::vector<QRect> TResend::Take() {
    FDue.reset();
    std::vector<QRect> Areas;
    Areas.swap(FAreas);
    return Areas;
}

void TResend::Remember(const QRect& Area) {
    // The discs of successive frames overlap or touch: one area grows along the path.
    if (!FAreas.empty() && FAreas.back().adjusted(-1, -1, 1, 1).intersects(Area)) {
        FAreas.back() |= Area;
        return;
    }
    FAreas.push_back(Area);
    if (FAreas.size() > MostAreas) {
        const QRect Last = FAreas.back();
        FAreas.pop_back();
        FAreas.back() |= Last;
    }
}
