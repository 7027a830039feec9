"""Checks of the model pipeline's pieces that must agree with the program.

    cd tools/model && /usr/bin/python3 -m unittest test_pipeline
"""
import os
import tempfile
import unittest

import numpy as np

import audio
import evaluate
import freedoom
import frontend
import human
import tracker
from midi import addNote, programEvent, readMidi, tempoEvent, timeSignatureEvent, writeMidi
from songs import CLOCK_PPQ, FAST_KINDS, LEAD_CHANNEL, makeSong


class FrontEndMatchesTheProgram(unittest.TestCase):
    def test_frame_counts(self):
        for samples, frames in ((88200, 201), (441, 2), (440, 1), (1, 1), (0, 1)):
            with self.subTest(samples=samples):
                self.assertEqual(frontend.logMelSpectrogram(np.zeros(samples, np.float32)).shape, (frames, 128))

    def test_filterbank_shape_and_support(self):
        fb = frontend.FILTERBANK
        self.assertEqual(fb.shape, (513, 128))
        self.assertEqual(fb.nbytes, 262656)
        rows = np.nonzero(fb.any(axis=1))[0]
        self.assertEqual((rows[0], rows[-1]), (2, 510))
        self.assertLessEqual((fb > 0).sum(axis=1).max(), 2)
        self.assertAlmostEqual(float(fb.max()), 1.0, delta=0.05)

    def test_silence_and_constant_offset_give_zero(self):
        self.assertEqual(float(frontend.logMelSpectrogram(np.zeros(5000, np.float32)).max()), 0.0)
        self.assertLess(float(frontend.logMelSpectrogram(np.full(5000, 0.3, np.float32))[3:-3].max()), 1e-3)

    def test_first_frame_mirrors_without_repeating_the_edge(self):
        rng = np.random.default_rng(0)
        x = rng.standard_normal(3000).astype(np.float32)
        mirrored = np.concatenate([x[1:513][::-1], x[:512]])
        magnitudes = np.abs(np.fft.rfft(mirrored * frontend.WINDOW)) / 32
        expected = np.log1p(1000 * (magnitudes.astype(np.float32) @ frontend.FILTERBANK))
        np.testing.assert_allclose(frontend.logMelSpectrogram(x)[0], expected, rtol=1e-4, atol=1e-4)

    def test_a_tone_lights_its_band(self):
        t = np.arange(22050) / 22050
        spect = frontend.logMelSpectrogram(np.sin(2 * np.pi * 1000 * t).astype(np.float32))
        band = int(np.argmax(spect[20]))
        centre = frontend.melToHz(np.linspace(frontend.hzToMel(30.0), frontend.hzToMel(11000.0), 130))[band + 1]
        self.assertLess(abs(centre - 1000) / 1000, 0.1)


class ChunkingMatchesTheProgram(unittest.TestCase):
    def test_chunk_starts(self):
        for frames, starts in ((201, [-6]), (1488, [-6]), (1489, [-6, -5]), (3000, [-6, 1482, 1506])):
            with self.subTest(frames=frames):
                self.assertEqual(evaluate.chunkStarts(frames), starts)

    def test_every_frame_is_written_and_earlier_chunks_win(self):
        for frames in (1, 201, 1489, 3000, 4477):
            with self.subTest(frames=frames):
                calls = []

                def forward(x):
                    calls.append(len(x))
                    return np.full(len(x), len(calls), np.float32), np.zeros(len(x), np.float32)

                beat, _ = evaluate.runChunked(forward, np.zeros((frames, 128), np.float16))
                self.assertFalse((beat == -1000).any())
                self.assertTrue(all(n <= evaluate.CHUNK for n in calls))
                self.assertEqual(beat[0], len(calls))  # the first chunk runs last and wins


class PeakPickingMatchesTheProgram(unittest.TestCase):
    def test_rules(self):
        rows = [
            ([-1, 2, 2, 2, -1, -1, -1, -1], [1 / 50], "a plateau gives one peak at its first frame"),
            ([-1, 2, -1, 3, -1, -1, -1, -1, -1], [3 / 50], "a strictly larger neighbour within 3 frames wins"),
            ([-1, 1, 1.0, -1, -1], [1 / 50], "equal maxima one frame apart give only the first"),
            ([-1, -0.5, -1], [], "nothing at or below 0"),
        ]
        for logits, expected, what in rows:
            with self.subTest(what):
                np.testing.assert_allclose(evaluate.pickPeaks(np.array(logits, np.float32)), expected, atol=0.5 / 50)

    def test_parabola_refines_towards_the_larger_neighbour(self):
        peaks = evaluate.pickPeaks(np.array([-5, -5, 1, 3, 2, -5, -5], np.float32))
        self.assertEqual(len(peaks), 1)
        self.assertGreater(peaks[0], 3 / 50)
        self.assertLess(peaks[0], 3.5 / 50)

    def test_f_measure(self):
        ref = np.arange(10) * 0.5
        self.assertEqual(evaluate.fMeasure(ref, ref + 0.069), 1.0)
        self.assertEqual(evaluate.fMeasure(ref, ref + 0.2), 0.0)
        self.assertAlmostEqual(evaluate.fMeasure(ref, ref[::2]), 2 * 1 * 0.5 / 1.5)
        self.assertEqual(evaluate.fMeasure([], []), 1.0)


class GeneratedSongs(unittest.TestCase):
    def test_annotations_are_consistent(self):
        for seed in range(60):
            song = makeSong(seed)
            with self.subTest(seed=seed, meta=song.meta):
                self.assertTrue(np.all(np.diff(song.beatTimes) > 60 / 260))
                self.assertEqual(len(song.beatTimes), len(song.beatInBar))
                # beat-in-bar counts up by one within a bar and restarts at 1
                steps = np.diff(song.beatInBar)
                self.assertTrue(np.all((steps == 1) | (song.beatInBar[1:] == 1)))
                self.assertLessEqual(song.beatInBar.max(), song.meta["meter"] + 1)

    def test_same_seed_same_song(self):
        self.assertEqual(makeSong(123).events, makeSong(123).events)
        self.assertEqual(makeSong(123, extras=True).events, makeSong(123, extras=True).events)

    def test_extras_keep_the_annotation_consistent_and_bend_the_sung_lead(self):
        bent = 0
        for seed in range(700, 730):
            song = makeSong(seed, extras=True)
            with self.subTest(seed=seed):
                self.assertTrue(np.all(np.diff(song.beatTimes) > 60 / 260))
                bends = [e for e in song.events if e[2][0] == 0xE0 | LEAD_CHANNEL]
                if song.meta["voiceLead"] and any(e[2][0] == 0x90 | LEAD_CHANNEL for e in song.events):
                    self.assertTrue(bends)
                bent += bool(bends)
                # every bend is a valid 14-bit value
                self.assertTrue(all(e[2][1] < 128 and e[2][2] < 128 for e in bends))
        self.assertGreater(bent, 0)


    def test_humanlike_songs_keep_a_consistent_annotation_and_leave_other_songs_alone(self):
        tempos, driving, waltzes = [], 0, 0
        for seed in range(40):
            song = makeSong(seed, extras=True, humanlike=True)
            with self.subTest(seed=seed, meta=song.meta):
                self.assertTrue(np.all(np.diff(song.beatTimes) > 60 / 260))
                steps = np.diff(song.beatInBar)
                self.assertTrue(np.all((steps == 1) | (song.beatInBar[1:] == 1)))
                self.assertTrue(all(e[0] >= 0 for e in song.events))
            if not song.meta["compound"]:
                tempos.append(song.meta["bpm"])
            driving += song.meta["driving"]
            waltzes += song.meta["waltz"]
        tempos = np.array(tempos)
        self.assertGreater(np.mean((tempos >= 85) & (tempos <= 140)), 0.6)
        self.assertGreater(driving, 0)
        self.assertGreater(waltzes, 0)
        # the flag draws from a generator of its own: the songs without it stay what they were
        self.assertEqual(makeSong(5, extras=True).events, makeSong(5, extras=True, humanlike=False).events)
        self.assertNotEqual(makeSong(5, extras=True).events, makeSong(5, extras=True, humanlike=True).events)


    def test_fast_kinds_keep_their_tempo_and_their_snares_where_the_kind_puts_them(self):
        for kind, (_, lo, hi) in FAST_KINDS.items():
            offBeatSnares = []
            for seed in range(20000, 20012):
                song = makeSong(seed, fast=kind)
                with self.subTest(kind=kind, seed=seed):
                    self.assertTrue(lo <= song.meta["bpm"] <= hi)
                    self.assertEqual((song.meta["meter"], song.meta["compound"], song.meta["drums"]), (4, False, True))
                    steps = np.diff(song.beatInBar)
                    self.assertTrue(np.all((steps == 1) | (song.beatInBar[1:] == 1)))
                # where the snares and claps fall between the labelled beats (0 on a beat, 0.5 halfway)
                hits = np.array([e[0] / CLOCK_PPQ for e in song.events if e[2][0] == 0x99 and e[2][2] > 0 and e[2][1] in (38, 39)])
                beats = song.beatTimes
                inside = (hits >= beats[0]) & (hits < beats[-1])
                index = np.searchsorted(beats, hits[inside], side="right") - 1
                phase = (hits[inside] - beats[index]) / (beats[index + 1] - beats[index])
                offBeatSnares.append(np.mean(np.abs(phase - 0.5) < 0.05) if len(phase) else 0.0)
            if kind == "offbeatsnare":
                self.assertGreater(np.median(offBeatSnares), 0.6)
        # the flag draws from a generator of its own: the songs without it stay what they were
        self.assertEqual(makeSong(20001).events, makeSong(20001, fast=None).events)

class Rendering(unittest.TestCase):
    def test_a_stopped_render_is_read_up_to_where_it_stopped(self):
        samples = np.sin(np.arange(3000) * 0.05).astype(np.float32) * 0.5
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.wav")
            audio.writeWav(path, samples)
            with open(path, "r+b") as f:        # a writer killed before it filled in its sizes
                f.seek(4)
                f.write(b"\0\0\0\0")
                f.seek(40)
                f.write(b"\0\0\0\0")
            back = audio._readUnfinishedWav(path)
        self.assertEqual(len(back), len(samples))
        self.assertLess(np.abs(back - samples).max(), 1e-4)


class MidiRoundTrip(unittest.TestCase):
    def test_notes_and_tempo_come_back(self):
        events = [tempoEvent(0, 400000), tempoEvent(960, 600000)]
        for i in range(4):
            addNote(events, 0, i * 480, 100, 60, 100)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.mid")
            writeMidi(path, events, 480)
            with open(path, "rb") as f:
                contents = readMidi(f.read())
        self.assertEqual(contents.noteOns, [0, 480, 960, 1440])
        self.assertAlmostEqual(contents.seconds(960), 0.8)
        self.assertAlmostEqual(contents.seconds(1440), 1.4)

    def test_a_system_exclusive_message_moves_nothing_after_it(self):
        # a GM reset in front of the tempo and the notes, as many hand-made files start
        track = bytes.fromhex("00f0057e7f0901f7" "00ff510307a120" "00903c64" "60803c00" "00903e64" "60803e00" "00ff2f00")
        data = b"MThd" + (6).to_bytes(4, "big") + bytes.fromhex("000100010060") + b"MTrk" + len(track).to_bytes(4, "big") + track
        contents = readMidi(data)
        self.assertEqual(contents.tempos, [(0, 500000)])
        self.assertEqual(contents.noteOns, [0, 96])

    def test_a_key_signature_of_no_known_mode_does_not_end_the_reading(self):
        track = bytes.fromhex("00ff5902ffff" "00ff510307a120" "00903c64" "60803c00" "00ff2f00")
        data = b"MThd" + (6).to_bytes(4, "big") + bytes.fromhex("000100010060") + b"MTrk" + len(track).to_bytes(4, "big") + track
        contents = readMidi(data)
        self.assertEqual(contents.tempos, [(0, 500000)])
        self.assertEqual(contents.noteOns, [0])


class FreedoomLabels(unittest.TestCase):
    @staticmethod
    def contents(ticks, ppq=96):
        events = [tempoEvent(0, 500000)]
        for t in ticks:
            addNote(events, 0, t, 10, 60, 100)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.mid")
            writeMidi(path, events, ppq)
            with open(path, "rb") as f:
                return readMidi(f.read())

    def test_notes_on_the_grid_stand_out_from_notes_played_freely(self):
        rng = np.random.default_rng(3)
        onGrid = self.contents(sorted(rng.integers(0, 400, 300) * 24))         # sixteenths at 96 per quarter
        free = self.contents(sorted(set(rng.integers(0, 400 * 24, 300))))      # anywhere
        self.assertGreater(freedoom.notesOnTheirGrid(onGrid), 0.8)
        self.assertLess(freedoom.notesOnTheirGrid(free), freedoom.MIN_SHARE_ON_GRID)
        self.assertEqual(freedoom.notesOnTheirGrid(self.contents([0, 24, 48])), 0.0)   # too few to judge


class HumanComposedMidi(unittest.TestCase):
    @staticmethod
    def fileBytes():
        """Two tracks (format 1 as written by hand-made files): a tempo change, 3/4 from bar 2, a
        melody on channel 0, a bass on channel 1 and drums on 9."""
        events = [tempoEvent(0, 500000), tempoEvent(960, 400000), timeSignatureEvent(1920, 3)]
        events.append(programEvent(0, 0, 41))
        for i in range(40):
            addNote(events, 0, i * 240, 100, 72 + i % 5, 100)
            addNote(events, 1, i * 480, 200, 40, 90)
            addNote(events, 9, i * 480, 60, 36, 100)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.mid")
            writeMidi(path, events, 480)
            with open(path, "rb") as f:
                return f.read()

    def test_variants_keep_their_notes_on_the_stretched_beats(self):
        data = self.fileBytes()
        rng = np.random.default_rng(1)
        for stretch in (1.0, 1.2):
            beats, inBar = human.labels(data, stretch)
            events = human.variantEvents(data, rng, stretch)
            bass = sorted(t / human.CLOCK_PPQ for t, _, m in events if m[0] == 0x91 and m[2] > 0)
            with self.subTest(stretch=stretch):
                # every bass note falls on a labelled beat, and the meter change is followed
                self.assertLess(max(np.min(np.abs(beats - b)) for b in bass), 1e-3)
                self.assertEqual(list(inBar[:10]), [1, 2, 3, 4, 1, 2, 3, 1, 2, 3])
        mixes = {mix: {m[0] & 0x0F for _, _, m in human.variantEvents(data, rng, 1.0, mix) if (m[0] & 0xF0) == 0x90 and m[2] > 1}
                 for mix in ("full", "nodrums", "lead")}
        self.assertEqual(mixes, {"full": {0, 1, 9}, "nodrums": {0, 1}, "lead": {0}})

    def test_the_held_out_third_is_fixed_by_name(self):
        names = [f"simutrans-{i:02d}-track" for i in range(300)]
        held = [human.isHeldOut(n) for n in names]
        self.assertEqual(held, [human.isHeldOut(n) for n in names])
        self.assertAlmostEqual(np.mean(held), 1 / 3, delta=0.08)


class TrackerRows(unittest.TestCase):
    @staticmethod
    def rows(speed, tempo, count, rate=frontend.SAMPLE_RATE):
        """Rows of one long pattern as the renderer reports them: start sample, order, pattern, row, speed, tempo."""
        rowSamples = speed * 2.5 / tempo * rate
        return np.array([(int(round(i * rowSamples)), 0, 0, i, speed, tempo) for i in range(count)])

    def test_rows_per_beat_from_the_convention_the_highlights_and_the_speed(self):
        with tempfile.TemporaryDirectory() as folder:
            itFile = os.path.join(folder, "x.it")
            with open(itFile, "wb") as f:
                f.write(b"IMPM" + bytes(0x1A) + bytes([3, 12]) + bytes(32))      # 3 rows a beat, 12 a bar
            modFile = os.path.join(folder, "x.mod")
            with open(modFile, "wb") as f:
                f.write(bytes(64))
            # (file, speed, tempo, expected BPM, beats in a bar)
            for path, speed, tempo, bpm, perBar in ((modFile, 6, 125, 125, 4), (modFile, 3, 125, 125, 4),
                                                    (modFile, 4, 160, 120, 4), (itFile, 6, 125, 500 / 3, 4),
                                                    (modFile, 2, 100, 150, 4)):
                beats, inBar = tracker.beatsFromRows(path, self.rows(speed, tempo, 256))
                with self.subTest(path=os.path.basename(path), speed=speed, tempo=tempo):
                    self.assertAlmostEqual(60 / np.median(np.diff(beats)), bpm, delta=0.2)
                    self.assertLessEqual(60 / np.median(np.diff(beats)), tracker.MAX_BPM)
                    self.assertEqual(list(inBar[:perBar + 1]), list(range(1, perBar + 1)) + [1])

    @unittest.skipUnless(os.path.exists("/usr/share/games/pingus/data/music/pingus-6.it"), "needs pingus-data")
    def test_rendered_rows_start_where_speed_and_tempo_put_them(self):
        path = "/usr/share/games/pingus/data/music/pingus-6.it"
        for factor in (1.0, 0.8):
            x, rows = tracker.render(path, tempoFactor=factor, maxSeconds=20)
            starts, speed, tempo = rows[:, 0], rows[:, 4], rows[:, 5]
            expected = speed[:-1] * 2.5 / (tempo[:-1] * factor) * frontend.SAMPLE_RATE
            with self.subTest(factor=factor):
                self.assertLessEqual(abs(len(x) - 20 * frontend.SAMPLE_RATE), 16)
                self.assertLessEqual(np.abs(np.diff(starts) - expected).max(), 16)
                beats, _ = tracker.beatsFromRows(path, rows)
                self.assertTrue(tracker.labelsFollowOnsets(x, beats)[2])
                self.assertFalse(tracker.labelsFollowOnsets(x, beats + 0.5 * np.median(np.diff(beats)))[2])

    def test_the_held_out_third_is_fixed_by_name(self):
        names = [f"pingus-{i:02d}-song" for i in range(300)]
        self.assertAlmostEqual(np.mean([tracker.isHeldOut(n) for n in names]), 1 / 3, delta=0.08)


if __name__ == "__main__":
    unittest.main()
