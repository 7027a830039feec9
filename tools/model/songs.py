"""Procedural songs written as MIDI, with exact beat and downbeat times from the tempo map.

The generator places notes in beat ticks (PPQ per beat) under its own tempo curve, then writes
the file at one fixed tempo with every event at its exact clock time (CLOCK_PPQ ticks of 0.1 ms):
fluidsynth's player applies tempo changes late, by up to one audio block each, which with one
tempo event per beat adds up to tens of milliseconds. Simple meters split a beat into four steps, compound ones (6/8, 12/8) into
three. Parts go to fixed channels so they can be rendered as separate stems:
drums on 9, bass on 0, harmony (chords, pad, arpeggio) on 1-3, the lead on 4.
"""
import numpy as np

from midi import addNote, pitchBendEvent, programEvent, tempoEvent, timeSignatureEvent

PPQ = 480
CLOCK_PPQ = 10000           # with a tempo of one second per quarter note, one tick is 0.1 ms
CLOCK_TEMPO_MICROS = 1000000
DRUM_CHANNEL, BASS_CHANNEL, CHORD_CHANNEL, PAD_CHANNEL, ARP_CHANNEL, LEAD_CHANNEL = 9, 0, 1, 2, 3, 4
STEM_CHANNELS = {"drums": [DRUM_CHANNEL], "bass": [BASS_CHANNEL],
                 "harmony": [CHORD_CHANNEL, PAD_CHANNEL, ARP_CHANNEL], "lead": [LEAD_CHANNEL]}

# Drum grooves, one string per instrument per bar: x accent, o normal, g ghost, . rest.
# Simple grooves have 4 steps per beat, compound ones 3.
GROOVES_4 = {
    "rock": dict(K="x.......x.o.....", S="....x.......x...", H="o.o.o.o.o.o.o.o."),
    "rock2": dict(K="x.o.....x.o..o..", S="....x.......x...", H="o.o.o.o.o.o.o.o.", Y="x...............") ,
    "pop": dict(K="x......ox.......", S="....x.......x...", H="oooooooooooooooo"),
    "four": dict(K="x...x...x...x...", S="....x.......x...", O="..o...o...o...o.", H="o...o...o...o..."),
    "disco": dict(K="x...x...x...x...", C="....x.......x...", O="..o...o...o...o.", T="oooooooooooooooo"),
    "house": dict(K="x...x...x...x...", C="....x.......x...", O="..x...x...x...x."),
    "funk": dict(K="x..o..o...o..o..", S="....x..g.g..x..g", H="oooooooooooooooo"),
    "hiphop": dict(K="x.....o...o.....", S="....x.......x...", H="o.o.o.o.o.o.o.o.", swing=0.6),
    "trap": dict(K="x......o..x.....", S="........x.......", H="oooooooooooooooo"),
    "onedrop": dict(K="........x.......", R="........x.......", H="o.o.o.o.o.o.o.o."),
    "halftime": dict(K="x.........o.....", S="........x.......", H="o.o.o.o.o.o.o.o."),
    "metal": dict(K="oooooooooooooooo", S="....x.......x...", Y="x...o...o...o..."),
    "punk": dict(K="x...x...x...x...", S="..x...x...x...x.", H="o.o.o.o.o.o.o.o."),
    "dnb": dict(K="x.........o.....", S="....x.......x..g", H="o.o.o.o.o.o.o.o."),
    "bossa": dict(K="x..ox..ox..ox..o", R="x..o..o...o..o..", H="oooooooooooooooo"),
    "shuffle": dict(K="x.....o.x.......", S="....x.......x...", H="o.oo.oo.oo.oo.o.", swing=0.67),
    "sparse": dict(K="x...............", H="....o.......o..."),
    "latin": dict(K="x..o..o.x..o..o.", B="o.o.oo.oo.o.oo.o", W="x...x...x...x..."),
    "brush": dict(S="o.g.o.g.o.g.o.g.", F="....o.......o...", K="x.......x......."),
    "tomgroove": dict(L="x..o..x...o..o..", M="....x.......x...", H="o.o.o.o.o.o.o.o."),
}
GROOVES_3 = {
    "waltz": dict(K="x...........", S="....o...o...", H="o.o.o.o.o.o."),
    "rock34": dict(K="x.....o.....", S="....x.......", H="o.o.o.o.o.o."),
    "ballad34": dict(K="x.......o...", S="........x...", H="oooooooooooo"),
    "jazz34": dict(Y="x..o.oo..o.o", F="....o...o...", K="x..........."),
    "sparse34": dict(K="x...........", H="....o...o..."),
    "folk34": dict(K="x...o...o...", T="..o...o...o."),
}
GROOVES_COMPOUND = {  # 3 steps per beat: 12/8 over 4 beats, 6/8 uses the first half
    "slow128": dict(K="x.....x.....", S="...x.....x..", H="ooooooooooooo"[:12]),
    "jig": dict(K="x..x..x..x..", S="...o.....o..", H="x.ox.ox.ox.o"),
    "swing": dict(Y="x.ox.ox.ox.o", F="...o.....o..", K="x.....x....."),
    "shuffle128": dict(K="x.....x.o...", S="...x.....x..", H="x.ox.ox.ox.o"),
}
# Heavier grooves (double kick, gallops, tom-led figures) for the riff-driven songs of the extras.
EXTRA_GROOVES_4 = {
    "doublekick": dict(K="xoxoxoxoxoxoxoxo", S="....x.......x...", Y="x...o...o...o..."),
    "gallop": dict(K="x.xxx.xxx.xxx.xx", S="....x.......x...", H="o.o.o.o.o.o.o.o."),
    "thrash": dict(K="x.o.x.o.x.o.x.o.", S="..x...x...x...x.", Y="x.o.x.o.x.o.x.o."),
    "toms": dict(K="x.......x.......", L="o..o..o.o..o..o.", M="....x.......x...", Y="x...o...o...o..."),
    "march": dict(S="x.gox.gox.gox.go", K="x.......x.......", Y="x...............") ,
    "halfmetal": dict(K="xo..xo....xo....", S="........x.......", Y="o.o.o.o.o.o.o.o."),
}
# The fast kinds (`makeSong(fast=...)`). Fast electronic music at 165-200 BPM: breakbeats with
# ghost snares, two-step drum and bass, hardcore and gabber kicks on every beat, open hats on the
# off-beats.
FAST_ELECTRONIC_GROOVES = {
    "twostep": dict(K="x.........x.....", S="....x.......x...", O="..o...o...o...o.", H="o.o.o.o.o.o.o.o."),
    "amen": dict(K="x.x.......xx....", S="....x..g.g..x..g", Y="o.o.o.o.o.o.o.o."),
    "jungle": dict(K="x.....x...x.....", S="....x..g.g.gx..g", H="oooooooooooooooo", O="..o...o...o...o."),
    "breakbeat": dict(K="x.....x...x..o..", S="....x.......x...", O="..o...o...o...o."),
    "hardcore": dict(K="x...x...x...x...", C="....x.......x...", O="..x...x...x...x."),
    "gabber": dict(K="x...x...x...x...", O="..x...x...x...x.", T="o.o.o.o.o.o.o.o."),
}
# Metal and punk at 150-200 BPM: blast beats, double kick, d-beat, the punk skank beat (snare on
# every off-beat eighth) and plain punk, under distorted power-chord riffs.
FAST_METAL_GROOVES = {
    "blast": dict(K="x.x.x.x.x.x.x.x.", S="x.x.x.x.x.x.x.x.", Y="x.o.x.o.x.o.x.o."),
    "hammerblast": dict(K="x.x.x.x.x.x.x.x.", S="x.x.x.x.x.x.x.x.", Y="x...o...x...o..."),
    "doublekick": dict(K="xoxoxoxoxoxoxoxo", S="....x.......x...", Y="x.o.x.o.x.o.x.o."),
    "dbeat": dict(K="x..x.o..x..x.o..", S="....x.......x...", Y="x.o.x.o.x.o.x.o."),
    "skank": dict(K="x...x...x...x...", S="..x...x...x...x.", Y="x...o...o...o..."),
    "punk": dict(K="x.......x.o.....", S="....x.......x...", H="o.o.o.o.o.o.o.o."),
}
# A snare or a clap on every off-beat eighth, counted at the quarter (the kick or the bass on the
# beats): polkas, ska, marches, and many game tunes.
OFFBEAT_SNARE_GROOVES = {
    "offsnare": dict(K="x...x...x...x...", S="..x...x...x...x.", H="o.o.o.o.o.o.o.o."),
    "polka": dict(K="x.......x.......", S="..x...x...x...x."),
    "offclap": dict(K="x...x...x...x...", C="..x...x...x...x."),
    "ska": dict(K="x.......x.......", S="..x...x...x...x.", R="....x.......x..."),
    "offsnarefill": dict(K="x..ox...x..ox...", S="..x...x...x..gx."),
}
FAST_KINDS = {"fastelec": (FAST_ELECTRONIC_GROOVES, 165, 200), "fastmetal": (FAST_METAL_GROOVES, 150, 200),
              "offbeatsnare": (OFFBEAT_SNARE_GROOVES, 90, 160)}
RIFF_PROGRAMS = [29, 30, 27, 28, 34, 38, 81, 84]
DRUM_NOTES = dict(K=36, S=38, H=42, O=46, Y=51, C=39, R=37, T=54, F=44, B=60, W=56, L=45, M=50)
VELOCITY = {"x": 112, "o": 88, "g": 40}
SCALES = {"maj": [0, 2, 4, 5, 7, 9, 11], "min": [0, 2, 3, 5, 7, 8, 10], "dor": [0, 2, 3, 5, 7, 9, 10],
          "mix": [0, 2, 4, 5, 7, 9, 10], "harm": [0, 2, 3, 5, 7, 8, 11]}
BASS_PROGRAMS = [32, 33, 34, 35, 36, 37, 38, 39, 43]
CHORD_PROGRAMS = [0, 1, 2, 4, 5, 6, 16, 17, 19, 24, 25, 26, 27, 29, 30, 46, 61, 62, 80, 81, 88, 90, 94]
PAD_PROGRAMS = [48, 49, 50, 51, 52, 89, 91, 92, 95, 19, 20]
LEAD_PROGRAMS = [0, 4, 11, 13, 22, 40, 41, 56, 57, 60, 64, 65, 66, 68, 71, 73, 74, 80, 81, 82, 104, 105]
VOICE_PROGRAMS = [52, 53, 54, 85, 91]
SOFT_PROGRAMS = [0, 1, 2, 4, 6, 24, 25, 40, 42, 46, 48, 49, 68, 71, 73]


class Song:
    """A generated song: MIDI events plus its exact annotation.

    beatTimes are seconds from the start of the MIDI file, beatInBar counts from 1 (the downbeat).
    """

    def __init__(self, events, beatTimes, beatInBar, meta):
        self.events, self.beatTimes, self.beatInBar, self.meta = events, beatTimes, beatInBar, meta

    @property
    def downbeatTimes(self):
        return self.beatTimes[self.beatInBar == 1]


def _tempoCurve(rng, beatCount, bpm, kind, sectionOfBeat):
    b = np.arange(beatCount + 1, dtype=float)
    if kind == "const":
        curve = np.full(beatCount + 1, bpm)
    elif kind == "drift":
        curve = bpm * (1 + rng.uniform(-0.15, 0.15) * b / beatCount)
    elif kind == "jump":
        factors = np.exp(rng.uniform(-0.25, 0.25, sectionOfBeat.max() + 1))
        factors[0] = 1.0
        curve = bpm * factors[sectionOfBeat]
    else:  # rubato: a smoothed random walk
        steps = rng.normal(0, rng.uniform(0.01, 0.035), beatCount + 1)
        walk = np.convolve(steps, np.ones(4) / 4, "same").cumsum()
        walk -= walk.mean()
        curve = bpm * np.exp(np.clip(walk, -0.25, 0.25))
    return np.clip(curve, 45, 240)


def _toClockTicks(events, beatSeconds, lastBeatSeconds):
    """Moves events from beat ticks to clock ticks through the piecewise-linear tempo map."""
    out = []
    for tick, order, data in events:
        beat, frac = divmod(tick, PPQ)
        beat = int(beat)
        if beat + 1 < len(beatSeconds):
            seconds = beatSeconds[beat] + frac / PPQ * (beatSeconds[beat + 1] - beatSeconds[beat])
        else:
            seconds = beatSeconds[-1] + (tick / PPQ - (len(beatSeconds) - 1)) * lastBeatSeconds
        out.append((int(round(seconds * CLOCK_PPQ)), order, data))
    return out


def _barPlan(rng, meter, barCount):
    """Beats per bar; a few songs get an odd bar (one beat short or long) now and then."""
    bars = [meter] * barCount
    if meter >= 3 and rng.random() < 0.12:
        for b in range(4, barCount - 1, 8):
            if rng.random() < 0.5:
                bars[b] = meter + (1 if rng.random() < 0.4 else -1)
    return bars


def _humanlikeTempo(hr, meter, compound):
    """Tempos spread like those of written music: most simple-meter songs at 85-140 BPM, waltzes
    counted in quarters at 90-190, compound meters at 45-100 dotted quarters; a fifth anywhere."""
    if hr.random() < 0.2:
        lo, hi = (40, 120) if compound else (60, 190)
        return float(np.exp(hr.uniform(np.log(lo), np.log(hi))))
    centre, spread, lo, hi = (66, 0.2, 40, 130) if compound else ((135, 0.2, 80, 200) if meter == 3 else (110, 0.16, 60, 200))
    return float(np.clip(centre * np.exp(hr.normal(0, spread)), lo, hi))


def _humanlikeProgression(hr):
    """A chord progression whose neighbours differ, so every bar line brings a change of harmony."""
    common = [[0, 4, 5, 3], [0, 5, 3, 4], [0, 3, 4, 5], [5, 3, 0, 4], [0, 3, 0, 4], [1, 4, 0, 5], [0, 6, 3, 4]]
    if hr.random() < 0.6:
        chords = list(common[int(hr.integers(len(common)))])
        return chords if hr.random() < 0.5 else chords + list(common[int(hr.integers(len(common)))])
    out = [0]
    for _ in range(int(hr.choice([3, 3, 7]))):
        out.append(int(hr.choice([d for d in range(7) if d != out[-1]])))
    return out


def makeSong(seed, forceDrums=None, extras=False, humanlike=False, fast=None):
    """Builds the song of a seed; the same seed always gives the same song.

    With `extras` the song also gets what the first generator lacked (riff guitars and heavier
    grooves, a sung-like lead with scoops and vibrato); those draws come from a second generator,
    so the song without extras stays exactly what it was.

    With `humanlike` (drawn from a third generator) the song is closer to written music where the
    first generator misled the network: tempos spread like real music's, driving eighth-note
    parts at 90-130 BPM (still counted in quarters), the 1 marked by a change of harmony and by
    phrases rather than by a crash, pushed chords, pickups into phrases and fills across the bar
    line, and waltzes with a light oom-pah-pah accompaniment.

    With `fast` (one of FAST_KINDS, drawn from a fourth generator) the song is one of the kinds
    the network misread: fast electronic music at 165-200 BPM (breakbeats, off-beat hats and an
    off-beat bass), metal and punk at 150-200 BPM (blasts and double kick under distorted riffs),
    or a snare or clap on every off-beat eighth at 90-160 BPM; all in 4/4 with drums.
    """
    rng = np.random.default_rng(seed)
    xr = np.random.default_rng([seed, 77]) if extras else None
    hr = np.random.default_rng([seed, 79]) if humanlike else None
    r = rng.random()
    if r < 0.62:
        meter, compound = 4, False
    elif r < 0.84:
        meter, compound = 3, False
    elif r < 0.90:
        meter, compound = 2, False
    elif r < 0.95:
        meter, compound = 2, True   # 6/8
    else:
        meter, compound = 4, True   # 12/8
    hasDrums = (rng.random() < 0.72) if forceDrums is None else forceDrums
    lo, hi = (40, 130) if compound else (55, 210)
    bpm = float(np.exp(rng.uniform(np.log(lo), np.log(hi))))
    driving = waltz = pushed = False
    if hr is not None:
        # Written music is mostly in 4/4; the draws above are kept so the song stays the same otherwise.
        meter, compound = [(4, False), (3, False), (2, False), (2, True), (4, True)][
            int(hr.choice(5, p=[0.72, 0.13, 0.04, 0.05, 0.06]))]
        bpm = _humanlikeTempo(hr, meter, compound)
        driving = not compound and meter in (2, 4) and 90 <= bpm <= 130 and hr.random() < 0.5
        waltz = meter == 3 and hr.random() < 0.6
        if waltz and forceDrums is None:
            hasDrums = hr.random() < 0.35
        pushed = not compound and hr.random() < 0.3
    fr = np.random.default_rng([seed, 83]) if fast else None
    if fr is not None:
        meter, compound, hasDrums, driving, waltz = 4, False, True, False, False
        _, lo, hi = FAST_KINDS[fast]
        bpm = float(np.exp(fr.uniform(np.log(lo), np.log(hi))))
    stepsPerBeat = 3 if compound else 4
    tempoKind = str(rng.choice(["const", "drift", "rubato", "jump"],
                               p=[0.5, 0.2, 0.18, 0.12] if hasDrums else [0.35, 0.2, 0.38, 0.07]))
    if fr is not None:
        tempoKind = str(fr.choice(["const", "drift", "jump"], p=[0.75, 0.15, 0.1]))
    lengthSeconds = rng.uniform(30, 75)
    barCount = max(4, int(round(lengthSeconds / (60 / bpm * meter))))
    barBeats = _barPlan(rng, meter, barCount)
    barStart = np.concatenate([[0], np.cumsum(barBeats)])
    beatCount = int(barStart[-1])
    sectionBars = int(rng.choice([4, 8, 8, 16]))
    sectionOfBar = np.arange(barCount) // sectionBars
    sectionOfBeat = np.concatenate([np.full(n, sectionOfBar[i]) for i, n in enumerate(barBeats)] + [[sectionOfBar[-1]]])
    curve = _tempoCurve(rng, beatCount, bpm, tempoKind, sectionOfBeat)
    micros = np.round(60e6 / curve).astype(int)

    events = []
    beatSeconds = np.concatenate([[0.0], np.cumsum(micros[np.minimum(np.arange(beatCount + 4), beatCount)] / 1e6)])

    key = int(rng.integers(0, 12))
    scale = SCALES[str(rng.choice(list(SCALES)))]
    progression = [0] + list(rng.choice(7, int(rng.choice([2, 4, 4, 8])) - 1, p=[.1, .1, .1, .25, .25, .15, .05]))
    chordsPerBar = 2 if (meter == 4 and rng.random() < 0.2) else 1
    if hr is not None:
        progression = _humanlikeProgression(hr)
        chordsPerBar = 2 if (meter == 4 and hr.random() < 0.12) else 1
    humanTicks = rng.uniform(0, 14) / 1000 * (bpm / 60) * PPQ
    sectionCount = sectionOfBar.max() + 1
    # Each section keeps or drops parts, so songs have breakdowns and builds.
    plays = {part: rng.random(sectionCount) > dropRate for part, dropRate in
             (("drums", 0.15), ("bass", 0.15), ("chords", 0.15), ("pad", 0.6), ("arp", 0.7), ("lead", 0.3))}
    for part in plays:
        plays[part][0] = plays[part][0] or part in ("chords",)

    def jitter(tick):
        return int(max(0, tick + rng.normal(0, humanTicks)))

    def chordAt(bar, half):
        degree = progression[(bar * chordsPerBar + half) % len(progression)]
        return [key + scale[(degree + k) % 7] + (12 if degree + k >= 7 else 0) for k in (0, 2, 4)]

    swing = 0.5
    genre = "none"
    if hasDrums:
        pool = GROOVES_COMPOUND if compound else (GROOVES_3 if meter == 3 else GROOVES_4)
        names = list(pool)
        genre = str(rng.choice(names))
        if xr is not None and not compound and meter != 3 and xr.random() < 0.3:
            pool = dict(pool, **EXTRA_GROOVES_4)
            genre = str(xr.choice(list(EXTRA_GROOVES_4)))
        if fr is not None:
            pool = FAST_KINDS[fast][0]
            names = list(pool)
            genre = str(fr.choice(names))
        if driving:
            genre = str(hr.choice(["rock", "pop", "four", "punk", "rock2", "disco"]))
        elif waltz:
            genre = str(hr.choice(["waltz", "sparse34", "folk34", "jazz34"]))
        sectionGroove = [genre if rng.random() < 0.7 else str(rng.choice(names)) for _ in range(sectionCount)]
        swing = pool[genre].get("swing", 0.5 if rng.random() < 0.8 else rng.uniform(0.55, 0.67))
        level = rng.uniform(0.6, 1.0) * (0.6 if waltz else 1.0)
        for bar in range(barCount):
            section = sectionOfBar[bar]
            if not plays["drums"][section]:
                continue
            pattern = pool[sectionGroove[section]]
            steps = barBeats[bar] * stepsPerBeat
            fill = (bar % 4 == 3 or bar == barCount - 1) and rng.random() < 0.4
            fillFrom = steps // 2
            if hr is not None and fill:
                # Fills of one beat up to a whole bar, sometimes spilling a beat into the next bar.
                fillFrom = int(hr.choice([steps - stepsPerBeat, steps // 2, steps // 2, 0 if barBeats[bar] <= 2 else stepsPerBeat]))
            for inst, line in pattern.items():
                if inst == "swing":
                    continue
                line = (line * 3)[:steps]
                for st, c in enumerate(line):
                    if c == "." or (fill and st >= fillFrom and inst != "K") or rng.random() < 0.04:
                        continue
                    beat, sub = divmod(st, stepsPerBeat)
                    frac = sub / stepsPerBeat
                    if not compound and swing != 0.5 and sub:
                        frac = {1: swing / 2, 2: swing, 3: (1 + swing) / 2}[sub]
                    tick = (barStart[bar] + beat + frac) * PPQ
                    addNote(events, DRUM_CHANNEL, jitter(tick), PPQ // 4, DRUM_NOTES[inst],
                            VELOCITY[c] * level * rng.uniform(0.85, 1.1))
            if fill:
                toms = [50, 48, 47, 45, 43, 41]
                for k in range(steps // 2, steps):
                    if rng.random() < 0.8 and (hr is None or k >= fillFrom):
                        addNote(events, DRUM_CHANNEL, jitter((barStart[bar] + k / stepsPerBeat) * PPQ), PPQ // 4,
                                toms[(k * len(toms)) // steps] if rng.random() < 0.7 else 38, rng.uniform(80, 120))
                if hr is not None and hr.random() < 0.25 and bar + 1 < barCount:
                    # The fill runs on over the next 1: a few snare and tom hits after the bar line.
                    for k in range(int(hr.integers(1, stepsPerBeat + 1))):
                        addNote(events, DRUM_CHANNEL, jitter((barStart[bar + 1] + k / stepsPerBeat) * PPQ), PPQ // 4,
                                int(hr.choice([38, 45, 43])), hr.uniform(80, 115))
            crashChance = 0.6 if hr is None else 0.25
            if bar % sectionBars == 0 and rng.random() < crashChance:
                addNote(events, DRUM_CHANNEL, jitter(barStart[bar] * PPQ), PPQ, int(rng.choice([49, 57])), 105)

    def beatsOfHalf(bar, half):
        n = barBeats[bar]
        if chordsPerBar == 1:
            return range(n)
        return range(half * n // 2, (half + 1) * n // 2)

    if rng.random() < (0.9 if hasDrums else 0.6):
        events.append(programEvent(0, BASS_CHANNEL, int(rng.choice(BASS_PROGRAMS if hasDrums else [32, 33, 42, 43, 0, 70]))))
        style = str(rng.choice(["roots", "half", "eighths", "synco", "walk", "octave"]))
        if driving and hr.random() < 0.7:
            style = str(hr.choice(["eighths", "eighths", "octave"]))
        elif waltz:
            style = "waltz"
        if fr is not None:
            style = str(fr.choice({"fastelec": ["offbeat", "offbeat", "roots", "half"], "fastmetal": ["eighths", "eighths", "roots"],
                                   "offbeatsnare": ["roots", "octave", "walk", "half"]}[fast]))
        for bar in range(barCount):
            if not plays["bass"][sectionOfBar[bar]]:
                continue
            for half in range(chordsPerBar):
                base = 36 + chordAt(bar, half)[0] % 12
                for bt in beatsOfHalf(bar, half):
                    t0 = (barStart[bar] + bt) * PPQ
                    accent = 1.2 if bt == 0 else 1.0
                    if style == "waltz":
                        if bt == 0:
                            addNote(events, BASS_CHANNEL, jitter(t0), PPQ * 0.9, base + (7 if bar % 2 else 0), 95)
                    elif style == "offbeat":
                        addNote(events, BASS_CHANNEL, jitter(t0 + PPQ / 2), PPQ * 0.4, base, 95)
                    elif style == "roots" or compound:
                        addNote(events, BASS_CHANNEL, jitter(t0), PPQ * 0.9, base, 90 * accent)
                    elif style == "half":
                        if bt % 2 == 0:
                            addNote(events, BASS_CHANNEL, jitter(t0), PPQ * 1.8, base, 95 * accent)
                    elif style == "eighths":
                        for k in range(2):
                            level = (85 * accent if k == 0 else 70) if not driving else 82
                            addNote(events, BASS_CHANNEL, jitter(t0 + k * swing * PPQ), PPQ * 0.45, base, level)
                    elif style == "synco":
                        if bt == 0:
                            addNote(events, BASS_CHANNEL, jitter(t0), PPQ * 0.7, base, 100)
                        elif rng.random() < 0.5:
                            addNote(events, BASS_CHANNEL, jitter(t0 + PPQ * swing), PPQ * 0.4, base + int(rng.choice([0, 7, 12])), 80)
                    elif style == "walk":
                        addNote(events, BASS_CHANNEL, jitter(t0), PPQ * 0.9,
                                base + (0 if bt == 0 else int(rng.choice([2, 4, 5, 7, 9, -1, -3]))), 85 * accent)
                    else:
                        addNote(events, BASS_CHANNEL, jitter(t0), PPQ * 0.45, base, 90 * accent)
                        addNote(events, BASS_CHANNEL, jitter(t0 + swing * PPQ), PPQ * 0.4, base + 12, 70)

    events.append(programEvent(0, CHORD_CHANNEL, int(rng.choice(CHORD_PROGRAMS if hasDrums else SOFT_PROGRAMS))))
    chordStyle = str(rng.choice(["sustain", "beats", "offbeat", "arp", "strum", "compound"], p=[0.25, 0.2, 0.15, 0.15, 0.15, 0.1]))
    if driving and hr.random() < 0.6:
        chordStyle = "eighths"
    elif waltz:
        chordStyle = "pahpah" if hr.random() < 0.75 else "sustain"
    if fr is not None:
        chordStyle = str(fr.choice({"fastelec": ["offbeat", "sustain", "sustain"], "fastmetal": ["sustain", "beats"],
                                    "offbeatsnare": ["offbeat", "beats", "sustain", "strum"]}[fast]))
    for bar in range(barCount):
        if not plays["chords"][sectionOfBar[bar]]:
            continue
        for half in range(chordsPerBar):
            notes = [48 + n % 12 + (12 if n % 12 < 5 else 0) for n in chordAt(bar, half)]
            beats = list(beatsOfHalf(bar, half))
            t0 = (barStart[bar] + beats[0]) * PPQ
            # A pushed chord comes in half a beat before its bar line and holds over it.
            push = PPQ // 2 if (pushed and half == 0 and bar > 0 and hr.random() < 0.5) else 0
            if chordStyle == "sustain":
                for n in notes:
                    addNote(events, CHORD_CHANNEL, jitter(t0 - push), len(beats) * PPQ * 0.98 + push, n, 70 if half else 80)
            elif chordStyle == "eighths":
                # Even eighths, hardly accented: the beat is the quarter under them all the same.
                for k in range(2 * len(beats)):
                    for n in notes:
                        addNote(events, CHORD_CHANNEL, jitter(t0 + k * PPQ / 2), PPQ * 0.4, n, 78 if k else 84)
            elif chordStyle == "pahpah":
                for bt in beats[1:]:
                    for n in notes:
                        addNote(events, CHORD_CHANNEL, jitter((barStart[bar] + bt) * PPQ), PPQ * 0.5, n, 58)
            elif chordStyle in ("beats", "strum"):
                for bt in beats:
                    for i, n in enumerate(notes):
                        spread = i * 12 if chordStyle == "strum" else 0
                        early = push if bt == beats[0] else 0
                        addNote(events, CHORD_CHANNEL, jitter((barStart[bar] + bt) * PPQ + spread - early), PPQ * 0.7 + early, n,
                                88 if bt == 0 else 65)
            elif chordStyle == "offbeat":
                for bt in beats:
                    for n in notes:
                        addNote(events, CHORD_CHANNEL, jitter((barStart[bar] + bt + swing) * PPQ), PPQ * 0.3, n, 70)
            elif chordStyle == "compound":
                for bt in beats:
                    for k in range(3 if compound else 2):
                        for n in notes:
                            addNote(events, CHORD_CHANNEL, jitter((barStart[bar] + bt + k / (3 if compound else 2)) * PPQ),
                                    PPQ * 0.3, n, 85 if (k == 0 and bt == 0) else (70 if k == 0 else 50))
            else:
                sequence = notes + [notes[0] + 12, notes[1] + 12] if rng.random() < 0.5 else notes
                sub = 3 if compound else (2 if bpm > 110 else 4)
                for k in range(len(beats) * sub):
                    addNote(events, CHORD_CHANNEL, jitter(t0 + k * PPQ / sub), PPQ / sub * 1.5, sequence[k % len(sequence)],
                            80 if k == 0 else 60)

    if rng.random() < 0.35:
        events.append(programEvent(0, PAD_CHANNEL, int(rng.choice(PAD_PROGRAMS))))
        for bar in range(barCount):
            if plays["pad"][sectionOfBar[bar]]:
                for n in chordAt(bar, 0):
                    addNote(events, PAD_CHANNEL, barStart[bar] * PPQ, barBeats[bar] * PPQ, 60 + n % 12, 55)

    if rng.random() < 0.3:
        events.append(programEvent(0, ARP_CHANNEL, int(rng.choice([8, 9, 10, 11, 12, 13, 46, 80, 81, 98]))))
        sub = stepsPerBeat if bpm < 120 else stepsPerBeat // 2 if not compound else 3
        for bar in range(barCount):
            if plays["arp"][sectionOfBar[bar]]:
                notes = [72 + n % 12 for n in chordAt(bar, 0)]
                for k in range(barBeats[bar] * sub):
                    addNote(events, ARP_CHANNEL, jitter((barStart[bar] + k / sub) * PPQ), PPQ / sub * 0.8, notes[k % 3] + 12 * ((k // 3) % 2),
                            75 if k == 0 else 55)

    voiceLead = rng.random() < 0.35
    if rng.random() < 0.8:
        events.append(programEvent(0, LEAD_CHANNEL, int(rng.choice(VOICE_PROGRAMS if voiceLead else LEAD_PROGRAMS))))
        rhythms = [[1], [0.5, 0.5], [1.5, 0.5], [0.75, 0.25], [2], [0.5, 1, 0.5], [0.25] * 4, [1 / 3] * 3, [2 / 3, 1 / 3]]
        motif = [rhythms[i] for i in rng.integers(0, len(rhythms), 2 * meter)]
        degree = 0
        legato = rng.uniform(0.6, 1.0)
        phraseBars = int(hr.choice([2, 4, 4])) if hr is not None else 0
        for bar in range(barCount):
            if not plays["lead"][sectionOfBar[bar]] or rng.random() < 0.15:
                continue
            if phraseBars and bar % phraseBars == phraseBars - 1:
                # The phrase ends on a long note from the 1, and the next one may start with a
                # pickup of one to three eighths before its bar line.
                pitch = 60 + key % 12 + scale[degree % 7] + 12 * (degree // 7)
                addNote(events, LEAD_CHANNEL, jitter(barStart[bar] * PPQ), PPQ * barBeats[bar] * 0.6, pitch, 90)
                if bar + 1 < barCount and hr.random() < 0.5:
                    for k in range(int(hr.integers(1, 4))):
                        degree = int(np.clip(degree + hr.choice([-1, 1, 2]), -3, 10))
                        addNote(events, LEAD_CHANNEL, jitter((barStart[bar + 1] - (k + 1) * 0.5) * PPQ), PPQ * 0.45,
                                60 + key % 12 + scale[degree % 7] + 12 * (degree // 7), 80)
                continue
            position = 0.0
            if rng.random() < 0.3:
                motif[int(rng.integers(len(motif)))] = rhythms[int(rng.integers(len(rhythms)))]
            for rhythm in motif:
                for length in rhythm:
                    if position >= barBeats[bar]:
                        break
                    if rng.random() < 0.85:
                        degree = int(np.clip(degree + rng.choice([-2, -1, -1, 0, 1, 1, 2, 3, -3]), -3, 10))
                        pitch = 60 + key % 12 + scale[degree % 7] + 12 * (degree // 7)
                        addNote(events, LEAD_CHANNEL, jitter((barStart[bar] + position) * PPQ), length * PPQ * legato, pitch,
                                rng.uniform(70, 100) * (1.1 if position == 0 else 1))
                    position += length

    if xr is not None:
        _addExtras(xr, events, voiceLead, hasDrums, compound, meter, barCount, barBeats, barStart, bpm, key, scale, chordAt)
    if fast == "fastmetal":
        _addRiff(fr, events, barCount, barBeats, barStart, bpm, chordAt, [29, 30, 30])

    # A pickup: the music starts k beats into the first bar; beats before the first note are unlabelled.
    pickup = int(rng.integers(1, meter)) if (meter > 1 and rng.random() < 0.25) else 0
    if pickup:
        events = [e for e in events if not ((e[2][0] & 0xF0) in (0x80, 0x90) and e[0] < pickup * PPQ)]
    for n in chordAt(0, 0):
        addNote(events, CHORD_CHANNEL, beatCount * PPQ, 2 * PPQ, 48 + n % 12, 80)
    if hasDrums:
        addNote(events, DRUM_CHANNEL, beatCount * PPQ, PPQ, 49, 100)
        addNote(events, DRUM_CHANNEL, beatCount * PPQ, PPQ, 36, 100)
    # A late, silent event keeps fluidsynth rendering the release tails.
    events.append((int((beatCount + 6) * PPQ), 3, bytes([0x90 | 15, 0, 1])))

    events = _toClockTicks(events, beatSeconds, micros[-1] / 1e6)
    events += [timeSignatureEvent(0, meter * (3 if compound else 1), 3 if compound else 2), tempoEvent(0, CLOCK_TEMPO_MICROS)]

    beatIndex = np.arange(pickup, beatCount + 1)
    inBar = np.concatenate([np.arange(1, n + 1) for n in barBeats] + [[1]])[pickup:]
    meta = dict(seed=int(seed), extras=bool(extras), humanlike=bool(humanlike), fast=fast or "", driving=driving, waltz=waltz, meter=meter, compound=compound, bpm=bpm, tempo=tempoKind, drums=bool(hasDrums),
                bars=barCount, genre=genre, pickup=pickup, voiceLead=bool(voiceLead),
                humanMs=float(humanTicks / PPQ / (bpm / 60) * 1000))
    return Song(events, beatSeconds[beatIndex], inBar.astype(int), meta)


def _addExtras(xr, events, voiceLead, hasDrums, compound, meter, barCount, barBeats, barStart, bpm, key, scale, chordAt):
    """Riff guitar and a sung-like lead (events in beat ticks, before the tempo map)."""
    leadNotes = sorted((e[0], e[2][1]) for e in events if e[2][0] == 0x90 | LEAD_CHANNEL)
    if leadNotes and (voiceLead or xr.random() < 0.3):
        # Sung-like: each note scoops up into pitch, then a vibrato that sets in late; a little
        # portamento between close notes. Bend range is the GM default of +-2 semitones.
        rate, depth = xr.uniform(4.5, 6.5), xr.uniform(0.15, 0.5)     # Hz, semitones
        scoop = xr.uniform(0.2, 1.0)
        stepTicks = PPQ // 16
        beatsPerSecond = bpm / 60
        for i, (tick, _) in enumerate(leadNotes):
            end = leadNotes[i + 1][0] if i + 1 < len(leadNotes) else tick + 2 * PPQ
            end = min(end, tick + 4 * PPQ)
            start = -scoop * xr.uniform(0.3, 1.0) if xr.random() < 0.7 else 0.0
            glideTicks = xr.uniform(0.05, 0.15) * beatsPerSecond * PPQ
            for t in range(tick, end, stepTicks):
                age = (t - tick) / PPQ / beatsPerSecond          # seconds into the note
                bend = start * max(0.0, 1 - (t - tick) / max(1.0, glideTicks))
                bend += depth * min(1.0, max(0.0, age - 0.15) / 0.25) * np.sin(2 * np.pi * rate * age)
                events.append(pitchBendEvent(t, LEAD_CHANNEL, bend / 2.0))
        events.append(pitchBendEvent(leadNotes[-1][0] + 4 * PPQ, LEAD_CHANNEL, 0.0))

    if hasDrums and not compound and xr.random() < 0.4:
        _addRiff(xr, events, barCount, barBeats, barStart, bpm, chordAt, RIFF_PROGRAMS)


def _addRiff(xr, events, barCount, barBeats, barStart, bpm, chordAt, programs):
    """A riff on power chords, repeated per bar with small changes, on the arpeggio channel
    (in place of an arpeggio)."""
    events[:] = [e for e in events if not (e[2][0] & 0x0F == ARP_CHANNEL and (e[2][0] & 0xF0) in (0x80, 0x90, 0xC0))]
    events.append(programEvent(0, ARP_CHANNEL, int(xr.choice(programs))))
    steps = 4 if bpm < 150 else 2
    pattern = xr.random(8 * steps) < xr.uniform(0.35, 0.8)
    pattern[0] = True
    shifts = xr.choice([0, 0, 0, 3, 5, 7, -2, 1], 8 * steps)
    for bar in range(barCount):
        root = 40 + chordAt(bar, 0)[0] % 12
        if xr.random() < 0.2:
            pattern[int(xr.integers(1, len(pattern)))] ^= True
        for k in range(barBeats[bar] * steps):
            idx = k % len(pattern)
            if not pattern[idx]:
                continue
            tick = (barStart[bar] + k / steps) * PPQ
            pitch = root + int(shifts[idx])
            accent = 110 if k % steps == 0 else 85
            for n in (pitch, pitch + 7, pitch + 12):
                addNote(events, ARP_CHANNEL, tick, PPQ / steps * xr.uniform(0.5, 0.95), n, accent * xr.uniform(0.85, 1.05))
