"""Rendering MIDI with fluidsynth and shaping the result: mixing stems, EQ, compression, reverb, noise.

All audio here is mono float32 at 22050 Hz.
"""
import os
import struct
import subprocess
import tempfile
import time
import wave

import numpy as np
from scipy import signal

from frontend import SAMPLE_RATE
from midi import channelOf, isNoteEvent, writeMidi

SOUNDFONTS = {
    "fluid": "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "musescore": "/usr/share/sounds/sf3/MuseScore_General_Full.sf3",
    "tim": "/usr/share/sounds/sf2/TimGM6mb.sf2",
}
DRUM_KITS = {  # recorded acoustic kits; their presets sit in bank 0, so they play on channel 0
    "blackpearl": "/usr/share/sounds/sf2/Black_Pearl_4_LV2.sf2",
    "redzeppelin": "/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2",
}


def readWav(path):
    with wave.open(path) as w:
        channels, rate, width = w.getnchannels(), w.getframerate(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    assert width == 2, "16-bit files only"
    x = np.frombuffer(raw, np.int16).reshape(-1, channels).astype(np.float32).mean(1) / 32768
    return x, rate


def writeWav(path, samples, rate=SAMPLE_RATE):
    data = (np.clip(samples, -1, 1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())


def renderMidiFile(midiPath, soundfont, gain=0.4, effects=False, maxSeconds=None):
    """Renders a MIDI file to mono samples at 22050 Hz (fluidsynth's own reverb and chorus off
    unless `effects`). With `maxSeconds` fluidsynth is stopped once it has written that much:
    on a few files it goes on rendering for hours after the last note, until the disk is full."""
    with tempfile.TemporaryDirectory(prefix="tiklo-render-") as folder:
        wav = os.path.join(folder, "out.wav")
        flag = "1" if effects else "0"
        command = ["fluidsynth", "-ni", "-q", "-R", flag, "-C", flag, "-g", str(gain), "-F", wav, "-r", str(SAMPLE_RATE),
                   "-T", "wav", "-O", "s16", "-o", "synth.polyphony=512", soundfont, midiPath]
        limit = None if maxSeconds is None else int(maxSeconds * SAMPLE_RATE) * 2 * 2 + 4096   # stereo 16-bit, and the header
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while process.poll() is None:
            if limit is not None and os.path.exists(wav) and os.path.getsize(wav) > limit:
                process.kill()
                process.wait()
                return _readUnfinishedWav(wav)[:int(maxSeconds * SAMPLE_RATE)]
            time.sleep(0.05)
        if process.returncode != 0:
            raise subprocess.CalledProcessError(process.returncode, command)
        x, rate = readWav(wav)
    assert rate == SAMPLE_RATE
    return x


def _readUnfinishedWav(path):
    """The samples of a 16-bit WAV whose writer may have been stopped before it wrote its sizes."""
    with open(path, "rb") as f:
        data = f.read()
    fmt = data.find(b"fmt ")
    channels = struct.unpack("<H", data[fmt + 10:fmt + 12])[0]
    rate = struct.unpack("<I", data[fmt + 12:fmt + 16])[0]
    assert rate == SAMPLE_RATE
    start = data.find(b"data", fmt) + 8
    usable = (len(data) - start) // (2 * channels) * 2 * channels
    return np.frombuffer(data[start:start + usable], "<i2").reshape(-1, channels).astype(np.float32).mean(1) / 32768


def renderEvents(events, ppq, soundfont, gain=0.4):
    with tempfile.TemporaryDirectory(prefix="tiklo-midi-") as folder:
        path = os.path.join(folder, "song.mid")
        writeMidi(path, events, ppq)
        return renderMidiFile(path, soundfont, gain)


def _blockSeconds(events, ppq, blockTicks):
    """Seconds from tick 0 to blockTicks through the events' tempo map."""
    tempos = sorted((t, int.from_bytes(d[3:6], "big")) for t, _, d in events if d[:2] == b"\xff\x51" and t < blockTicks)
    total, lastTick, micros = 0.0, 0, 500000
    for t, us in tempos:
        total += (t - lastTick) * micros / ppq / 1e6
        lastTick, micros = t, us
    return total + (blockTicks - lastTick) * micros / ppq / 1e6


def renderStems(events, ppq, stemChannels, soundfont, blockTicks, drumKit=None):
    """Renders each stem (a list of channels) on its own, all from one fluidsynth run so that a big
    soundfont loads once: the song is repeated once per stem, each copy holding only that stem's
    notes. `blockTicks` must lie beyond the song's last release tail. With a drum kit the drum
    channel moves to channel 0 of that soundfont, in a run of its own."""
    meta = [e for e in events if not isNoteEvent(e) and e[0] < blockTicks]
    blockSeconds = _blockSeconds(events, ppq, blockTicks)
    blockSamples = int(round(blockSeconds * SAMPLE_RATE))
    runs = {}
    for name, channels in stemChannels.items():
        notes = [e for e in events if isNoteEvent(e) and channelOf(e) in channels and e[0] < blockTicks]
        if not notes:
            continue
        if drumKit and channels == [9]:
            notes = [(t, o, bytes([d[0] & 0xF0]) + d[1:]) for t, o, d in notes]
            runs.setdefault(drumKit, []).append((name, notes))
        else:
            runs.setdefault(soundfont, []).append((name, notes))
    stems = {}
    for font, parts in runs.items():
        combined = []
        for k, (_, notes) in enumerate(parts):
            shift = k * blockTicks
            combined += [(t + shift, o, d) for t, o, d in meta + notes]
        combined.append((len(parts) * blockTicks, 3, bytes([0x9F, 0, 1])))
        audio = renderEvents(combined, ppq, font)
        for k, (name, _) in enumerate(parts):
            # Every copy starts exactly one block after the previous one: the tempo map repeats.
            first = int(round(k * blockSeconds * SAMPLE_RATE))
            piece = audio[first:first + blockSamples]
            stems[name] = np.pad(piece, (0, blockSamples - len(piece)))
    return stems


def mixStems(stems, names, rng):
    length = max(len(s) for s in stems.values())
    out = np.zeros(length, np.float32)
    for name in names:
        if name in stems:
            out += stems[name] * np.float32(10 ** (rng.uniform(-6, 3) / 20))
    return out


def _reverb(x, rng):
    seconds = rng.uniform(0.3, 2.5)
    n = int(seconds * SAMPLE_RATE)
    t = np.arange(n) / SAMPLE_RATE
    ir = rng.standard_normal(n) * np.exp(-6.9 * t / seconds)
    ir = signal.lfilter([1], [1, -rng.uniform(0.2, 0.9)], ir)   # darker tail
    ir[0] = 0
    ir *= 1 / (np.sqrt((ir ** 2).sum()) + 1e-9)
    wet = signal.fftconvolve(x, ir)[: len(x)]
    mix = rng.uniform(0.1, 0.6)
    return (1 - mix) * x + mix * wet


def _compress(x, rng):
    envelope = np.sqrt(signal.lfilter([0.002], [1, -0.998], x * x) + 1e-9)
    threshold = np.percentile(envelope, rng.uniform(40, 80))
    ratio = rng.uniform(2, 8)
    gain = np.where(envelope > threshold, (envelope / threshold) ** (1 / ratio - 1), 1.0)
    return x * gain


def _equalise(x, rng):
    kind = rng.integers(0, 4)
    if kind == 0:
        b, a = signal.butter(2, rng.uniform(1500, 9000), "low", fs=SAMPLE_RATE)
    elif kind == 1:
        b, a = signal.butter(2, rng.uniform(60, 600), "high", fs=SAMPLE_RATE)
    elif kind == 2:
        lo = rng.uniform(200, 2000)
        b, a = signal.butter(1, [lo, min(lo * rng.uniform(2, 6), 10000.0)], "band", fs=SAMPLE_RATE)
        return x + rng.uniform(-0.7, 1.5) * signal.lfilter(b, a, x)
    else:
        return x
    return signal.lfilter(b, a, x)


def _noise(length, rng):
    white = rng.standard_normal(length)
    colour = rng.integers(0, 3)
    if colour == 1:
        white = signal.lfilter([1], [1, -0.98], white) * 0.2
    elif colour == 2:
        b, a = signal.butter(2, rng.uniform(300, 3000), "low", fs=SAMPLE_RATE)
        white = signal.lfilter(b, a, white)
    return white / (np.std(white) + 1e-9)


def augment(x, rng, strength=1.0):
    """A random production chain; `strength` 0 leaves the audio as it is apart from the level."""
    x = np.asarray(x, np.float64)
    if rng.random() < 0.5 * strength:
        x = _equalise(x, rng)
    if rng.random() < 0.35 * strength:
        x = _compress(x, rng)
    if rng.random() < 0.5 * strength:
        x = _reverb(x, rng)
    rms = np.sqrt(np.mean(x * x)) + 1e-9
    if rng.random() < 0.3 * strength:
        x = x + _noise(len(x), rng) * rms * 10 ** (rng.uniform(-45, -12) / 20)
    peak = np.abs(x).max() + 1e-9
    x = x / peak * rng.uniform(0.05, 0.95)
    if rng.random() < 0.05 * strength:
        x = np.tanh(x * rng.uniform(1.5, 4)) / rng.uniform(1.2, 2)
    return x.astype(np.float32)
