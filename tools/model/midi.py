"""A small Standard MIDI File writer (format 0), and what the tools read from a file (tempo map,
time signatures, notes) through Debian's python3-mido.

Events are (tick, order, bytes) tuples; `order` breaks ties at one tick so that meta and program
events come before note-offs, and note-offs before note-ons.
"""
import io
import struct

import mido

ORDER_META, ORDER_PROGRAM, ORDER_NOTE_OFF, ORDER_NOTE_ON = 0, 1, 2, 3


def _varLen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def writeMidi(path, events, ppq):
    events = sorted(events, key=lambda e: (e[0], e[1]))
    track = bytearray()
    last = 0
    for tick, _, data in events:
        track += _varLen(tick - last) + data
        last = tick
    track += _varLen(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ppq))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def tempoEvent(tick, microsPerQuarter):
    return (tick, ORDER_META, b"\xff\x51\x03" + int(microsPerQuarter).to_bytes(3, "big"))


def timeSignatureEvent(tick, numerator, denominatorPower=2):
    return (tick, ORDER_META, bytes([0xFF, 0x58, 4, numerator, denominatorPower, 24, 8]))


def programEvent(tick, channel, program):
    return (tick, ORDER_PROGRAM, bytes([0xC0 | channel, program]))


def controlEvent(tick, channel, controller, value):
    return (tick, ORDER_PROGRAM, bytes([0xB0 | channel, controller, value]))


def pitchBendEvent(tick, channel, amount):
    """Pitch bend, amount -1 .. 1 of the bend range."""
    value = max(0, min(16383, int(round(8192 + amount * 8191))))
    return (int(tick), ORDER_PROGRAM, bytes([0xE0 | channel, value & 0x7F, value >> 7]))


def addNote(events, channel, tick, durationTicks, pitch, velocity):
    pitch = max(0, min(127, int(pitch)))
    velocity = max(1, min(127, int(velocity)))
    tick = max(0, int(tick))
    events.append((tick, ORDER_NOTE_ON, bytes([0x90 | channel, pitch, velocity])))
    events.append((tick + max(1, int(durationTicks)), ORDER_NOTE_OFF, bytes([0x80 | channel, pitch, 0])))


def isNoteEvent(event):
    return (event[2][0] & 0xF0) in (0x80, 0x90)


def channelOf(event):
    return event[2][0] & 0x0F


class MidiContents:
    """What the reader gathers from a file: ticks per quarter, tempo map, time signatures
    (tick, numerator, denominator) and note-on ticks, all sorted."""

    def __init__(self, ppq, tempos, signatures, noteOns):
        self.ppq, self.tempos, self.signatures, self.noteOns = ppq, tempos, signatures, noteOns

    def seconds(self, tick):
        """Time of a tick through the tempo map (120 BPM until the first tempo event)."""
        total, lastTick, micros = 0.0, 0, 500000
        for t, us in self.tempos:
            if t > tick:
                break
            total += (t - lastTick) * micros / self.ppq / 1e6
            lastTick, micros = t, us
        return total + (tick - lastTick) * micros / self.ppq / 1e6


class _AnyKeySignature(mido.midifiles.meta.MetaSpec_key_signature):
    """A key signature whose mode mido can't name (some files write 255) reads as C instead of
    ending the reading: the tools never use the key."""

    def decode(self, message, data):
        try:
            super().decode(message, data)
        except mido.midifiles.meta.KeySignatureError:
            message.key = "C"


_AnyKeySignature.__name__ = "MetaSpec_key_signature"
mido.midifiles.meta.add_meta_spec(_AnyKeySignature)


def readEvents(data):
    """Every channel event of a Standard MIDI File as (tick, status and data bytes), in track order,
    plus the tempo (FF 51) and time-signature (FF 58) meta events; other meta and system-exclusive
    events are left out. Each track counts its ticks from 0. Returns (ticks per quarter, events),
    or None when the data is not such a file or can't be read. The parsing is mido's."""
    if data[:4] != b"MThd" or len(data) < 14:
        return None
    try:
        parsed = mido.MidiFile(file=io.BytesIO(data), clip=True)
    except (OSError, EOFError, ValueError, KeyError, IndexError):
        return None
    if not parsed.ticks_per_beat or parsed.ticks_per_beat & 0x8000:
        return None         # SMPTE time codes: no tempo map to read
    return _eventsOf(parsed)


def _eventsOf(parsed):
    events = []
    for track in parsed.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                events.append((tick, b"\xff\x51\x03" + int(message.tempo).to_bytes(3, "big")))
            elif message.type == "time_signature":
                power = max(0, int(message.denominator).bit_length() - 1)
                events.append((tick, bytes([0xFF, 0x58, 4, message.numerator, power,
                                            message.clocks_per_click, message.notated_32nd_notes_per_beat])))
            elif not message.is_meta and message.type != "sysex":
                events.append((tick, bytes(message.bytes())))
    return parsed.ticks_per_beat, events


def readMidi(data):
    """Parses a Standard MIDI File (formats 0 and 1). Returns None when the data is not one."""
    parsed = readEvents(data)
    if parsed is None:
        return None
    ppq, events = parsed
    tempos, signatures, noteOns = [], [], []
    for tick, m in events:
        if m[:2] == b"\xff\x51":
            tempos.append((tick, int.from_bytes(m[3:6], "big")))
        elif m[:2] == b"\xff\x58":
            signatures.append((tick, m[3], 2 ** m[4]))
        elif (m[0] & 0xF0) == 0x90 and len(m) > 2 and m[2] > 0:
            noteOns.append(tick)
    return MidiContents(ppq, sorted(tempos), sorted(signatures), sorted(noteOns))
