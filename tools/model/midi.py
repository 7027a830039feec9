"""A small Standard MIDI File writer (format 0) and reader (tempo map, time signatures, notes).

Events are (tick, order, bytes) tuples; `order` breaks ties at one tick so that meta and program
events come before note-offs, and note-offs before note-ons.
"""
import struct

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


def readEvents(data):
    """Every channel event of a Standard MIDI File (formats 0 and 1) as (tick, status and data
    bytes), in track order, plus the tempo (FF 51) and time-signature (FF 58) meta events; other
    meta and system-exclusive events are left out. Returns (ticks per quarter, events), or None
    when the data is not such a file."""
    if data[:4] != b"MThd" or len(data) < 14:
        return None
    _, trackCount, ppq = struct.unpack(">HHH", data[8:14])
    if ppq & 0x8000 or ppq == 0:
        return None
    pos, events = 14, []
    for _ in range(trackCount):
        found = data.find(b"MTrk", pos)
        if found < 0:
            break
        length = struct.unpack(">I", data[found + 4:found + 8])[0]
        p, end, tick, running = found + 8, min(len(data), found + 8 + length), 0, 0

        def varLen():
            nonlocal p
            value = 0
            while p < end:
                b = data[p]
                p += 1
                value = (value << 7) | (b & 0x7F)
                if not b & 0x80:
                    break
            return value

        while p < end:
            tick += varLen()
            if p >= end:
                break
            status = data[p]
            if status == 0xFF:
                kind = data[p + 1]
                p += 2
                length = varLen()
                if (kind == 0x51 and length == 3) or (kind == 0x58 and length >= 2):
                    events.append((tick, bytes([0xFF, kind, length]) + data[p:p + length]))
                p += length
            elif status in (0xF0, 0xF7):
                p += 1
                length = varLen()       # read first: `p += varLen()` would add to p as it was before the length
                p += length
            else:
                if status & 0x80:
                    running = status
                    p += 1
                size = 1 if (running & 0xF0) in (0xC0, 0xD0) else 2
                events.append((tick, bytes([running]) + data[p:p + size]))
                p += size
        pos = end
    return ppq, events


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
