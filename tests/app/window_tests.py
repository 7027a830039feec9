"""The real Tiklo program in a virtual X display: a track on the command line is analysed and shown,
a second start hands its file to the first, and closing the window during an analysis ends cleanly.

Runs under xvfb-run (tests/CMakeLists.txt). Each test gets a scratch home with settings that switch
the update check off, and a copy of the program with the loudness test model beside it, where the
program looks for its beat model first. The program writes its status line to the file named by
TIKLO_STATUS_LOG; screenshots are kept in <build>/test-artefacts/ to look at.
"""
import array
import ctypes
import math
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import wave
from pathlib import Path

BUILD = Path(os.environ.get("TIKLO_BINARY_DIR", "build")).resolve()
PROGRAM = BUILD / "Tiklo" / "Tiklo"
TEST_MODEL = BUILD / "test-models" / "loudness.onnx"
ARTEFACTS = BUILD / "test-artefacts"

SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="autoUpdateCheck" val="0"/>
</PROPERTIES>
"""


def write_clicks(path, seconds, bpm=120.0, rate=44100):
    """A mono 16-bit WAV with a short decaying 1 kHz click on every beat from 0.5 s."""
    samples = array.array("h", bytes(2 * int(seconds * rate)))
    click = [int(26000 * math.exp(-i / (0.003 * rate)) * math.sin(2 * math.pi * 1000 * i / rate))
             for i in range(int(0.02 * rate))]
    t = 0.5
    while t < seconds - 0.1:
        start = int(t * rate)
        samples[start:start + len(click)] = array.array("h", click)
        t += 60.0 / bpm
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def windows_named_tiklo():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tiklo$"], capture_output=True, text=True)
    return [int(w) for w in found.stdout.split()]


def load_x11():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


_atom_keeper = None


def setUpModule():
    """Interns the window-manager atoms and keeps them alive. JUCE only asks for WM_DELETE_WINDOW when
    the atoms exist (a window manager makes them); a bare Xvfb has none, so closes would go unheard."""
    global _atom_keeper
    if not os.environ.get("DISPLAY"):
        return
    x11 = load_x11()
    _atom_keeper = x11.XOpenDisplay(None)
    if _atom_keeper:
        for name in (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"WM_TAKE_FOCUS", b"_NET_WM_PING"):
            x11.XInternAtom(_atom_keeper, name, 0)
        x11.XFlush(_atom_keeper)


def tearDownModule():
    if _atom_keeper:
        load_x11().XCloseDisplay(_atom_keeper)


def send_close_request(window):
    """Sends WM_DELETE_WINDOW, what a window manager sends for the title bar's close button."""
    x11 = load_x11()

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def has_no_sound_card():
    cards = Path("/proc/asound/cards")
    return not cards.exists() or "no soundcards" in cards.read_text()


class TikloWindow(unittest.TestCase):
    def setUp(self):
        if not PROGRAM.exists():
            self.fail(f"{PROGRAM} is not built")
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs an X display (run under xvfb-run)")
        self.scratch = Path(tempfile.mkdtemp(prefix="tiklo-window-", dir=BUILD))
        home = self.scratch / "home"
        (home / ".config" / "Dravik").mkdir(parents=True)
        (home / ".config" / "Dravik" / "Tiklo.settings").write_text(SETTINGS)
        program_folder = self.scratch / "bin"
        program_folder.mkdir()
        shutil.copy2(PROGRAM, program_folder / "Tiklo")
        shutil.copy2(TEST_MODEL, program_folder / "beat_this_final0.onnx")
        self.program = program_folder / "Tiklo"
        self.status_log = self.scratch / "status.log"
        self.env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                        TIKLO_STATUS_LOG=str(self.status_log), LANG="C.UTF-8", LC_ALL="")
        self.env.pop("LC_MESSAGES", None)
        self.processes = []
        ARTEFACTS.mkdir(exist_ok=True)

    def tearDown(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def start(self, *args):
        p = subprocess.Popen([str(self.program), *map(str, args)], env=self.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(p)
        return p

    def status_lines(self):
        return self.status_log.read_text().splitlines() if self.status_log.exists() else []

    def wait_for(self, condition, seconds, what):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if condition():
                return
            time.sleep(0.05)
        self.fail(f"timed out waiting for {what}; status lines: {self.status_lines()}")

    def wait_for_window(self):
        # The window is made again while it is set up (native title bar, resizer): take the shown one.
        self.wait_for(lambda: len(windows_named_tiklo()) == 1, 30, "the window")
        time.sleep(0.3)
        return windows_named_tiklo()[0]

    def screenshot(self, window, name):
        shot = ARTEFACTS / name
        subprocess.run(["import", "-window", str(window), str(shot)], check=True, env=self.env)
        width, height, spread = subprocess.run(
            ["identify", "-format", "%w %h %[fx:standard_deviation]", str(shot)],
            capture_output=True, text=True, check=True).stdout.split()
        return int(width), int(height), float(spread)

    def close_and_wait(self, process, window, seconds):
        send_close_request(window)
        try:
            return process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end after its window was closed")

    def test_a_track_named_on_the_command_line_is_analysed_and_shown(self):
        track = self.scratch / "clicks 120.wav"
        write_clicks(track, 30.0)
        started = time.monotonic()
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: any(l.startswith("Warped") for l in self.status_lines()), 60, "the warped track")
        print(f"\nfrom start to installed track: {time.monotonic() - started:.2f} s")

        lines = self.status_lines()
        self.assertEqual(lines[0], "Listening to clicks 120.wav")
        self.assertEqual(lines[-1], "Warped: 120.00 BPM, the 1 at 0.50 s.")

        time.sleep(0.5)  # the WARPED slide and a few timer ticks
        width, height, spread = self.screenshot(window, "tiklo-warped.png")
        self.assertEqual((width, height), (1180, 780))
        self.assertGreater(spread, 0.05, "the window looks blank")

        # PLAY, where there is no sound card, says so instead of pretending to play.
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "438", "586", "click", "1"], check=True)
        if has_no_sound_card():
            self.wait_for(lambda: self.status_lines()[-1].startswith("No audio output"), 10, "the no-output notice")

        self.assertEqual(self.close_and_wait(process, window, 20), 0)
        self.assertEqual(windows_named_tiklo(), [])

    def test_a_second_start_hands_its_file_to_the_running_window(self):
        track = self.scratch / "second.wav"
        write_clicks(track, 20.0, bpm=100.0)
        first = self.start()
        window = self.wait_for_window()
        time.sleep(0.5)  # the first start listens once its window is made

        second = self.start(track)
        self.assertEqual(second.wait(timeout=20), 0)
        self.wait_for(lambda: any(l.startswith("Warped") for l in self.status_lines()), 60, "the handed-over track")
        self.assertEqual(self.status_lines()[0], "Listening to second.wav")
        self.assertTrue(self.status_lines()[-1].startswith("Warped: 100.00 BPM"))
        self.assertEqual(len(windows_named_tiklo()), 1)
        self.assertIsNone(first.poll())

        # A relative path or a folder opens nothing.
        for line in ["second.wav", str(self.scratch)]:
            self.assertEqual(self.start(line).wait(timeout=20), 0)
        time.sleep(0.5)
        self.assertEqual(sum(1 for l in self.status_lines() if l.startswith("Listening")), 1)

        self.assertEqual(self.close_and_wait(first, window, 20), 0)

    def test_closing_the_window_during_an_analysis_ends_cleanly(self):
        track = self.scratch / "long.wav"
        write_clicks(track, 600.0)
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: "Listening to long.wav" in self.status_lines(), 20, "the analysis to start")
        self.screenshot(window, "tiklo-analysing.png")

        started = time.monotonic()
        self.assertEqual(self.close_and_wait(process, window, 15), 0)
        print(f"\nclosing during the analysis took {time.monotonic() - started:.2f} s")
        self.assertFalse(any(l.startswith("Warped") for l in self.status_lines()))
        settings = (self.scratch / "home" / ".config" / "Dravik" / "Tiklo.settings").read_text()
        self.assertIn('name="autoUpdateCheck" val="0"', settings)


if __name__ == "__main__":
    unittest.main()
