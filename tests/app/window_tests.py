"""The real Tiklo program in a virtual X display: a track on the command line is analysed and shown,
a second start hands its file to the first, and closing the window during an analysis ends cleanly.

Runs under xvfb-run (tests/CMakeLists.txt). Each test gets a scratch home with settings that switch
the update check off, and a copy of the program with the onsets test model beside it, where the
program looks for its beat model first. The program writes its status line to the file named by
TIKLO_STATUS_LOG; screenshots are kept in <build>/test-artefacts/ to look at.
"""
import array
import ctypes
import math
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import wave
from pathlib import Path

BUILD = Path(os.environ.get("TIKLO_BINARY_DIR", "build")).resolve()
PROGRAM = BUILD / "Tiklo" / "Tiklo"
TEST_MODEL = BUILD / "test-models" / "onsets.onnx"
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


def noise(seed):
    state = seed
    while True:
        state = (state * 1664525 + 1013904223) & 0xffffffff
        yield ((state >> 8) & 0xffffff) / 0x800000 - 1.0


def write_drums(path, seconds, bpm, rate=44100):
    """A drum hit on every beat from 0.5 s, louder on every fourth: a 55 Hz kick decaying over 0.15 s
    under a 4 ms noise click, on a soft bed of hiss."""
    out = [0.0] * int(seconds * rate)
    hits = noise(12345)
    kick = [0.8 * math.exp(-i / (0.04 * rate)) * math.sin(2 * math.pi * 55 * i / rate) for i in range(int(0.15 * rate))]
    click_length = int(0.004 * rate)
    t, k = 0.5, 0
    while t < seconds - 0.2:
        level = 0.5 if k % 4 == 0 else 0.25
        start = int(round(t * rate))
        for i, v in enumerate(kick[:len(out) - start]):
            if i < click_length:
                v += 0.6 * next(hits) * (1 - i / click_length)
            out[start + i] += level * v
        t += 60.0 / bpm
        k += 1
    hiss = noise(777)
    samples = array.array("h", (int(max(-1.0, min(1.0, x + 0.002 * next(hiss))) * 32767) for x in out))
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
        # A stand-in for the file browser: it notes what it was asked to show and opens nothing.
        fake_bin = self.scratch / "fake-bin"
        fake_bin.mkdir()
        self.shown = self.scratch / "shown.txt"
        (fake_bin / "xdg-open").write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.shown}"\n')
        (fake_bin / "xdg-open").chmod(0o755)
        self.env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                        TIKLO_STATUS_LOG=str(self.status_log), LANG="C.UTF-8", LC_ALL="",
                        PATH=f"{fake_bin}:{os.environ.get('PATH', '/usr/bin:/bin')}")
        self.env.pop("LC_MESSAGES", None)
        # A JACK server left running on the machine is not this test's: none is looked for or started
        # unless a test starts its own.
        self.env["JACK_DEFAULT_SERVER"] = f"tiklo-window-none-{os.getpid()}"
        self.env["JACK_NO_START_SERVER"] = "1"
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
        # The window is made again while it is set up (native title bar, resizer), later on a busy
        # machine: take the shown one once it has stayed the same for a second.
        seen = {"window": None, "since": 0.0}

        def settled():
            windows = windows_named_tiklo()
            window = windows[0] if len(windows) == 1 else None
            if window != seen["window"]:
                seen["window"], seen["since"] = window, time.monotonic()
            return window is not None and time.monotonic() - seen["since"] >= 1.0
        self.wait_for(settled, 30, "the window")
        return seen["window"]

    def screenshot(self, window, name):
        shot = ARTEFACTS / name
        subprocess.run(["import", "-window", str(window), str(shot)], check=True, env=self.env, timeout=30)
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
        track = self.scratch / "drums 120.wav"
        write_drums(track, 30.0, 120.0)
        started = time.monotonic()
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: any(l.startswith("Warped") for l in self.status_lines()), 60, "the warped track")
        print(f"\nfrom start to installed track: {time.monotonic() - started:.2f} s")

        lines = self.status_lines()
        self.assertEqual(lines[0], "Listening to drums 120.wav")
        self.assertRegex(lines[-1], r"^Warped: 120\.00 BPM, the 1 at \d+\.\d\d s\.$")

        time.sleep(0.5)  # the WARPED slide and a few timer ticks
        width, height, spread = self.screenshot(window, "tiklo-warped.png")
        self.assertEqual((width, height), (1180, 780))
        self.assertGreater(spread, 0.05, "the window looks blank")

        # PLAY either plays (a sound card or a sound server is there: the time runs) or says that
        # there is nothing to play on; it never does neither. Space is PLAY too.
        readout = (500, 544, 200, 40)  # the time under WARP DRIVE
        still = self.crop(window, "tiklo-readout-still.png", readout)
        no_output = lambda: sum(1 for l in self.status_lines() if l.startswith("No audio output"))
        runs = lambda: self.differing_pixels(still, self.crop(window, "tiklo-readout-now.png", readout)) > 50
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "438", "586", "click", "1"], check=True)
        self.wait_for(lambda: no_output() == 1 or runs(), 10, "the no-output notice or the time running")
        playing = no_output() == 0

        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
        subprocess.run(["xdotool", "key", "space"], check=True)
        if playing:
            time.sleep(0.5)
            paused = [self.crop(window, f"tiklo-readout-paused-{i}.png", readout) for i in (1, 2) if time.sleep(0.6) is None]
            self.assertEqual(self.differing_pixels(*paused), 0, "Space pauses")
        else:
            self.wait_for(lambda: no_output() == 2, 10, "the no-output notice after Space")

        self.assertEqual(self.close_and_wait(process, window, 20), 0)
        self.assertEqual(windows_named_tiklo(), [])

    def crop(self, window, name, box):
        """A screenshot of part of the window, kept as an artefact."""
        x, y, w, h = box
        shot = ARTEFACTS / name
        subprocess.run(["import", "-window", str(window), "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(shot)],
                       check=True, env=self.env, timeout=30)
        return shot

    def differing_pixels(self, a, b):
        found = subprocess.run(["compare", "-metric", "AE", str(a), str(b), "null:"], capture_output=True, text=True)
        return int(float(found.stderr.split()[0]))

    def test_play_runs_the_clock_on_a_sound_device(self):
        if not Path("/usr/bin/jackd").exists():
            self.skipTest("jackd is not installed")
        # JACK's dummy driver: a device with a real clock and no sound card.
        server = f"tiklo-window-{os.getpid()}"
        jack = subprocess.Popen(["/usr/bin/jackd", "-n", server, "-r", "-d", "dummy", "-r", "48000", "-p", "512"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stop_jack():
            # Terminated, never killed: a killed server stays in JACK's registry of servers.
            jack.terminate()
            try:
                jack.wait(timeout=10)
            except subprocess.TimeoutExpired:
                jack.kill()
                jack.wait()
        self.addCleanup(stop_jack)
        self.env["JACK_DEFAULT_SERVER"] = server
        self.wait_for(lambda: subprocess.run(["jack_lsp"], env=self.env, capture_output=True).returncode == 0, 20,
                      "the JACK server")

        track = self.scratch / "drums.wav"
        write_drums(track, 20.0, 120.0)
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: any(l.startswith("Warped") for l in self.status_lines()), 60, "the warped track")
        time.sleep(2.0)  # the WARPED slide is over

        readout = (500, 544, 200, 40)  # the time under WARP DRIVE
        still = [self.crop(window, f"tiklo-readout-{i}.png", readout) for i in (1, 2) if time.sleep(0.6) is None]
        self.assertEqual(self.differing_pixels(*still), 0, "the time stands still before PLAY")

        subprocess.run(["xdotool", "mousemove", "--window", str(window), "438", "586", "click", "1"], check=True)
        time.sleep(0.5)
        playing = [self.crop(window, f"tiklo-readout-{i}.png", readout) for i in (3, 4) if time.sleep(0.6) is None]
        self.assertGreater(self.differing_pixels(*playing), 50, "the time runs while playing")
        self.assertFalse(any(l.startswith("No audio output") for l in self.status_lines()))
        self.screenshot(window, "tiklo-playing.png")

        subprocess.run(["xdotool", "mousemove", "--window", str(window), "438", "586", "click", "1"], check=True)
        time.sleep(0.5)
        paused = [self.crop(window, f"tiklo-readout-{i}.png", readout) for i in (5, 6) if time.sleep(0.6) is None]
        self.assertEqual(self.differing_pixels(*paused), 0, "PAUSE stops the time")

        self.assertEqual(self.close_and_wait(process, window, 20), 0)

    def test_save_live_set_writes_the_set_and_reports_it(self):
        track = self.scratch / "song.wav"
        write_drums(track, 20.0, 120.0)
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: any(l.startswith("Warped") for l in self.status_lines()), 60, "the warped track")

        subprocess.run(["xdotool", "mousemove", "--window", str(window), "917", "671", "click", "1"], check=True)
        dialogs = lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Save a Live Set$"],
                                         capture_output=True, text=True).stdout.split()
        self.wait_for(lambda: len(dialogs()) == 1, 20, "the save dialog")
        time.sleep(0.5)
        subprocess.run(["xdotool", "windowfocus", "--sync", dialogs()[0]], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)

        self.wait_for(lambda: self.status_lines()[-1].startswith("Saved"), 20, "the saved set")
        self.assertEqual(self.status_lines()[-1], "Saved song [Tiklo].als: open it in Live.")
        saved = list((self.scratch / "home").rglob("song [[]Tiklo].als"))
        self.assertEqual(len(saved), 1, "the set is in the export folder")
        self.assertEqual(saved[0].read_bytes()[:2], b"\x1f\x8b", "a Live Set is gzip-compressed")
        self.wait_for(lambda: self.shown.exists(), 10, "the folder shown in the file browser")
        self.assertEqual(self.shown.read_text().strip(), str(saved[0].parent))

        self.assertEqual(self.close_and_wait(process, window, 20), 0)

    def test_a_second_start_hands_its_file_to_the_running_window(self):
        track = self.scratch / "second.wav"
        write_drums(track, 20.0, 100.0)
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

    def test_several_files_on_the_command_line_go_to_the_batch_window(self):
        tracks = [self.scratch / "one 100.wav", self.scratch / "two.wav", self.scratch / "three.wav"]
        for track in tracks:
            write_clicks(track, 8.0)
        self.start(*tracks, self.scratch / "missing.wav")
        self.wait_for(lambda: "3 tracks in the BATCH window: they warp one after another." in self.status_lines(), 30,
                      "the hand-off to the batch")
        self.assertFalse(any(l.startswith("Listening") for l in self.status_lines()))

    def test_a_track_gone_before_it_is_installed_is_reported_not_shown(self):
        track = self.scratch / "long.wav"
        write_clicks(track, 600.0)
        # The program decodes into its scratch folder (under TMPDIR) and goes on from there: once
        # the decoded copy is there, the track itself is no longer read.
        temporary = self.scratch / "tmp"
        temporary.mkdir()
        self.env["TMPDIR"] = str(temporary)
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: "Listening to long.wav" in self.status_lines(), 20, "the analysis to start")
        self.wait_for(lambda: any(temporary.glob("Tiklo-*/decoded-*/*.wav")), 60, "the decoded copy")
        track.unlink()
        self.wait_for(lambda: len(self.status_lines()) >= 2, 60, "the end of the analysis")
        self.assertEqual(self.status_lines()[-1], "Can't read long.wav")
        self.assertEqual(self.close_and_wait(process, window, 20), 0)

    def test_closing_the_window_during_an_analysis_ends_cleanly(self):
        track = self.scratch / "long.wav"
        write_clicks(track, 600.0)
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: "Listening to long.wav" in self.status_lines(), 20, "the analysis to start")
        self.screenshot(window, "tiklo-analysing.png")
        # The MUSIC fader turned down: a change the settings file gets only when the program saves it.
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "600", "713", "click", "1"], check=True)
        time.sleep(0.3)

        started = time.monotonic()
        self.assertEqual(self.close_and_wait(process, window, 15), 0)
        print(f"\nclosing during the analysis took {time.monotonic() - started:.2f} s")
        self.assertFalse(any(l.startswith("Warped") for l in self.status_lines()))
        settings = (self.scratch / "home" / ".config" / "Dravik" / "Tiklo.settings").read_text()
        self.assertIn('name="autoUpdateCheck" val="0"', settings)
        level = re.search(r'name="musicLevel" val="([0-9.eE+-]+)"', settings)
        self.assertIsNotNone(level, "the fader's level was saved on the way out")
        self.assertLess(float(level.group(1)), 0.3)


if __name__ == "__main__":
    unittest.main()
