// Reads USD layers with the peers.
//   node check.mjs file.usda file.usdc ...
//     one line per file and reader: "<file> <reader> ok" or "<file> <reader> fail <message>"
//   node check.mjs --dump file.usdc ...
//     tinyusdz's text of each layer: "== <file>", then the text or "fail <message>";
//     then three's numeric arrays of each crate: "== <file> three", then
//     "<path> <field> <numbers>" per non-empty array of numbers (tuples flattened)
//   node check.mjs --compose dir root.usda ...
//     every file under dir is an asset (by its path in dir, also with "./"); each
//     root is composed (sub-layers, then inherits, variants, references and
//     payloads until the text stays the same): "== <root>", then the text
//   node check.mjs --time file
//     seconds of the reads of the file inside this process: "tinyusdz <s>",
//     "three <s>" (or "<reader> fail <message>")
import fs from 'node:fs';
import path from 'node:path';

import { modules, native } from './peers.mjs';

const { USDAParser } = await import(path.join(modules, 'three/examples/jsm/loaders/usd/USDAParser.js'));
const { USDCParser } = await import(path.join(modules, 'three/examples/jsm/loaders/usd/USDCParser.js'));

const firstLine = (e) => String(e).split('\n')[0];

function readBytes(file) {
	const data = fs.readFileSync(file);
	return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}

function isText(bytes) {
	return new TextDecoder().decode(bytes.subarray(0, 8)).startsWith('#usda');
}

function threeParse(bytes) {
	if (isText(bytes)) return new USDAParser().parseText(new TextDecoder().decode(bytes));
	return new USDCParser().parseData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
}

function check(files) {
	const lines = [];
	for (const file of files) {
		const bytes = readBytes(file);
		try {
			const usd = new native.TinyUSDZLoaderNative();
			const ok = usd.loadFromBinary(bytes, path.basename(file));
			lines.push(`${file} tinyusdz ${ok ? 'ok' : 'fail ' + firstLine(usd.error())}`);
		} catch (e) {
			lines.push(`${file} tinyusdz fail ${firstLine(e)}`);
		}
		try {
			lines.push(`${file} three ${threeParse(bytes) ? 'ok' : 'fail empty'}`);
		} catch (e) {
			lines.push(`${file} three fail ${firstLine(e)}`);
		}
	}
	return lines;
}

function dump(files) {
	const lines = [];
	for (const file of files) {
		lines.push(`== ${file}`);
		try {
			const usd = new native.TinyUSDZLoaderNative();
			if (usd.loadAsLayerFromBinary(readBytes(file), path.basename(file))) lines.push(usd.layerToString());
			else lines.push('fail ' + firstLine(usd.error()));
		} catch (e) {
			lines.push('fail ' + firstLine(e));
		}
	}
	arrays(files, lines);
	return lines;
}

function arrays(files, lines) {
	const flat = (v) => (Array.isArray(v) || ArrayBuffer.isView(v)) ? Array.from(v).flatMap(flat) : [v];
	for (const file of files) {
		lines.push(`== ${file} three`);
		try {
			const bytes = readBytes(file);
			const { specsByPath } = threeParse(bytes);
			for (const [name, spec] of Object.entries(specsByPath)) {
				for (const [field, value] of Object.entries(spec.fields || {})) {
					if (!Array.isArray(value) && !ArrayBuffer.isView(value)) continue;
					const numbers = flat(value);
					if (numbers.length && numbers.every((n) => typeof n === 'number')) lines.push(`${name} ${field} ${numbers.join(' ')}`);
				}
			}
		} catch (e) {
			lines.push('fail ' + firstLine(e));
		}
	}
}

function listFiles(dir, prefix, out) {
	for (const entry of fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
		const name = prefix ? prefix + '/' + entry.name : entry.name;
		if (entry.isDirectory()) listFiles(dir, name, out);
		else out.push(name);
	}
	return out;
}

function compose(dir, roots) {
	const assets = listFiles(dir, '', []).map((name) => [name, readBytes(path.join(dir, name))]);
	const lines = [];
	for (const root of roots) {
		lines.push(`== ${root}`);
		try {
			const usd = new native.TinyUSDZLoaderNative();
			if (!usd.loadAsLayerFromBinary(readBytes(path.join(dir, root)), root)) {
				lines.push('fail ' + firstLine(usd.error()));
				continue;
			}
			for (const [name, bytes] of assets) {
				usd.setAsset(name, bytes);
				usd.setAsset('./' + name, bytes);
			}
			if (!usd.composeSublayers()) throw new Error('sub-layers: ' + usd.error());
			let text = usd.layerToString();
			for (let i = 0; i < 16; i++) {
				// the peer's selection of variants reports none pending, so it always runs
				if (usd.hasInherits() && !usd.composeInherits()) throw new Error('inherits: ' + usd.error());
				if (!usd.composeVariants()) throw new Error('variants: ' + usd.error());
				if (usd.hasReferences() && !usd.composeReferences()) throw new Error('references: ' + usd.error());
				if (usd.hasPayload() && !usd.composePayload()) throw new Error('payloads: ' + usd.error());
				const next = usd.layerToString();
				if (next === text) break;
				text = next;
			}
			lines.push(text);
		} catch (e) {
			lines.push('fail ' + firstLine(e));
		}
	}
	return lines;
}

function time(file) {
	const bytes = readBytes(file);
	const lines = [];
	try {
		const usd = new native.TinyUSDZLoaderNative();
		const t0 = performance.now();
		const ok = usd.loadAsLayerFromBinary(bytes, path.basename(file));
		const t1 = performance.now();
		lines.push(ok ? `tinyusdz ${(t1 - t0) / 1000}` : 'tinyusdz fail ' + firstLine(usd.error()));
	} catch (e) {
		lines.push('tinyusdz fail ' + firstLine(e));
	}
	try {
		const t0 = performance.now();
		const result = threeParse(bytes);
		const t1 = performance.now();
		lines.push(result ? `three ${(t1 - t0) / 1000}` : 'three fail empty');
	} catch (e) {
		lines.push('three fail ' + firstLine(e));
	}
	return lines;
}

const args = process.argv.slice(2);
let lines;
if (args[0] === '--dump') lines = dump(args.slice(1));
else if (args[0] === '--compose') lines = compose(args[1], args.slice(2));
else if (args[0] === '--time') lines = time(args[1]);
else lines = check(args);
console.log(lines.join('\n'));
