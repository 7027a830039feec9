"""The open and save dialogs of the real program under a window manager (openbox on a virtual X
display), driven by typing as a musician would: a folder typed into the open dialog goes to the
batch, and a name typed into the save dialog names the Live Set.

Runs under xvfb-run (tests/CMakeLists.txt) with the scratch home, program copy and status log of
window_tests.py. Screenshots are kept in <build>/test-artefacts/.
"""
import os
import shutil
import subprocess
import unittest

import window_tests as base

_manager = None


def setUpModule():
    global _manager
    if not os.environ.get("DISPLAY") or shutil.which("openbox") is None:
        return
    _manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # openbox owns the screen once it has made its atoms and the _NET_SUPPORTING_WM_CHECK window.
    end = base.time.monotonic() + 20
    while base.time.monotonic() < end:
        found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
        if "window id" in found.stdout:
            break
        base.time.sleep(0.05)


def tearDownModule():
    if _manager is not None:
        _manager.terminate()
        _manager.wait()


def visible_windows(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
    return [int(w) for w in found.stdout.split()]


def client_size(window):
    found = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], capture_output=True, text=True, check=True)
    values = dict(line.split("=", 1) for line in found.stdout.split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


class DialogsUnderAWindowManager(unittest.TestCase):
    def setUp(self):
        base.TikloWindow.setUp(self)
        if _manager is None:
            self.skipTest("needs openbox (scripts/setup installs it) and an X display")

    def focused_window(self):
        return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()

    def click(self, window, x, y):
        # The window manager has the window mapped and focused before a click is sent to it.
        self.wait_for(lambda: self.focused_window() == str(window), 20, "the window to be focused")
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"], check=True)

    def wait_for_dialog(self, name):
        self.wait_for(lambda: len(visible_windows(name)) == 1, 20, f"the dialog {name}")
        dialog = visible_windows(name)[0]
        # The window manager hands the new window the focus; typing goes wherever the program put it.
        self.wait_for(lambda: self.focused_window() == str(dialog), 20, "the dialog to be focused")
        return dialog

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "15", text], check=True)

    def test_a_folder_typed_into_the_open_dialog_goes_to_the_batch(self):
        music = self.scratch / "music"
        (music / "live" / "encore").mkdir(parents=True)
        base.write_clicks(music / "live" / "one.wav", 8.0)
        base.write_clicks(music / "live" / "encore" / "two.wav", 8.0)
        base.write_clicks(music / "elsewhere.wav", 8.0)
        process = self.start()
        window = self.wait_for_window()

        self.click(window, 1054, 40)
        dialog = self.wait_for_dialog(r"^Open a track or an acapella \(or several\)$")
        self.type_text(str(music / "live"))
        self.screenshot(dialog, "tiklo-open-dialog-typed.png")
        width, height = client_size(dialog)
        # OPEN sits in the bottom right corner of the dialog.
        self.click(dialog, width - 63, height - 23)

        self.wait_for(lambda: self.status_lines()[-1:] == ["2 tracks in the BATCH window: they warp one after another."], 30,
                      "the folder's two tracks in the batch")
        self.wait_for(lambda: len(visible_windows("^Tiklo Batch$")) == 1, 20, "the batch window")
        self.assertEqual(visible_windows(r"^Open a track or an acapella \(or several\)$"), [])
        for w in visible_windows("^Tiklo Batch$"):
            self.screenshot(w, "tiklo-open-dialog-batch.png")
        process.kill()
        process.wait()

    def test_a_name_typed_into_the_save_dialog_names_the_live_set(self):
        track = self.scratch / "song.wav"
        base.write_drums(track, 20.0, 120.0)
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: any(l.startswith("Warped") for l in self.status_lines()), 60, "the warped track")

        self.click(window, 917, 671)
        dialog = self.wait_for_dialog("^Save a Live Set$")
        # The proposed name is selected in the field: what is typed replaces it.
        self.type_text("renamed set")
        self.screenshot(dialog, "tiklo-save-dialog-typed.png")
        subprocess.run(["xdotool", "key", "Return"], check=True)

        self.wait_for(lambda: self.status_lines()[-1].startswith("Saved"), 20, "the saved set")
        self.assertEqual(self.status_lines()[-1], "Saved renamed set.als: open it in Live.")
        self.assertEqual(len(list((self.scratch / "home").rglob("renamed set.als"))), 1)
        self.assertEqual(self.close_and_wait(process, window, 20), 0)


# The scratch home, the program copy, starting, waiting and screenshots are window_tests.py's own
# helpers (every method of its test case that is not a test).
for _name, _helper in vars(base.TikloWindow).items():
    if callable(_helper) and not _name.startswith("test") and _name not in vars(DialogsUnderAWindowManager):
        setattr(DialogsUnderAWindowManager, _name, _helper)


if __name__ == "__main__":
    unittest.main()
