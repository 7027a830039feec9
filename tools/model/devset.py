"""Writes a held-out set of generated songs as audio files with NAME.beats annotations beside them
(one line per beat: seconds, a tab, beat-in-bar with 1 the downbeat; an empty file for speech).
The seeds are apart from every training and validation seed.

    /usr/bin/python3 devset.py OUT_DIR [--songs 40] [--vocal 6] [--speech 4] [--pasted 6] [--clock 6] [--free 6]
                               [--fast 0] [--freedoom] [--human] [--tracker] [--procs 9]

--freedoom adds freedoom's music (human-composed), rendered as for validation, leaving out the
tracks whose notes don't follow their own beat grid.

--human adds the human validation set (the held-out third of the human-composed MIDI, never
trained on), each track whole (human_NAME) and as a piece of 60-120 s cut from a random point in
its middle (humancut_NAME), which seldom starts on a 1.

--fast N adds N songs of each fast kind (fastelec_SEED: fast electronic at 165-200 BPM;
fastmetal_SEED: metal and punk at 150-200 BPM; offbeatsnare_SEED: a snare or clap on every
off-beat eighth), each its own kind in the benchmark's tables.

--tracker adds the tracker validation set (the held-out third of the tracker modules whose labels
pass the onset check), whole (tracker_NAME) and cut (trackercut_NAME) in the same way.

--loops adds loops without low end made with sox (loops.py: clicks, hats, shakers, claps, congas,
a strummed guitar, a piano part; straight and swung; 72-174 BPM), of the kind "loop".
"""
import os
import subprocess

for _name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_name, "1")

import argparse
import json
from multiprocessing import Pool

import numpy as np

import freedoom
import human
import loops
import speech
import tracker
from audio import SOUNDFONTS, augment, mixStems, writeWav
from dataset import DEVSET_SEED, fastKind, songStems
from frontend import SAMPLE_RATE
from midi import channelOf, isNoteEvent
from songs import LEAD_CHANNEL, makeSong


def writeBeats(path, beats, inBar):
    with open(path, "w") as f:
        for t, k in zip(beats, inBar):
            f.write(f"{t:.6f}\t{int(k)}\n")


# The audio format of the written files (--format): anything but WAV is converted by sox.
AUDIO_FORMAT = "wav"


def _write(folder, name, x, beats, inBar):
    wav = os.path.join(folder, name + ".wav")
    writeWav(wav, x)
    if AUDIO_FORMAT != "wav":
        subprocess.run(["sox", wav, os.path.join(folder, name + "." + AUDIO_FORMAT)], check=True)
        os.remove(wav)
    writeBeats(os.path.join(folder, name + ".beats"), beats, inBar)


def _pad(rng, x, beats):
    pad = int(rng.uniform(0.2, 1.5) * SAMPLE_RATE)
    return np.concatenate([np.zeros(pad, np.float32), x]), np.asarray(beats) + pad / SAMPLE_RATE


def songFile(args):
    seed, folder = args
    rng = np.random.default_rng(seed)
    song, stems = songStems(seed, rng)
    x = augment(mixStems(stems, list(stems), rng), rng, 0.5)
    x, beats = _pad(rng, x, song.beatTimes)
    name = f"song_{seed}"
    _write(folder, name, x, beats, song.beatInBar)
    return dict(song.meta, name=name)


def fastFile(args):
    """A song of one of the fast kinds (fast electronic, metal and punk, off-beat snares), named
    by its kind."""
    seed, folder, kind = args
    rng = np.random.default_rng(seed)
    song, stems = songStems(seed, rng, fast=kind)
    x = augment(mixStems(stems, list(stems), rng), rng, 0.5)
    x, beats = _pad(rng, x, song.beatTimes)
    name = f"{kind}_{seed}"
    _write(folder, name, x, beats, song.beatInBar)
    return dict(song.meta, name=name, tempo=kind)


def freeFile(args):
    """A song without drums and without bass, played freely (rubato): chords and a lead only, so
    it has no low end and no click to follow."""
    seed, folder = args
    rng = np.random.default_rng(seed)
    s = next(s for s in range(seed, seed + 5000)
             if (lambda m: not m["drums"] and m["tempo"] == "rubato" and m["pickup"] == 0)(makeSong(s, forceDrums=False).meta))
    song, stems = songStems(s, rng, drums=False)
    x = augment(mixStems(stems, [n for n in stems if n in ("harmony", "lead")], rng), rng, 0.3)
    x, beats = _pad(rng, x, song.beatTimes)
    name = f"free_{seed}"
    _write(folder, name, x, beats, song.beatInBar)
    return dict(song.meta, name=name, tempo="free")


def vocalFile(args):
    seed, folder = args
    rng = np.random.default_rng(seed)
    s = next(s for s in range(seed, seed + 1000)
             if any(isNoteEvent(e) and channelOf(e) == LEAD_CHANNEL for e in makeSong(s).events))
    song, stems = songStems(s, rng, voiceLead=True)
    x, beats = _pad(rng, augment(stems["lead"], rng, 0.3), song.beatTimes)
    name = f"vocal_{seed}"
    _write(folder, name, x, beats, song.beatInBar)
    return dict(song.meta, name=name)


def _machineTimedSeed(seed):
    """The first seed from seed on whose song is a steady, tightly played 4/4 groove with drums."""
    for s in range(seed, seed + 5000):
        meta = makeSong(s).meta
        if meta["drums"] and meta["tempo"] == "const" and meta["meter"] == 4 and not meta["compound"] \
                and meta["humanMs"] < 2.0 and meta["pickup"] == 0 and meta["bpm"] > 80:
            return s
    raise RuntimeError("no machine-timed song found")


def _loopedGroove(seed, rng, minBeats):
    """A machine-timed song with its whole bars repeated until it holds minBeats beats or more:
    audio, beat times and beat-in-bar numbers."""
    song, stems = songStems(_machineTimedSeed(seed), rng)
    x = augment(mixStems(stems, list(stems), rng), rng, 0.3)
    beats, inBar = np.asarray(song.beatTimes), np.asarray(song.beatInBar)
    ones = np.flatnonzero(inBar == 1)
    d0, d1 = beats[ones[0]], beats[ones[-2]]          # whole bars, before the final hit
    a, b = int(round(d0 * SAMPLE_RATE)), int(round(d1 * SAMPLE_RATE))
    before, body, tail = beats < d0, (beats >= d0) & (beats < d1 - 1e-6), beats >= d1 - 1e-6
    repeats = int(np.ceil(minBeats / body.sum()))
    step = (b - a) / SAMPLE_RATE
    y = np.concatenate([x[:a]] + [x[a:b]] * repeats + [x[b:]])
    times = np.concatenate([beats[before]] + [beats[body] + r * step for r in range(repeats)] + [beats[tail] + (repeats - 1) * step])
    numbers = np.concatenate([inBar[before]] + [inBar[body]] * repeats + [inBar[tail]])
    return song, y, times, numbers


def pastedFile(args):
    """A machine-timed track long enough for the pasted-start check (300 beats or more) whose
    first two to four bars sit a little earlier or later than the rest, as when an intro is
    pasted in front by hand."""
    seed, folder = args
    rng = np.random.default_rng(seed)
    song, y, beats, inBar = _loopedGroove(seed, rng, 300)
    ones = np.flatnonzero(inBar == 1)

    # The paste: everything after the first two to four bars moves by 20-50 ms.
    cutBeat = ones[0] + 4 * int(rng.integers(2, 5))
    cut = int(round(beats[cutBeat] * SAMPLE_RATE)) - int(0.01 * SAMPLE_RATE)
    shift = int(rng.uniform(0.02, 0.05) * SAMPLE_RATE) * (1 if rng.random() < 0.5 else -1)
    y = np.concatenate([y[:cut], np.zeros(shift, np.float32), y[cut:]]) if shift > 0 else np.concatenate([y[:cut], y[cut - shift:]])
    beats = np.where(np.arange(len(beats)) >= cutBeat, beats + shift / SAMPLE_RATE, beats)
    y, beats = _pad(rng, y, beats)
    name = f"pasted_{seed}"
    _write(folder, name, y, beats, inBar)
    return dict(song.meta, name=name, tempo="pasted", pasteSeconds=shift / SAMPLE_RATE, pasteBeat=int(cutBeat))


def clockFile(args):
    """A tightly played groove (200 beats or more) on a clock that drifts: played back at a rate
    that slides steadily by about 1 % from start to end, as an old drum machine or a tape does."""
    seed, folder = args
    rng = np.random.default_rng(seed)
    song, y, beats, inBar = _loopedGroove(seed, rng, 200)

    # Source time s(u) at output time u, at a rate going from 1 - depth / 2 to 1 + depth / 2.
    depth = rng.uniform(0.008, 0.015) * (1 if rng.random() < 0.5 else -1)
    u = np.arange(int(len(y) * (1 - abs(depth)))) / SAMPLE_RATE
    rate = 1 + depth * (u / u[-1] - 0.5)
    source = np.concatenate([[0.0], np.cumsum(rate[:-1])]) / SAMPLE_RATE
    keep = source < (len(y) - 1) / SAMPLE_RATE
    u, source = u[keep], source[keep]
    out = np.interp(source * SAMPLE_RATE, np.arange(len(y)), y).astype(np.float32)
    inside = beats <= source[-1]
    beats, inBar = np.interp(beats[inside], source, u), inBar[inside]
    out, beats = _pad(rng, out, beats)
    name = f"clock_{seed}"
    _write(folder, name, out, beats, inBar)
    return dict(song.meta, name=name, tempo="clock", clockDrift=depth)


def freedoomFile(args):
    (name, data), folder = args
    x, beats, inBar = freedoom.renderLump(data)
    _write(folder, name, x.astype(np.float32), beats, inBar)
    return dict(name=name, tempo="freedoom")


def _wholeAndCut(folder, prefix, name, x, beats, inBar):
    """Writes a track whole (PREFIX_NAME) and a piece of 60-120 s cut from a random point in its
    middle (PREFIXcut_NAME)."""
    _write(folder, f"{prefix}_{name}", x, beats, inBar)
    rng = np.random.default_rng(int(human.hashlib.sha1(name.encode()).hexdigest()[:8], 16))
    total = len(x) / SAMPLE_RATE
    length = min(total, rng.uniform(60, 120))
    start = rng.uniform(0.15, 0.6) * (total - length)
    a, b = int(start * SAMPLE_RATE), int((start + length) * SAMPLE_RATE)
    inside = (beats >= start) & (beats < start + length)
    _write(folder, f"{prefix}cut_{name}", x[a:b], beats[inside] - a / SAMPLE_RATE, inBar[inside])
    return a / SAMPLE_RATE


def humanFiles(args):
    """A held-out human-composed track whole, and a piece of it cut from a random point."""
    (name, data), folder = args
    x, beats, inBar = human.render(data, np.random.default_rng(0), SOUNDFONTS["fluid"], strength=0.0)
    cut = _wholeAndCut(folder, "human", name, x.astype(np.float32), beats, inBar)
    source = name.split("-")[0]
    return [dict(name=f"human_{name}", tempo="human", source=source),
            dict(name=f"humancut_{name}", tempo="humancut", source=source, cutSeconds=cut)]


def trackerFiles(args):
    """A held-out tracker module whole, and a piece of it cut from a random point."""
    (name, path), folder = args
    x, beats, inBar = tracker.renderPlain(path)
    cut = _wholeAndCut(folder, "tracker", name, x.astype(np.float32), beats, inBar)
    source = name.split("-")[0]
    return [dict(name=f"tracker_{name}", tempo="tracker", source=source),
            dict(name=f"trackercut_{name}", tempo="trackercut", source=source, cutSeconds=cut)]


def speechFile(args):
    seed, folder = args
    rng = np.random.default_rng(seed)
    x = augment(speech.speechClip(rng, rng.uniform(20, 40)), rng, 0.3)
    name = f"speech_{seed}"
    _write(folder, name, x, [], [])
    return dict(name=name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("--songs", type=int, default=40)
    parser.add_argument("--vocal", type=int, default=6)
    parser.add_argument("--speech", type=int, default=4)
    parser.add_argument("--pasted", type=int, default=6, help="machine-timed tracks with a pasted-in start")
    parser.add_argument("--clock", type=int, default=6, help="tight grooves on a drifting clock")
    parser.add_argument("--free", type=int, default=6, help="rubato songs without drums and bass")
    parser.add_argument("--fast", type=int, default=0, help="songs of each fast kind (fast electronic, metal, off-beat snares)")
    parser.add_argument("--freedoom", action="store_true", help="freedoom's music whose notes follow its beat grid")
    parser.add_argument("--human", action="store_true", help="the human validation set, whole and cut from the middle")
    parser.add_argument("--tracker", action="store_true", help="the tracker validation set, whole and cut from the middle")
    parser.add_argument("--loops", action="store_true", help="loops without low end (clicks, hats, claps, ...) made with sox")
    parser.add_argument("--procs", type=int, default=9)
    parser.add_argument("--format", choices=["wav", "mp3", "flac", "ogg"], default="wav",
                        help="audio format of the files (not WAV: converted by sox)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    global AUDIO_FORMAT
    AUDIO_FORMAT = args.format
    jobs = [(songFile, (DEVSET_SEED + i, args.out)) for i in range(args.songs)]
    jobs += [(vocalFile, (DEVSET_SEED + 100000 + 1000 * i, args.out)) for i in range(args.vocal)]
    jobs += [(speechFile, (DEVSET_SEED + 200000 + i, args.out)) for i in range(args.speech)]
    jobs += [(pastedFile, (DEVSET_SEED + 300000 + 997 * i, args.out)) for i in range(args.pasted)]
    jobs += [(clockFile, (DEVSET_SEED + 400000 + 997 * i, args.out)) for i in range(args.clock)]
    jobs += [(freeFile, (DEVSET_SEED + 500000 + 997 * i, args.out)) for i in range(args.free)]
    jobs += [(fastFile, (DEVSET_SEED + 600000 + i, args.out, fastKind(i))) for i in range(3 * args.fast)]
    if args.freedoom:
        off = freedoom.tracksOffTheirGrid()
        jobs += [(freedoomFile, (lump, args.out)) for lump in freedoom.midiLumps() if lump[0] not in off]
    if args.tracker:
        jobs += [(trackerFiles, (module, args.out)) for module in tracker.usable() if tracker.isHeldOut(module[0])]
    if args.human:
        jobs += [(humanFiles, (track, args.out)) for track in human.tracks() if human.isHeldOut(track[0])]
    with Pool(args.procs) as pool:
        metas = pool.map(_call, jobs, chunksize=1)
    metas = [m for ms in metas for m in (ms if isinstance(ms, list) else [ms])]
    if args.loops:
        metas += loops.writeLoops(args.out, loops.TEMPOS, loops.KINDS, 30.0, AUDIO_FORMAT)
    with open(os.path.join(args.out, "devset.json"), "w") as f:
        json.dump(metas, f, indent=1)
    print(f"wrote {len(metas)} files to {args.out}")


def _call(job):
    function, arguments = job
    return function(arguments)


if __name__ == "__main__":
    main()
