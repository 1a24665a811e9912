#!/usr/bin/python3
"""Writes the project's tiny test voice: a voice-model bundle whose four models
honour the engine's stage tensor contracts and compute analytic outputs, the
broken and edge-case variants the tests need, and a few label files.

Run with Debian's own python3 (it has python3-onnx):

    /usr/bin/python3 tools/make_tiny_voice.py engine/onnx/tests/data

writes voice/ (info.toml, t.bin, p.bin, s.bin, v.bin), voice-variants/ and
labels/ under the given folder. The output is byte-identical on every run.

What the models compute (P phones, F frames, axis 0 always 1):
  t.bin  gluon[1,P]      = -0.1 * tau
         (voice-variants/t_slow.bin: the same after a loop of millions of steps)
  p.bin  photon[F]       = tau[stau[f] - 1] + RandomNormalLike(scale 0.5)
  s.bin  higgs[1,F,100]  = photon[f] * k / 100000 - 5 + 0.01 k
         (voice-variants/s_slow.bin: the same after a loop of millions of steps)
  v.bin  output[F*480]   = 0.3 * sin(2 pi * exclusive cumsum(F0 per sample) / 48000)
The vocoder accumulates phase, so a note of constant F0 renders as a clean
tone at that frequency even when the F0 wobbles from frame to frame.
"""

import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8
SAMPLE_RATE = 48000
HOP = 480  # samples per 10 ms frame
MEL_BINS = 100
SLOW_STEPS = 4_000_000  # loop steps of t_slow.bin and s_slow.bin

F32 = TensorProto.FLOAT
I64 = TensorProto.INT64


def slow_pass(nodes, inits, source, output):
    """Appends a loop of SLOW_STEPS steps that passes `source` on to `output`
    unchanged: a run of tens of seconds, made of small steps between which the
    runtime looks at its terminate flag."""
    inits.append(const("slow_steps", np.array(SLOW_STEPS, np.int64)))
    body = helper.make_graph(
        [helper.make_node("Identity", ["go_in"], ["go_out"]),
         helper.make_node("Identity", ["carried_in"], ["carried_out"])],
        "slow_step",
        [value("step", I64, []), value("go_in", TensorProto.BOOL, []), value("carried_in", F32, None)],
        [value("go_out", TensorProto.BOOL, []), value("carried_out", F32, None)])
    nodes.append(helper.make_node("Loop", ["slow_steps", "", source], [output], name="slow_loop", body=body))


def value(name, elem, shape):
    return helper.make_tensor_value_info(name, elem, shape)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def model(name, nodes, inputs, outputs, initializers=()):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=list(initializers))
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="velmora-tiny-voice",
                          producer_version="1")
    m.ir_version = IR_VERSION
    return m


# --- Timing ---------------------------------------------------------------


def timing_inputs(selectron_elem=I64):
    return [
        value("electron", I64, [1, "P"]),
        value("muon", F32, [1, "P"]),
        value("tau", F32, [1, "P"]),
        value("selectron", selectron_elem, [1, "P"]),
    ]


def timing(variant=None):
    inits = [const("minus_tenth", np.array(-0.1, np.float32))]
    nodes = []
    gluon_shape = [1, "P"]
    selectron_elem = I64
    if variant == "n_plus_3":
        nodes.append(helper.make_node("Mul", ["tau", "minus_tenth"], ["scaled"]))
        inits.append(const("three_zeros", np.zeros((1, 3), np.float32)))
        nodes.append(helper.make_node("Concat", ["scaled", "three_zeros"], ["gluon"], axis=1))
        gluon_shape = [1, "N"]
    elif variant == "n_minus_1":
        nodes.append(helper.make_node("Mul", ["tau", "minus_tenth"], ["scaled"]))
        inits += [const("starts", np.array([0], np.int64)), const("ends", np.array([-1], np.int64)),
                  const("axes", np.array([1], np.int64))]
        nodes.append(helper.make_node("Slice", ["scaled", "starts", "ends", "axes"], ["gluon"]))
        gluon_shape = [1, "N"]
    elif variant == "rank1":
        nodes.append(helper.make_node("Mul", ["tau", "minus_tenth"], ["scaled"]))
        inits.append(const("flat", np.array([-1], np.int64)))
        nodes.append(helper.make_node("Reshape", ["scaled", "flat"], ["gluon"]))
        gluon_shape = ["P"]
    elif variant == "slow":
        nodes.append(helper.make_node("Mul", ["tau", "minus_tenth"], ["scaled"]))
        slow_pass(nodes, inits, "scaled", "gluon")
    elif variant == "nan":
        inits.append(const("nan", np.array(math.nan, np.float32)))
        nodes.append(helper.make_node("Mul", ["tau", "nan"], ["gluon"]))
    else:
        if variant == "selectron_f32":
            selectron_elem = F32
        nodes.append(helper.make_node("Mul", ["tau", "minus_tenth"], ["gluon"]))
    return model("timing", nodes, timing_inputs(selectron_elem), [value("gluon", F32, gluon_shape)], inits)


# --- Pitch ----------------------------------------------------------------


def acoustic_inputs():
    return [
        value("electron", I64, [1, "P"]),
        value("muon", F32, [1, "P"]),
        value("tau", F32, [1, "P"]),
        value("selectron", F32, [1, "P"]),
        value("smuon", I64, [1, "P"]),
        value("stau", I64, [1, "F"]),
    ]


def pitch(variant=None):
    inits = [const("one", np.array(1, np.int64)), const("flat", np.array([-1], np.int64))]
    nodes = [
        helper.make_node("Sub", ["stau", "one"], ["phone_index"]),
        helper.make_node("Gather", ["tau", "phone_index"], ["gathered"], axis=1),
        helper.make_node("Reshape", ["gathered", "flat"], ["frame_f0"]),
    ]
    base = "frame_f0"
    if variant == "if":
        # The batch-one branch passes the frame F0 through; the other negates it.
        inits.append(const("batch_is_one", np.array(True)))
        then_graph = helper.make_graph([helper.make_node("Identity", [base], ["then_f0"])], "then_branch", [],
                                       [value("then_f0", F32, ["F"])])
        else_graph = helper.make_graph([helper.make_node("Neg", [base], ["else_f0"])], "else_branch", [],
                                       [value("else_f0", F32, ["F"])])
        nodes.append(helper.make_node("If", ["batch_is_one"], ["branch_f0"], name="batch_switch",
                                      then_branch=then_graph, else_branch=else_graph))
        base = "branch_f0"
    random_op = "RandomNormalLike"
    random_attrs = {"dtype": F32, "mean": 0.0, "scale": 0.5}
    if variant == "seeded":
        random_attrs["seed"] = 3.0
    elif variant == "scale_zero":
        random_attrs["scale"] = 0.0
    elif variant == "scale_negative":
        random_attrs["scale"] = -0.5
    elif variant == "uniform_inverted":
        random_op = "RandomUniformLike"
        random_attrs = {"dtype": F32, "low": 0.5, "high": -0.5}
    photon_shape = ["F"]
    if variant == "no_random":
        last = base
    elif variant == "branch_scale_zero":
        # The random node sits in a branch: its scale of 0 is the branch's.
        inits.append(const("always", np.array(True)))
        zero_scale = {"dtype": F32, "mean": 0.0, "scale": 0.0}
        then_graph = helper.make_graph([helper.make_node("RandomNormalLike", [base], ["branch_noise"],
                                                         name="branch_noise", **zero_scale)],
                                       "noise_branch", [], [value("branch_noise", F32, ["F"])])
        else_graph = helper.make_graph([helper.make_node("Identity", [base], ["no_noise"])], "quiet_branch", [],
                                       [value("no_noise", F32, ["F"])])
        nodes.append(helper.make_node("If", ["always"], ["noise"], name="noise_switch", then_branch=then_graph,
                                      else_branch=else_graph))
        nodes.append(helper.make_node("Add", [base, "noise"], ["noisy_f0"]))
        last = "noisy_f0"
    else:
        nodes.append(helper.make_node(random_op, [base], ["noise"], name="pitch_noise", **random_attrs))
        nodes.append(helper.make_node("Add", [base, "noise"], ["noisy_f0"]))
        last = "noisy_f0"
    if variant == "times5":
        inits.append(const("five", np.array(5.0, np.float32)))
        nodes.append(helper.make_node("Mul", [last, "five"], ["photon"]))
    elif variant == "photon_rank2":
        inits.append(const("row", np.array([1, -1], np.int64)))
        nodes.append(helper.make_node("Reshape", [last, "row"], ["photon"]))
        photon_shape = [1, "F"]
    else:
        nodes.append(helper.make_node("Identity", [last], ["photon"]))
    return model("pitch", nodes, acoustic_inputs(), [value("photon", F32, photon_shape)], inits)


# --- Mel ------------------------------------------------------------------


def mel(variant=None):
    bins = 80 if variant == "bins80" else MEL_BINS
    k = np.arange(bins, dtype=np.float32)
    weight = (k / np.float32(100000)).astype(np.float32)
    if variant == "out_of_range":
        bias = (np.float32(-9) + np.float32(0.2) * k).astype(np.float32)  # from -9 up to past 1
    else:
        bias = (np.float32(-5) + np.float32(0.01) * k).astype(np.float32)
    inits = [const("mel_axis", np.array([2], np.int64)), const("mel_weight", weight), const("mel_bias", bias)]
    nodes = [
        helper.make_node("Unsqueeze", ["photon", "mel_axis"], ["photon_column"]),
        helper.make_node("Mul", ["photon_column", "mel_weight"], ["weighted"]),
    ]
    if variant == "slow":
        nodes.append(helper.make_node("Add", ["weighted", "mel_bias"], ["mel_before"]))
        slow_pass(nodes, inits, "mel_before", "higgs")
    else:
        nodes.append(helper.make_node("Add", ["weighted", "mel_bias"], ["higgs"]))
    inputs = acoustic_inputs() + [value("photon", F32, [1, "F"])]
    return model("melspec", nodes, inputs, [value("higgs", F32, [1, "F", bins])], inits)


# --- Vocoder --------------------------------------------------------------


def vocoder(variant=None):
    name = "mel" if variant == "renamed_input" else "input"
    inits = [
        const("f0_start", np.array([MEL_BINS], np.int64)),
        const("f0_end", np.array([MEL_BINS + 1], np.int64)),
        const("f0_axes", np.array([2], np.int64)),
        const("flat", np.array([-1], np.int64)),
        const("zero", np.array(0, np.int64)),
        const("radians_per_hz_sample", np.array(2.0 * math.pi / SAMPLE_RATE, np.float64)),
        const("amplitude", np.array(0.3, np.float32)),
    ]
    nodes = [helper.make_node("Slice", [name, "f0_start", "f0_end", "f0_axes"], ["frame_f0"])]  # [1,F,1]
    if variant in ("resize", "resize_122"):
        # A linear resize of the 3-D frame F0 along its last axis: every value
        # of a one-wide axis stays the same, so the tone does not change.
        scales = [1.0, 1.0, 2.0] if variant == "resize" else [1.0, 2.0, 2.0]
        inits += [const("resize_scales", np.array(scales, np.float32)),
                  const("unit_axis", np.array([3], np.int64)),
                  const("half_hop", np.array([1, 1, 1, HOP // 2], np.int64))]
        nodes += [
            helper.make_node("Resize", ["frame_f0", "", "resize_scales"], ["wide_f0"], name="f0_resize",
                             mode="linear"),
            helper.make_node("Unsqueeze", ["wide_f0", "unit_axis"], ["wide_column"]),
            helper.make_node("Expand", ["wide_column", "half_hop"], ["tiled_f0"]),
        ]
    else:
        inits.append(const("hop", np.array([1, 1, HOP], np.int64)))
        nodes.append(helper.make_node("Expand", ["frame_f0", "hop"], ["tiled_f0"]))  # [1,F,480]
    nodes += [
        helper.make_node("Reshape", ["tiled_f0", "flat"], ["sample_f0"]),
        helper.make_node("Cast", ["sample_f0"], ["sample_f0_wide"], to=TensorProto.DOUBLE),
        helper.make_node("CumSum", ["sample_f0_wide", "zero"], ["phase_hz_samples"], exclusive=1),
        helper.make_node("Mul", ["phase_hz_samples", "radians_per_hz_sample"], ["phase"]),
        helper.make_node("Sin", ["phase"], ["wave_wide"]),
        helper.make_node("Cast", ["wave_wide"], ["wave"], to=F32),
    ]
    if variant == "no_squeeze":
        nodes.append(helper.make_node("Mul", ["wave", "amplitude"], ["output"]))
    else:
        # [1, 1, S] like the output squeeze of a real vocoder, whose OpenVINO
        # copy squeezes axes 0 and 1.
        inits.append(const("row", np.array([1, 1, -1], np.int64)))
        nodes += [
            helper.make_node("Mul", ["wave", "amplitude"], ["scaled_wave"]),
            helper.make_node("Reshape", ["scaled_wave", "row"], ["wave_row"]),
        ]
        if variant == "squeeze_axes":
            inits.append(const("row_axis", np.array([0, 1], np.int64)))
            nodes.append(helper.make_node("Squeeze", ["wave_row", "row_axis"], ["output"], name="output_squeeze"))
        else:
            nodes.append(helper.make_node("Squeeze", ["wave_row"], ["output"], name="output_squeeze"))
    inputs = [value(name, F32, [1, "F", MEL_BINS + 1])]
    if variant == "two_inputs":
        inputs.append(value("speaker", F32, [1, "K"]))
    return model("vocoder", nodes, inputs, [value("output", F32, ["S"])], inits)


# --- Labels ---------------------------------------------------------------

TICKS_PER_SECOND = 10_000_000  # label times are in 100 ns units


def label_text(phones):
    """phones: (phoneme, seconds, note name or "xx") in order."""
    names = [p for p, _, _ in phones]
    lines = []
    t = 0
    for i, (phoneme, seconds, note) in enumerate(phones):
        start = t
        t += round(seconds * TICKS_PER_SECOND)
        before2 = names[i - 2] if i >= 2 else "xx"
        before = names[i - 1] if i >= 1 else "xx"
        after = names[i + 1] if i + 1 < len(names) else "xx"
        after2 = names[i + 2] if i + 2 < len(names) else "xx"
        lines.append(f"{start} {t} {before2}^{before}-{phoneme}+{after}={after2}/A:xx/E:{note}]\n")
    return "".join(lines)


LABELS = {
    "a4.lab": [("pau", 0.2, "xx"), ("a", 1.0, "A4"), ("pau", 0.2, "xx")],
    "two_phrases.lab": [("pau", 0.2, "xx"), ("a", 0.5, "A4"), ("pau", 0.3, "xx"), ("a", 0.5, "E5"),
                        ("pau", 0.2, "xx")],
    "pauses.lab": [("pau", 0.3, "xx"), ("pau", 0.2, "xx")],
}

INFO_TOML = """# The project's tiny tone voice: analytic models for tests and first runs.
name = "Tiny tone"
bottom_key = 48
top_key = 84
version = "1.0.0"
"""

BUNDLE = {"t.bin": timing, "p.bin": pitch, "s.bin": mel, "v.bin": vocoder}

VARIANTS = {
    "t_n_plus_3.bin": (timing, "n_plus_3"),
    "t_n_minus_1.bin": (timing, "n_minus_1"),
    "t_rank1.bin": (timing, "rank1"),
    "t_nan.bin": (timing, "nan"),
    "t_slow.bin": (timing, "slow"),
    "t_selectron_f32.bin": (timing, "selectron_f32"),
    "p_no_random.bin": (pitch, "no_random"),
    "p_seeded.bin": (pitch, "seeded"),
    "p_if.bin": (pitch, "if"),
    "p_photon_rank2.bin": (pitch, "photon_rank2"),
    "p_times5.bin": (pitch, "times5"),
    "p_scale_zero.bin": (pitch, "scale_zero"),
    "p_scale_negative.bin": (pitch, "scale_negative"),
    "p_uniform_inverted.bin": (pitch, "uniform_inverted"),
    "p_branch_scale_zero.bin": (pitch, "branch_scale_zero"),
    "s_bins80.bin": (mel, "bins80"),
    "s_out_of_range.bin": (mel, "out_of_range"),
    "s_slow.bin": (mel, "slow"),
    "v_two_inputs.bin": (vocoder, "two_inputs"),
    "v_renamed_input.bin": (vocoder, "renamed_input"),
    "v_no_squeeze.bin": (vocoder, "no_squeeze"),
    "v_squeeze_axes.bin": (vocoder, "squeeze_axes"),
    "v_resize.bin": (vocoder, "resize"),
    "v_resize_122.bin": (vocoder, "resize_122"),
}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_tiny_voice.py OUTPUT_DIR\n")
        return 2
    out = argv[1]
    write(os.path.join(out, "voice", "info.toml"), INFO_TOML.encode())
    for name, build in BUNDLE.items():
        write(os.path.join(out, "voice", name), build().SerializeToString())
    for name, (build, variant) in VARIANTS.items():
        write(os.path.join(out, "voice-variants", name), build(variant).SerializeToString())
    for name, phones in LABELS.items():
        write(os.path.join(out, "labels", name), label_text(phones).encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
