// The two USD readers of the scripts here, loaded once: tinyusdz's WebAssembly
// build (`native`) and the directory of the pinned packages (`modules`).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const modules = path.join(path.dirname(fileURLToPath(import.meta.url)), 'node_modules');

// the WebAssembly build runs as in a browser: process hidden, the binary passed
async function loadNative() {
	const wasmBinary = fs.readFileSync(path.join(modules, 'tinyusdz/tinyusdz.wasm'));
	const saved = globalThis.process;
	globalThis.process = undefined;
	const hadWindow = ('window' in globalThis);
	if (!hadWindow) globalThis.window = globalThis;
	try {
		const { default: init } = await import(path.join(modules, 'tinyusdz/tinyusdz.js'));
		return await init({ wasmBinary, print: () => {}, printErr: () => {} });
	} finally {
		globalThis.process = saved;
		if (!hadWindow) delete globalThis.window;
	}
}

export const native = await loadNative();
