"""The program's log-mel front-end in numpy: 22050 Hz mono in, 128 bands at 50 frames per second out.

Centred periodic-Hann frames of 1024 samples every 441 samples, edges mirrored without repeating
the edge sample, magnitudes scaled by 1/32, a triangular Slaney-mel filterbank of 128 bands
(130 edges equally spaced in mel from 30 Hz to 11000 Hz, peak 1, no area normalisation) and
log1p(1000 x). The C++ analysis computes the same numbers; tests compare the two.
"""
import numpy as np

SAMPLE_RATE = 22050
HOP = 441
FFT_SIZE = 1024
BANDS = 128
FRAMES_PER_SECOND = SAMPLE_RATE / HOP

_LOG_STEP = np.log(6.4) / 27


def hzToMel(hz):
    hz = np.asarray(hz, float)
    return np.where(hz < 1000, hz / (200.0 / 3), 15 + np.log(np.maximum(hz, 1e-9) / 1000) / _LOG_STEP)


def melToHz(mel):
    mel = np.asarray(mel, float)
    return np.where(mel < 15, mel * 200.0 / 3, 1000 * np.exp(_LOG_STEP * (mel - 15)))


def melFilterbank():
    """513 x 128 float32: row = FFT bin (bin b at b x 11025 / 512 Hz), column = mel band."""
    edges = melToHz(np.linspace(hzToMel(30.0), hzToMel(11000.0), BANDS + 2))
    binHz = np.arange(FFT_SIZE // 2 + 1) * (SAMPLE_RATE / 2) / (FFT_SIZE // 2)
    weights = np.zeros((FFT_SIZE // 2 + 1, BANDS))
    for m in range(BANDS):
        rising = (binHz - edges[m]) / (edges[m + 1] - edges[m])
        falling = (edges[m + 2] - binHz) / (edges[m + 2] - edges[m + 1])
        weights[:, m] = np.maximum(0, np.minimum(rising, falling))
    return weights.astype(np.float32)


FILTERBANK = melFilterbank()
WINDOW = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(FFT_SIZE) / FFT_SIZE)).astype(np.float32)


def frameCount(sampleCount):
    return sampleCount // HOP + 1


def _mirroredIndices(n):
    idx = np.arange(-FFT_SIZE // 2, n + FFT_SIZE // 2)
    if n == 1:
        return np.zeros_like(idx)
    while (idx < 0).any() or (idx >= n).any():
        idx = np.where(idx < 0, -idx, np.where(idx >= n, 2 * n - 2 - idx, idx))
    return idx


def logMelSpectrogram(samples):
    """Frames x 128 float32 for mono samples at 22050 Hz; frame j is centred on sample 441 j."""
    x = np.asarray(samples, np.float32)
    n = len(x)
    frames = frameCount(n)
    if n <= 0:
        return np.zeros((frames, BANDS), np.float32)
    padded = x[_mirroredIndices(n)]
    out = np.empty((frames, BANDS), np.float32)
    block = 4096
    for first in range(0, frames, block):
        starts = np.arange(first, min(frames, first + block)) * HOP
        windows = np.lib.stride_tricks.sliding_window_view(padded, FFT_SIZE)[starts] * WINDOW
        magnitudes = (np.abs(np.fft.rfft(windows, axis=1)) / 32).astype(np.float32)
        out[first:first + len(starts)] = np.log1p(1000 * (magnitudes @ FILTERBANK))
    return out


if __name__ == "__main__":
    # frontend.py IN.f32 OUT.f32: raw little-endian float32 samples at 22050 Hz in, frames x 128 out.
    import sys

    logMelSpectrogram(np.fromfile(sys.argv[1], "<f4")).astype("<f4").tofile(sys.argv[2])
