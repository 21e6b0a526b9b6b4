// Reads USD layers with the peers and prints one line per file and reader:
// "<file> <reader> ok" or "<file> <reader> fail <message>".
// usage: node check.mjs file.usda file.usdc ...
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.join(here, 'node_modules');

// the WebAssembly build runs as in a browser: process hidden, the binary passed
const wasmBinary = fs.readFileSync(path.join(modules, 'tinyusdz/tinyusdz.wasm'));
const saved = globalThis.process;
globalThis.process = undefined;
const hadWindow = ('window' in globalThis);
if (!hadWindow) globalThis.window = globalThis;
let native = null;
try {
	const { default: init } = await import(path.join(modules, 'tinyusdz/tinyusdz.js'));
	native = await init({ wasmBinary, print: () => {}, printErr: () => {} });
} finally {
	globalThis.process = saved;
	if (!hadWindow) delete globalThis.window;
}

const { USDAParser } = await import(path.join(modules, 'three/examples/jsm/loaders/usd/USDAParser.js'));
const { USDCParser } = await import(path.join(modules, 'three/examples/jsm/loaders/usd/USDCParser.js'));

const lines = [];
for (const file of process.argv.slice(2)) {
	const data = fs.readFileSync(file);
	const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
	try {
		const usd = new native.TinyUSDZLoaderNative();
		const ok = usd.loadFromBinary(bytes, path.basename(file));
		lines.push(`${file} tinyusdz ${ok ? 'ok' : 'fail ' + String(usd.error()).split('\n')[0]}`);
	} catch (e) {
		lines.push(`${file} tinyusdz fail ${String(e).split('\n')[0]}`);
	}
	try {
		const text = new TextDecoder().decode(bytes.subarray(0, 8));
		let result;
		if (text.startsWith('#usda')) result = new USDAParser().parseText(new TextDecoder().decode(bytes));
		else result = new USDCParser().parseData(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength));
		lines.push(`${file} three ${result ? 'ok' : 'fail empty'}`);
	} catch (e) {
		lines.push(`${file} three fail ${String(e).split('\n')[0]}`);
	}
}
console.log(lines.join('\n'));
