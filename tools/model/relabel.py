"""Rewrites the beat labels of cached renderings of the human-composed tracks from the current
label reader, keeping their spectrograms, so a mended reader needs no new renders.

    /usr/bin/python3 relabel.py [--data data]

A training rendering's labels are the track's beats divided by its tempo stretch and moved by its
lead-in; both are found again from the item's first beats, which every version of the reader
agrees on. An item whose fit is not exact is left as it is and reported.
"""
import argparse
import glob
import os

import numpy as np

import human

FPS = 50.0
FIT_BEATS = 16


def newLabels(oldBeats, beats, inBar, frames):
    """The reader's beats mapped onto an item whose stored beats are `oldBeats`, or None when the
    first beats don't fit one stretch and lead-in."""
    n = min(FIT_BEATS, len(oldBeats), len(beats))
    if n < 4:
        return None
    slope, offset = np.polyfit(beats[:n], oldBeats[:n], 1)
    if np.max(np.abs(slope * beats[:n] + offset - oldBeats[:n])) > 1e-3:
        return None
    mapped = slope * beats + offset
    keep = (mapped > -1e-3) & (mapped < min(frames / FPS, oldBeats[-1] + 1.0))
    return np.maximum(mapped[keep], 0.0), inBar[keep]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default="data")
    args = parser.parse_args()
    labels = {name: human.labels(data) for name, data in human.tracks()}
    changed = unfit = 0
    for path in sorted(glob.glob(os.path.join(args.data, "train", "*_human.npz")) +
                       glob.glob(os.path.join(args.data, "human", "*.npz"))):
        stem = os.path.basename(path)[:-4]
        name = stem.rsplit("-v", 1)[0] if stem.endswith("_human") else stem
        if name not in labels:
            continue
        z = dict(np.load(path))
        mapped = newLabels(z["beats"], *labels[name], len(z["spect"]))
        if mapped is None:
            print(f"{stem}: its first beats don't fit the reader's; left as it is")
            unfit += 1
            continue
        beats, inBar = mapped
        if len(beats) == len(z["beats"]) and np.allclose(beats, z["beats"], atol=1e-4) and np.array_equal(inBar, z["inBar"]):
            continue
        np.savez_compressed(path + ".part.npz", spect=z["spect"], beats=beats.astype(float), inBar=inBar.astype(np.int8))
        os.replace(path + ".part.npz", path)
        changed += 1
        print(f"{stem}: {len(z['beats'])} -> {len(beats)} beats")
    print(f"{changed} items relabelled, {unfit} left as they were")


if __name__ == "__main__":
    main()
