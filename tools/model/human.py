"""Human-composed MIDI from four Debian packages (freedoom, simutrans-data, freedink-data,
pianobooster), for training and for the human validation set.

A fixed third of each source, chosen by a hash of the file name, is held out and never trained
on. Tracks whose notes don't follow their own tempo map (`freedoom.notesOnTheirGrid` under
`freedoom.MIN_SHARE_ON_GRID`) are dropped from both. Beats come from the tempo map and time
signatures as in freedoom.py (4/4 where a file has none; meter changes followed).

A training item renders a track through the same chain as the generated songs, each time with
another soundfont, other programs, a tempo stretch, another mix (all parts, without drums, or the
highest part alone) and a random production chain.
"""
import glob
import gzip
import hashlib
import os
import tempfile

import numpy as np

import freedoom
from audio import SOUNDFONTS, augment, renderMidiFile
from frontend import SAMPLE_RATE
from midi import readEvents, readMidi, writeMidi

SOURCES = {
    "simutrans": "/usr/share/games/simutrans/music/*.mid",
    "freedink": "/usr/share/games/dink/dink/Sound/*.mid",
    "pianobooster": "/usr/share/doc/pianobooster/courses/*/*.mid*",
}
CLOCK_PPQ = 10000           # as in songs.py: at one second per quarter note a tick is 0.1 ms
DRUM_CHANNEL = 9


def isHeldOut(name):
    """Whether a track belongs to the human validation set: a fixed third by a hash of its name."""
    return int(hashlib.sha1(name.encode()).hexdigest(), 16) % 3 == 0


def tracks():
    """(name, bytes) of every usable human-composed MIDI file, names prefixed by their source."""
    out = [(f"freedoom-{name}", data) for name, data in freedoom.midiLumps()]
    for source, pattern in SOURCES.items():
        for path in sorted(glob.glob(pattern)):
            raw = open(path, "rb").read()
            data = gzip.decompress(raw) if path.endswith(".gz") else raw
            stem = os.path.basename(path).split(".")[0]
            out.append((f"{source}-{stem}", data))
    usable = []
    for name, data in out:
        contents = readMidi(data)
        if contents is None or len(contents.noteOns) < 20:
            continue
        if freedoom.notesOnTheirGrid(contents) < freedoom.MIN_SHARE_ON_GRID:
            continue
        usable.append((name.replace("_", "-"), data))
    return usable


def _order(message):
    kind = message[0] & 0xF0
    if message[0] == 0xFF:
        return 0
    if kind == 0x80 or (kind == 0x90 and message[2] == 0):
        return 2
    return 3 if kind == 0x90 else 1


def highestPart(events):
    """The melodic channel with the highest median pitch among those playing a fair share of the
    notes: the lead, as near as a MIDI file tells it."""
    pitches = {}
    for _, m in events:
        if (m[0] & 0xF0) == 0x90 and m[2] > 0 and (m[0] & 0x0F) != DRUM_CHANNEL:
            pitches.setdefault(m[0] & 0x0F, []).append(m[1])
    total = sum(len(v) for v in pitches.values())
    candidates = [c for c, v in pitches.items() if len(v) >= 0.1 * total]
    return max(candidates, key=lambda c: np.median(pitches[c])) if candidates else None


def variantEvents(data, rng, stretch=1.0, mix="full", newPrograms=False):
    """The file's channel events on a fixed clock (every event at its exact time, as songs.py
    writes them), its tempo multiplied by `stretch`, with a mix: "full", "nodrums" or "lead"
    (the highest part alone), each channel at a random level and, with `newPrograms`, other
    instruments of the same family."""
    contents = readMidi(data)
    events = [(t, m) for t, m in readEvents(data)[1] if m[0] != 0xFF]
    lead = highestPart(events) if mix == "lead" else None
    gains = rng.uniform(0.55, 1.0, 16)
    family = {c: int(rng.integers(0, 8)) for c in range(16)}
    out = []
    for tick, m in events:
        channel, kind = m[0] & 0x0F, m[0] & 0xF0
        if mix == "nodrums" and channel == DRUM_CHANNEL:
            continue
        if mix == "lead" and channel != lead:
            continue
        if kind == 0x90 and m[2] > 0:
            m = bytes([m[0], m[1], max(1, min(127, int(m[2] * gains[channel])))])
        elif kind == 0xC0 and newPrograms and channel != DRUM_CHANNEL and rng.random() < 0.7:
            m = bytes([m[0], (m[1] // 8) * 8 + family[channel]])
        seconds = contents.seconds(tick) / stretch
        out.append((int(round(seconds * CLOCK_PPQ)), _order(m), m))
    last = max(t for t, _, _ in out) if out else 0
    out.append((last + 3 * CLOCK_PPQ, 3, bytes([0x9F, 0, 1])))     # keeps the release tails
    out.append((0, 0, b"\xff\x51\x03" + (1000000).to_bytes(3, "big")))
    return out


def labels(data, stretch=1.0):
    """Beat times (seconds) and beat-in-bar numbers from the tempo map, as freedoom's reader reads them."""
    beats, inBar = freedoom.beatsFromMidi(readMidi(data))
    return beats / stretch, inBar


def render(data, rng, soundfont, stretch=1.0, mix="full", newPrograms=False, strength=1.0):
    """One rendering of a track: audio at 22050 Hz and its beats."""
    events = variantEvents(data, rng, stretch, mix, newPrograms)
    with tempfile.TemporaryDirectory(prefix="tiklo-human-") as folder:
        path = os.path.join(folder, "song.mid")
        writeMidi(path, events, CLOCK_PPQ)
        lastSeconds = max(t for t, _, _ in events) / CLOCK_PPQ
        x = renderMidiFile(path, soundfont, gain=0.4, effects=rng.random() < 0.5, maxSeconds=lastSeconds + 5)
    x = augment(x / (np.abs(x).max() + 1e-9) * 0.5, rng, strength)
    beats, inBar = labels(data, stretch)
    keep = beats < len(x) / SAMPLE_RATE
    return x, beats[keep], inBar[keep]


def trainingVariant(data, rng):
    """A random variant for training: soundfont, programs, tempo stretch, mix, production."""
    font = SOUNDFONTS[str(rng.choice(list(SOUNDFONTS)))]
    stretch = float(np.exp(rng.uniform(np.log(0.8), np.log(1.25)))) if rng.random() < 0.7 else 1.0
    hasDrums = any((m[0] & 0xF0) == 0x90 and (m[0] & 0x0F) == DRUM_CHANNEL for _, m in readEvents(data)[1])
    r = rng.random()
    mix = "nodrums" if (hasDrums and r < 0.25) else ("lead" if r > 0.88 else "full")
    x, beats, inBar = render(data, rng, font, stretch, mix, newPrograms=rng.random() < 0.6)
    # fluidsynth sometimes renders long past the last note (up to hours of a held voice or of
    # silence); keep four seconds after the last beat.
    if len(beats):
        x = x[:int((beats[-1] + 4.0) * SAMPLE_RATE)]
    return mix, (x, beats, inBar)
