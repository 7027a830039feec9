"""Builds the spectrogram cache the trainer reads: generated songs (several mixes each), speech,
a voice-like lead alone, and freedoom's music for validation.

    /usr/bin/python3 dataset.py --out data --first 0 --songs 1500 --speech 120 --procs 9

Every item is data/<split>/<name>.npz holding `spect` (frames x 128, float16), `beats` (seconds)
and `inBar` (1 = downbeat); speech has no beats. The same seeds give the same data.
--fast N adds songs of the fast kinds (songs.FAST_KINDS), --val-fast N their validation set.
--human K and --tracker K add the human-composed MIDI and the tracker modules: their held-out
third for validation (data/human/, data/tracker/) and K renderings of each of the others.
"""
import os

# One thread per worker process: the pool provides the parallelism.
for _name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_name, "1")

import argparse
import hashlib
import json
import time
from multiprocessing import Pool

import numpy as np

import freedoom
import human
import speech
import tracker
from audio import DRUM_KITS, SOUNDFONTS, augment, mixStems, renderStems
from frontend import SAMPLE_RATE, logMelSpectrogram
from midi import channelOf, isNoteEvent, programEvent
from songs import CLOCK_PPQ, FAST_KINDS, LEAD_CHANNEL, STEM_CHANNELS, VOICE_PROGRAMS, makeSong

VAL_SEED, VOCAL_SEED, SPEECH_SEED, DEVSET_SEED = 1_000_000, 2_000_000, 3_000_000, 4_000_000
FAST_SEED, VAL_FAST_SEED, CLICK_SEED = 20_000, 1_500_000, 30_000


def fastKind(seed):
    """The fast kind of a seed's song in the fast sets: the three kinds in turn."""
    return list(FAST_KINDS)[seed % len(FAST_KINDS)]


def _save(folder, name, x, beats, inBar):
    """Writes an item under a temporary name first, so a run stopped part-way leaves no broken file."""
    path = os.path.join(folder, name + ".npz")
    np.savez_compressed(path + ".part.npz", spect=logMelSpectrogram(x).astype(np.float16),
                        beats=np.asarray(beats, float), inBar=np.asarray(inBar, np.int8))
    os.replace(path + ".part.npz", path)


def _withLeadPad(rng, x, beats):
    """Silence (or faint noise) in front, so songs don't always start on frame 0."""
    pad = int(rng.uniform(0, 2.0) * SAMPLE_RATE)
    lead = np.zeros(pad, np.float32)
    return np.concatenate([lead, x]), np.asarray(beats) + pad / SAMPLE_RATE


def pickSoundfont(rng):
    return str(rng.choice(list(SOUNDFONTS), p=[0.4, 0.3, 0.3]))


def songStems(seed, rng, voiceLead=False, extras=False, drums=None, humanlike=False, fast=None):
    song = makeSong(seed, forceDrums=drums, extras=extras, humanlike=humanlike, fast=fast)
    events = song.events
    if voiceLead:
        events = [e for e in events if not (e[2][0] == 0xC0 | LEAD_CHANNEL)]
        events.append(programEvent(0, LEAD_CHANNEL, int(rng.choice(VOICE_PROGRAMS))))
    font = pickSoundfont(rng)
    kit = str(rng.choice(list(DRUM_KITS))) if (song.meta["drums"] and rng.random() < 0.3) else None
    blockTicks = max(e[0] for e in events) + 2 * CLOCK_PPQ
    stems = renderStems(events, CLOCK_PPQ, STEM_CHANNELS, SOUNDFONTS[font], blockTicks, DRUM_KITS[kit] if kit else None)
    song.meta.update(soundfont=font, kit=kit or "")
    return song, stems


def songJob(args):
    """Training or validation items of one song: the full mix, and sometimes other mixes."""
    seed, folder, variants, leadAlone, extras, humanlike, fast = (tuple(args) + (None,))[:7]
    if variants and os.path.exists(os.path.join(folder, f"{seed}_full.npz")):
        return []       # rendered by an earlier run that stopped part-way
    rng = np.random.default_rng(seed + 7)
    song, stems = songStems(seed, rng, extras=extras, humanlike=humanlike, fast=fast)
    mixes = [("full", list(stems))]
    if variants:
        if "drums" in stems and rng.random() < 0.3:
            mixes.append(("nodrums", [s for s in stems if s != "drums"]))
        if "lead" in stems and rng.random() < (leadAlone if song.meta["voiceLead"] else leadAlone / 4.5):
            mixes.append(("lead", ["lead"]))
        if "drums" in stems and rng.random() < 0.06:
            mixes.append(("drums", ["drums"]))
        if "bass" in stems and "harmony" in stems and rng.random() < 0.08:
            mixes.append(("bassharmony", ["bass", "harmony"]))
    metas = []
    for kind, names in mixes:
        x = mixStems(stems, names, rng)
        if np.abs(x).max() < 1e-4:
            continue
        if variants and kind == "full" and rng.random() < 0.08:
            talk = speech.speechClip(rng, len(x) / SAMPLE_RATE)[: len(x)]
            x = x + np.pad(talk, (0, len(x) - len(talk))) * (np.abs(x).max() / (np.abs(talk).max() + 1e-9)) * rng.uniform(0.3, 1.0)
            kind = "fullspeech"
        x = augment(x, rng, 1.0 if variants else 0.5)
        x, beats = _withLeadPad(rng, x, song.beatTimes)
        name = f"{seed}_{kind}"
        _save(folder, name, x, beats, song.beatInBar)
        metas.append(dict(song.meta, name=name, mix=kind, seconds=len(x) / SAMPLE_RATE))
    return metas


def clickJob(args):
    """A bare click track (a metronome: the 1 higher, sometimes louder) at 50-140 BPM, steady or
    slowly drifting, of tone or of noise: the network read such tracks
    at double time below 90 BPM after much training on denser music."""
    seed, folder = args
    rng = np.random.default_rng(seed)
    bpm, meter = float(np.exp(rng.uniform(np.log(50), np.log(140)))), int(rng.choice([2, 3, 4, 4, 4]))
    seconds = rng.uniform(20, 50)
    period = 60 / bpm * np.exp(np.cumsum(rng.normal(0, 0.002, 1000)) * (rng.random() < 0.3))
    beats = np.cumsum(np.concatenate([[rng.uniform(0.2, 1.5)], period]))
    beats = beats[beats < seconds - 0.3]
    inBar = np.arange(len(beats)) % meter + 1
    x = np.zeros(int(seconds * SAMPLE_RATE), np.float32)
    length = int(rng.uniform(0.01, 0.05) * SAMPLE_RATE)
    t = np.arange(length) / SAMPLE_RATE
    decay = np.exp(-t / rng.uniform(0.002, 0.012))
    high, low = rng.uniform(1200, 3000), rng.uniform(500, 1500)
    noisy = rng.random() < 0.3
    for time, k in zip(beats, inBar):
        f = high if k == 1 else low
        click = np.sin(2 * np.pi * f * t) if not noisy else rng.uniform(-1, 1, length)
        level = (1.0 if k == 1 else rng.uniform(0.55, 1.0)) * rng.uniform(0.9, 1.0)
        a = int(time * SAMPLE_RATE)
        x[a:a + length] += (level * decay * click)[:len(x) - a]
    x = augment(x * 0.5, rng, 0.5)
    _save(folder, f"{seed}_clicks", x, beats, inBar)
    return [dict(name=f"{seed}_clicks", mix="clicks", seconds=len(x) / SAMPLE_RATE, bpm=bpm)]


def vocalJob(args):
    """A voice-like lead alone (the validation stand-in for bare vocals)."""
    seed, folder = args
    rng = np.random.default_rng(seed)
    for s in range(seed, seed + 1000):
        song = makeSong(s)
        if any(isNoteEvent(e) and channelOf(e) == LEAD_CHANNEL for e in song.events):
            break
    song, stems = songStems(s, rng, voiceLead=True)
    x = augment(stems["lead"], rng, 0.4)
    x, beats = _withLeadPad(rng, x, song.beatTimes)
    _save(folder, str(seed), x, beats, song.beatInBar)
    return [dict(song.meta, name=str(seed), mix="vocal", seconds=len(x) / SAMPLE_RATE)]


def speechJob(args):
    """Speech, sometimes with noise or room, with no beat at all."""
    seed, folder, strength = args
    rng = np.random.default_rng(seed)
    x = augment(speech.speechClip(rng, rng.uniform(20, 50)), rng, strength)
    _save(folder, str(seed), x, [], [])
    return [dict(name=str(seed), mix="speech", seconds=len(x) / SAMPLE_RATE)]


def freedoomJob(args):
    name, data, folder = args
    x, beats, inBar = freedoom.renderLump(data)
    _save(folder, name, x, beats, inBar)
    return [dict(name=name, mix="freedoom", seconds=len(x) / SAMPLE_RATE, beats=len(beats))]


def humanJob(args):
    """One rendering of a human-composed track: for validation the plain mix with FluidR3, for
    training a random variant (named TRACK-vK_human, so training can weight them as a kind)."""
    name, data, folder, variant = args
    if variant is None:
        x, beats, inBar = human.render(data, np.random.default_rng(0), SOUNDFONTS["fluid"], strength=0.0)
        _save(folder, name, x, beats, inBar)
        return [dict(name=name, mix="human", seconds=len(x) / SAMPLE_RATE, beats=len(beats))]
    item = f"{name}-v{variant}_human"
    if os.path.exists(os.path.join(folder, item + ".npz")):
        return []
    rng = np.random.default_rng([int(human.hashlib.sha1(name.encode()).hexdigest()[:8], 16), variant])
    mix, (x, beats, inBar) = human.trainingVariant(data, rng)
    if len(beats) < 8 or np.abs(x).max() < 1e-4:
        return []
    x, beats = _withLeadPad(rng, x, beats)
    _save(folder, item, x, beats, inBar)
    return [dict(name=item, mix=mix, seconds=len(x) / SAMPLE_RATE, beats=len(beats))]


def trackerJob(args):
    """One rendering of a module: for validation the plain rendering, for training a random
    variant (named MODULE-vK_tracker)."""
    name, path, folder, variant = args
    if variant is None:
        x, beats, inBar = tracker.renderPlain(path)
        _save(folder, name, x, beats, inBar)
        return [dict(name=name, mix="tracker", seconds=len(x) / SAMPLE_RATE, beats=len(beats))]
    item = f"{name}-v{variant}_tracker"
    if os.path.exists(os.path.join(folder, item + ".npz")):
        return []
    rng = np.random.default_rng([int(hashlib.sha1(name.encode()).hexdigest()[:8], 16), variant, 1])
    mix, (x, beats, inBar) = tracker.trainingVariant(path, rng)
    if len(beats) < 8:
        return []
    x, beats = _withLeadPad(rng, x, beats)
    _save(folder, item, x, beats, inBar)
    return [dict(name=item, mix=mix, seconds=len(x) / SAMPLE_RATE, beats=len(beats))]


def run(pool, job, jobs, folder):
    os.makedirs(folder, exist_ok=True)
    started = time.time()
    metas = [m for ms in pool.imap_unordered(job, jobs, chunksize=1) for m in ms]
    with open(os.path.join(folder, f"meta_{int(started)}.json"), "w") as f:
        json.dump(metas, f)
    seconds = sum(m["seconds"] for m in metas)
    print(f"{folder}: {len(metas)} items, {seconds / 3600:.2f} h of audio in {time.time() - started:.0f} s", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default="data")
    parser.add_argument("--first", type=int, default=0, help="first training seed")
    parser.add_argument("--songs", type=int, default=0, help="training songs to render")
    parser.add_argument("--speech", type=int, default=0, help="training speech clips")
    parser.add_argument("--val", type=int, default=0, help="held-out songs (full mix only)")
    parser.add_argument("--vocal", type=int, default=0, help="held-out voice-like leads alone")
    parser.add_argument("--val-speech", type=int, default=0, help="held-out speech clips")
    parser.add_argument("--freedoom", action="store_true")
    parser.add_argument("--lead-alone", type=float, default=0.45,
                        help="chance of a lead-alone mix for a song with a voice-like lead (a 4.5th of it otherwise)")
    parser.add_argument("--extras", action="store_true",
                        help="songs with riff guitars, heavier grooves and a sung-like lead as well")
    parser.add_argument("--humanlike", action="store_true",
                        help="songs closer to written music (tempo spread, driving eighths, the 1 by harmony, waltzes)")
    parser.add_argument("--human", type=int, default=0,
                        help="renderings of every human-composed training track (0: none); the held-out third goes to human/")
    parser.add_argument("--tracker", type=int, default=0,
                        help="renderings of every tracker module for training (0: none); the held-out third goes to tracker/")
    parser.add_argument("--fast", type=int, default=0,
                        help=f"training songs of the fast kinds ({', '.join(FAST_KINDS)} in turn), seeds {FAST_SEED} up from --first-fast")
    parser.add_argument("--first-fast", type=int, default=0, help="first fast song (added to the fast seeds)")
    parser.add_argument("--val-fast", type=int, default=0, help="held-out songs of the fast kinds (full mix only)")
    parser.add_argument("--clicks", type=int, default=0, help="bare click tracks for training, seeds from CLICK_SEED")
    parser.add_argument("--max-bpm", type=float, default=0,
                        help="of the --songs seeds, render only the songs that start slower than this (0: all)")
    parser.add_argument("--procs", type=int, default=9)
    args = parser.parse_args()
    with Pool(args.procs) as pool:
        if args.human:
            usable = human.tracks()
            run(pool, humanJob, [(n, d, f"{args.out}/human", None) for n, d in usable if human.isHeldOut(n)], f"{args.out}/human")
            jobs = [(n, d, f"{args.out}/train", k) for k in range(args.human) for n, d in usable if not human.isHeldOut(n)]
            run(pool, humanJob, jobs, f"{args.out}/train")
        if args.tracker:
            usable = tracker.usable(pool)
            run(pool, trackerJob, [(n, p, f"{args.out}/tracker", None) for n, p in usable if tracker.isHeldOut(n)],
                f"{args.out}/tracker")
            jobs = [(n, p, f"{args.out}/train", k) for k in range(args.tracker) for n, p in usable if not tracker.isHeldOut(n)]
            run(pool, trackerJob, jobs, f"{args.out}/train")
        if args.freedoom:
            run(pool, freedoomJob, [(n, d, f"{args.out}/freedoom") for n, d in freedoom.midiLumps()], f"{args.out}/freedoom")
        if args.val:
            run(pool, songJob, [(VAL_SEED + i, f"{args.out}/val", False, 0.0, False, False) for i in range(args.val)], f"{args.out}/val")
        if args.val_fast:
            run(pool, songJob, [(VAL_FAST_SEED + i, f"{args.out}/valfast", False, 0.0, False, False, fastKind(i))
                                for i in range(args.val_fast)], f"{args.out}/valfast")
        if args.fast:
            seeds = [FAST_SEED + args.first_fast + i for i in range(args.fast)]
            run(pool, songJob, [(s, f"{args.out}/train", True, args.lead_alone, False, False, fastKind(s)) for s in seeds],
                f"{args.out}/train")
        if args.clicks:
            run(pool, clickJob, [(CLICK_SEED + i, f"{args.out}/train") for i in range(args.clicks)], f"{args.out}/train")
        if args.vocal:
            run(pool, vocalJob, [(VOCAL_SEED + 1000 * i, f"{args.out}/vocal") for i in range(args.vocal)], f"{args.out}/vocal")
        if args.val_speech:
            run(pool, speechJob, [(SPEECH_SEED + i, f"{args.out}/valspeech", 0.3) for i in range(args.val_speech)], f"{args.out}/valspeech")
        if args.speech:
            run(pool, speechJob, [(SPEECH_SEED + 10000 + args.first + i, f"{args.out}/speech", 1.0) for i in range(args.speech)],
                f"{args.out}/speech")
        if args.songs:
            seeds = [args.first + i for i in range(args.songs)]
            if args.max_bpm:
                seeds = [s for s in seeds
                         if makeSong(s, extras=args.extras, humanlike=args.humanlike).meta["bpm"] < args.max_bpm]
                print(f"{len(seeds)} of {args.songs} songs start below {args.max_bpm:g} BPM")
            run(pool, songJob, [(s, f"{args.out}/train", True, args.lead_alone, args.extras, args.humanlike)
                                for s in seeds], f"{args.out}/train")


if __name__ == "__main__":
    main()
