"""The Windows program as a user gets it: cmake --install lays out the folder, and Tiklo.exe starts
from it under Wine in a Wine prefix made new for this run, with a click track on its command line.
Its status log must show the track analysed, which needs the model found beside the program and
ONNX Runtime loaded, and the program must still be running then (the first start in a new prefix
is the one that differs from all later ones).

Run by CTest in the Windows build: python3 windows_start.py BUILD_DIR SCRATCH_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import time
import wave


def write_clicks(path, seconds=12.0, bpm=120.0, rate=44100):
    """A mono 16-bit WAV of short 1 kHz clicks on every beat."""
    period = int(rate * 60.0 / bpm)
    click = int(rate * 0.02)
    frames = bytearray()
    for i in range(int(seconds * rate)):
        phase = i % period
        value = 0
        if phase < click:
            value = int(20000 * (1.0 - phase / click) * (1 if (i // 22) % 2 == 0 else -1))
        frames += struct.pack('<h', value)
    with wave.open(path, 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def windows_path(path):
    """Wine's Z: drive is the Linux root."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def main():
    build, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    folder = os.path.join(scratch, 'Tiklo')
    subprocess.run(['cmake', '--install', build, '--prefix', folder], check=True,
                   stdout=subprocess.DEVNULL)
    for name in ('Tiklo.exe', 'onnxruntime.dll', 'beat_this_final0.onnx',
                 os.path.join('Tiklo Remote Script', '__init__.py')):
        if not os.path.exists(os.path.join(folder, name)):
            print('the installed folder has no ' + name)
            return 1

    song = os.path.join(scratch, 'clicks.wav')
    write_clicks(song)
    log = os.path.join(scratch, 'status.log')
    env = dict(os.environ)
    env.update(WINEPREFIX=os.path.join(scratch, 'prefix'), WINEDEBUG='-all', WINEARCH='win64',
               WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d',
               TIKLO_STATUS_LOG=windows_path(log), LANG='C.UTF-8')
    env.pop('DISPLAY', None)
    env.pop('WINEPATH', None)
    # A new user: nothing of the build's prefixes, and no settings yet.
    program = subprocess.Popen(['xvfb-run', '-a', '-n', str(400 + os.getpid() % 20000),
                                '-s', '-screen 0 1400x1000x24',
                                'wine', os.path.join(folder, 'Tiklo.exe'), windows_path(song)],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    lines = []
    deadline = time.time() + 180
    try:
        while time.time() < deadline:
            if os.path.exists(log):
                with open(log, encoding='utf-8', errors='replace') as f:
                    lines = f.read().splitlines()
            if any(line.startswith('Warped:') for line in lines):
                break
            if program.poll() is not None:
                break
            time.sleep(0.5)
        running = program.poll() is None
    finally:
        subprocess.run(['wineserver', '-k'], env=env, check=False)
        try:
            output, _ = program.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(program.pid, 9)
            output, _ = program.communicate()

    print('status log:\n  ' + '\n  '.join(lines))
    if not running:
        print('Tiklo.exe ended on its first start:\n' + output.decode(errors='replace')[-4000:])
        return 1
    if not any(line.startswith('Listening to clicks.wav') for line in lines):
        print('the track on the command line was not opened')
        return 1
    if not any(line.startswith('Warped:') for line in lines):
        print('the track was not analysed within 180 s')
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
