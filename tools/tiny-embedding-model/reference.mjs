// Writes the reference ids and vectors of a table of texts, as transformers.js computes them on the
// small generated model, for the tests of our tokenizer and encoder.
//
//   npm install --ignore-scripts --prefix /tmp/tjs @huggingface/transformers@3.8
//   generate_model.py /tmp/tiny-model --size small
//   node reference.mjs /tmp/tjs /tmp/tiny-model tests/data/embedding/texts.json tests/data/embedding/reference.json
//
// Each text is run alone (a batch of one), for both weight files, with mean pooling and
// normalisation. The 8-bit weights quantise the activations with one scale per batch, so a
// vector of theirs depends on the texts it is batched with, in any runtime: "q8InBatch" holds,
// for each text of one line, its vector when all of them go in one batch, as they do through
// standard input of tarnwick-cli embed. The model files' SHA-256 sums go into the output, so that a test can tell when
// the generator no longer writes the model these vectors belong to.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync, mkdtempSync, symlinkSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [prefix, modelDir, textsPath, outPath] = process.argv.slice(2);
if (!outPath) {
    console.error('usage: node reference.mjs NODE_PREFIX MODEL_DIR TEXTS_JSON OUT_JSON');
    process.exit(2);
}
const require = createRequire(path.join(path.resolve(prefix), 'package.json'));
const entry = require.resolve('@huggingface/transformers').replace(/\.cjs$/, '.mjs');
const { pipeline, env, AutoTokenizer } = await import(pathToFileURL(entry).href);

// transformers.js reads local models as LOCAL_PATH/NAME/.
const root = mkdtempSync(path.join(tmpdir(), 'tiny-model-'));
symlinkSync(path.resolve(modelDir), path.join(root, 'tiny'));
env.localModelPath = root + path.sep;
env.allowRemoteModels = false;

const texts = JSON.parse(readFileSync(textsPath, 'utf8'));
const tokenizer = await AutoTokenizer.from_pretrained('tiny');
const extractors = {
    fp32: await pipeline('feature-extraction', 'tiny', { dtype: 'fp32' }),
    q8: await pipeline('feature-extraction', 'tiny', { dtype: 'q8' }),
};

// Nine significant digits read back as the same single-precision number.
const number = (x) => Number(x.toPrecision(9));

const cases = [];
for (const { name, text } of texts) {
    const ids = tokenizer(text, { truncation: true }).input_ids.tolist()[0].map(Number);
    const item = { name, text, ids };
    for (const [dtype, extractor] of Object.entries(extractors)) {
        const output = await extractor([text], { pooling: 'mean', normalize: true });
        item[dtype] = Array.from(output.data, number);
    }
    cases.push(item);
}
const oneLine = cases.filter((c) => !c.text.includes('\n'));
const batch = await extractors.q8(oneLine.map((c) => c.text), { pooling: 'mean', normalize: true });
oneLine.forEach((c, i) => {
    c.q8InBatch = Array.from(batch.data.slice(i * 384, (i + 1) * 384), number);
});

const sha256 = (file) => createHash('sha256').update(readFileSync(path.join(modelDir, file))).digest('hex');
const model = {};
for (const file of ['tokenizer.json', 'tokenizer_config.json', 'onnx/model.onnx', 'onnx/model_quantized.onnx']) {
    model[file] = sha256(file);
}
const pkg = JSON.parse(readFileSync(path.join(path.dirname(entry), '..', 'package.json'), 'utf8'));
const out = { generator: `transformers.js ${pkg.version}`, model, cases };
// One case a line keeps the file diffable.
writeFileSync(outPath, '{"generator":' + JSON.stringify(out.generator) + ',\n"model":' + JSON.stringify(model) +
    ',\n"cases":[\n' + cases.map((c) => JSON.stringify(c)).join(',\n') + '\n]}\n');
