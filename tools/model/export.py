"""Exports a checkpoint to ONNX ("spect" [1, L, 128] -> "beat", "downbeat" [1, L] logits, opset 17,
dynamic time axis) and checks the file with onnx.checker and ONNX Runtime against torch at several
lengths.

    /usr/bin/python3 export.py runs/big/best.pt ../../resources/model/beat_this_final0.onnx
"""
import argparse
import os
import subprocess
import tempfile

import numpy as np
import onnx
import torch

from evaluate import loadModel

HERE = os.path.dirname(os.path.abspath(__file__))
ORT_RUN = os.path.join(HERE, "..", "..", "build-model", "ort_run")
CHECK_LENGTHS = (13, 777, 1500)


def export(model, path):
    example = torch.rand(1, 1500, 128) * 6
    axes = {"spect": {1: "frames"}, "beat": {1: "frames"}, "downbeat": {1: "frames"}}
    torch.onnx.export(model, (example,), path, input_names=["spect"], output_names=["beat", "downbeat"],
                      dynamic_axes=axes, opset_version=17, do_constant_folding=True)
    onnx.checker.check_model(onnx.load(path), full_check=True)


def checkWithRuntime(model, path, tolerance=1e-3):
    """Largest difference between torch and ONNX Runtime over the check lengths; raises when one
    exceeds the tolerance or the runtime fails."""
    worst = 0.0
    rng = np.random.default_rng(1)
    with tempfile.TemporaryDirectory(prefix="tiklo-export-") as folder:
        for length in CHECK_LENGTHS:
            x = (rng.random((length, 128)) * 6).astype(np.float32)
            x.tofile(os.path.join(folder, "in.f32"))
            subprocess.run([ORT_RUN, path, os.path.join(folder, "in.f32"), str(length), os.path.join(folder, "out")], check=True)
            with torch.no_grad():
                expected = [t[0].numpy() for t in model(torch.from_numpy(x)[None])]
            for name, want in zip(("beat", "downbeat"), expected):
                got = np.fromfile(os.path.join(folder, f"out.{name}.f32"), np.float32)
                difference = float(np.abs(got - want).max())
                print(f"L={length} {name}: max |onnxruntime - torch| = {difference:.2e}")
                if difference > tolerance:
                    raise RuntimeError(f"runtime output differs from torch by {difference} at L={length}")
                worst = max(worst, difference)
    return worst


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("checkpoint")
    parser.add_argument("output")
    args = parser.parse_args()
    model = loadModel(args.checkpoint)
    temporary = args.output + ".tmp"
    export(model, temporary)
    checkWithRuntime(model, temporary)
    os.replace(temporary, args.output)
    print(f"wrote {args.output}: {os.path.getsize(args.output) / 1e6:.2f} MB")


if __name__ == "__main__":
    main()
