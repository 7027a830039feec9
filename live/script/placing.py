# Putting a checked "warp" request into the open Live Set. Runs on Live's main thread only.
#
# Beats here are Live's arrangement beats (quarter notes). The request's beats count from the song's first
# 1, so "the 1" is the arrangement beat where the clip's beat 0 ends up.
#
# Live applies some changes a tick later (switching warping on among them), so the work is a generator the
# server advances once per tick: it plans and refuses first, without changing anything, then makes the
# track and the clip, waits for warping, places the warp markers and sets the clip's extent.

import math

# Live's arrangement ends here.
MAX_ARRANGEMENT_BEAT = 1576800.0
EPSILON = 1.0e-9
# How closely a marker Live reports must match the one asked for to count as placed.
MATCH_SECONDS = 1.0e-4
MATCH_BEATS = 1.0e-4
# Ticks (about 100 ms each) to wait for Live to switch a clip's warping on.
WARPING_TICKS = 30
# Warp markers placed per tick.
MARKERS_PER_TICK = 200


def start_placing(spec, live):
    """The reply (a dict) when the request is refused, or the job that places the track."""
    song = live.song()
    if song.is_playing:
        return {"ok": False, "refused": "playing", "error": "Live is playing."}
    plan, refusal = plan_placement(spec, song)
    if refusal is not None:
        return refusal
    return _place(spec, live, song, plan)


def bar_length(numerator, denominator):
    """Beats (quarter notes) in one bar of numerator/denominator."""
    return numerator * 4.0 / denominator


def bar_line_at_or_after(position, bar_beats):
    return bar_beats * math.ceil(position / bar_beats - EPSILON)


def bar_line_at_or_before(position, bar_beats):
    return bar_beats * math.floor(position / bar_beats + EPSILON)


def _beat_time(song):
    read = getattr(song, "get_current_beats_song_time", None)
    if read is None:
        return None
    try:
        return read()
    except Exception:
        return None


def changes_meter_before(playhead, bar_beats, denominator, beat_time):
    """True when Live's bar count at the playhead differs from the one the set's signature gives, which
    happens only when the set changes meter somewhere before it."""
    if beat_time is None:
        return False
    bar_index = math.floor(playhead / bar_beats + EPSILON)
    in_bar = max(playhead - bar_index * bar_beats, 0.0)
    beat_in_bar = math.floor(in_bar * denominator / 4.0 + EPSILON)
    return int(beat_time.bars) != bar_index + 1 or int(beat_time.beats) != beat_in_bar + 1


def is_on_bar_line(beat_time):
    # Live counts bars, beats and sixteenths from 1; a tick off the line still counts as on it.
    return int(beat_time.beats) == 1 and int(beat_time.sub_division) == 1 and int(beat_time.ticks) <= 1


class Plan(object):
    def __init__(self):
        self.one_position = 0.0    # arrangement beat of the song's 1 (a speech's first word)
        self.one_bar = 0           # Live's bar number there, 0 when not known
        self.clip_position = 0.0   # arrangement beat where the clip starts
        self.visible_start = 0.0   # the clip's start marker, in the clip's beats (warped clips)
        self.visible_end = 0.0     # the clip's end marker
        self.track = None          # the selected track to use, or None for a new track
        self.new_track_index = -1
        self.target = "added"
        self.why_new = None


def _track_index(song, track):
    for index, candidate in enumerate(song.tracks):
        if candidate == track:
            return index
    return -1


def why_not_onto(song, track, clip_position, use_arrangement):
    """None when the clip can go onto track at clip_position, else the reason: "not_track", "not_audio",
    "frozen" or "clips"."""
    if track is None or _track_index(song, track) < 0:
        return "not_track"
    if getattr(track, "is_foldable", False) or not getattr(track, "has_audio_input", False):
        return "not_audio"
    if getattr(track, "is_frozen", False):
        return "frozen"
    if use_arrangement:
        for clip in track.arrangement_clips:
            if clip.end_time > clip_position + 1.0e-6:
                return "clips"
    else:
        slot = _session_slot(song, track)
        if slot is None or slot.has_clip:
            return "clips"
    return None


def _selected_scene_index(song):
    try:
        scene = song.view.selected_scene
        for index, candidate in enumerate(song.scenes):
            if candidate == scene:
                return index
    except Exception:
        pass
    return 0


def _session_slot(song, track):
    slots = list(track.clip_slots)
    if not slots:
        return None
    return slots[min(_selected_scene_index(song), len(slots) - 1)]


def _uses_arrangement(song):
    # Tracks take arrangement clips from a script from Live 11.3.25 and 12.0.5 on; clip slots came at the
    # same time, so without either the clip can't be made at all (checked when it is made).
    tracks = list(song.tracks)
    return not tracks or hasattr(tracks[0], "create_audio_clip")


def plan_placement(spec, song):
    """Where the clip goes, worked out without changing the set. Returns (plan, None) or (None, refusal)."""
    plan = Plan()
    numerator, denominator = int(song.signature_numerator), int(song.signature_denominator)
    if spec["set_signature"] is not None:
        bar_beats = bar_length(*spec["set_signature"])
    else:
        bar_beats = bar_length(numerator, denominator)
    use_arrangement = _uses_arrangement(song)

    # The bar the 1 goes to at the earliest: the playhead's when the selected track was asked for (also
    # when the clip ends up on a new track below it), else the arrangement's start.
    anchor = 0.0
    anchor_is_bar_line = True
    if spec["selected"] and use_arrangement:
        playhead = max(float(song.current_song_time), 0.0)
        beat_time = _beat_time(song)
        if changes_meter_before(playhead, bar_length(numerator, denominator), denominator, beat_time):
            if not is_on_bar_line(beat_time):
                return None, {"ok": False, "refused": "meter_changes",
                              "error": "The Live Set changes meter; the playhead isn't on a bar line."}
            # Our bar arithmetic doesn't hold past a meter change; the bar Live shows does.
            anchor = playhead
            anchor_is_bar_line = False
            plan.one_bar = int(beat_time.bars)
        else:
            anchor = bar_line_at_or_before(playhead, bar_beats)

    def first_bar_line_from(earliest):
        if earliest <= anchor + EPSILON:
            return anchor
        if anchor_is_bar_line:
            return bar_line_at_or_after(earliest, bar_beats)
        return None

    if spec["warped"]:
        start_beat = min(spec["start_beat"], 0.0)
        lead = 0.0 if spec["clip_start_one"] else -start_beat
        # At the start the 1 goes after whole lead-in bars, as in a saved Live Set; at the playhead it only
        # moves later when the intro wouldn't fit before it.
        earliest = lead if spec["selected"] else max(lead, spec["bar_beat"])
        one = first_bar_line_from(earliest)
        if one is None:
            # Past a meter change the next bar line isn't known: keep the 1 at the playhead and hide the
            # part of the intro that would start before the arrangement.
            one = anchor
        plan.one_position = one
        plan.visible_start = 0.0 if spec["clip_start_one"] else max(start_beat, -one)
        last_beat = spec["markers"][-1][1]
        plan.visible_end = spec["end_beat"] if spec["end_beat"] > plan.visible_start + EPSILON else last_beat
        plan.clip_position = one + plan.visible_start
        clip_end = one + plan.visible_end
    else:
        seconds_to_beats = float(song.tempo) / 60.0
        word = spec["first_sound"] * seconds_to_beats
        if spec["speech_on_bar"]:
            one = first_bar_line_from(word)
            plan.one_position = anchor if one is None else one
            if one is None:
                # The word can't reach the playhead's bar and the next one isn't known: no bar to tell.
                plan.one_bar = 0
                anchor_is_bar_line = False
        else:
            plan.one_position = anchor + word
        plan.clip_position = max(plan.one_position - word, 0.0)
        clip_end = plan.clip_position

    if plan.one_bar == 0 and anchor_is_bar_line and (spec["warped"] or spec["speech_on_bar"]):
        plan.one_bar = int(round(plan.one_position / bar_beats)) + 1
    if not use_arrangement:
        plan.one_bar = 0
    if plan.clip_position < 0.0 or clip_end > MAX_ARRANGEMENT_BEAT or plan.one_position > MAX_ARRANGEMENT_BEAT:
        return None, {"ok": False, "error": "The track doesn't fit into Live's arrangement."}

    if spec["selected"]:
        selected = song.view.selected_track
        plan.why_new = why_not_onto(song, selected, plan.clip_position, use_arrangement)
        if plan.why_new is None:
            plan.track = selected
            plan.target = "selected"
        else:
            index = _track_index(song, selected)
            plan.new_track_index = index + 1 if index >= 0 else -1
            plan.target = "new"
    plan.use_arrangement = use_arrangement
    return plan, None


def _new_arrangement_clip(track, before, position):
    """The clip create_audio_clip made: of the clips that weren't there before, the one nearest position."""
    made = [clip for clip in track.arrangement_clips if not any(clip == old for old in before)]
    if not made:
        return None
    return min(made, key=lambda clip: abs(clip.start_time - position))


def _make_clip(spec, song, track, plan):
    if plan.use_arrangement:
        before = list(track.arrangement_clips)
        made = track.create_audio_clip(spec["path"], plan.clip_position)
        # Up to Live 12.1 the call returns None; the clip is then the new one there.
        return made if made is not None else _new_arrangement_clip(track, before, plan.clip_position)
    slot = _session_slot(song, track)
    if slot is None or not hasattr(slot, "create_audio_clip"):
        raise RuntimeError("This Live can't take clips from a script: Live 12.0.5 or later can.")
    slot.create_audio_clip(spec["path"])
    return slot.clip


def _try(action):
    try:
        action()
        return True
    except Exception:
        return False


def _marker_key(beat):
    return int(round(beat / MATCH_BEATS))


def _matches(marker, wanted):
    seconds = wanted.get(_marker_key(marker.beat_time))
    return seconds is not None and abs(marker.sample_time - seconds) <= MATCH_SECONDS


def placed_marker_count(clip, markers):
    wanted = dict((_marker_key(beat), seconds) for seconds, beat in markers)
    return sum(1 for marker in clip.warp_markers if _matches(marker, wanted))


def replace_warp_markers(clip, markers, make_warp_marker):
    """Puts markers (seconds, beat) on clip in place of the ones Live made when it loaded the file.
    A generator: it yields after every MARKERS_PER_TICK markers, so a long track never holds Live's
    main thread for long."""
    wanted = dict((_marker_key(beat), seconds) for seconds, beat in markers)

    def remove_others():
        # The last entry is Live's hidden marker, which can't be moved or removed.
        for marker in list(clip.warp_markers)[:-1]:
            if not _matches(marker, wanted):
                beat = marker.beat_time
                _try(lambda: clip.remove_warp_marker(beat))

    def add(pending, failed):
        for index, (seconds, beat) in enumerate(pending):
            if not _try(lambda: clip.add_warp_marker(make_warp_marker(seconds, beat))):
                failed.append((seconds, beat))
            if (index + 1) % MARKERS_PER_TICK == 0:
                yield

    # Live's own markers go first, or one of ours at the same beat but another time would be refused.
    remove_others()
    failed = []
    for step in add(markers, failed):
        yield step
    if failed:
        remove_others()
        for step in add(failed, []):
            yield step


def set_extent(clip, start, end):
    """Sets the clip's start and end (clip beats); the order avoids a start behind the end on the way."""
    _try(lambda: setattr(clip, "looping", False))
    for _ in range(2):
        if end > clip.start_marker:
            _try(lambda: setattr(clip, "end_marker", end))
            _try(lambda: setattr(clip, "start_marker", start))
        else:
            _try(lambda: setattr(clip, "start_marker", start))
            _try(lambda: setattr(clip, "end_marker", end))
        _try(lambda: setattr(clip, "loop_end", end))
        _try(lambda: setattr(clip, "loop_start", start))


def _signature_text(song):
    return "%d/%d" % (int(song.signature_numerator), int(song.signature_denominator))


def _place(spec, live, song, plan):
    signature_before = _signature_text(song)
    if spec["set_signature"] is not None:
        song.signature_numerator, song.signature_denominator = spec["set_signature"]

    track = plan.track
    if track is None:
        track = song.create_audio_track(plan.new_track_index)
        _try(lambda: setattr(track, "name", spec["name"]))
    clip = _make_clip(spec, song, track, plan)
    if clip is None:
        return {"ok": False, "error": "Live didn't make the clip."}
    _try(lambda: setattr(clip, "name", spec["name"]))
    if spec["warped"]:
        modes = getattr(clip, "available_warp_modes", None)
        if modes is None or spec["warp_mode"] in list(modes):
            _try(lambda: setattr(clip, "warp_mode", spec["warp_mode"]))
        # A clip Live won't warp shows up below as no markers placed, which the program reports.
        _try(lambda: setattr(clip, "warping", True))
    else:
        _try(lambda: setattr(clip, "warping", False))
    if spec["time_signature"] is not None:
        _try(lambda: setattr(clip, "signature_numerator", spec["time_signature"][0]))
        _try(lambda: setattr(clip, "signature_denominator", spec["time_signature"][1]))
    yield

    placed = 0
    if spec["warped"]:
        for _ in range(WARPING_TICKS):
            if clip.warping:
                break
            yield
        if clip.warping:
            for step in replace_warp_markers(clip, spec["markers"], live.make_warp_marker):
                yield step
            yield
            set_extent(clip, plan.visible_start, plan.visible_end)
            yield
            placed = placed_marker_count(clip, spec["markers"])

    reply = {
        "ok": True,
        "target": plan.target,
        "target_name": str(track.name),
        "where": "arrangement" if plan.use_arrangement else "session",
        "markers": placed,
        "total": len(spec["markers"]),
        "signature": _signature_text(song),
    }
    if plan.why_new is not None and plan.target == "new":
        reply["why_new"] = plan.why_new
    if plan.one_bar >= 1:
        reply["one_bar"] = plan.one_bar
    if reply["signature"] != signature_before:
        reply["signature_was"] = signature_before
    if spec["time_signature"] is not None:
        reply["signature_asked"] = "%d/%d" % spec["time_signature"]
    return reply
