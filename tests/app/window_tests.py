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
import signal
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


def process_state(pid):
    """The state letter of a process or thread from /proc (R, S, T, Z, ...), or None when it is gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return text[text.rindex(")") + 2]


def all_threads_stopped(pid):
    states = [process_state(f"{pid}/task/{t.name}") for t in Path(f"/proc/{pid}/task").glob("*")]
    return bool(states) and all(s == "T" for s in states)


def decode_children(pid):
    """The decoding children of a Tiklo process (started by any of its threads)."""
    found = []
    for children in Path(f"/proc/{pid}/task").glob("*/children"):
        try:
            found += [int(c) for c in children.read_text().split()]
        except OSError:
            pass
    decoding = []
    for child in found:
        try:
            if b"--tiklo-decode" in Path(f"/proc/{child}/cmdline").read_bytes().split(b"\0"):
                decoding.append(child)
        except OSError:
            pass
    return decoding


def windows_named(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                           capture_output=True, text=True)
    return [int(w) for w in found.stdout.split()]


def windows_named_tiklo():
    return windows_named("Tiklo")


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
        self.frozen = []
        ARTEFACTS.mkdir(exist_ok=True)

    def tearDown(self):
        for pid in self.frozen:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        for p in self.processes:
            if p.poll() is None:
                for child in decode_children(p.pid):
                    os.kill(child, signal.SIGKILL)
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

    def start_and_freeze_its_decode(self, track, freeze):
        """Starts the program on track and stops, with SIGSTOP, either the program ("program") or its
        decoding child ("child") while that child still decodes, so that the test acts at a known
        point of the analysis on any machine. Returns (process, child). A decode that ends before it
        is caught (the test missed a child that lived only a few milliseconds) is tried again."""
        for _ in range(5):
            process = self.start(track)
            child = None
            end = time.monotonic() + 60
            while child is None and time.monotonic() < end and process.poll() is None:
                children = decode_children(process.pid)
                if children:
                    child = children[0]
                else:
                    time.sleep(0.001)
            if child is None:
                self.fail(f"no decoding child appeared; status lines: {self.status_lines()}")
            target = process.pid if freeze == "program" else child
            try:
                os.kill(target, signal.SIGSTOP)
                self.frozen.append(target)
            except ProcessLookupError:
                pass
            stopped = lambda: all_threads_stopped(target) if freeze == "program" else process_state(target) in ("T", None, "Z")
            self.wait_for(stopped, 20, "the process to stop")
            # Caught when the child still decodes (or, with the program stopped, has ended and is not
            # yet reaped: the program has not taken its result).
            if (freeze == "program" and process_state(child) is not None) or process_state(child) == "T":
                return process, child
            os.kill(target, signal.SIGCONT)
            process.kill()
            process.wait()
            self.status_log.unlink(missing_ok=True)
        self.fail("every decode ended before the test could catch it")

    def resume(self, pid):
        os.kill(pid, signal.SIGCONT)
        self.frozen.remove(pid)

    def wait_for_window(self, title="Tiklo"):
        # A window is made again while it is set up (native title bar, resizer), later on a busy
        # machine: take the shown one once it has stayed the same for a second.
        seen = {"window": None, "since": 0.0}

        def settled():
            windows = windows_named(title)
            window = windows[0] if len(windows) == 1 else None
            if window != seen["window"]:
                seen["window"], seen["since"] = window, time.monotonic()
            return window is not None and time.monotonic() - seen["since"] >= 1.0
        self.wait_for(settled, 30, f"the window {title}")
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

        shot = {}
        self.wait_for(lambda: shot.update(facts=self.screenshot(window, "tiklo-warped.png")) or shot["facts"][2] > 0.05,
                      20, "the window to show something")
        self.assertEqual(shot["facts"][:2], (1180, 780))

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
            self.wait_for(lambda: self.readout_change(window, readout) == 0, 10, "Space to pause the time")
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

    def readout_change(self, window, box):
        """How many pixels of the box differ between two looks 0.6 s apart: 0 while the time stands still."""
        first = self.crop(window, "tiklo-readout-1.png", box)
        time.sleep(0.6)
        return self.differing_pixels(first, self.crop(window, "tiklo-readout-2.png", box))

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

        readout = (500, 544, 200, 40)  # the time under WARP DRIVE
        self.wait_for(lambda: self.readout_change(window, readout) == 0, 10, "the time to stand still before PLAY")

        subprocess.run(["xdotool", "mousemove", "--window", str(window), "438", "586", "click", "1"], check=True)
        self.wait_for(lambda: self.readout_change(window, readout) > 50, 10, "the time to run while playing")
        self.assertFalse(any(l.startswith("No audio output") for l in self.status_lines()))
        self.screenshot(window, "tiklo-playing.png")

        subprocess.run(["xdotool", "mousemove", "--window", str(window), "438", "586", "click", "1"], check=True)
        self.wait_for(lambda: self.readout_change(window, readout) == 0, 10, "PAUSE to stop the time")

        self.assertEqual(self.close_and_wait(process, window, 20), 0)

    def test_save_live_set_writes_the_set_and_reports_it(self):
        track = self.scratch / "song.wav"
        write_drums(track, 20.0, 120.0)
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: any(l.startswith("Warped") for l in self.status_lines()), 60, "the warped track")

        subprocess.run(["xdotool", "mousemove", "--window", str(window), "917", "671", "click", "1"], check=True)
        dialog = self.wait_for_window("Save a Live Set")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog)], check=True)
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
        # A runtime folder of this test's own, where the first start opens its channel once its
        # window is made: the second start comes once the channel is there.
        run = self.scratch / "run"
        run.mkdir(mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = str(run)
        first = self.start()
        window = self.wait_for_window()
        self.wait_for(lambda: list(run.glob("tiklo-*_in")) and list(run.glob("tiklo-*_out")), 20, "the first start's channel")

        second = self.start(track)
        self.assertEqual(second.wait(timeout=20), 0)
        self.wait_for(lambda: any(l.startswith("Warped") for l in self.status_lines()), 60, "the handed-over track")
        self.assertEqual(self.status_lines()[0], "Listening to second.wav")
        self.assertTrue(self.status_lines()[-1].startswith("Warped: 100.00 BPM"))
        self.assertEqual(len(windows_named_tiklo()), 1)
        self.assertIsNone(first.poll())

        # A relative path or a folder opens nothing. The track handed over after them comes through the
        # same channel after them, so once it is listened to they have been dealt with.
        for line in ["second.wav", str(self.scratch), track]:
            self.assertEqual(self.start(line).wait(timeout=20), 0)
        self.wait_for(lambda: sum(1 for l in self.status_lines() if l.startswith("Warped")) == 2, 60, "the track again")
        self.assertEqual([l for l in self.status_lines() if l.startswith("Listening")], ["Listening to second.wav"] * 2)

        self.assertEqual(self.close_and_wait(first, window, 20), 0)

    def test_a_click_track_is_warped_at_its_own_tempo(self):
        track = self.scratch / "click.wav"
        write_clicks(track, 30.0)
        process = self.start(track)
        window = self.wait_for_window()
        self.wait_for(lambda: any(l.startswith("Warped") for l in self.status_lines()), 60, "the warped click track")
        self.assertRegex(self.status_lines()[-1], r"^Warped: 120\.00 BPM")
        self.assertEqual(self.close_and_wait(process, window, 20), 0)

    def test_a_track_gone_before_it_is_installed_is_reported_not_shown(self):
        track = self.scratch / "long.wav"
        write_clicks(track, 600.0)
        # The program is held while its child decodes; the file goes once the child has read it all.
        # The analysis then goes on from the decoded audio, but the player, the export and the Live
        # Set need the file: it is reported, not installed.
        process, child = self.start_and_freeze_its_decode(track, "program")
        self.wait_for(lambda: process_state(child) == "Z", 60, "the decode to end")
        track.unlink()
        self.resume(process.pid)
        window = self.wait_for_window()
        self.wait_for(lambda: len(self.status_lines()) >= 2, 60, "the end of the analysis")
        self.assertEqual(self.status_lines(), ["Listening to long.wav", "Can't read long.wav"])
        self.assertEqual(self.close_and_wait(process, window, 20), 0)

    def test_closing_the_window_during_an_analysis_ends_cleanly(self):
        track = self.scratch / "long.wav"
        write_clicks(track, 600.0)
        # The decoding child is held, so the analysis is still running when the close arrives.
        process, child = self.start_and_freeze_its_decode(track, "child")
        window = self.wait_for_window()
        self.wait_for(lambda: "Listening to long.wav" in self.status_lines(), 20, "the analysis to start")
        self.screenshot(window, "tiklo-analysing.png")
        # The MUSIC fader turned down: a change the settings file gets only when the program saves it.
        # X delivers the click to the window before the close request sent after it.
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "600", "713", "click", "1"], check=True)

        started = time.monotonic()
        self.assertEqual(self.close_and_wait(process, window, 15), 0)
        print(f"\nclosing during the analysis took {time.monotonic() - started:.2f} s")
        self.assertFalse(any(l.startswith("Warped") for l in self.status_lines()))
        self.wait_for(lambda: process_state(child) is None, 20, "the decoding child to end with the program")
        settings = (self.scratch / "home" / ".config" / "Dravik" / "Tiklo.settings").read_text()
        self.assertIn('name="autoUpdateCheck" val="0"', settings)
        level = re.search(r'name="musicLevel" val="([0-9.eE+-]+)"', settings)
        self.assertIsNotNone(level, "the fader's level was saved on the way out")
        self.assertLess(float(level.group(1)), 0.3)


if __name__ == "__main__":
    unittest.main()
