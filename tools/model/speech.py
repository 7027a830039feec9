"""Spoken text from espeak-ng and festival, for examples that must give no beat at all."""
import os
import subprocess
import tempfile

import numpy as np
from scipy import signal

from audio import readWav
from frontend import SAMPLE_RATE

WORDS = ("the a of to and in is it you that he was for on are with as his they be at one have this from or had by "
         "word but what some we can out other were all there when up use your how said an each she which do their "
         "time if will way about many then them write would like so these her long make thing see him two has look "
         "more day could go come did number sound no most people my over know water than call first who may down side "
         "been now find any new work part take get place made live where after back little only round man year came "
         "show every good me give our under name very through just form sentence great think say help low line differ "
         "turn cause much mean before move right boy old too same tell does set three want air well also play small end "
         "put home read hand port large spell add even land here must big high such follow act why ask men change went "
         "light kind off need house picture try us again animal point mother world near build self earth father").split()
ESPEAK_VOICES = ["en", "en-us", "en-gb-x-rp", "en-029", "de", "fr", "es", "it", "nl", "pl", "pt", "sv", "ru", "cs", "fi",
                 "hu", "tr", "el", "ro", "da", "nb", "hi", "id", "vi"]
FESTIVAL_VOICES = ["voice_kal_diphone", "voice_ked_diphone", "voice_cmu_us_slt_arctic_hts"]


def randomText(rng, words):
    out = []
    while len(out) < words:
        sentence = list(rng.choice(WORDS, int(rng.integers(4, 16))))
        out += sentence + ["."]
    return " ".join(out)


def _toRate(x, rate):
    if rate == SAMPLE_RATE:
        return x
    g = np.gcd(int(rate), SAMPLE_RATE)
    return signal.resample_poly(x, SAMPLE_RATE // g, int(rate) // g).astype(np.float32)


def espeak(text, voice, wordsPerMinute, pitch):
    with tempfile.TemporaryDirectory(prefix="tiklo-speech-") as folder:
        wav = os.path.join(folder, "s.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", str(int(wordsPerMinute)), "-p", str(int(pitch)), "-w", wav, text],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x, rate = readWav(wav)
    return _toRate(x, rate)


def festival(text, voice):
    with tempfile.TemporaryDirectory(prefix="tiklo-speech-") as folder:
        txt, wav = os.path.join(folder, "s.txt"), os.path.join(folder, "s.wav")
        with open(txt, "w") as f:
            f.write(text)
        subprocess.run(["text2wave", "-eval", f"({voice})", "-o", wav, txt], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x, rate = readWav(wav)
    return _toRate(x, rate)


def festivalVoices():
    """The festival voices that are installed (text2wave fails on a missing one)."""
    root = "/usr/share/festival/voices"
    found = []
    for lang in (os.listdir(root) if os.path.isdir(root) else []):
        for name in os.listdir(os.path.join(root, lang)):
            found.append("voice_" + name)
    return found


def speechClip(rng, seconds):
    """A clip of speech of about `seconds`: utterances of random voices, rates and pauses."""
    pieces, total = [], 0.0
    fest = festivalVoices()
    while total < seconds:
        text = randomText(rng, int(rng.integers(8, 30)))
        if fest and rng.random() < 0.35:
            x = festival(text, str(rng.choice(fest)))
        else:
            x = espeak(text, str(rng.choice(ESPEAK_VOICES)), rng.uniform(110, 220), rng.uniform(20, 80))
        x = x / (np.abs(x).max() + 1e-9) * rng.uniform(0.5, 1.0)
        pause = np.zeros(int(rng.uniform(0.1, 1.5) * SAMPLE_RATE), np.float32)
        pieces += [x, pause]
        total += (len(x) + len(pause)) / SAMPLE_RATE
    return np.concatenate(pieces).astype(np.float32)
