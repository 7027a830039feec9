"""The Windows program as a user gets it: cmake --install lays out the folder, and Tiklo.exe starts
from it under Wine in a Wine prefix made new for this run, whose only drive besides C: holds the
installed folder and a click track (the source and build trees are out of reach), on displays
without a window manager. Tiklo.exe carries its icon, version information and manifest, and:
1. the first start in the new prefix, with Microsoft's C++ runtime switched off, shows Tiklo's
   window and says in its status line what is missing;
2. on an 8-bit display it analyses the track named on its command line;
3. a second start hands it the track, and its status log shows the track analysed, which needs
   the model found beside the program and ONNX Runtime loaded; the program still runs then.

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


def pe_resources(path):
    """{(type id, name id): bytes} of a PE file's resources (first language of each)."""
    data = open(path, 'rb').read()
    pe = struct.unpack_from('<I', data, 0x3c)[0]
    sections = struct.unpack_from('<H', data, pe + 6)[0]
    optional_size = struct.unpack_from('<H', data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    directories = optional + (112 if magic == 0x20b else 96)
    rva, size = struct.unpack_from('<II', data, directories + 2 * 8)
    if size == 0:
        return {}
    table = optional + optional_size
    def offset(address):
        for i in range(sections):
            s = table + 40 * i
            vsize, vaddr, rawsize, rawptr = struct.unpack_from('<IIII', data, s + 8)
            if vaddr <= address < vaddr + max(vsize, rawsize):
                return rawptr + address - vaddr
        raise ValueError('address outside every section')
    base = offset(rva)
    def entries(at):
        named, ids = struct.unpack_from('<HH', data, base + at + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from('<II', data, base + at + 16 + 8 * i)
            yield name, target
    found = {}
    for type_id, t in entries(0):
        for name_id, n in entries(t & 0x7fffffff):
            _, leaf = next(entries(n & 0x7fffffff))
            address, length = struct.unpack_from('<II', data, base + leaf)
            found[(type_id, name_id)] = data[offset(address):offset(address) + length]
    return found


def resource_problems(exe, version):
    """What Tiklo.exe's resources lack: the icon, the version information, the manifest's settings."""
    resources = pe_resources(exe)
    problems = []
    if not any(kind == 14 for kind, _ in resources) or not any(kind == 3 for kind, _ in resources):
        problems.append('no icon')
    text = resources.get((16, 1), b'').decode('utf-16-le', errors='replace')

    def field(key):
        """The value of a version string: the first text after its key (padding is zeros)."""
        at = text.find('\x01' + key + '\0')
        return next((w for w in text[at + len(key) + 1:].split('\0') if w), None) if at >= 0 else None

    fields = {key: field(key) for key in ('CompanyName', 'ProductName', 'ProductVersion', 'FileVersion', 'OriginalFilename')}
    for key, value in (('CompanyName', 'Dravik'), ('ProductName', 'Tiklo'), ('ProductVersion', version),
                       ('FileVersion', version), ('OriginalFilename', 'Tiklo.exe')):
        if fields.get(key) != value:
            problems.append(f'version information: {key} is {fields.get(key)!r}, not {value!r}')
    manifest = resources.get((24, 1), b'').decode('utf-8', errors='replace')
    for part in ('PerMonitorV2', '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true',
                 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', '<supportedOS Id="{8e0f7a12-'):
        if part not in manifest:
            problems.append('the manifest lacks ' + part)
    return problems


def start_display(depth):
    """An Xvfb of its own (no window manager) at the given colour depth: (process, DISPLAY)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1400x1000x' + str(depth),
                             '-nolisten', 'tcp'], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        return xvfb, ':' + pipe.readline().strip()


class Phase:
    """One run of Tiklo.exe on a display of its own, with a status log of its own."""

    def __init__(self, scratch, env, name, depth=24, overrides=''):
        self.scratch, self.name = scratch, name
        self.log = os.path.join(scratch, name + '.log')
        self.xvfb, display = start_display(depth)
        self.env = dict(env, DISPLAY=display, TIKLO_STATUS_LOG=drive_path(self.log))
        if overrides:
            self.env['WINEDLLOVERRIDES'] += ';' + overrides
        self.processes = []

    def start(self, *args):
        p = subprocess.Popen(['wine', 'T:\\Tiklo\\Tiklo.exe', *args], env=self.env, cwd=self.scratch,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(p)
        return p

    def lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding='utf-8', errors='replace') as f:
            return f.read().splitlines()

    def drawn(self):
        """True when the screen shows more than one colour (the window has painted)."""
        path = os.path.join(self.scratch, self.name + '.png')
        subprocess.run(['import', '-window', 'root', path], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        spread = subprocess.run(['convert', path, '-format', '%[fx:standard_deviation]', 'info:'],
                                capture_output=True, text=True, check=False).stdout.strip()
        try:
            return float(spread) > 0.01
        except ValueError:
            return False

    def wait_for(self, process, condition, seconds=180):
        deadline = time.time() + seconds
        while time.time() < deadline and process.poll() is None and not condition():
            time.sleep(0.5)
        return condition()

    def end(self):
        """Ends everything of the prefix and this display; returns the first program's output."""
        subprocess.run(['wineserver', '-k'], env=self.env, check=False)
        subprocess.run(['wineserver', '-w'], env=self.env, check=False)
        output = b''
        for p in self.processes:
            try:
                out, _ = p.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, 9)
                out, _ = p.communicate()
            output = output or out
        self.xvfb.terminate()
        self.xvfb.wait()
        return output.decode(errors='replace')[-4000:]


# The scratch folder, which the test's prefix sees as drive T: (see main).
DRIVE_ROOT = ''


def drive_path(path):
    """The Windows path of a file in the scratch folder."""
    return 'T:\\' + os.path.relpath(path, DRIVE_ROOT).replace('/', '\\')


def main():
    global DRIVE_ROOT
    build, scratch = sys.argv[1], os.path.abspath(sys.argv[2])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    DRIVE_ROOT = scratch
    folder = os.path.join(scratch, 'Tiklo')
    subprocess.run(['cmake', '--install', build, '--prefix', folder], check=True,
                   stdout=subprocess.DEVNULL)
    for name in ('Tiklo.exe', 'onnxruntime.dll', 'beat_this_final0.onnx', 'README.txt',
                 os.path.join('Tiklo Remote Script', '__init__.py')):
        if not os.path.exists(os.path.join(folder, name)):
            print('the installed folder has no ' + name)
            return 1

    with open(os.path.join(build, 'CMakeCache.txt'), encoding='utf-8') as f:
        version = next(l.split('=', 1)[1].strip() for l in f if l.startswith('CMAKE_PROJECT_VERSION:'))
    problems = ['Tiklo.exe: ' + p for p in resource_problems(os.path.join(folder, 'Tiklo.exe'), version)]

    song = os.path.join(scratch, 'clicks.wav')
    write_clicks(song)
    home = os.path.join(scratch, 'home')
    os.makedirs(home)
    prefix = os.path.join(scratch, 'prefix')
    env = dict(os.environ)
    # A new user: a prefix of its own (nothing of the test programs' prefixes, no settings yet),
    # and a scratch home, which Wine links the prefix's Documents and Music to.
    env.update(WINEPREFIX=prefix, WINEDEBUG='-all', WINEARCH='win64',
               WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d', HOME=home, LANG='C.UTF-8')
    env.pop('WINEPATH', None)
    env.pop('DISPLAY', None)

    # The prefix is made before the program's first start, as a Windows system is there before
    # a program is unzipped. (A program started in a prefix that does not exist yet runs while
    # Wine makes it, and under load it was seen to end when Wine finished.)
    subprocess.run(['wineboot', '-i'], env=env, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(['wineserver', '-w'], env=env, check=False)

    # The unzipped folder alone: Wine's Z: drive (the whole Linux tree, with the source and build
    # folders) goes, and T: holds only this scratch folder.
    devices = os.path.join(prefix, 'dosdevices')
    if os.path.lexists(os.path.join(devices, 'z:')):
        os.remove(os.path.join(devices, 'z:'))
    os.symlink(scratch, os.path.join(devices, 't:'))

    # 1. The first start, without Microsoft's C++ runtime: Tiklo's own window says what is
    #    missing (instead of Windows refusing to start the program).
    before = len(problems)
    phase = Phase(scratch, env, 'no-runtime', overrides='msvcp140,msvcp140_1=')
    first = phase.start()
    said = lambda: any(l.startswith("Microsoft's Visual C++ runtime is missing") for l in phase.lines())
    phase.wait_for(first, lambda: said() and phase.drawn())
    if first.poll() is not None:
        problems.append('without the C++ runtime, Tiklo.exe ended')
    elif not said():
        problems.append('without the C++ runtime, the status line did not say so')
    elif not phase.drawn():
        problems.append('without the C++ runtime, no window appeared')
    print('without the C++ runtime:\n  ' + '\n  '.join(phase.lines()))
    output = phase.end()
    if len(problems) > before:
        print(output)

    # 2. A display of 8 bits per pixel, where Wine's DXGI makes no factory: the file on the
    #    command line is analysed all the same.
    before = len(problems)
    phase = Phase(scratch, env, 'eight-bits', depth=8)
    first = phase.start(drive_path(song))
    warped = lambda: any(l.startswith('Warped:') for l in phase.lines())
    phase.wait_for(first, warped)
    if first.poll() is not None:
        problems.append('on an 8-bit display, Tiklo.exe ended')
    elif not warped():
        problems.append('on an 8-bit display, the file was not analysed within 180 s')
    print('on an 8-bit display:\n  ' + '\n  '.join(phase.lines()))
    output = phase.end()
    if len(problems) > before:
        print(output)

    # 3. With the runtime: the window comes up and stays; a second start hands it a file, which
    #    it analyses with the model and ONNX Runtime of its own folder.
    phase = Phase(scratch, env, 'hand-over')
    first = phase.start()
    phase.wait_for(first, phase.drawn)
    if first.poll() is not None:
        problems.append('Tiklo.exe ended on its start')
    elif not phase.drawn():
        problems.append('the window did not appear within 180 s')
    else:
        second = phase.start(drive_path(song))
        phase.wait_for(first, lambda: any(l.startswith('Warped:') for l in phase.lines()))
        lines = phase.lines()
        if first.poll() is not None:
            problems.append('Tiklo.exe ended while it analysed the file')
        elif not any(line.startswith('Listening to clicks.wav') for line in lines):
            problems.append('the file handed over by a second start was not opened')
        elif not any(line.startswith('Warped:') for line in lines):
            problems.append('the file was not analysed within 180 s')
        if second.poll() is None:
            # Seen once under heavy load: the second start had handed over its file but had
            # not ended yet. Said here, not failed on, until it is understood.
            print('note: the second start was still running after the hand-over')
    print('with the runtime, handed over:\n  ' + '\n  '.join(phase.lines()))
    output = phase.end()

    if problems:
        print('\n'.join(problems) + '\n' + output)
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
