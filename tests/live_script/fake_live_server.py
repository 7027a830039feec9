#!/usr/bin/python3
# Runs the Tiklo script's control surface on a fake Live, for end-to-end tests of the program's side.
#
#   fake_live_server.py --port 0 --ready-file R --state-file S [--signature 3/4] [--playing]
#                       [--wine-prefix P]
#
# Once listening it writes the port to R (through a temporary file, so a reader never sees half of it).
# After every change of the fake set it writes the set as JSON to S the same way. It ticks every 10 ms
# (Live ticks about every 100 ms) and stops after --seconds, or when R is removed. With --wine-prefix
# the client is a Windows program under Wine in that prefix: paths are judged as Live on Windows does.

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fake_live  # noqa: E402


def write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w") as out:
        out.write(text)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--state-file", required=True)
    parser.add_argument("--signature", default="4/4")
    parser.add_argument("--tempo", type=float, default=120.0)
    parser.add_argument("--playing", action="store_true")
    parser.add_argument("--seconds", type=float, default=120.0)
    parser.add_argument("--wine-prefix", default="")
    args = parser.parse_args()

    fake_live.install_live_module()
    package = fake_live.load_script_package()
    from Tiklo.surface import TikloSurface
    if args.wine_prefix:
        import Tiklo.commands
        fake_live.judge_paths_as_windows(args.wine_prefix, Tiklo.commands)

    numerator, denominator = (int(part) for part in args.signature.split("/"))
    song = fake_live.FakeSong(numerator, denominator, tempo=args.tempo)
    song.is_playing = args.playing
    c_instance = fake_live.FakeCInstance(song)
    surface = TikloSurface(c_instance, port=args.port)
    port = surface._server.port
    if port == 0:
        print("can't listen: %s" % c_instance.log, file=sys.stderr)
        return 1

    state = json.dumps(fake_live.describe_song(song), sort_keys=True)
    write_atomically(args.state_file, state)
    write_atomically(args.ready_file, "%d\n" % port)
    print("Tiklo %s on fake Live, port %d" % (package.VERSION, port), flush=True)

    stop_at = time.monotonic() + args.seconds
    try:
        while time.monotonic() < stop_at and os.path.exists(args.ready_file):
            song.tick()
            surface.update_display()
            now = json.dumps(fake_live.describe_song(song), sort_keys=True)
            if now != state:
                state = now
                write_atomically(args.state_file, state)
            time.sleep(0.01)
    finally:
        surface.disconnect()
    return 0


if __name__ == "__main__":
    sys.exit(main())
