"""Scores a model the way the program uses it: chunks of 1500 frames with a border of 6, the last
chunk moved to frames - 1494, peaks of the logits above 0, F-measure at +-70 ms.

    /usr/bin/python3 evaluate.py runs/big/best.pt [--data data] [--onnx model.onnx]
"""
import argparse
import glob
import json
import os
import time

import numpy as np
import torch

CHUNK, BORDER = 1500, 6
TOLERANCE_SECONDS = 0.07
FPS = 50.0


def loadSplit(folder, limit=None):
    items = []
    for path in sorted(p for p in glob.glob(os.path.join(folder, "*.npz")) if not p.endswith(".part.npz"))[:limit]:
        z = np.load(path)
        beats, inBar = z["beats"], z["inBar"]
        items.append(dict(name=os.path.basename(path)[:-4], spect=z["spect"], beats=beats,
                          downbeats=beats[inBar == 1] if len(inBar) else beats[:0]))
    return items


def middlePieces(items, seconds, seed=0):
    """Each item cut to `seconds` from a point drawn at random in its middle (a fixed draw per
    seed): the piece seldom starts on a 1, so its downbeats show the network's own evidence."""
    rng = np.random.default_rng(seed)
    out = []
    for item in items:
        total = len(item["spect"]) / FPS
        start = float(rng.uniform(0.15, 0.6) * max(0.0, total - seconds)) if total > seconds else 0.0
        first = int(round(start * FPS))
        piece = dict(item, spect=item["spect"][first:first + int(seconds * FPS)], name=item["name"] + "@cut")
        for key in ("beats", "downbeats"):
            times = np.asarray(item[key]) - first / FPS
            piece[key] = times[(times >= 0) & (times < seconds)]
        out.append(piece)
    return out


def chunkStarts(frames):
    step = CHUNK - 2 * BORDER
    starts, s = [], -BORDER
    while s < frames - BORDER:
        starts.append(s)
        s += step
    if frames > step:
        starts[-1] = frames - (CHUNK - BORDER)
    return starts


def runChunked(forward, spect):
    """forward maps a [L, 128] float32 array to (beat, downbeat) logits of length L."""
    frames = len(spect)
    beat = np.full(frames, -1000, np.float32)
    down = np.full(frames, -1000, np.float32)
    for s in reversed(chunkStarts(frames)):
        rows = spect[max(s, 0):min(s + CHUNK, frames)].astype(np.float32)
        front, back = max(0, -s), max(0, min(BORDER, s + CHUNK - frames))
        x = np.concatenate([np.zeros((front, 128), np.float32), rows, np.zeros((back, 128), np.float32)])
        b, d = forward(x)
        f = np.arange(BORDER, len(x) - BORDER)
        j = s + f
        ok = (j >= 0) & (j < frames)
        beat[j[ok]] = b[f[ok]]
        down[j[ok]] = d[f[ok]]
    return beat, down


def torchForward(model):
    def forward(x):
        with torch.no_grad():
            b, d = model(torch.from_numpy(x)[None])
        return b[0].numpy(), d[0].numpy()
    return forward


def pickPeaks(logits):
    """The program's peak picking: logit above 0, the largest within 3 frames either side, at least
    2 frames after the previous candidate, refined by a parabola. Returns seconds."""
    v = np.asarray(logits, np.float64)
    n = len(v)
    out, previous = [], -10
    candidates = np.nonzero(v > 0)[0]
    for i in candidates:
        if v[max(0, i - 3):min(n, i + 4)].max() > v[i]:
            continue
        if i - previous < 2:
            previous = i
            continue
        previous = i
        offset = 0.0
        if 0 < i < n - 1:
            a, b, c = v[i - 1], v[i], v[i + 1]
            curvature = a - 2 * b + c
            if curvature < 0:
                offset = float(np.clip(0.5 * (a - c) / curvature, -0.5, 0.5))
        out.append((i + offset) / FPS)
    return np.array(out)


def fMeasure(reference, estimated, tolerance=TOLERANCE_SECONDS):
    reference, estimated = np.asarray(reference), np.asarray(estimated)
    if len(reference) == 0 and len(estimated) == 0:
        return 1.0
    if len(reference) == 0 or len(estimated) == 0:
        return 0.0
    used = np.zeros(len(estimated), bool)
    hits = 0
    for r in reference:
        d = np.abs(estimated - r)
        d[used] = np.inf
        j = int(np.argmin(d))
        if d[j] <= tolerance:
            used[j] = True
            hits += 1
    if hits == 0:
        return 0.0
    precision, recall = hits / len(estimated), hits / len(reference)
    return 2 * precision * recall / (precision + recall)


def medianTempo(times):
    """BPM of the median interval between successive times; 0 with fewer than three times."""
    return 60 / np.median(np.diff(times)) if len(times) > 2 else 0.0


def otherLevels(beats):
    """The annotation at double tempo and at half tempo (both phases)."""
    beats = np.asarray(beats)
    if len(beats) < 2:
        return [beats]
    mids = (beats[:-1] + beats[1:]) / 2
    return [beats, np.sort(np.concatenate([beats, mids])), beats[0::2], beats[1::2]]


def scoreSet(forward, items, withLevels=False):
    """Mean beat and downbeat F over songs (or peaks per minute when the set has no beats)."""
    beatF, downF, anyLevel, peaks, minutes, apex = [], [], [], 0, 0.0, []
    for item in items:
        b, d = runChunked(forward, item["spect"])
        estimated = pickPeaks(b)
        minutes += len(b) / FPS / 60
        if len(item["beats"]) == 0:
            peaks += len(estimated)
            continue
        beatF.append(fMeasure(item["beats"], estimated))
        downF.append(fMeasure(item["downbeats"], pickPeaks(d)))
        item["beatF"], item["downbeatF"] = beatF[-1], downF[-1]
        if withLevels:
            anyLevel.append(max(fMeasure(level, estimated) for level in otherLevels(item["beats"])))
            # The tempo of the peaks at the annotated level (not doubled or halved), within 4 %.
            found, labelled = medianTempo(estimated), medianTempo(item["beats"])
            item["tempoAtLevel"] = labelled > 0 and abs(found / labelled - 1) < 0.04
        frames = np.round(np.asarray(item["beats"]) * FPS).astype(int)
        frames = frames[(frames >= 0) & (frames < len(b))]
        apex.append(np.median(1 / (1 + np.exp(-b[frames]))) if len(frames) else 0.0)
    if not beatF:
        return dict(peaksPerMinute=peaks / max(minutes, 1e-9), minutes=minutes, n=len(items))
    out = dict(beatF=float(np.mean(beatF)), downbeatF=float(np.mean(downF)), n=len(items), minutes=minutes,
               medianSigmoidAtBeats=float(np.median(apex)))
    if withLevels:
        out["beatFAnyLevel"] = float(np.mean(anyLevel))
        out["tempoAtLevel"] = float(np.mean([item["tempoAtLevel"] for item in items if "tempoAtLevel" in item]))
    return out


def subsetScores(items):
    """Means of the per-item figures scoreSet left on a subset of its items."""
    scored = [i for i in items if "beatF" in i]
    return dict(n=len(scored), beatF=float(np.mean([i["beatF"] for i in scored])),
                downbeatF=float(np.mean([i["downbeatF"] for i in scored])),
                tempoAtLevel=float(np.mean([i["tempoAtLevel"] for i in scored])))


def loadModel(path):
    from net import BeatNet
    state = torch.load(path, map_location="cpu")
    model = BeatNet(**state["config"])
    model.load_state_dict(state["model"])
    model.eval()
    return model


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("checkpoint")
    parser.add_argument("--data", default="data")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--out", help="write the figures as JSON here")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.set_flush_denormal(True)
    forward = torchForward(loadModel(args.checkpoint))
    results, loaded = {}, {}
    for split, levels in (("val", False), ("human", True), ("humancut", True), ("tracker", True), ("trackercut", True),
                          ("valfast", True), ("freedoom", True), ("vocal", True), ("valspeech", False)):
        whole = split[:-3] if split.endswith("cut") else split
        folder = os.path.join(args.data, whole)
        if not os.path.isdir(folder):
            continue
        started = time.time()
        loaded[split] = loadSplit(folder) if split == whole else middlePieces(loadSplit(folder), 90)
        results[split] = scoreSet(forward, loaded[split], levels)
        results[split]["seconds"] = time.time() - started
        print(split, json.dumps({k: round(v, 4) if isinstance(v, float) else v for k, v in results[split].items()}), flush=True)
        if split in ("human", "humancut"):
            for source in sorted({i["name"].split("-")[0] for i in loaded[split]}):
                part = subsetScores([i for i in loaded[split] if i["name"].startswith(source + "-")])
                results[f"{split}:{source}"] = part
                print(f"  {split} {source}", json.dumps({k: round(v, 4) for k, v in part.items()}), flush=True)
        if split == "freedoom":
            from freedoom import tracksOffTheirGrid
            off = tracksOffTheirGrid()
            onGrid = subsetScores([i for i in loaded[split] if i["name"] not in off])
            results["freedoomOnGrid"] = onGrid
            print(f"freedoom without the {len(off)} tracks whose notes don't follow their beat grid",
                  json.dumps({k: round(v, 4) for k, v in onGrid.items()}), flush=True)
    if "valfast" in results:
        metas = {m["name"]: m for path in glob.glob(os.path.join(args.data, "valfast", "meta_*.json")) for m in json.load(open(path))}
        for kind in sorted({m.get("fast", "") for m in metas.values()} - {""}):
            part = subsetScores([i for i in loaded["valfast"] if metas.get(i["name"], {}).get("fast") == kind])
            results[f"valfast:{kind}"] = part
            print(f"  valfast {kind}", json.dumps({k: round(v, 4) for k, v in part.items()}), flush=True)
    val = os.path.join(args.data, "val")
    if "val" in results:
        metas = {m["name"]: m for path in glob.glob(os.path.join(val, "meta_*.json")) for m in json.load(open(path))}
        groups = {}
        for item in loaded["val"]:
            m = metas.get(item["name"])
            if m is None:
                continue
            bpm = "<80" if m["bpm"] < 80 else (">160" if m["bpm"] > 160 else "80-160")
            meter = f"{m['meter'] * (3 if m['compound'] else 1)}/{8 if m['compound'] else 4}"
            for key in (f"drums={m['drums']}", f"tempo={m['tempo']}", f"meter={meter}", f"bpm {bpm}"):
                groups.setdefault(key, []).append(item)
        results["valBreakdown"] = {k: dict(n=len(v), beatF=float(np.mean([i["beatF"] for i in v])),
                                           downbeatF=float(np.mean([i["downbeatF"] for i in v])))
                                   for k, v in sorted(groups.items())}
        for k, v in results["valBreakdown"].items():
            print(f"  val {k}: n={v['n']} beat F {v['beatF']:.3f} downbeat F {v['downbeatF']:.3f}")
    if args.out:
        with open(args.out, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
