// Reads USD stages with the peers and prints one JSON line per file:
//   {"file": F, "tinyusdz": {"meshes": [M, ...]} | {"error": E},
//    "three": {"meshes": [{"name": N, "triangles": T, "world": [16]}, ...]} | {"error": E}}
// with M = {"path": P, "points": [x, y, z, ...], "indices": [triangle corners],
// "world": [16]}, one per mesh node of tinyusdz's render scene in tree order.
// Matrices are USD's: 16 numbers, row vectors, translation last. three's are
// taken relative to the loader's root group, which carries the up-axis turn.
// With --time N each reader loads each file once, then N times timed, and the
// line is {"file": F, "tinyusdz": ms, "three": ms} (milliseconds per load,
// null when the reader fails).
// usage: node mesh.mjs [--time N] file.usda file.usdc file.usdz ...
import fs from 'node:fs';
import path from 'node:path';

import { modules, native } from './peers.mjs';

const THREE = await import(path.join(modules, 'three/build/three.module.js'));
const { USDLoader } = await import(path.join(modules, 'three/examples/jsm/loaders/USDLoader.js'));

// copy: the mesh arrays as plain arrays (not when timing the extraction)
function tinyusdz(bytes, name, copy = true) {
	const usd = new native.TinyUSDZLoaderNative();
	if (!usd.loadFromBinary(bytes, name)) return { error: String(usd.error()).split('\n')[0] };
	const meshes = [];
	const walk = (node) => {
		if (node.nodeType === 'mesh' && node.contentId >= 0) {
			const mesh = usd.getMesh(node.contentId);
			if (copy) {
				meshes.push({
					path: node.absPath,
					points: Array.from(mesh.points ?? []),
					indices: Array.from(mesh.faceVertexIndices ?? []),
					world: Array.from(node.globalMatrix),
				});
			}
		}
		for (const child of node.children ?? []) walk(child);
	};
	for (let i = 0; i < usd.numRootNodes(); i++) walk(usd.getRootNode(i));
	return { meshes };
}

function three(data) {
	const group = new USDLoader().parse(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength));
	group.updateMatrixWorld(true);
	const root = group.matrixWorld.clone().invert();
	const meshes = [];
	group.traverse((object) => {
		if (!object.isMesh) return;
		const geometry = object.geometry;
		const corners = (geometry.index) ? geometry.index.count : geometry.attributes.position.count;
		const world = new THREE.Matrix4().multiplyMatrices(root, object.matrixWorld);
		meshes.push({ name: object.name, triangles: corners / 3, world: world.elements });
	});
	return { meshes };
}

function guarded(read) {
	try {
		return read();
	} catch (e) {
		return { error: String(e).split('\n')[0] };
	}
}

let args = process.argv.slice(2);
let repeat = 0;
if (args[0] === '--time') {
	repeat = Number(args[1]);
	args = args.slice(2);
}
for (const file of args) {
	const data = fs.readFileSync(file);
	const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
	if (repeat > 0) {
		// null when the reader fails on the file
		const time = (read) => {
			const first = guarded(read);
			if (first.error) return null;
			const start = performance.now();
			for (let i = 0; i < repeat; i++) read();
			return (performance.now() - start) / repeat;
		};
		console.log(JSON.stringify({ file, tinyusdz: time(() => tinyusdz(bytes, path.basename(file), false)), three: time(() => three(data)) }));
		continue;
	}
	console.log(JSON.stringify({ file, tinyusdz: guarded(() => tinyusdz(bytes, path.basename(file))), three: guarded(() => three(data)) }));
}
