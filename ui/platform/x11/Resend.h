#pragma once

#include <QRect>

#include <chrono>
#include <optional>
#include <vector>

/// What to send to an X server once more after a large update, and when: mutter 3.38 to 45 can
/// lose drawing that comes right after one (docs/platforms.md, "mutter loses drawing").
///
/// After a frame that blackens or shows a large area, the areas shown during the next
/// FollowTime are remembered and sent once more when it is over.
class TResend {
public:
    using TClock = std::chrono::steady_clock;

    /// How long after a large update what is shown is sent again.
    static constexpr std::chrono::milliseconds FollowTime{100};
    /// Device pixels a frame must show to count as large: 128 by 128, more than any tick's discs
    /// at the usual radii and less than the fewest tiles an exposure shows.
    static constexpr long long LargeArea = 128 * 128;
    /// The most separate areas remembered; beyond, the newest two are merged.
    static constexpr std::size_t MostAreas = 16;

    /// Notes a frame ended at Now that showed Shown (device pixels) and blackened Blackened
    /// (device pixels). Returns when what is remembered must be sent again, if a re-send is
    /// pending.
    std::optional<TClock::time_point> FrameEnded(const std::vector<QRect>& Shown,
                                                 const std::vector<QRect>& Blackened,
                                                 TClock::time_point Now);
    /// When the pending re-send is due, if one is.
    std::optional<TClock::time_point> Due() const { return FDue; }
    /// The areas to send once more (empty when none), forgotten: nothing is pending after.
    std::vector<QRect> Take();

private:
    void Remember(const QRect& Area);

    std::optional<TClock::time_point> FDue;
    std::vector<QRect> FAreas;
};
