#!/usr/bin/python3
# Runs Linux programs for the Windows tests under Wine, which can't start them themselves: sox and
# soxi, espeak-ng (fixtures) and the fake Live (tests/live_script/fake_live_server.py).
#
#   linux_host.py start FOLDER   starts the host in the background; it writes FOLDER/host.pid when ready
#   linux_host.py stop FOLDER    ends it
#
# A test asks by writing FOLDER/<name>.json (through a temporary file):
#   {"command": ["sox", ...], "prefix": "<WINEPREFIX>", "background": false}
# and the host answers in FOLDER/<name>.result.json: {"exit": code, "output": "stdout"} when the
# program has ended, or {"exit": 0, "output": ""} at once for a background one. Arguments that are
# Windows paths ("C:\...") become the Linux paths the prefix's drives stand for. Only the programs
# named here run. The host ends by itself when FOLDER/host.pid goes or after an hour.

import json
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_LIVE = os.path.normpath(os.path.join(HERE, "..", "live_script", "fake_live_server.py"))
PROGRAMS = {"sox": "/usr/bin/sox", "soxi": "/usr/bin/soxi", "espeak-ng": "/usr/bin/espeak-ng"}
WINDOWS_PATH = re.compile(r"^[A-Za-z]:\\")


def write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w") as out:
        out.write(text)
    os.replace(temporary, path)


def linux_path(path, prefix):
    """The Linux path a Windows path of the prefix stands for (through its dosdevices links)."""
    if not prefix or not WINDOWS_PATH.match(path):
        return path
    drive = os.path.join(prefix, "dosdevices", path[0].lower() + ":")
    root = os.path.realpath(drive)
    return os.path.join(root, *[part for part in path[3:].split("\\") if part])


def command_for(request):
    command = list(request.get("command") or [])
    prefix = request.get("prefix") or ""
    if not command:
        raise ValueError("no command")
    name = command[0]
    if name == "fake_live_server.py":
        program = ["/usr/bin/python3", FAKE_LIVE]
        rest = command[1:] + (["--wine-prefix", prefix] if prefix else [])
        # The server reads its own files in Linux terms, and the client's audio paths by Windows rules.
        translated = []
        for i, arg in enumerate(rest):
            before = rest[i - 1] if i > 0 else ""
            translated.append(linux_path(arg, prefix) if before in ("--ready-file", "--state-file") else arg)
        return program + translated
    if name not in PROGRAMS:
        raise ValueError("not a program the host runs: %s" % name)
    return [PROGRAMS[name]] + [linux_path(arg, prefix) for arg in command[1:]]


def serve(folder):
    pid_file = os.path.join(folder, "host.pid")
    write_atomically(pid_file, "%d\n" % os.getpid())
    stop_at = time.monotonic() + 3600.0
    children = []
    while time.monotonic() < stop_at and os.path.exists(pid_file):
        children = [child for child in children if child.poll() is None]
        for entry in sorted(os.listdir(folder)):
            if not entry.endswith(".json") or entry.endswith(".result.json"):
                continue
            path = os.path.join(folder, entry)
            result = os.path.join(folder, entry[:-5] + ".result.json")
            try:
                with open(path) as source:
                    request = json.load(source)
                os.remove(path)
                command = command_for(request)
                if request.get("background"):
                    children.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                     stderr=subprocess.DEVNULL, start_new_session=True))
                    answer = {"exit": 0, "output": ""}
                else:
                    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, timeout=300)
                    answer = {"exit": done.returncode, "output": done.stdout.decode("utf-8", "replace")}
            except Exception as error:  # the test reads why
                answer = {"exit": -1, "output": str(error)}
            write_atomically(result, json.dumps(answer))
        time.sleep(0.02)
    for child in children:
        if child.poll() is None:
            child.kill()


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__ or "linux_host.py start|stop FOLDER", file=sys.stderr)
        return 2
    folder = os.path.abspath(sys.argv[2])
    pid_file = os.path.join(folder, "host.pid")
    if sys.argv[1] == "stop":
        try:
            with open(pid_file) as source:
                pid = int(source.read().strip())
            os.remove(pid_file)
            for _ in range(100):
                os.kill(pid, 0)
                time.sleep(0.05)
            os.kill(pid, signal.SIGTERM)
        except (OSError, ValueError):
            pass
        return 0

    os.makedirs(folder, exist_ok=True)
    for entry in os.listdir(folder):
        os.remove(os.path.join(folder, entry))
    if os.fork() == 0:
        os.setsid()
        if os.fork() == 0:
            devnull = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(devnull, fd)
            serve(folder)
            os._exit(0)
        os._exit(0)
    for _ in range(200):
        if os.path.exists(pid_file):
            return 0
        time.sleep(0.05)
    print("linux_host.py: the host didn't start", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
