"""Trains the beat network on the spectrogram cache, in pieces that can be resumed.

    /usr/bin/python3 train.py --run runs/big --minutes 30 [--resume] [--threads 9]

Every few minutes it writes runs/<name>/last.pt (weights, optimiser, step, clock) and, when the
validation score improves, best.pt (weights only). --resume continues from last.pt; --init starts
new optimiser state from another run's weights (for a second piece on new data).
"""
import argparse
import glob
import json
import os
import time

import numpy as np
import torch
import torch.nn.functional as F

from evaluate import CHUNK, loadSplit, medianTempo, middlePieces, scoreSet, torchForward
from net import BeatNet, parameterCount

FPS = 50.0
FAST_BPM = 165
SLOW_BPM = 80
HUMANLIKE_FIRST_SEED = 10000


class TrainingSet:
    """All training spectrograms in memory as float16, with beat and downbeat times per item."""

    def __init__(self, folders, kindWeights=None, fastWeight=1.0, firstGenerationWeight=1.0, slowWeight=1.0,
                 slowBpm=SLOW_BPM):
        self.items, kinds, tempos, firstGeneration = [], [], [], []
        for folder in folders:
            for path in sorted(p for p in glob.glob(os.path.join(folder, "*.npz")) if not p.endswith(".part.npz")):
                z = np.load(path)
                beats, inBar = z["beats"], z["inBar"]
                self.items.append((z["spect"], beats, beats[inBar == 1] if len(inBar) else beats[:0]))
                kinds.append(os.path.basename(path)[:-4].split("_")[-1])
                seed = os.path.basename(path).split("_")[0]
                firstGeneration.append(seed.isdigit() and int(seed) < HUMANLIKE_FIRST_SEED)
                tempos.append(medianTempo(beats))
        self.frames = sum(len(s) for s, _, _ in self.items)
        # Items are drawn uniformly unless some kinds (the part after the seed: full, lead,
        # nodrums, ...) are asked for more often, or songs faster than FAST_BPM less often: the
        # generator's tempos are spread evenly on a log scale, so a fifth of its songs run
        # faster than 160 BPM, which teaches the network to play many songs at double time. The
        # songs of the first generator (seeds below HUMANLIKE_FIRST_SEED) can be drawn more often
        # too, to keep its wider spread of tempos, and songs slower than slowBpm, which a
        # network that has heard much human-composed music tends to play at double time.
        weights = np.array([(kindWeights or {}).get(kind, 1.0) * (fastWeight if tempo > FAST_BPM else 1.0)
                            * (slowWeight if 0 < tempo < slowBpm else 1.0)
                            * (firstGenerationWeight if first else 1.0)
                            for kind, tempo, first in zip(kinds, tempos, firstGeneration)])
        self.chance = weights / weights.sum()

    def crop(self, rng, length):
        spect, beats, downs = self.items[rng.choice(len(self.items), p=self.chance)]
        stretch = np.exp(rng.uniform(-0.22, 0.22)) if rng.random() < 0.5 else 1.0
        need = int(np.ceil(length * stretch)) + 2
        start = int(rng.integers(0, max(1, len(spect) - need + 1)))
        source = spect[start:start + need].astype(np.float32)
        position = np.arange(length) * stretch
        keep = position < len(source) - 1
        position = position[keep]
        low = position.astype(int)
        w = (position - low)[:, None]
        x = np.zeros((length, 128), np.float32)
        x[:len(position)] = source[low] * (1 - w) + source[low + 1] * w
        targets = np.zeros((2, length), np.float32)
        for row, times in enumerate((beats, downs)):
            f = np.round((np.asarray(times) * FPS - start) / stretch).astype(int)
            f = f[(f >= 0) & (f < len(position))]
            targets[row, f] = 1
        mask = np.zeros(length, np.float32)
        mask[:len(position)] = 1
        return _augment(x, rng, len(position)), targets, mask


def _augment(x, rng, valid):
    """Level, tilt, noise floor and band masks on the linear mel energies."""
    linear = np.expm1(x[:valid])
    bands = np.arange(128) / 127 - 0.5
    linear *= np.exp(rng.uniform(np.log(0.15), np.log(6.0))) * np.exp(rng.uniform(-1.2, 1.2) * bands * 2)
    if rng.random() < 0.3:
        linear += rng.exponential(1, linear.shape) * 10 ** rng.uniform(-1.5, 1) * np.exp(-np.arange(128) / rng.uniform(30, 120))
    x[:valid] = np.log1p(linear)
    for _ in range(int(rng.integers(0, 3))):
        if rng.random() < 0.3:
            low = int(rng.integers(0, 115))
            x[:valid, low:low + int(rng.integers(4, 20))] = 0
    return x


def shiftTolerantLoss(logits, targets, mask, posWeight, tolerance=1):
    """BCE that lets a peak sit up to `tolerance` frames off: positives are scored on the largest
    logit within the tolerance, and frames within twice the tolerance of a target are not scored
    as negatives."""
    width = 2 * tolerance + 1
    pooled = F.max_pool1d(logits, width, 1, tolerance)
    near = F.max_pool1d(targets, 2 * width - 1, 1, 2 * tolerance)
    lookAt = (targets + (1 - near)) * mask[:, None]
    loss = F.binary_cross_entropy_with_logits(pooled, targets, reduction="none", pos_weight=posWeight[None, :, None])
    return (loss * lookAt).sum() / lookAt.sum()


# A few fixed crop lengths: every new input shape makes oneDNN build new convolution kernels,
# which with a random length per batch costs more than the training step itself.
CROP_LENGTHS = (800, 1000, 1250, 1500)


def centringLoss(logits, targets, mask, posWeight):
    """Plain BCE on targets softened to half a target one frame either side: small next to the
    tolerant loss, it pulls each apex onto the annotated frame instead of the frame before."""
    soft = torch.maximum(targets, 0.5 * F.max_pool1d(targets, 3, 1, 1))
    loss = F.binary_cross_entropy_with_logits(logits, soft, reduction="none", pos_weight=posWeight[None, :, None])
    return (loss * mask[:, None]).sum() / (mask.sum() * 2)


def batch(data, rng, frameBudget=9000):
    length = int(rng.choice(CROP_LENGTHS))
    size = max(2, frameBudget // length)
    crops = [data.crop(rng, length) for _ in range(size)]
    return (torch.from_numpy(np.stack([c[0] for c in crops])), torch.from_numpy(np.stack([c[1] for c in crops])),
            torch.from_numpy(np.stack([c[2] for c in crops])))


def fixedLengthForward(model):
    """Pads every chunk to the full chunk length: one input shape for all of validation. Many
    shapes leave oneDNN and the allocator in a state where the training steps that follow run
    several times slower."""
    plain = torchForward(model)

    def forward(x):
        length = len(x)
        if length < CHUNK:
            x = np.concatenate([x, np.zeros((CHUNK - length, x.shape[1]), np.float32)])
        b, d = plain(x)
        return b[:length], d[:length]
    return forward


def validate(model, sets):
    model.eval()
    forward = fixedLengthForward(model)
    with torch.no_grad():
        scores = {name: scoreSet(forward, items, name in ("human", "vocal", "tracker", "valfast")) for name, items in sets.items()}
    model.train()
    score = scores["val"]["beatF"] + scores["val"]["downbeatF"]
    if "human" in scores:
        score += scores["human"]["beatF"] + scores["human"]["downbeatF"] + 0.5 * scores["human"]["tempoAtLevel"]
    for name in ("tracker", "valfast"):
        if name in scores:
            score += scores[name]["beatF"] + scores[name]["downbeatF"] + 0.5 * scores[name]["tempoAtLevel"]
    if "vocal" in scores:
        score += 0.5 * scores["vocal"]["beatF"]
    if "valspeech" in scores:
        score -= min(1.0, scores["valspeech"]["peaksPerMinute"] / 100)
    return score, scores


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--run", required=True)
    parser.add_argument("--data", default="data")
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--resume", action="store_true")
    parser.add_argument("--init", help="start from these weights (a .pt with a model entry)")
    parser.add_argument("--lr", type=float, default=2e-3)
    parser.add_argument("--threads", type=int, default=9)
    parser.add_argument("--channels", type=int, default=96)
    parser.add_argument("--blocks", type=int, default=10)
    parser.add_argument("--eval-minutes", type=float, default=5)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--batch-frames", type=int, default=9000, help="frames per batch (crops x length)")
    parser.add_argument("--centre", type=float, default=0.3, help="weight of the apex-centring term")
    parser.add_argument("--fast-weight", type=float, default=1.0, help=f"how often songs above {FAST_BPM} BPM are drawn")
    parser.add_argument("--kind-weights", default="", help="draw some kinds of item more often, e.g. lead=3,nodrums=2")
    parser.add_argument("--first-generation-weight", type=float, default=1.0,
                        help=f"how often songs of the first generator (seeds below {HUMANLIKE_FIRST_SEED}) are drawn")
    parser.add_argument("--slow-weight", type=float, default=1.0, help="how often songs below --slow-bpm are drawn")
    parser.add_argument("--slow-bpm", type=float, default=SLOW_BPM, help="the tempo below which --slow-weight counts")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.set_flush_denormal(True)   # denormal weights and moments make every step many times slower
    torch.manual_seed(args.seed)
    os.makedirs(args.run, exist_ok=True)
    log = open(os.path.join(args.run, "train.log"), "a")

    def say(text):
        print(text, flush=True)
        log.write(text + "\n")
        log.flush()

    started = time.time()
    kindWeights = {k: float(v) for k, v in (part.split("=") for part in args.kind_weights.split(",") if part)}
    data = TrainingSet([os.path.join(args.data, s) for s in ("train", "speech")], kindWeights, args.fast_weight,
                       args.first_generation_weight, args.slow_weight, args.slow_bpm)
    sets = {"val": loadSplit(os.path.join(args.data, "val"), 40), "valspeech": loadSplit(os.path.join(args.data, "valspeech"), 8),
            "vocal": loadSplit(os.path.join(args.data, "vocal"), 12)}
    # The held-out human-composed tracks, 90 s from a random point in each (not from their start,
    # so the 1 is the network's own finding).
    sets["human"] = middlePieces(loadSplit(os.path.join(args.data, "human"), None), 90)
    # The held-out tracker songs cut the same way, and the held-out songs of the fast kinds.
    for name, folder in (("tracker", "tracker"), ("valfast", "valfast")):
        if os.path.isdir(os.path.join(args.data, folder)):
            items = loadSplit(os.path.join(args.data, folder), None)
            sets[name] = middlePieces(items, 90) if name == "tracker" else items[:30]
    say(f"loaded {len(data.items)} items, {data.frames / FPS / 3600:.1f} h, in {time.time() - started:.0f} s")

    beatRate = np.mean([len(b) for _, b, _ in data.items]) / np.mean([len(s) for s, _, _ in data.items])
    downRate = np.mean([len(d) for _, _, d in data.items]) / np.mean([len(s) for s, _, _ in data.items])
    posWeight = torch.tensor([(1 - beatRate) / beatRate, (1 - downRate) / downRate], dtype=torch.float32) ** 0.5

    model = BeatNet(channels=args.channels, blocks=args.blocks)
    optimiser = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
    step, elapsed, best = 0, 0.0, -1e9
    lastPath, bestPath = os.path.join(args.run, "last.pt"), os.path.join(args.run, "best.pt")
    if args.resume and os.path.exists(lastPath):
        state = torch.load(lastPath)
        model = BeatNet(**state["config"])
        model.load_state_dict(state["model"])
        optimiser = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
        optimiser.load_state_dict(state["optimiser"])
        step, elapsed, best = state["step"], state["elapsed"], state["best"]
        posWeight = torch.tensor(state["posWeight"])
        say(f"resumed at step {step}, {elapsed / 60:.1f} min trained")
    elif args.init:
        state = torch.load(args.init)
        model = BeatNet(**state["config"])
        model.load_state_dict(state["model"])
        optimiser = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
        say(f"weights from {args.init}")
    say(f"params {parameterCount(model)} posWeight {posWeight.tolist()} config {model.config}")

    rng = np.random.default_rng(args.seed + step)
    budget = args.minutes * 60
    pieceStart, lastEval, losses, frames = time.time(), time.time(), [], 0
    trainedBefore = elapsed

    def save(path, full):
        state = dict(model=model.state_dict(), config=model.config, step=step, elapsed=elapsed, best=best,
                     posWeight=posWeight.tolist())
        if full:
            state["optimiser"] = optimiser.state_dict()
        torch.save(state, path + ".tmp")
        os.replace(path + ".tmp", path)

    model.train()
    while True:
        pieceSeconds = elapsed - trainedBefore
        progress = min(1.0, pieceSeconds / budget)
        lr = args.lr * (0.5 * (1 + np.cos(np.pi * progress)) * 0.97 + 0.03) * min(1.0, (step + 1) / 200)
        for group in optimiser.param_groups:
            group["lr"] = lr
        x, y, m = batch(data, rng, args.batch_frames)
        beat, down = model(x)
        logits = torch.stack([beat, down], 1)
        loss = shiftTolerantLoss(logits, y, m, posWeight)
        if args.centre > 0:
            loss = loss + args.centre * centringLoss(logits, y, m, posWeight)
        optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        optimiser.step()
        step += 1
        frames += int(m.sum())
        losses.append(loss.item())
        now = time.time()
        elapsed += now - pieceStart
        pieceStart = now
        if step % 50 == 0:
            say(f"step {step} min {elapsed / 60:.1f} loss {np.mean(losses[-50:]):.4f} lr {lr:.2e} "
                f"frames/s {frames / max(1e-9, elapsed - trainedBefore):.0f}")
        finished = elapsed - trainedBefore >= budget
        if now - lastEval > args.eval_minutes * 60 or finished:
            score, scores = validate(model, sets)
            say(f"EVAL step {step} min {elapsed / 60:.1f} score {score:.3f} " + json.dumps(
                {k: {kk: round(vv, 3) for kk, vv in v.items() if kk in ("beatF", "downbeatF", "beatFAnyLevel", "peaksPerMinute")}
                 for k, v in scores.items()}))
            if score > best:
                best = score
                save(bestPath, False)
                say(f"best so far ({score:.3f})")
            save(lastPath, True)
            # Each evaluation's weights are kept, for the benchmark through the whole analysis to choose from.
            save(os.path.join(args.run, f"step{step}.pt"), False)
            lastEval = pieceStart = time.time()
        if finished:
            break
    say(f"done: step {step}, {elapsed / 60:.1f} min trained in all")


if __name__ == "__main__":
    main()
