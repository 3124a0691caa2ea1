#pragma once

class QWidget;

/// Has Window painted whole once more a little after each time it is shown or activated: mutter
/// 3.38 to 45 on X11 can lose what a window draws right after a change of the whole window
/// (docs/platforms.md, "mutter loses drawing").
void ShowAgainAfterShowing(QWidget* Window);
