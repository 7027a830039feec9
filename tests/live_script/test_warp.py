import importlib
import json
import os
import shutil
import sys
import tempfile
import types
import unittest

import fake_live
import support
from Tiklo import commands, placing, VERSION
from Tiklo.surface import TikloSurface


class WithAudio(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.wav = support.write_wav(os.path.join(self.folder, "My Song.wav"), seconds=10.0)
        self.song = fake_live.FakeSong()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def warp_request(self, **changes):
        # A 4/4 track at 120 BPM whose first 1 comes one beat after the file's start.
        request = {
            "cmd": "warp", "path": self.wav, "name": "My Song", "warped": True, "warp_mode": 4,
            "markers": [[0.5, 0.0], [2.5, 4.0], [4.5, 8.0], [8.5, 16.0]],
            "start_beat": -1.0, "end_beat": 19.0, "bar_beat": 4.0, "first_sound": 0.2,
            "time_signature": [4, 4],
        }
        request.update(changes)
        return dict((k, v) for k, v in request.items() if v is not None)

    def send(self, request):
        result = commands.handle_request(request, support.Access(self.song), VERSION)
        return support.run_job(result, self.song)

    def new_tracks(self, before):
        return [t for t in self.song.tracks if t not in before]


class RequestCheckTest(WithAudio):
    def test_bad_requests_are_answered_with_an_error_and_change_nothing(self):
        text_file = os.path.join(self.folder, "notes.wav")
        with open(text_file, "w") as out:
            out.write("not audio at all")
        nan, inf = float("nan"), float("inf")
        rows = [
            ({"path": None}, "names no audio file"),
            ({"path": 42}, "names no audio file"),
            ({"path": "My Song.wav"}, "isn't a full path"),
            ({"path": os.path.join(self.folder, "gone.wav")}, "can't find"),
            ({"path": self.folder}, "can't find"),
            ({"path": text_file}, "isn't an audio file"),
            ({"path": self.wav + "\x00.txt"}, "isn't a full path"),
            ({"warped": "yes"}, "warped"),
            ({"warp_mode": 9}, "warp mode"),
            ({"warp_mode": True}, "warp mode"),
            ({"markers": "0,0"}, "aren't a list"),
            ({"markers": [[0.5, 0.0]]}, "at least two"),
            ({"markers": [[0.5, 0.0], [2.5]]}, "pair of numbers"),
            ({"markers": [[0.5, 0.0], [nan, 4.0]]}, "pair of numbers"),
            ({"markers": [[0.5, 0.0], [2.5, inf]]}, "pair of numbers"),
            ({"markers": [[0.5, 0.0], [True, 4.0]]}, "pair of numbers"),
            ({"markers": [[0.5, 0.0], ["2.5", 4.0]]}, "pair of numbers"),
            ({"markers": [[2.5, 0.0], [0.5, 4.0]]}, "aren't in order"),
            ({"markers": [[0.5, 4.0], [2.5, 0.0]]}, "aren't in order"),
            ({"markers": [[0.5, 0.0], [0.5, 4.0]]}, "aren't in order"),
            ({"markers": [[0.5, 0.0], [2.5, 0.0]]}, "aren't in order"),
            ({"start_beat": nan}, "start_beat"),
            ({"end_beat": "19"}, "end_beat"),
            ({"bar_beat": -4.0}, "negative"),
            ({"first_sound": 1e300}, "first_sound"),
            ({"time_signature": [3, 3]}, "time signature"),
            ({"time_signature": [0, 4]}, "time signature"),
            ({"time_signature": ["3", 4]}, "time signature"),
            ({"set_signature": [4]}, "set signature"),
            ({"cmd": "delete_everything"}, "doesn't know the command"),
        ]
        for changes, expected in rows:
            with self.subTest(changes=changes):
                before = list(self.song.tracks)
                reply = self.send(self.warp_request(**changes))
                self.assertIs(reply["ok"], False)
                self.assertIn(expected, reply["error"])
                self.assertEqual(self.song.tracks, before)

    def test_a_name_from_the_request_loses_its_control_characters(self):
        spec, error = commands.check_warp_request(self.warp_request(name="  Bass\nline\t2\x07 "))
        self.assertIsNone(error)
        self.assertEqual(spec["name"], "Bass line 2")
        spec, _ = commands.check_warp_request(self.warp_request(name="\n"))
        self.assertEqual(spec["name"], "My Song")

    def test_a_speech_needs_no_markers_and_takes_no_signature(self):
        spec, error = commands.check_warp_request(self.warp_request(
            warped=False, markers=[], start_beat=0.0, end_beat=0.0, speech_on_bar=True, time_signature=None,
            set_signature=[3, 4], clip_start="one"))
        self.assertIsNone(error)
        self.assertIsNone(spec["set_signature"])
        self.assertFalse(spec["clip_start_one"])
        self.assertTrue(spec["speech_on_bar"])

    def test_audio_formats_are_told_by_their_first_bytes(self):
        rows = [
            (b"RIFF\x00\x00\x00\x00WAVEfmt ", True), (b"FORM\x00\x00\x00\x00AIFF", True),
            (b"fLaC\x00\x00\x00\x22", True), (b"ID3\x04\x00", True), (b"\xff\xfb\x90\x00", True),
            (b"OggS\x00\x02", True), (b"\x00\x00\x00\x20ftypM4A ", True),
            (b"RIFF\x00\x00\x00\x00AVI LIST", False), (b"<html>", False), (b"", False), (b"\xff", False),
        ]
        for head, expected in rows:
            with self.subTest(head=head):
                self.assertEqual(commands.looks_like_audio(head), expected)


class HelloTest(WithAudio):
    def test_hello_tells_the_version_and_the_sets_signature(self):
        self.song.signature_numerator, self.song.signature_denominator = 6, 8
        self.assertEqual(self.send({"cmd": "hello"}), {"ok": True, "version": VERSION, "signature": "6/8"})


class PlacingTest(WithAudio):
    def assert_clip_follows_request(self, clip, request):
        self.assertTrue(clip.warping)
        self.assertEqual(clip.warp_mode, request["warp_mode"])
        self.assertEqual(clip.visible_markers(), [tuple(m) for m in request["markers"]])
        self.assertEqual(clip.name, request["name"])

    def test_a_new_track_gets_the_clip_with_its_1_after_whole_lead_in_bars(self):
        before = list(self.song.tracks)
        request = self.warp_request()
        reply = self.send(request)
        [track] = self.new_tracks(before)
        self.assertEqual(self.song.tracks[-1], track)
        self.assertEqual(track.name, "My Song")
        [clip] = track.arrangement_clips
        self.assert_clip_follows_request(clip, request)
        self.assertAlmostEqual(clip.arrangement_beat_of(0.0), 4.0, "the 1 on bar 2")
        self.assertAlmostEqual(clip.start_time, 3.0, msg="the intro's beat is shown")
        self.assertAlmostEqual(clip.end_marker, 19.0)
        self.assertEqual(reply, {"ok": True, "target": "added", "target_name": "My Song", "where": "arrangement",
                                 "one_bar": 2, "markers": 4, "total": 4, "signature": "4/4",
                                 "signature_asked": "4/4"})

    def test_the_clip_can_start_right_on_the_1(self):
        reply = self.send(self.warp_request(clip_start="one"))
        clip = self.song.tracks[-1].arrangement_clips[0]
        self.assertAlmostEqual(clip.start_marker, 0.0)
        self.assertAlmostEqual(clip.start_time, 4.0)
        self.assertAlmostEqual(clip.arrangement_beat_of(0.0), 4.0)
        self.assertEqual(reply["one_bar"], 2)

    def test_the_set_switches_signature_when_asked_and_says_what_it_was(self):
        request = self.warp_request(time_signature=[3, 4], set_signature=[3, 4], bar_beat=3.0,
                                    markers=[[0.5, 0.0], [2.0, 3.0], [3.5, 6.0]], end_beat=18.0)
        reply = self.send(request)
        self.assertEqual((self.song.signature_numerator, self.song.signature_denominator), (3, 4))
        self.assertEqual((reply["signature"], reply["signature_was"], reply["signature_asked"]), ("3/4", "4/4", "3/4"))
        self.assertEqual(reply["one_bar"], 2)

    def test_a_waltz_kept_in_a_4_4_set_lands_on_a_4_4_bar_line(self):
        request = self.warp_request(time_signature=[3, 4], bar_beat=3.0,
                                    markers=[[0.5, 0.0], [2.0, 3.0], [3.5, 6.0]], end_beat=18.0)
        reply = self.send(request)
        clip = self.song.tracks[-1].arrangement_clips[0]
        self.assertAlmostEqual(clip.arrangement_beat_of(0.0), 4.0)
        self.assertEqual((reply["signature"], reply["signature_asked"]), ("4/4", "3/4"))
        self.assertNotIn("signature_was", reply)

    def test_the_selected_track_gets_the_1_on_the_bar_at_the_playhead(self):
        self.song.current_song_time = 9.3
        reply = self.send(self.warp_request(target="selected"))
        track = self.song.tracks[0]
        self.assertEqual(len(self.song.tracks), 2, "no track added")
        [clip] = track.arrangement_clips
        self.assertAlmostEqual(clip.arrangement_beat_of(0.0), 8.0)
        self.assertEqual((reply["target"], reply["target_name"], reply["one_bar"]), ("selected", "1 Audio", 3))
        self.assertNotIn("why_new", reply)

    def test_at_the_playhead_the_1_moves_later_only_when_the_intro_would_not_fit(self):
        self.song.current_song_time = 0.0
        self.send(self.warp_request(target="selected", start_beat=-6.0, bar_beat=8.0,
                                    markers=[[3.0, 0.0], [5.0, 4.0]]))
        clip = self.song.tracks[0].arrangement_clips[0]
        self.assertAlmostEqual(clip.arrangement_beat_of(0.0), 8.0)
        self.assertAlmostEqual(clip.start_time, 2.0)

    def test_a_selected_track_that_cannot_take_it_gets_a_new_track_below_and_the_reason(self):
        def frozen(song):
            song.tracks[0].is_frozen = True

        def midi(song):
            song.view.selected_track = song.tracks[1]

        def return_track(song):
            song.view.selected_track = song.return_tracks[0]

        def clip_later(song):
            song.tracks[0].create_audio_clip(self.wav, 40.0)

        rows = [(frozen, "frozen", 1), (midi, "not_audio", 2), (return_track, "not_track", 2), (clip_later, "clips", 1)]
        for prepare, why, index in rows:
            with self.subTest(why=why):
                self.song = fake_live.FakeSong()
                prepare(self.song)
                self.song.current_song_time = 16.0
                reply = self.send(self.warp_request(target="selected"))
                self.assertEqual((reply["target"], reply["why_new"]), ("new", why))
                self.assertEqual(self.song.tracks[index].name, "My Song")
                clip = self.song.tracks[index].arrangement_clips[0]
                self.assertAlmostEqual(clip.arrangement_beat_of(0.0), 16.0, msg="still at the playhead")
                self.assertEqual(reply["one_bar"], 5)

    def test_nothing_is_placed_while_live_plays(self):
        self.song.is_playing = True
        reply = self.send(self.warp_request())
        self.assertEqual((reply["ok"], reply["refused"]), (False, "playing"))
        self.assertEqual(len(self.song.tracks), 2)

    def test_a_set_that_changes_meter_needs_the_playhead_exactly_on_a_bar_line(self):
        # 4/4 for two bars, then 3/4: bar 3 starts at beat 8, bar 4 at beat 11.
        self.song.meter_changes = [(8.0, 3, 4)]
        self.song.current_song_time = 12.0
        reply = self.send(self.warp_request(target="selected"))
        self.assertEqual((reply["ok"], reply["refused"]), (False, "meter_changes"))
        self.assertEqual(self.song.tracks[0].arrangement_clips, [])

        self.song.current_song_time = 11.0
        reply = self.send(self.warp_request(target="selected"))
        self.assertTrue(reply["ok"])
        self.assertEqual(reply["one_bar"], 4)
        self.assertAlmostEqual(self.song.tracks[0].arrangement_clips[0].arrangement_beat_of(0.0), 11.0)

    def test_a_speech_past_a_meter_change_gets_its_word_on_the_playheads_bar_when_it_fits(self):
        self.song.meter_changes = [(8.0, 3, 4)]
        self.song.current_song_time = 11.0
        speech = dict(warped=False, markers=[], start_beat=0.0, end_beat=0.0, bar_beat=0.0, time_signature=None,
                      speech_on_bar=True, target="selected")
        reply = self.send(self.warp_request(first_sound=2.0, **speech))
        clip = self.song.tracks[0].arrangement_clips[0]
        self.assertAlmostEqual(clip.start_time + 4.0, 11.0)
        self.assertEqual(reply["one_bar"], 4)

        self.song = fake_live.FakeSong()
        self.song.meter_changes = [(8.0, 3, 4)]
        self.song.current_song_time = 11.0
        reply = self.send(self.warp_request(first_sound=10.0, **speech))
        self.assertTrue(reply["ok"])
        self.assertNotIn("one_bar", reply, "no bar is claimed that the word isn't on")

    def test_a_speech_goes_in_unwarped_with_its_first_word_on_a_bar(self):
        request = self.warp_request(warped=False, markers=[], start_beat=0.0, end_beat=0.0, bar_beat=0.0,
                                    first_sound=2.6, time_signature=None, speech_on_bar=True)
        reply = self.send(request)
        clip = self.song.tracks[-1].arrangement_clips[0]
        self.assertFalse(clip.warping)
        word = clip.start_time + 2.6 * self.song.tempo / 60.0
        self.assertAlmostEqual(word, 8.0, msg="first word on bar 3 at 120 BPM")
        self.assertEqual((reply["markers"], reply["total"], reply["one_bar"]), (0, 0, 3))
        self.assertNotIn("signature_asked", reply)

    def test_live_before_12_2_returns_no_clip_and_the_script_finds_it(self):
        self.song.create_returns_clip = False
        request = self.warp_request()
        reply = self.send(request)
        self.assertEqual(reply["markers"], 4)
        self.assert_clip_follows_request(self.song.tracks[-1].arrangement_clips[0], request)

        # On a track that already holds a clip, the new one is found, not the old one.
        self.song.tracks[0].create_audio_clip(self.wav, 0.0)
        [old] = self.song.tracks[0].arrangement_clips
        old_markers = old.visible_markers()
        self.song.current_song_time = 48.0
        reply = self.send(self.warp_request(target="selected"))
        self.assertEqual((reply["target"], reply["markers"]), ("selected", 4))
        self.assertEqual(old.visible_markers(), old_markers)
        new = [clip for clip in self.song.tracks[0].arrangement_clips if clip is not old]
        self.assertAlmostEqual(new[0].arrangement_beat_of(0.0), 48.0)

    def test_a_live_without_arrangement_clips_from_scripts_uses_the_session(self):
        self.song = fake_live.FakeSong(track_class=fake_live.FakeSessionOnlyTrack)
        reply = self.send(self.warp_request())
        slot = self.song.tracks[-1].clip_slots[0]
        self.assertTrue(slot.has_clip)
        self.assertEqual(reply["where"], "session")
        self.assertNotIn("one_bar", reply)
        self.assertEqual(reply["markers"], 4)

    def test_many_markers_are_placed_over_several_ticks(self):
        markers = [[0.5 + 0.5 * k, float(k)] for k in range(1000)]
        request = self.warp_request(markers=markers, end_beat=1000.0)
        job = commands.handle_request(request, support.Access(self.song), VERSION)
        ticks = 0
        while True:
            try:
                next(job)
            except StopIteration as done:
                reply = done.value
                break
            ticks += 1
            self.song.tick()
        self.assertEqual((reply["markers"], reply["total"]), (1000, 1000))
        self.assertGreaterEqual(ticks, 1000 // placing.MARKERS_PER_TICK)

    def test_markers_live_refuses_are_reported_not_hidden(self):
        # 0.01 s for four beats would be 24000 BPM: Live refuses that segment.
        request = self.warp_request(markers=[[0.5, 0.0], [2.5, 4.0], [2.51, 8.0], [8.5, 16.0]])
        reply = self.send(request)
        self.assertTrue(reply["ok"])
        self.assertEqual((reply["markers"], reply["total"]), (3, 4))

    def test_a_clip_live_will_not_warp_has_no_markers(self):
        original = fake_live.FakeClip.__init__

        def refusing(clip, *args):
            original(clip, *args)
            clip.refuse_warping = True
            clip._warping = False

        fake_live.FakeClip.__init__ = refusing
        try:
            reply = self.send(self.warp_request())
        finally:
            fake_live.FakeClip.__init__ = original
        self.assertEqual((reply["ok"], reply["markers"], reply["total"]), (True, 0, 4))

    def test_the_track_must_fit_in_the_arrangement(self):
        reply = self.send(self.warp_request(bar_beat=1600000.0))
        self.assertIs(reply["ok"], False)
        self.assertIn("doesn't fit", reply["error"])
        self.assertEqual(len(self.song.tracks), 2)


class SurfaceTest(WithAudio):
    def test_the_surface_answers_over_loopback_from_its_update_and_frees_the_port(self):
        c_instance = fake_live.FakeCInstance(self.song)
        surface = TikloSurface(c_instance, port=0)
        port = surface._server.port
        self.assertNotEqual(port, 0)
        request = json.dumps(self.warp_request()).encode() + b"\n"
        clients = [support.Client(port, [b'{"cmd": "hello"}\n']), support.Client(port, [request])]
        for client in clients:
            client.start()

        class Ticking(object):
            def poll(self):
                surface.update_display()

        support.serve_until_done(Ticking(), clients, song=self.song)
        surface.disconnect()
        self.assertEqual(json.loads(clients[0].received)["version"], VERSION)
        self.assertTrue(json.loads(clients[1].received)["ok"])
        self.assertEqual(self.song.tracks[-1].name, "My Song")
        again = TikloSurface(fake_live.FakeCInstance(self.song), port=port)
        self.assertEqual(again._server.port, port)
        again.disconnect()

    def test_inside_live_the_surface_builds_on_lives_framework_class(self):
        calls = []

        class ControlSurface(object):
            def __init__(self, c_instance):
                self._c_instance = c_instance
                calls.append("init")

            def song(self):
                return self._c_instance.song()

            def log_message(self, *parts):
                self._c_instance.log_message(" ".join(str(p) for p in parts))

            def show_message(self, text):
                pass

            def update_display(self):
                calls.append("update")

            def disconnect(self):
                calls.append("disconnect")

        framework = types.ModuleType("_Framework")
        framework.ControlSurface = types.ModuleType("_Framework.ControlSurface")
        framework.ControlSurface.ControlSurface = ControlSurface
        saved = dict((name, sys.modules.get(name)) for name in ("_Framework", "_Framework.ControlSurface"))
        sys.modules["_Framework"] = framework
        sys.modules["_Framework.ControlSurface"] = framework.ControlSurface
        try:
            package = fake_live.load_script_package("TikloInLive")
            surface_module = importlib.import_module("TikloInLive.surface")
        finally:
            for name, module in saved.items():
                if module is None:
                    sys.modules.pop(name, None)
                else:
                    sys.modules[name] = module

        surface = surface_module.TikloSurface(fake_live.FakeCInstance(self.song), port=0)
        self.assertIsInstance(surface, ControlSurface)
        client = support.Client(surface._server.port, [b'{"cmd": "hello"}\n'])
        client.start()

        class Ticking(object):
            def poll(self):
                surface.update_display()

        support.serve_until_done(Ticking(), [client], song=self.song)
        surface.disconnect()
        self.assertEqual(json.loads(client.received)["version"], package.VERSION)
        self.assertEqual(calls[0], "init")
        self.assertIn("update", calls)
        self.assertEqual(calls[-1], "disconnect")


if __name__ == "__main__":
    unittest.main()
