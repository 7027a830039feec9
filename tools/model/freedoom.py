"""freedoom's music (MIDI lumps inside its WAD files) with beats read from the tempo map and time
signatures. Used to choose and report models only: never train on it."""
import os
import struct
import tempfile

import numpy as np

from audio import SOUNDFONTS, renderMidiFile
from midi import readMidi

WADS = ["/usr/share/games/doom/freedoom1.wad", "/usr/share/games/doom/freedoom2.wad"]


def midiLumps():
    """(name, bytes) of every MIDI lump, names prefixed by the WAD they come from."""
    out = []
    for path in WADS:
        if not os.path.exists(path):
            continue
        data = open(path, "rb").read()
        _, count, offset = struct.unpack("<4sii", data[:12])
        tag = os.path.basename(path).split(".")[0]
        for i in range(count):
            pos, size, raw = struct.unpack("<ii8s", data[offset + 16 * i: offset + 16 * i + 16])
            if data[pos:pos + 4] == b"MThd":
                name = raw.rstrip(b"\0").decode("latin-1")
                out.append((f"{tag}_{name}", data[pos:pos + size]))
    return out


def beatsFromMidi(contents):
    """Beat times and beat-in-bar numbers between the first and the last note. Compound meters
    (6/8, 9/8, 12/8) count dotted quarters; files without a time signature count 4/4."""
    signatures = contents.signatures
    if not signatures or signatures[0][0] > 0:
        signatures = [(0, 4, 4)] + list(signatures)
    first, last = min(contents.noteOns), max(contents.noteOns)
    ticks, inBar = [], []
    for i, (start, numerator, denominator) in enumerate(signatures):
        end = signatures[i + 1][0] if i + 1 < len(signatures) else last + 1
        step = contents.ppq * 4 / denominator
        perBar = numerator
        if denominator == 8 and numerator % 3 == 0 and numerator > 3:
            step, perBar = step * 3, numerator // 3
        k = 0
        while start + k * step < end:
            ticks.append(start + k * step)
            inBar.append(k % perBar + 1)
            k += 1
    times = np.array([contents.seconds(t) for t in ticks])
    inBar = np.array(inBar)
    keep = (times >= contents.seconds(first) - 0.05) & (times <= contents.seconds(last) + 0.05)
    return times[keep], inBar[keep]


MIN_SHARE_ON_GRID = 0.2


def notesOnTheirGrid(contents):
    """How far above chance the notes start within 20 ms of a sixteenth of the file's own tempo
    map: 0 at chance, 1 when every note does. About 0 when the tempo map says nothing of the
    music: ten of freedoom's tracks were converted from Doom's own music format, which has no tempo
    (89 ticks per quarter at 95 BPM, the format's 140 ticks a second, and no time signature), and
    their labelled beats fall anywhere. Measured above chance rather than as a multiple of it, so a
    fast song, whose sixteenths lie so close that chance alone comes near half, can pass."""
    onsets = np.array(sorted(set(contents.noteOns)), float)
    if len(onsets) < 20:
        return 0.0
    step = contents.ppq / 4
    grid = np.round(onsets / step) * step
    off = np.array([contents.seconds(a) - contents.seconds(b) for a, b in zip(onsets, grid)])
    sixteenth = float(np.median([contents.seconds(g + step) - contents.seconds(g) for g in grid[:50]]))
    chance = min(1.0, 0.04 / max(sixteenth, 1e-9))
    if chance >= 1.0:
        return 0.0
    return float((np.mean(np.abs(off) < 0.02) - chance) / (1 - chance))


def tracksOffTheirGrid():
    """Names of the tracks whose notes don't follow their own beat grid: their labels can't score
    a model, so they are reported apart."""
    return {name for name, data in midiLumps() if notesOnTheirGrid(readMidi(data)) < MIN_SHARE_ON_GRID}


def renderLump(data, soundfont=SOUNDFONTS["fluid"]):
    contents = readMidi(data)
    beats, inBar = beatsFromMidi(contents)
    with tempfile.TemporaryDirectory(prefix="tiklo-freedoom-") as folder:
        path = os.path.join(folder, "song.mid")
        with open(path, "wb") as f:
            f.write(data)
        x = renderMidiFile(path, soundfont, gain=0.4, effects=True)
    x = x / (np.abs(x).max() + 1e-9) * 0.5
    return x, beats, inBar
