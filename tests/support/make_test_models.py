"""Writes the tiny ONNX models the analysis tests run instead of the real beat model.

Every model takes "spect" [1, L, 128] and answers "beat" and "downbeat":
- frame_index.onnx: beat = the frame's index inside its chunk, downbeat = the chunk's length L,
  so a test can tell which chunk wrote every stitched frame.
- loudness.onnx: beat = the frame's mean band value minus 0.5, downbeat = beat - 1: frames with
  sound give positive logits, silence gives -0.5.
- short_output.onnx: beat has L - 1 values (a broken model).
"""
import sys
from pathlib import Path

import onnx
from onnx import TensorProto, helper

OPSET = [helper.make_opsetid("", 17)]


def io():
    spect = helper.make_tensor_value_info("spect", TensorProto.FLOAT, [1, "L", 128])
    beat = helper.make_tensor_value_info("beat", TensorProto.FLOAT, [1, "L"])
    downbeat = helper.make_tensor_value_info("downbeat", TensorProto.FLOAT, [1, "L"])
    return spect, beat, downbeat


def const(name, values, dtype=TensorProto.INT64, dims=None):
    dims = [len(values)] if dims is None else dims
    return helper.make_node("Constant", [], [name],
                            value=helper.make_tensor(name + "_v", dtype, dims, values))


def frame_index_model():
    spect, beat, downbeat = io()
    nodes = [
        helper.make_node("Shape", ["spect"], ["shape"]),
        const("one_index", [1]),
        helper.make_node("Gather", ["shape", "one_index"], ["length_1d"], axis=0),
        const("zero", [0], dims=[]),
        const("step", [1], dims=[]),
        const("squeeze_axes", [0]),
        helper.make_node("Squeeze", ["length_1d", "squeeze_axes"], ["length"]),
        helper.make_node("Range", ["zero", "length", "step"], ["index"]),
        helper.make_node("Cast", ["index"], ["index_f"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["index_f", "squeeze_axes"], ["beat"]),
        helper.make_node("Cast", ["length"], ["length_f"], to=TensorProto.FLOAT),
        const("zero_f", [0.0], TensorProto.FLOAT, dims=[]),
        helper.make_node("Mul", ["beat", "zero_f"], ["zeros"]),
        helper.make_node("Add", ["zeros", "length_f"], ["downbeat"]),
    ]
    return helper.make_graph(nodes, "frame_index", [spect], [beat, downbeat])


def loudness_model():
    spect, beat, downbeat = io()
    nodes = [
        helper.make_node("ReduceMean", ["spect"], ["mean"], axes=[2], keepdims=0),
        const("half", [0.5], TensorProto.FLOAT, dims=[]),
        const("one", [1.0], TensorProto.FLOAT, dims=[]),
        helper.make_node("Sub", ["mean", "half"], ["beat"]),
        helper.make_node("Sub", ["beat", "one"], ["downbeat"]),
    ]
    return helper.make_graph(nodes, "loudness", [spect], [beat, downbeat])


def short_output_model():
    spect, beat, downbeat = io()
    nodes = [
        helper.make_node("ReduceMean", ["spect"], ["mean"], axes=[2], keepdims=0),
        const("starts", [0]),
        const("ends", [-1]),
        const("axes", [1]),
        helper.make_node("Slice", ["mean", "starts", "ends", "axes"], ["beat"]),
        helper.make_node("Identity", ["mean"], ["downbeat"]),
    ]
    return helper.make_graph(nodes, "short_output", [spect], [beat, downbeat])


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, graph in [("frame_index", frame_index_model()),
                        ("loudness", loudness_model()),
                        ("short_output", short_output_model())]:
        model = helper.make_model(graph, opset_imports=OPSET, producer_name="tiklo-tests")
        model.ir_version = 8
        onnx.checker.check_model(model)
        onnx.save(model, str(out / f"{name}.onnx"))


if __name__ == "__main__":
    main()
