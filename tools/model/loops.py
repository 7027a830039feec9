"""Loops without low end, as Ableton users warp them: a metronome click, hi-hats, a shaker, claps on 2
and 4, congas, a strummed guitar and a piano part, each straight and swung, at tempos across 70-180
BPM. Every sound is made by sox (`sox -n ... synth`); the hits are laid on the beat grid here, and
the mix goes through a 150 Hz high-pass so that none has a kick's or a bass's low end. Writes
NAME.wav, NAME.beats (seconds, a tab, beat-in-bar) and a devset.json in which every loop has the
kind "loop", for bench/beat_accuracy.

    /usr/bin/python3 loops.py OUT_DIR [--seconds 30] [--tempos 72,84,100,120,140,174] [--kinds click,hats,...]

or through devset.py --loops (bench/make_devset OUT_DIR --loops), beside the other generated files.

Needs only numpy and sox, not the model tools' other packages.
"""
import argparse
import json
import os
import subprocess
import tempfile

import numpy as np

from audio import readWav, writeWav

RATE = 22050
KINDS = ("click", "hats", "shaker", "claps", "congas", "guitar", "piano")
TEMPOS = (72.0, 84.0, 100.0, 120.0, 140.0, 174.0)


def sox(*effects, seconds=0.5):
    """A sound made by sox from nothing: `synth` and the effects after it, mono at RATE."""
    with tempfile.TemporaryDirectory(prefix="tiklo-loop-") as folder:
        path = os.path.join(folder, "s.wav")
        subprocess.run(["sox", "-n", "-r", str(RATE), "-b", "16", "-c", "1", path, "synth", str(seconds)] + list(effects),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return readWav(path)[0]


def _highPass(x, hz):
    with tempfile.TemporaryDirectory(prefix="tiklo-loop-") as folder:
        a, b = os.path.join(folder, "a.wav"), os.path.join(folder, "b.wav")
        peak = float(np.max(np.abs(x))) + 1e-9
        writeWav(a, x / peak * 0.5, RATE)
        subprocess.run(["sox", a, b, "highpass", str(hz), "highpass", str(hz)], check=True)
        return readWav(b)[0][:len(x)] / 0.5 * peak


def _midiHz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


class Sounds:
    """The hits of every kind, made once."""

    def __init__(self):
        self.click = sox("sine", "1000", "fade", "q", "0", "0.02", "0.015", seconds=0.02)
        self.accent = sox("sine", "1500", "fade", "q", "0", "0.02", "0.015", seconds=0.02)
        self.hat = sox("whitenoise", "highpass", "7000", "fade", "0", "0.05", "0.045", seconds=0.05)
        self.openHat = sox("whitenoise", "highpass", "6000", "fade", "0", "0.2", "0.18", seconds=0.2)
        self.shaker = sox("pinknoise", "bandpass", "5500", "1.5q", "fade", "h", "0.015", "0.07", "0.05", seconds=0.07)
        clap = sox("whitenoise", "bandpass", "1200", "1q", "fade", "0", "0.12", "0.11", seconds=0.12)
        # A clap is a few hands a little apart: three short bursts before the long one.
        self.clap = clap.copy()
        for lag in (0.008, 0.017):
            i = int(lag * RATE)
            self.clap[i:] += 0.7 * clap[:len(clap) - i]
        self.congaHigh = sox("sine", "420-330", "fade", "0", "0.18", "0.17", seconds=0.18)
        self.congaLow = sox("sine", "300-230", "fade", "0", "0.25", "0.24", seconds=0.25)
        self.slap = sox("sine", "520-400", "fade", "0", "0.08", "0.075", seconds=0.08)
        self.slap += 0.5 * sox("whitenoise", "bandpass", "2000", "1q", "fade", "0", "0.08", "0.075", seconds=0.08)
        self._notes = {}

    def pluck(self, note, seconds=1.2):
        key = ("pluck", note)
        if key not in self._notes:
            self._notes[key] = sox("pluck", f"{_midiHz(note):.3f}", "fade", "0", str(seconds), "0.3", seconds=seconds)
        return self._notes[key]

    def piano(self, note, seconds=1.5):
        """A piano-like note: a few decaying partials with a hammer's short noise."""
        key = ("piano", note)
        if key not in self._notes:
            f = _midiHz(note)
            x = 0.6 * sox("sine", f"{f:.3f}", "fade", "0", str(seconds), str(seconds - 0.01), seconds=seconds)
            x += 0.3 * sox("sine", f"{2 * f:.3f}", "fade", "0", str(seconds), str(seconds - 0.01), seconds=seconds)
            x += 0.12 * sox("sine", f"{3 * f:.3f}", "fade", "0", str(seconds), str(seconds - 0.01), seconds=seconds)
            t = np.arange(len(x)) / RATE
            x *= np.exp(-t * 3.0)
            x[:int(0.01 * RATE)] += 0.05 * self.hat[:int(0.01 * RATE)]
            self._notes[key] = x
        return self._notes[key]


# Chord progressions (MIDI notes, all above 130 Hz so the part has no bass of its own).
CHORDS = [[60, 64, 67, 72], [57, 60, 64, 69], [53, 57, 60, 65], [55, 59, 62, 67]]


def makeLoop(sounds, kind, bpm, swing, seconds, rng):
    """The audio and the beat times of one loop; the first beat is a 1."""
    x = np.zeros(int((seconds + 2.0) * RATE), np.float32)
    w = 60.0 / bpm
    start = 0.1 + float(rng.uniform(0.0, 0.4))
    beats = np.arange(start, seconds - 0.05, w)
    # Swing delays the second eighth of every beat to two thirds of it.
    late = 2.0 / 3.0 if swing else 0.5

    def put(t, sound, gain):
        i = int(round(t * RATE))
        if 0 <= i < len(x):
            n = min(len(sound), len(x) - i)
            x[i:i + n] += gain * sound[:n]

    for k, b in enumerate(beats):
        inBar = k % 4
        if kind == "click":
            put(b, sounds.click, 0.6)
            if swing:
                put(b + late * w, sounds.click, 0.2)
        elif kind == "hats":
            put(b, sounds.hat, 0.7)
            put(b + late * w, sounds.hat, 0.35)
            if inBar == 3 and k % 8 == 7:
                put(b + late * w, sounds.openHat, 0.25)
        elif kind == "shaker":
            # Sixteenths; swung, the second of every pair of sixteenths comes late as the eighths do.
            for pos, g in zip((0.0, late / 2.0, 0.5, 0.5 + late / 2.0), (0.7, 0.25, 0.45, 0.25)):
                put(b + pos * w, sounds.shaker, g)
        elif kind == "claps":
            if inBar in (1, 3):
                put(b, sounds.clap, 0.6)
        elif kind == "congas":
            # A tumbao: slap on 2, open tones on the and of 3 and on 4.
            pattern = {0: [(0.0, sounds.congaHigh, 0.3)], 1: [(0.0, sounds.slap, 0.6), (late, sounds.congaHigh, 0.25)],
                       2: [(0.0, sounds.congaHigh, 0.3), (late, sounds.congaLow, 0.5)], 3: [(0.0, sounds.congaLow, 0.55)]}
            for pos, sound, g in pattern[inBar]:
                put(b + pos * w, sound, g)
        elif kind == "guitar":
            chord = CHORDS[(k // 4) % len(CHORDS)]
            # Down strums on the beats (low string first), lighter up strums on the off-beats.
            for j, note in enumerate(chord):
                put(b + 0.008 * j, sounds.pluck(note), 0.35)
                if inBar != 0:
                    put(b + late * w + 0.006 * (len(chord) - 1 - j), sounds.pluck(note + 12, 0.6), 0.15)
        elif kind == "piano":
            chord = CHORDS[(k // 4) % len(CHORDS)]
            for note in chord[1:]:
                put(b, sounds.piano(note), 0.3 if inBar == 0 else 0.2)
            put(b + late * w, sounds.piano(chord[-1] + 7, 0.8), 0.12)
        else:
            raise ValueError(kind)

    x = x[:int(seconds * RATE)]
    x += float(rng.uniform(0.0005, 0.002)) * rng.standard_normal(len(x)).astype(np.float32)
    x = _highPass(x, 150)
    x *= 0.5 / (np.max(np.abs(x)) + 1e-9)
    return x, beats


def writeLoops(folder, tempos, kinds, seconds, audioFormat="wav"):
    """Writes every loop of the kinds at the tempos, straight and swung; returns their descriptions
    for devset.json."""
    sounds = Sounds()
    metas = []
    for kind in kinds:
        for bpm in tempos:
            for swing in (False, True):
                name = f"loop_{kind}_{bpm:g}{'_swing' if swing else ''}"
                x, beats = makeLoop(sounds, kind, bpm, swing, seconds, np.random.default_rng(len(metas) + 7))
                wav = os.path.join(folder, name + ".wav")
                writeWav(wav, x, RATE)
                if audioFormat != "wav":
                    subprocess.run(["sox", wav, os.path.join(folder, name + "." + audioFormat)], check=True)
                    os.remove(wav)
                with open(os.path.join(folder, name + ".beats"), "w") as f:
                    for k, t in enumerate(beats):
                        f.write(f"{t:.6f}\t{k % 4 + 1}\n")
                metas.append(dict(name=name, tempo="loop", loop=kind, bpm=bpm, swing=swing))
    return metas


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--tempos", default=",".join(f"{t:g}" for t in TEMPOS))
    parser.add_argument("--kinds", default=",".join(KINDS))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    metas = writeLoops(args.out, [float(t) for t in args.tempos.split(",")], args.kinds.split(","), args.seconds)
    with open(os.path.join(args.out, "devset.json"), "w") as f:
        json.dump(metas, f, indent=1)
    print(f"wrote {len(metas)} loops to {args.out}")


if __name__ == "__main__":
    main()
