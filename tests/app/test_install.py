"""cmake --install lays out a program that runs from where it was put: the executable, the beat
model and the Live script in the folders the program searches, and ONNX Runtime found through
the program's own run path. Started from there with the source and build trees out of reach, it
analyses a track named on its command line and quits, and writes only into its own places: its
settings, its scratch folder and its single-instance channel."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import window_tests

BUILD = os.environ.get("TIKLO_BINARY_DIR", "")
SOURCE = os.environ.get("TIKLO_SOURCE_DIR", "")


def can_hide_folders():
    """True when a user and mount namespace of our own can be made (unshare -rm)."""
    if not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode == 0


def hidden(folders, command):
    """The command run in a mount namespace where each folder is an empty one."""
    script = ('for d in "$@"; do [ "$d" = -- ] && break; [ -d "$d" ] && mount -t tmpfs none "$d"; shift; done; '
              'shift; exec "$@"')
    return ["unshare", "-rm", "sh", "-c", script, "sh", *folders, "--", *command]


def every_file(root):
    return sorted(str(p.relative_to(root)) for p in Path(root).rglob("*") if p.is_file() or p.is_symlink())


@unittest.skipUnless(BUILD and os.path.exists(os.path.join(BUILD, "Tiklo", "Tiklo")), "the program is not built")
class Install(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="tiklo-install-")
        self.addCleanup(shutil.rmtree, self.prefix, ignore_errors=True)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", self.prefix], check=True, capture_output=True)
        self.program = os.path.join(self.prefix, "Tiklo", "Tiklo")

    def test_layout_and_libraries(self):
        self.assertTrue(os.access(self.program, os.X_OK))
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "Resources", "beat_this_final0.onnx")))
        script = os.path.join(self.prefix, "Resources", "Tiklo Remote Script", "__init__.py")
        with open(script, encoding="utf-8") as f:
            self.assertTrue(any(line.startswith("VERSION = ") for line in f))

        # The installed copy of ONNX Runtime is the one the program loads.
        libraries = subprocess.run(["ldd", self.program], check=True, capture_output=True, text=True).stdout
        line = next(l for l in libraries.splitlines() if "libonnxruntime" in l)
        self.assertIn(os.path.join(self.prefix, "Tiklo", "..", "lib"), line)

        # Nothing installed knows where it was built.
        for name in every_file(self.prefix):
            data = Path(self.prefix, name).read_bytes()
            for tree in filter(None, {os.path.realpath(SOURCE) if SOURCE else "", os.path.realpath(BUILD)}):
                self.assertNotIn(tree.encode(), data, f"{name} names {tree}")

    def test_the_installed_folder_alone_analyses_and_writes_only_its_own_places(self):
        if not shutil.which("Xvfb"):
            self.skipTest("needs Xvfb")
        root = Path(tempfile.mkdtemp(prefix="tiklo-places-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        places = {name: root / name for name in ("home", "config", "cache", "data", "state", "runtime", "tmp")}
        for folder in places.values():
            folder.mkdir(mode=0o700)
        (places["config"] / "Dravik").mkdir()
        (places["config"] / "Dravik" / "Tiklo.settings").write_text(window_tests.SETTINGS)
        track = root / "input" / "drums 120.wav"
        track.parent.mkdir()
        window_tests.write_drums(track, 20.0, 120.0)
        status_log = root / "status" / "status.log"
        status_log.parent.mkdir()
        before = set(every_file(root))
        temporary_before = set(os.listdir("/tmp"))

        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = ":" + pipe.readline().strip()
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.terminate)

        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "LANG": "C.UTF-8",
               "HOME": str(places["home"]), "XDG_CONFIG_HOME": str(places["config"]),
               "XDG_CACHE_HOME": str(places["cache"]), "XDG_DATA_HOME": str(places["data"]),
               "XDG_STATE_HOME": str(places["state"]), "XDG_RUNTIME_DIR": str(places["runtime"]),
               "TMPDIR": str(places["tmp"]), "TIKLO_STATUS_LOG": str(status_log),
               "JACK_NO_START_SERVER": "1", "JACK_DEFAULT_SERVER": f"tiklo-install-none-{os.getpid()}"}
        command = [self.program, str(track)]
        if can_hide_folders():
            command = hidden([os.path.realpath(SOURCE), os.path.realpath(BUILD)] if SOURCE else [os.path.realpath(BUILD)], command)
        else:
            print("\nnote: no mount namespace here; the trees stay reachable (nothing installed names them)")

        old_display = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = display
        self.addCleanup(lambda: os.environ.__setitem__("DISPLAY", old_display) if old_display else os.environ.pop("DISPLAY", None))
        window_tests.setUpModule()   # the atoms that make the program listen for a close request
        self.addCleanup(window_tests.tearDownModule)

        output = tempfile.TemporaryFile()
        self.addCleanup(output.close)
        program = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))

        def said():
            output.seek(0)
            return output.read().decode(errors="replace")[-3000:]

        lines = lambda: status_log.read_text().splitlines() if status_log.exists() else []
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and program.poll() is None and not any(l.startswith("Warped:") for l in lines()):
            time.sleep(0.1)
        self.assertIsNone(program.poll(), "the program ended:\n" + said())
        self.assertTrue(any(l.startswith("Warped: 120.00 BPM") for l in lines()), f"{lines()}\n{said()}")

        windows = window_tests.windows_named_tiklo()
        self.assertEqual(len(windows), 1)
        window_tests.send_close_request(windows[0])
        self.assertEqual(program.wait(timeout=60), 0, said())

        written = sorted(set(every_file(root)) - before)
        allowed = ("config/Dravik/", "tmp/Tiklo-", "runtime/", "status/")   # status/: the test's own log
        self.assertEqual([name for name in written if not name.startswith(allowed)], [], written)
        self.assertIn("config/Dravik/Tiklo.settings", every_file(root))
        self.assertEqual([name for name in every_file(places["home"])], [])
        self.assertEqual([name for name in every_file(places["cache"])], [])
        # Nothing of this process in the shared temporary folder either (TMPDIR points elsewhere).
        appeared = set(os.listdir("/tmp")) - temporary_before
        self.assertEqual([name for name in appeared if str(program.pid) in name], [])


if __name__ == "__main__":
    unittest.main()
