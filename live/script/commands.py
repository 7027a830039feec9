# Tiklo's requests: checking what the program asks for and answering "hello".
#
# Everything a request carries is checked here before Live is touched, so a bad request is answered with
# "ok": false and leaves the Live Set as it was. The work itself is in placing.py.

import math
import os

from .bridge_server import failure
from . import placing

MAX_NAME_CHARS = 200
MAX_MARKERS = 100000
# Beats and seconds beyond this are no real track (Live's arrangement ends at 1,576,800 beats).
MAX_ABS_NUMBER = 1.0e7
DENOMINATORS = (1, 2, 4, 8, 16)
WARP_MODES = range(0, 7)


def handle_request(request, live, version):
    """Answers one request (a dict). live gives the Live Set: live.song() and
    live.make_warp_marker(seconds, beat). Returns a reply dict, or a job for the server to run."""
    command = request.get("cmd")
    if command == "hello":
        return hello_reply(live.song(), version)
    if command == "warp":
        spec, error = check_warp_request(request)
        if error:
            return failure(error)
        return placing.start_placing(spec, live)
    return failure("The Tiklo script doesn't know the command %s." % describe_value(command))


def hello_reply(song, version):
    return {"ok": True, "version": version, "signature": signature_text(song)}


def signature_text(song):
    return "%d/%d" % (int(song.signature_numerator), int(song.signature_denominator))


def describe_value(value):
    text = value if isinstance(value, str) else repr(value)
    text = clean_text(text)
    if len(text) > 40:
        text = text[:39] + "..."
    return '"%s"' % text


def clean_text(text):
    """Control characters become spaces; white space around is trimmed."""
    return "".join(" " if (ord(c) < 32 or 127 <= ord(c) < 160) else c for c in text).strip()


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def is_finite_number(value):
    return is_number(value) and math.isfinite(value) and abs(value) <= MAX_ABS_NUMBER


_AUDIO_SIGNATURES = (
    (0, b"RIFF", 8, b"WAVE"),
    (0, b"RF64", 8, b"WAVE"),
    (0, b"BW64", 8, b"WAVE"),
    (0, b"FORM", 8, b"AIFF"),
    (0, b"FORM", 8, b"AIFC"),
    (0, b"fLaC", None, None),
    (0, b"OggS", None, None),
    (0, b"ID3", None, None),
    (4, b"ftyp", None, None),
)


def looks_like_audio(head):
    """True when the first bytes of a file are those of an audio format Live reads."""
    for offset, tag, offset2, tag2 in _AUDIO_SIGNATURES:
        if head[offset:offset + len(tag)] == tag and (tag2 is None or head[offset2:offset2 + len(tag2)] == tag2):
            return True
    # An MP3 without a tag starts with a frame sync: eleven set bits.
    return len(head) >= 2 and head[0] == 0xFF and (head[1] & 0xE0) == 0xE0


def check_audio_path(path):
    """An error text, or None when path is an absolute path to an existing audio file."""
    if not isinstance(path, str) or not path.strip():
        return "The request names no audio file."
    if "\x00" in path or not os.path.isabs(path):
        return "The audio file's path isn't a full path."
    if not os.path.isfile(path):
        return "Live can't find the audio file %s." % describe_value(os.path.basename(path))
    try:
        with open(path, "rb") as audio:
            head = audio.read(12)
    except (OSError, ValueError):
        return "Live can't read the audio file %s." % describe_value(os.path.basename(path))
    if not looks_like_audio(head):
        return "%s isn't an audio file Live can read." % describe_value(os.path.basename(path))
    return None


def _signature(value, key):
    if value is None:
        return None, None
    if (not isinstance(value, list) or len(value) != 2 or not all(isinstance(v, int) and not isinstance(v, bool)
                                                                    for v in value)):
        return None, "The request's %s isn't a time signature." % key
    numerator, denominator = value
    if not 1 <= numerator <= 99 or denominator not in DENOMINATORS:
        return None, "The request's %s isn't a time signature." % key
    return (numerator, denominator), None


def _number(request, key, default=0.0):
    value = request.get(key, default)
    if not is_finite_number(value):
        return None, "The request's %s isn't a number." % key
    return float(value), None


def check_markers(value):
    """The warp markers as a list of (seconds, beat), or an error text. Every number must be finite and
    both the times and the beats strictly ascending."""
    if not isinstance(value, list):
        return None, "The request's warp markers aren't a list."
    if len(value) > MAX_MARKERS:
        return None, "The request has too many warp markers."
    markers = []
    for pair in value:
        if not isinstance(pair, list) or len(pair) != 2 or not all(is_finite_number(v) for v in pair):
            return None, "A warp marker in the request isn't a pair of numbers."
        seconds, beat = float(pair[0]), float(pair[1])
        if markers and (seconds <= markers[-1][0] or beat <= markers[-1][1]):
            return None, "The request's warp markers aren't in order."
        markers.append((seconds, beat))
    return markers, None


def check_warp_request(request):
    """Returns (spec, None) with the request's values checked and filled in, or (None, error text)."""
    path = request.get("path")
    error = check_audio_path(path)
    if error:
        return None, error

    name = request.get("name")
    name = clean_text(name) if isinstance(name, str) else ""
    if not name:
        name = os.path.splitext(os.path.basename(path))[0]
    name = name[:MAX_NAME_CHARS]

    warped = request.get("warped", True)
    if not isinstance(warped, bool):
        return None, "The request's warped isn't true or false."

    warp_mode = request.get("warp_mode", 4)
    if not isinstance(warp_mode, int) or isinstance(warp_mode, bool) or warp_mode not in WARP_MODES:
        return None, "The request's warp mode isn't one Live has."

    markers, error = check_markers(request.get("markers", []))
    if error:
        return None, error
    if warped and len(markers) < 2:
        return None, "A warped clip needs at least two warp markers."

    numbers = {}
    for key in ("start_beat", "end_beat", "bar_beat", "first_sound"):
        numbers[key], error = _number(request, key)
        if error:
            return None, error
    if numbers["bar_beat"] < 0.0 or numbers["first_sound"] < 0.0:
        return None, "The request's lead-in is negative."

    time_signature, error = _signature(request.get("time_signature"), "time signature")
    if error:
        return None, error
    set_signature, error = _signature(request.get("set_signature"), "set signature")
    if error:
        return None, error

    spec = {
        "path": os.path.normpath(path),
        "name": name,
        "warped": warped,
        "warp_mode": warp_mode,
        "markers": markers,
        "start_beat": numbers["start_beat"],
        "end_beat": numbers["end_beat"],
        "bar_beat": numbers["bar_beat"],
        "first_sound": numbers["first_sound"],
        "time_signature": time_signature if warped else None,
        "set_signature": set_signature if warped else None,
        "clip_start_one": warped and request.get("clip_start") == "one",
        "selected": request.get("target") == "selected",
        "speech_on_bar": (not warped) and request.get("speech_on_bar") is True,
    }
    return spec, None
