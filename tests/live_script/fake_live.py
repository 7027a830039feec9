# A small stand-in for the parts of Ableton Live's Python API the Tiklo script uses, so the script runs
# and is tested without Live. It follows the documented behaviour where the script depends on it:
# warping is switched on a tick later, warp-marker times are seconds, the last marker is a hidden one
# that can't be removed, create_audio_clip returns None before Live 12.2, and segments must stay within
# 5 ... 999 BPM.

import importlib.util
import math
import os
import sys
import types
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "live", "script"))
HIDDEN_MARKER_BEATS = 1.0 / 32.0


def load_script_package(name="Tiklo"):
    """Imports live/script as the package name (as Live does from the "Tiklo" folder)."""
    if name in sys.modules:
        return sys.modules[name]
    spec = importlib.util.spec_from_file_location(name, os.path.join(SCRIPT_DIR, "__init__.py"),
                                                  submodule_search_locations=[SCRIPT_DIR])
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


class WarpMarker(object):
    def __init__(self, sample_time, beat_time):
        self.sample_time = float(sample_time)
        self.beat_time = float(beat_time)

    def __repr__(self):
        return "WarpMarker(%r, %r)" % (self.sample_time, self.beat_time)


def install_live_module():
    """Puts a module named Live with Live.Clip.WarpMarker into sys.modules."""
    live = types.ModuleType("Live")
    live.Clip = types.ModuleType("Live.Clip")
    live.Clip.WarpMarker = WarpMarker
    sys.modules["Live"] = live
    return live


class BeatTime(object):
    def __init__(self, bars, beats, sub_division, ticks):
        self.bars, self.beats, self.sub_division, self.ticks = bars, beats, sub_division, ticks


def native_path(path):
    """The path as this process opens it (see judge_paths_as_windows)."""
    return path


def judge_paths_as_windows(prefix, *modules):
    """Makes the fake Live, and the modules given (the script's), read paths as Live on Windows
    does, for a client that is a Windows program under Wine: ntpath's rules for what a path is and
    names, and the file behind it found through the Wine prefix's drives."""
    global native_path
    import builtins
    import ntpath
    import os as real_os

    def native(path):
        if not isinstance(path, str) or len(path) < 3 or path[1:3] != ":\\":
            return path
        root = real_os.path.realpath(real_os.path.join(prefix, "dosdevices", path[0].lower() + ":"))
        return real_os.path.join(root, *[part for part in path[3:].split("\\") if part])

    windows_path = types.ModuleType("windows_path")
    for name in dir(ntpath):
        if not name.startswith("__"):
            setattr(windows_path, name, getattr(ntpath, name))
    windows_path.isfile = lambda path: real_os.path.isfile(native(path))
    windows_path.isdir = lambda path: real_os.path.isdir(native(path))
    windows_path.exists = lambda path: real_os.path.exists(native(path))
    windows_path.getsize = lambda path: real_os.path.getsize(native(path))

    windows_os = types.ModuleType("windows_os")
    for name in dir(real_os):
        if not name.startswith("__"):
            setattr(windows_os, name, getattr(real_os, name))
    windows_os.path = windows_path
    windows_os.sep = "\\"

    native_path = native
    this = sys.modules[__name__]
    for module in (this,) + modules:
        module.os = windows_os
        module.open = lambda path, *args, **kwargs: builtins.open(native(path), *args, **kwargs)


def audio_length_seconds(path):
    try:
        with wave.open(native_path(path), "rb") as reader:
            return reader.getnframes() / float(reader.getframerate())
    except Exception:
        return 30.0


class FakeClip(object):
    def __init__(self, song, path, start_time, is_arrangement):
        self._song = song
        self.file_path = path
        self.name = os.path.splitext(os.path.basename(path))[0]
        self.is_audio_clip = True
        self.is_arrangement_clip = is_arrangement
        self.start_time = float(start_time)
        self.length_seconds = audio_length_seconds(path)
        self.sample_rate = 44100.0
        self.available_warp_modes = [0, 1, 2, 3, 4, 6]
        self.warp_mode = 0
        self.looping = False
        self.signature_numerator = 4
        self.signature_denominator = 4
        self._markers = []
        self._warping = False
        self._pending_warping = None
        self.refuse_warping = False
        length_beats = self.length_seconds * song.tempo / 60.0
        self._start_marker, self._end_marker = 0.0, length_beats
        self.loop_start, self.loop_end = 0.0, length_beats
        if song.auto_warp:
            # Live warps a long sample on loading and puts markers of its own on it.
            self._warping = True
            self._markers = [WarpMarker(0.0, 0.0), WarpMarker(self.length_seconds / 2.0, length_beats / 2.0)]

    # warping applies a tick later, as in Live
    @property
    def warping(self):
        return self._warping

    @warping.setter
    def warping(self, value):
        self._pending_warping = bool(value)

    def tick(self):
        if self._pending_warping is not None and not self.refuse_warping:
            self._warping = self._pending_warping
        self._pending_warping = None

    @property
    def start_marker(self):
        return self._start_marker

    @start_marker.setter
    def start_marker(self, value):
        if value >= self._end_marker:
            raise RuntimeError("Invalid start marker")
        self._start_marker = float(value)

    @property
    def end_marker(self):
        return self._end_marker

    @end_marker.setter
    def end_marker(self, value):
        if value <= self._start_marker:
            raise RuntimeError("Invalid end marker")
        self._end_marker = float(value)

    @property
    def end_time(self):
        if self._warping:
            return self.start_time + (self._end_marker - self._start_marker)
        return self.start_time + self.length_seconds * self._song.tempo / 60.0

    def arrangement_beat_of(self, clip_beat):
        """Where the clip's beat clip_beat sits in the arrangement (warped clips)."""
        return self.start_time + (clip_beat - self._start_marker)

    @property
    def warp_markers(self):
        if not self._markers:
            return []
        last = self._markers[-1]
        if len(self._markers) >= 2:
            before = self._markers[-2]
            rate = (last.sample_time - before.sample_time) / (last.beat_time - before.beat_time)
        else:
            rate = 0.5
        hidden = WarpMarker(last.sample_time + rate * HIDDEN_MARKER_BEATS, last.beat_time + HIDDEN_MARKER_BEATS)
        return list(self._markers) + [hidden]

    def visible_markers(self):
        return [(m.sample_time, m.beat_time) for m in self._markers]

    def add_warp_marker(self, marker):
        if not self._warping:
            raise RuntimeError("Clip is not warped")
        for existing in self._markers:
            if existing.beat_time == marker.beat_time:
                if existing.sample_time == marker.sample_time:
                    return
                raise RuntimeError("A warp marker is already at that beat")
        markers = sorted(self._markers + [WarpMarker(marker.sample_time, marker.beat_time)],
                         key=lambda m: m.beat_time)
        for a, b in zip(markers, markers[1:]):
            seconds = b.sample_time - a.sample_time
            bpm = (b.beat_time - a.beat_time) / seconds * 60.0 if seconds > 0 else math.inf
            if not 5.0 <= bpm <= 999.0:
                raise RuntimeError("Segment length out of range")
        self._markers = markers

    def remove_warp_marker(self, beat_time):
        for existing in self._markers:
            if existing.beat_time == beat_time:
                self._markers.remove(existing)
                return
        raise RuntimeError("No warp marker at that beat")


class FakeClipSlot(object):
    def __init__(self, track):
        self._track = track
        self.clip = None

    @property
    def has_clip(self):
        return self.clip is not None

    def create_audio_clip(self, path):
        if self.clip is not None:
            raise RuntimeError("Clip slot is not empty")
        self._track.check_can_take_audio(path)
        self.clip = FakeClip(self._track.song, path, 0.0, False)
        self._track.song.clips.append(self.clip)


class FakeTrack(object):
    """An audio track (has_audio_input) or, with audio=False, a MIDI track. Live 12.2 behaviour unless
    the song says otherwise."""

    def __init__(self, song, name, audio=True, frozen=False, foldable=False):
        self.song = song
        self.name = name
        self.has_audio_input = audio
        self.is_frozen = frozen
        self.is_foldable = foldable
        self.arrangement_clips = []
        self.clip_slots = [FakeClipSlot(self) for _ in song.scenes]

    def check_can_take_audio(self, path):
        if not self.has_audio_input or self.is_frozen:
            raise RuntimeError("Track can't take an audio clip")
        if not os.path.isabs(path) or not os.path.isfile(path):
            raise RuntimeError("Invalid file")

    def create_audio_clip(self, path, position):
        self.check_can_take_audio(path)
        if not 0.0 <= position <= 1576800.0:
            raise RuntimeError("Position out of range")
        clip = FakeClip(self.song, path, position, True)
        self.arrangement_clips.append(clip)
        self.song.clips.append(clip)
        return clip if self.song.create_returns_clip else None


class FakeSessionOnlyTrack(FakeTrack):
    """A track of a Live that takes session clips from a script but no arrangement clips."""

    def __getattribute__(self, name):
        if name == "create_audio_clip":
            raise AttributeError(name)
        return object.__getattribute__(self, name)


class FakeSongView(object):
    def __init__(self):
        self.selected_track = None
        self.selected_scene = None


class FakeSong(object):
    def __init__(self, numerator=4, denominator=4, tempo=120.0, track_class=FakeTrack):
        self.tempo = tempo
        self.signature_numerator = numerator
        self.signature_denominator = denominator
        self.is_playing = False
        self.current_song_time = 0.0
        self.auto_warp = True
        self.create_returns_clip = True
        # Meter changes after the start: (arrangement beat, numerator, denominator), ascending. Not
        # something the script reads; it only shows in get_current_beats_song_time.
        self.meter_changes = []
        self.track_class = track_class
        self.scenes = [object(), object()]
        self.view = FakeSongView()
        self.view.selected_scene = self.scenes[0]
        self.clips = []
        self.tracks = [track_class(self, "1 Audio"), track_class(self, "2 MIDI", audio=False)]
        self.return_tracks = [FakeTrack(self, "A Reverb", audio=False)]
        self.master_track = FakeTrack(self, "Main", audio=False)
        self.view.selected_track = self.tracks[0]

    def create_audio_track(self, index):
        track = self.track_class(self, "%d Audio" % (len(self.tracks) + 1))
        if index < 0 or index > len(self.tracks):
            self.tracks.append(track)
        else:
            self.tracks.insert(index, track)
        return track

    def tick(self):
        for clip in self.clips:
            clip.tick()

    def _meters(self):
        return [(0.0, self.signature_numerator, self.signature_denominator)] + list(self.meter_changes)

    def get_current_beats_song_time(self):
        position = self.current_song_time
        bars = 0
        meters = self._meters()
        for k, (start, numerator, denominator) in enumerate(meters):
            end = meters[k + 1][0] if k + 1 < len(meters) else math.inf
            bar_beats = numerator * 4.0 / denominator
            if position < end:
                whole = math.floor((position - start) / bar_beats + 1e-9)
                bars += whole
                in_bar = max(position - start - whole * bar_beats, 0.0)
                beat_beats = 4.0 / denominator
                beat = math.floor(in_bar / beat_beats + 1e-9)
                in_beat = in_bar - beat * beat_beats
                sixteenth = math.floor(in_beat / 0.25 + 1e-9)
                ticks = int(round((in_beat - sixteenth * 0.25) / 0.25 * 60.0))
                return BeatTime(bars + 1, beat + 1, sixteenth + 1, ticks)
            bars += int(round((end - start) / bar_beats))
        raise AssertionError("unreachable")


class FakeCInstance(object):
    def __init__(self, song):
        self._song = song
        self.log = []
        self.messages = []

    def song(self):
        return self._song

    def log_message(self, text):
        self.log.append(text)

    def show_message(self, text):
        self.messages.append(text)


def describe_song(song):
    """The set as plain data, for tests in other languages."""
    def clip_data(clip):
        return {
            "name": clip.name,
            "file_path": clip.file_path,
            "start_time": clip.start_time,
            "end_time": clip.end_time,
            "start_marker": clip.start_marker,
            "end_marker": clip.end_marker,
            "warping": clip.warping,
            "warp_mode": clip.warp_mode,
            "warp_markers": [[s, b] for s, b in clip.visible_markers()],
            "one_at": clip.arrangement_beat_of(0.0),
            "signature": [clip.signature_numerator, clip.signature_denominator],
        }

    return {
        "signature": [song.signature_numerator, song.signature_denominator],
        "tempo": song.tempo,
        "tracks": [{"name": track.name, "arrangement_clips": [clip_data(c) for c in track.arrangement_clips]}
                   for track in song.tracks],
    }
