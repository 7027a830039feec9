"""The Windows program as a user gets it: cmake --install lays out the folder, and Tiklo.exe starts
from it under Wine in a Wine prefix made new for this run (the first start in a new prefix is the
one that differs from all later ones). A second start hands it a click track; its status log must
show the track analysed, which needs the model found beside the program and ONNX Runtime loaded,
and the program must still be running then.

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
    home = os.path.join(scratch, 'home')
    os.makedirs(home)
    env = dict(os.environ)
    # A new user: a prefix of its own (nothing of the test programs' prefixes, no settings yet),
    # and a scratch home, which Wine links the prefix's Documents and Music to.
    env.update(WINEPREFIX=os.path.join(scratch, 'prefix'), WINEDEBUG='-all', WINEARCH='win64',
               WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d', HOME=home,
               TIKLO_STATUS_LOG=windows_path(log), LANG='C.UTF-8')
    env.pop('WINEPATH', None)

    # A display of its own: Xvfb picks a free number and writes it to the pipe.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1400x1000x24',
                             '-nolisten', 'tcp'], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        env['DISPLAY'] = ':' + pipe.readline().strip()

    def drawn(name):
        """True when the screen shows more than one colour (the window has painted)."""
        path = os.path.join(scratch, name)
        subprocess.run(['import', '-window', 'root', path], env=env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        spread = subprocess.run(['convert', path, '-format', '%[fx:standard_deviation]', 'info:'],
                                capture_output=True, text=True, check=False).stdout.strip()
        try:
            return float(spread) > 0.01
        except ValueError:
            return False

    def status_lines():
        if not os.path.exists(log):
            return []
        with open(log, encoding='utf-8', errors='replace') as f:
            return f.read().splitlines()

    # The prefix is made before the program's first start, as a Windows system is there before
    # a program is unzipped. (A program started in a prefix that does not exist yet runs while
    # Wine makes it, and under load it was seen to end when Wine finished.)
    subprocess.run(['wineboot', '-i'], env=dict(env, DISPLAY=''), check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(['wineserver', '-w'], env=env, check=False)

    exe = os.path.join(folder, 'Tiklo.exe')
    first = subprocess.Popen(['wine', exe], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, start_new_session=True)
    problem = None
    lines = []
    try:
        # The first start, in the new prefix, with no file: its window must come up and stay.
        deadline = time.time() + 180
        while time.time() < deadline and first.poll() is None and not drawn('window.png'):
            time.sleep(1)
        if first.poll() is not None:
            problem = 'Tiklo.exe ended on its first start'
        elif not drawn('window.png'):
            problem = 'the window did not appear within 180 s'
        else:
            # A second start hands its file to the running program, which analyses it.
            second = subprocess.Popen(['wine', exe, windows_path(song)], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
            deadline = time.time() + 180
            while time.time() < deadline and first.poll() is None:
                lines = status_lines()
                if any(line.startswith('Warped:') for line in lines):
                    break
                time.sleep(0.5)
            lines = status_lines()
            if first.poll() is not None:
                problem = 'Tiklo.exe ended while it analysed the file'
            elif not any(line.startswith('Listening to clicks.wav') for line in lines):
                problem = 'the file handed over by a second start was not opened'
            elif not any(line.startswith('Warped:') for line in lines):
                problem = 'the file was not analysed within 180 s'
            if second.poll() is None:
                # Seen once under heavy load: the second start had handed over its file but had
                # not ended yet. Said here, not failed on, until it is understood.
                print('note: the second start was still running after the hand-over')
    finally:
        subprocess.run(['wineserver', '-k'], env=env, check=False)
        try:
            output, _ = first.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(first.pid, 9)
            output, _ = first.communicate()
        xvfb.terminate()
        xvfb.wait()

    print('status log:\n  ' + '\n  '.join(lines))
    if problem:
        print(problem + '\n' + output.decode(errors='replace')[-4000:])
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
