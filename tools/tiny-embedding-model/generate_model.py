#!/usr/bin/python3
"""Writes a BERT-shaped sentence-embedding model with seeded weights, laid out as a model repository:

    OUT/config.json
    OUT/tokenizer.json
    OUT/tokenizer_config.json
    OUT/onnx/model.onnx             single-precision weights
    OUT/onnx/model_quantized.onnx   8-bit weights, dynamic quantisation of every dense layer

The model takes input_ids, attention_mask and token_type_ids (int64, [batch, sequence]) and gives
last_hidden_state (float, [batch, sequence, 384]). The weights carry no meaning; they only make
texts give different, reproducible vectors. The same size and seed always give the same bytes.

    --size small   1 layer, a vocabulary of a few hundred pieces, at most 128 tokens (the tests)
    --size full    6 layers, 12 heads, intermediate 1536, a vocabulary of 30,522 pieces, at most
                   512 tokens (the benchmark)

Needs Debian's python3-onnx and python3-numpy.
"""

import argparse
import itertools
import json
import os
import string

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HIDDEN = 384
HEADS = 12
SPECIAL = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]

# Words and pieces that bank descriptions are made of, so that the small model splits real-looking
# texts into whole words, "##" pieces and unknown words.
SMALL_WORDS = """
the of and to in for on at by with from card pay payment purchase debit credit transfer online
bank fee interest atm cash withdrawal deposit refund return store market grocery coffee cafe
restaurant bar pizza burger taxi uber lyft ride trip train bus air airline hotel rent mortgage
insurance electric gas water phone mobile internet netflix spotify apple google amazon walmart
target costco shell chevron parking toll pharmacy doctor dental gym club book books music video
game games shop mart super food drink wine beer tea bread bakery corner city street st road
new york london paris berlin tokyo ca ny wa tx uk us usa eur usd com www net org inc ltd co llc
monthly annual subscription bill invoice order ref no id pos visa mastercard amex paypal venmo
zelle check cheque salary payroll tax tip gift charity school tuition kids baby pet vet
mkt mktp pmts amzn sq tst cafe munchen zurich cafe creme naive uber eats door dash
""".split()

SMALL_PIECES = """
##s ##es ##ed ##ing ##er ##ers ##ly ##ment ##ments ##tion ##al ##ic ##ist ##ness ##able ##ful
##bucks ##place ##mart ##pay ##flix ##fy ##zon ##co ##net ##com ##shop ##store ##ery ##ry ##y
##a ##e ##i ##o ##u ##n ##t ##r ##l ##m ##k ##x ##z ##0 ##00 ##000 ##1 ##2 ##3 ##4 ##5 ##6 ##7
##8 ##9 ##12 ##24 ##99
""".split()

# Letters that keep their form through lower casing and accent stripping (they do not decompose),
# Chinese characters that the normaliser spaces out, and kana and Hangul jamo that it does not.
SMALL_UNICODE = ["ß", "ø", "æ", "ł", "đ", "ı", "œ", "þ", "σ", "ς", "λ", "ж", "я", "€", "£", "¥",
                 "中", "国", "银", "行", "円", "東", "京", "カ", "フ", "ェ", "##フ", "##ェ", "ᄒ", "##ᅡ", "##ᆫ",
                 "##ø", "##ß", "##σ", "##ς"]


def small_vocabulary():
    pieces = list(SPECIAL)
    pieces += list(string.ascii_lowercase) + list(string.digits)
    pieces += [c for c in string.punctuation]
    pieces += ["##" + c for c in string.ascii_lowercase]
    pieces += ["##" + c for c in string.punctuation]
    pieces += ["00", "10", "12", "20", "24", "99", "100", "2024", "2025"]
    pieces += SMALL_WORDS + SMALL_PIECES + SMALL_UNICODE
    seen = set()
    vocabulary = []
    for piece in pieces:
        if piece not in seen:
            seen.add(piece)
            vocabulary.append(piece)
    return vocabulary


def full_vocabulary(size=30522):
    """Every word and piece of the small vocabulary, then all two-letter words and pieces, then
    three-letter words and pieces, until the vocabulary has the size of the real one."""
    vocabulary = small_vocabulary()
    seen = set(vocabulary)
    letters = string.ascii_lowercase

    def add(piece):
        if len(vocabulary) < size and piece not in seen:
            seen.add(piece)
            vocabulary.append(piece)

    for a, b in itertools.product(letters, repeat=2):
        add(a + b)
        add("##" + a + b)
    for a, b, c in itertools.product(letters, repeat=3):
        add(a + b + c)
    for a, b, c in itertools.product(letters, repeat=3):
        add("##" + a + b + c)
    index = 0
    while len(vocabulary) < size:
        add("[unused%d]" % index)
        index += 1
    return vocabulary


def tokenizer_json(vocabulary):
    ids = {piece: index for index, piece in enumerate(vocabulary)}
    added = [{"id": ids[t], "content": t, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for t in SPECIAL]
    special = lambda t: {"id": t, "ids": [ids[t]], "tokens": [t]}
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": added,
        "normalizer": {"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": True,
                       "strip_accents": None, "lowercase": True},
        "pre_tokenizer": {"type": "BertPreTokenizer"},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                       {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
            "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 1}}],
            "special_tokens": {"[CLS]": special("[CLS]"), "[SEP]": special("[SEP]")},
        },
        "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": True},
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": ids},
    }


class Graph:
    """Collects nodes and initialisers; names are numbered so that the output is reproducible."""

    def __init__(self, rng, quantized):
        self.rng = rng
        self.quantized = quantized
        self.nodes = []
        self.initializers = []
        self.count = 0

    def name(self, stem):
        self.count += 1
        return "%s_%d" % (stem, self.count)

    def const(self, array, stem="const"):
        name = self.name(stem)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def op(self, op_type, inputs, outputs=1, **attributes):
        names = [self.name(op_type.lower()) for _ in range(outputs)]
        self.nodes.append(helper.make_node(op_type, inputs, names, name=self.name("node"), **attributes))
        return names[0] if outputs == 1 else names

    def normal(self, shape, scale):
        return (self.rng.standard_normal(shape) * scale).astype(np.float32)

    def dense(self, x, fan_in, fan_out):
        weight = self.normal((fan_in, fan_out), 1.0 / np.sqrt(fan_in))
        bias = self.normal((fan_out,), 0.02)
        if not self.quantized:
            return self.op("Add", [self.op("MatMul", [x, self.const(weight, "weight")]), self.const(bias, "bias")])
        # Dynamic quantisation: the activations become uint8 with a scale found at run time, the
        # weights int8 with one symmetric scale per matrix.
        weight_scale = np.float32(np.abs(weight).max() / 127.0)
        weight_q = np.clip(np.round(weight / weight_scale), -127, 127).astype(np.int8)
        x_q, x_scale, x_zero = self.op("DynamicQuantizeLinear", [x], outputs=3)
        product = self.op("MatMulInteger", [x_q, self.const(weight_q, "weight_q"), x_zero,
                                            self.const(np.array(0, dtype=np.int8), "weight_zero")])
        scale = self.op("Mul", [x_scale, self.const(np.array(weight_scale, dtype=np.float32), "weight_scale")])
        y = self.op("Mul", [self.op("Cast", [product], to=TensorProto.FLOAT), scale])
        return self.op("Add", [y, self.const(bias, "bias")])

    def layer_norm(self, x):
        gamma = (1.0 + self.normal((HIDDEN,), 0.05)).astype(np.float32)
        beta = self.normal((HIDDEN,), 0.05)
        return self.op("LayerNormalization", [x, self.const(gamma, "gamma"), self.const(beta, "beta")], axis=-1,
                       epsilon=1e-12)


def build_model(vocabulary_size, layers, intermediate, max_positions, seed, quantized):
    g = Graph(np.random.RandomState(seed), quantized)
    i64 = lambda values: np.array(values, dtype=np.int64)

    word = g.const(g.normal((vocabulary_size, HIDDEN), 0.5), "word_embeddings")
    position = g.const(g.normal((max_positions, HIDDEN), 0.1), "position_embeddings")
    token_type = g.const(g.normal((2, HIDDEN), 0.1), "token_type_embeddings")

    # The first sequence_length rows of the position table.
    length = g.op("Shape", ["input_ids"], start=1, end=2)
    positions = g.op("Slice", [position, g.const(i64([0])), length, g.const(i64([0]))])
    x = g.op("Add", [g.op("Gather", [word, "input_ids"], axis=0), g.op("Gather", [token_type, "token_type_ids"], axis=0)])
    x = g.op("Add", [x, positions])
    x = g.layer_norm(x)

    # [batch, 1, 1, sequence]: 0 where a token is present, -10000 where it is padding.
    present = g.op("Unsqueeze", [g.op("Cast", ["attention_mask"], to=TensorProto.FLOAT), g.const(i64([1, 2]))])
    bias = g.op("Mul", [g.op("Sub", [g.const(np.array(1.0, dtype=np.float32)), present]),
                        g.const(np.array(-10000.0, dtype=np.float32))])

    head = HIDDEN // HEADS
    split_heads = g.const(i64([0, 0, HEADS, head]), "shape")
    merge_heads = g.const(i64([0, 0, HIDDEN]), "shape")
    inverse_sqrt = g.const(np.array(1.0 / np.sqrt(head), dtype=np.float32))
    for _ in range(layers):
        def heads(t, perm):
            return g.op("Transpose", [g.op("Reshape", [t, split_heads])], perm=perm)

        q = heads(g.dense(x, HIDDEN, HIDDEN), [0, 2, 1, 3])
        k = heads(g.dense(x, HIDDEN, HIDDEN), [0, 2, 3, 1])
        v = heads(g.dense(x, HIDDEN, HIDDEN), [0, 2, 1, 3])
        scores = g.op("Add", [g.op("Mul", [g.op("MatMul", [q, k]), inverse_sqrt]), bias])
        context = g.op("MatMul", [g.op("Softmax", [scores], axis=-1), v])
        context = g.op("Reshape", [g.op("Transpose", [context], perm=[0, 2, 1, 3]), merge_heads])
        x = g.layer_norm(g.op("Add", [x, g.dense(context, HIDDEN, HIDDEN)]))

        inner = g.dense(x, HIDDEN, intermediate)
        erf = g.op("Erf", [g.op("Mul", [inner, g.const(np.array(1.0 / np.sqrt(2.0), dtype=np.float32))])])
        gelu = g.op("Mul", [g.op("Mul", [inner, g.const(np.array(0.5, dtype=np.float32))]),
                            g.op("Add", [erf, g.const(np.array(1.0, dtype=np.float32))])])
        x = g.layer_norm(g.op("Add", [x, g.dense(gelu, intermediate, HIDDEN)]))

    g.nodes.append(helper.make_node("Identity", [x], ["last_hidden_state"], name="output"))
    ids = lambda name: helper.make_tensor_value_info(name, TensorProto.INT64, ["batch_size", "sequence_length"])
    graph = helper.make_graph(
        g.nodes, "bert", [ids("input_ids"), ids("attention_mask"), ids("token_type_ids")],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT,
                                       ["batch_size", "sequence_length", HIDDEN])],
        g.initializers)
    model = helper.make_model(graph, producer_name="tarnwick-tiny-embedding-model", producer_version="1",
                              opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=2)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", help="the folder to write")
    parser.add_argument("--size", choices=["small", "full"], default="small")
    parser.add_argument("--seed", type=int, default=20241216)
    args = parser.parse_args()

    if args.size == "small":
        vocabulary, layers, intermediate, max_length = small_vocabulary(), 1, 512, 128
    else:
        vocabulary, layers, intermediate, max_length = full_vocabulary(), 6, 1536, 512
    max_positions = 512

    os.makedirs(os.path.join(args.out, "onnx"), exist_ok=True)
    write_json(os.path.join(args.out, "config.json"), {
        "architectures": ["BertModel"], "model_type": "bert", "hidden_size": HIDDEN,
        "num_hidden_layers": layers, "num_attention_heads": HEADS, "intermediate_size": intermediate,
        "hidden_act": "gelu", "max_position_embeddings": max_positions, "type_vocab_size": 2,
        "vocab_size": len(vocabulary), "layer_norm_eps": 1e-12, "pad_token_id": 0})
    write_json(os.path.join(args.out, "tokenizer_config.json"), {
        "tokenizer_class": "BertTokenizer", "do_lower_case": True, "tokenize_chinese_chars": True,
        "strip_accents": None, "model_max_length": max_length, "clean_up_tokenization_spaces": True,
        "unk_token": "[UNK]", "sep_token": "[SEP]", "pad_token": "[PAD]", "cls_token": "[CLS]",
        "mask_token": "[MASK]"})
    write_json(os.path.join(args.out, "tokenizer.json"), tokenizer_json(vocabulary))
    for quantized, name in ((False, "model.onnx"), (True, "model_quantized.onnx")):
        # Both forms draw the same weights from the same seed.
        model = build_model(len(vocabulary), layers, intermediate, max_positions, args.seed, quantized)
        path = os.path.join(args.out, "onnx", name)
        with open(path + ".part", "wb") as f:
            f.write(model.SerializeToString())
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
