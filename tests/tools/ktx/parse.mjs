// Parses KTX files with three's KTXLoader and prints, per file, a line
//     FILE WIDTH HEIGHT INTERNALFORMAT MIPMAPS CUBE WARNINGS
// and a line per mipmap (faces one after the other)
//     level WIDTH HEIGHT SIZE HEXBYTES
// and the loader's warnings as lines "warning TEXT".
//     node parse.mjs a.ktx b.ktx ...
import fs from 'fs';
import { KTXLoader } from 'three/examples/jsm/loaders/KTXLoader.js';

const warnings = [];
console.warn = (...args) => warnings.push(args.join(' '));
console.error = console.warn;

let status = 0;
for (const file of process.argv.slice(2)) {
    warnings.length = 0;
    try {
        const bytes = fs.readFileSync(file);
        const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
        const texture = new KTXLoader().parse(buffer, true);
        const lines = [];
        for (const mipmap of texture.mipmaps) {
            lines.push(`level ${mipmap.width} ${mipmap.height} ${mipmap.data.length} ${Buffer.from(mipmap.data).toString('hex')}`);
        }
        console.log(`${file} ${texture.width} ${texture.height} ${texture.format} ${texture.mipmapCount} ${texture.isCubemap ? 1 : 0} ${warnings.length}`);
        for (const line of lines) console.log(line);
        for (const warning of warnings) console.log(`warning ${warning}`);
    } catch (error) {
        console.log(`${file} error ${String(error).replace(/\s+/g, ' ')}`);
        status = 1;
    }
}
process.exit(status);
