"""Tracker music (the .it, .s3m, .mod and .xm modules of eight Debian packages) rendered by
libopenmpt, with beats read from the rows as they play.

The renderer is `tracker_render.c` (built on first use into build-model/ at the top of the
repository): it writes the audio and, for every row played, the sample it starts at, its order,
pattern, row, speed and tempo. Beats fall on the pattern rows that are multiples of the rows per
beat, bars on the multiples of the rows per bar: an IT file gives both in its header's row
highlights; elsewhere 4 rows make a beat and 16 a bar, the trackers' own convention (speed 6 at
tempo T plays T beats a minute). Where a beat of rows would last fewer than 14 ticks (4 rows at
speed 3 or less), the rows run at double speed and twice as many make a beat.

A song's labels are used only when the rendering's onsets follow them (`labelsFollowOnsets`).
Modules shipped twice (tuxmath and tuxtype carry the same three) count once. A fixed third by
the SHA-1 of the file name is held out for validation.
"""
import glob
import hashlib
import os
import re
import subprocess
import tempfile

import numpy as np

from frontend import SAMPLE_RATE

PACKAGES = {
    "pingus": "/usr/share/games/pingus/data/music/*",
    "circuslinux": "/usr/share/games/circuslinux/data/music/*",
    "penguincommand": "/usr/share/games/penguin-command/sound/*",
    "njam": "/usr/share/games/njam/data/*",
    "gltron": "/usr/share/games/gltron/music/*",
    "tuxmath": "/usr/share/tuxmath/sounds/*",
    "tuxtype": "/usr/share/tuxtype/sounds/*",
    "openinvaders": "/usr/share/open-invaders/*",
}
EXTENSIONS = (".it", ".s3m", ".mod", ".xm")
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RENDERER = os.path.join(TOP, "build-model", "tracker_render")
MIN_BEAT_TICKS = 14
MAX_BPM = 200
DRUM_NAME = re.compile(r"kick|\bbd|bassdrum|bass drum|snare|\bsd\b|hi-?hat|\bhh|\bhat\b|crash|ride|cymbal|\btom\b|"
                       r"clap|perc|drum|conga|bongo|shaker|tamb|cowbell|rim|909|808", re.IGNORECASE)


def renderer():
    """The path of the renderer, compiled first when missing or older than its source."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tracker_render.c")
    if not os.path.exists(RENDERER) or os.path.getmtime(RENDERER) < os.path.getmtime(source):
        os.makedirs(os.path.dirname(RENDERER), exist_ok=True)
        subprocess.run(["gcc", "-std=c11", "-O2", source, "-lopenmpt", "-o", RENDERER + ".part"], check=True)
        os.replace(RENDERER + ".part", RENDERER)
    return RENDERER


def modules():
    """(name, path) of every module, named PACKAGE-STEM; a file whose bytes another package
    already ships is left out."""
    out, seen = [], set()
    for package, pattern in PACKAGES.items():
        for path in sorted(glob.glob(pattern)):
            if not path.lower().endswith(EXTENSIONS):
                continue
            digest = hashlib.sha1(open(path, "rb").read()).hexdigest()
            if digest in seen:
                continue
            seen.add(digest)
            out.append((f"{package}-{os.path.basename(path).rsplit('.', 1)[0].replace('_', '-')}", path))
    return out


def isHeldOut(name):
    """Whether a module belongs to the tracker validation set: a fixed third by a hash of its name."""
    return int(hashlib.sha1(name.encode()).hexdigest(), 16) % 3 == 0


def rowHighlights(path):
    """Rows per beat and per bar from an IT file's header, or None (other formats, or none set)."""
    with open(path, "rb") as f:
        header = f.read(0x20)
    if len(header) < 0x20 or header[:4] != b"IMPM":
        return None
    perBeat, perBar = header[0x1E], header[0x1F]
    if perBeat == 0 or perBar == 0 or perBar % perBeat:
        return None
    return perBeat, perBar


def instruments(path):
    """Names of the module's instruments (or samples, when it has no instruments), by index."""
    text = subprocess.run([renderer(), path, "--list"], check=True, capture_output=True, text=True).stdout
    names = {}
    for line in text.splitlines()[3:]:
        index, _, name = line.partition("\t")
        names[int(index)] = name.strip()
    return names


def drumInstruments(path):
    """The instruments whose names say they are drums or percussion."""
    return sorted(i for i, name in instruments(path).items() if DRUM_NAME.search(name))


def render(path, interpolation=8, stereo=100, tempoFactor=1.0, amiga=False, mute=(), maxSeconds=420):
    """Audio (mono float32 at 22050 Hz) and the rows as played: an array of (start sample, order,
    pattern, row, speed, tempo)."""
    with tempfile.TemporaryDirectory(prefix="tiklo-tracker-") as folder:
        audio, rows = os.path.join(folder, "out.f32"), os.path.join(folder, "rows.tsv")
        command = [renderer(), path, audio, rows, "--rate", str(SAMPLE_RATE), "--interpolation", str(interpolation),
                   "--stereo", str(stereo), "--tempo-factor", repr(float(tempoFactor)), "--amiga", "1" if amiga else "0",
                   "--max-seconds", str(maxSeconds)]
        if len(mute):
            command += ["--mute", ",".join(str(int(i)) for i in mute)]
        subprocess.run(command, check=True, capture_output=True)
        x = np.fromfile(audio, np.float32)
        table = np.loadtxt(rows, dtype=np.int64, ndmin=2)
    return x, table


def beatsFromRows(path, rows):
    """Beat times (seconds) and beat-in-bar numbers from the rows as played."""
    highlights = rowHighlights(path) or (4, 16)
    times, inBar = [], []
    for start, _, _, row, speed, tempo in rows:
        perBeat, perBar = highlights
        if perBeat * speed < MIN_BEAT_TICKS or perBeat * speed * 2.5 / max(tempo, 1) < 60 / MAX_BPM:
            perBeat, perBar = 2 * perBeat, 2 * perBar
        if row % perBeat == 0:
            times.append(start / SAMPLE_RATE)
            inBar.append((row % perBar) // perBeat + 1)
    return np.array(times), np.array(inBar, np.int64)


def onsetStrength(x):
    """Spectral flux of the log-mel frames (50 a second), half-wave rectified and summed."""
    from frontend import logMelSpectrogram
    s = logMelSpectrogram(x)
    flux = np.maximum(0.0, np.diff(s, axis=0)).sum(axis=1)
    return np.concatenate([[0.0], flux])


MIN_PHASE_SHARE = 0.9
MIN_SHARE_ON_GRID = 0.2


def phaseProfile(flux, beats):
    """Mean onset strength at the beats and at a quarter, a half and three quarters of a beat
    after them (each the largest flux within one frame)."""
    beats = np.asarray(beats)
    out = []
    for phase in (0.0, 0.25, 0.5, 0.75):
        t = beats[:-1] + phase * np.diff(beats)
        f = np.round(t * 50).astype(int)
        out.append(float(np.mean(np.maximum.reduce([flux[np.clip(f + d, 0, len(flux) - 1)] for d in (-1, 0, 1)]))))
    return np.array(out)


def labelsFollowOnsets(x, beats):
    """(phase share, share on the grid, passes): the onset strength on the labelled beats over
    the strongest of the four quarter-beat phases (1 when the beats are the strongest, below 1
    when the onsets lean to another phase of the beat), and how far above chance the onsets (flux
    peaks) fall within 20 ms of a sixteenth of the beats, as the MIDI check measures it (0 at
    chance, 1 when every onset does)."""
    if len(beats) < 16:
        return 0.0, 0.0, False
    flux = onsetStrength(x)
    profile = phaseProfile(flux, beats)
    phaseShare = float(profile[0] / (profile.max() + 1e-9))

    # Onsets: flux peaks above 1.5 times the mean of the half second around them.
    threshold = np.convolve(flux, np.ones(25) / 25, mode="same") * 1.5 + 1e-6
    peaks = [i for i in range(1, len(flux) - 1) if flux[i] > threshold[i] and flux[i] >= flux[i - 1] and flux[i] > flux[i + 1]]
    onsets = np.array(peaks) / 50.0
    onsets = onsets[(onsets >= beats[0]) & (onsets <= beats[-1])]
    if len(onsets) < 16:
        return phaseShare, 0.0, False
    grid = np.concatenate([np.linspace(a, b, 4, endpoint=False) for a, b in zip(beats[:-1], beats[1:])] + [[beats[-1]]])
    after = np.searchsorted(grid, onsets).clip(1, len(grid) - 1)
    distance = np.minimum(np.abs(onsets - grid[after - 1]), np.abs(onsets - grid[after]))
    sixteenth = float(np.median(np.diff(grid)))
    chance = min(1.0, 0.04 / max(sixteenth, 1e-9))
    share = float((np.mean(distance < 0.02) - chance) / (1 - chance)) if chance < 1 else 0.0
    return phaseShare, share, phaseShare >= MIN_PHASE_SHARE and share >= MIN_SHARE_ON_GRID


def check(module):
    """(name, path, phase share, share on the grid, passes) of one module, rendered plainly."""
    name, path = module
    x, rows = render(path)
    beats, _ = beatsFromRows(path, rows)
    return (name, path) + labelsFollowOnsets(x, beats)


def usable(pool=None):
    """(name, path) of the modules whose labels pass the onset check, in a fixed order."""
    checks = (pool.map if pool else map)(check, modules())
    return [(name, path) for name, path, _, _, passes in checks if passes]


def renderPlain(path):
    """The validation rendering: 8-tap interpolation, normal stereo width, nothing muted."""
    x, rows = render(path)
    beats, inBar = beatsFromRows(path, rows)
    return x / (np.abs(x).max() + 1e-9) * 0.5, beats, inBar


def trainingVariant(path, rng):
    """A random rendering for training: interpolation (and the Amiga resampler for MOD files),
    stereo width, a tempo stretch of 0.8-1.25, instruments muted (the drums, all but the drums,
    or a few at random) and the production chain. Returns (mix, (audio, beats, beat-in-bar))."""
    from audio import augment
    drums = drumInstruments(path)
    everything = sorted(instruments(path))
    r = rng.random()
    if drums and r < 0.2:
        mix, mute = "nodrums", drums
    elif drums and r < 0.28:
        mix, mute = "drums", [i for i in everything if i not in drums]
    elif r < 0.5:
        mix, mute = "full", [i for i in everything if rng.random() < 0.15]
    else:
        mix, mute = "full", []
    factor = float(np.exp(rng.uniform(np.log(0.8), np.log(1.25)))) if rng.random() < 0.7 else 1.0
    x, rows = render(path, interpolation=int(rng.choice([1, 2, 4, 8])), stereo=int(rng.integers(0, 201)),
                     tempoFactor=factor, amiga=path.lower().endswith(".mod") and rng.random() < 0.5, mute=mute)
    beats, inBar = beatsFromRows(path, rows)
    if np.abs(x).max() < 1e-4:
        return mix, (x, beats[:0], inBar[:0])
    x = augment(x / (np.abs(x).max() + 1e-9) * 0.5, rng, 1.0)
    return mix, (x, beats, inBar)
