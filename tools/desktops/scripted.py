"""The windows as a compositor's own script reports them (KWin's scripting, GNOME Shell's
Eval): where a compositor has no tool that lists its windows, a script run inside it gives each
window's state, and the rest follows from that list alike on each."""

import json


class ScriptedWindows:
    """Finds windows in window_states(): a list of one dict a window, each with its "id", its
    title under TITLE, whether it has the keyboard under FOCUSED, whether it is full screen
    under FULL_SCREEN, its place in the stacking order (bottom first) under "stacking" and
    whether it is minimized under "minimized". Minimized windows count as not shown."""

    TITLE = "title"
    FOCUSED = "focused"
    FULL_SCREEN = "fullscreen"

    def window_states(self):
        raise NotImplementedError

    def windows(self):
        return [w for w in self.window_states() if not w["minimized"]]

    def find(self, window):
        return next((w for w in self.windows() if w["id"] == window), None)

    def window(self, title):
        return next((w["id"] for w in self.windows() if w[self.TITLE] == title), None)

    def focused(self):
        return next((w["id"] for w in self.windows() if w[self.FOCUSED]), None)

    def describe_window(self, window):
        w = self.find(window) if window is not None else None
        return f"{window} ({w[self.TITLE]})" if w else str(window)

    def on_top(self, run, dialog):
        run_w, dialog_w = self.find(run), self.find(dialog)
        if not run_w or not run_w[self.FULL_SCREEN]:
            return "the run is not full screen"
        if dialog_w and dialog_w["stacking"] > run_w["stacking"]:
            return "the dialog is stacked above the run"
        return None

    def window_list(self):
        return "\n".join(json.dumps(w) for w in self.windows())
