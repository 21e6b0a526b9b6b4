// Validates glTF files in one process: prints one JSON line per file with its
// error count, the errors that are only missing side files ("IO" codes), the
// codes of all errors, the count and codes of the warnings, and the codes of
// the infos. Side files resolve against each file's directory.
//     node validate.js a.glb b.gltf ...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

async function validate(file) {
    const data = new Uint8Array(fs.readFileSync(file));
    const report = await validator.validateBytes(data, {
        uri: path.basename(file),
        maxIssues: 1000,
        externalResourceFunction: (uri) => new Promise((resolve, reject) => {
            const name = path.resolve(path.dirname(file), decodeURIComponent(uri));
            fs.readFile(name, (error, bytes) => error ? reject(error.toString()) : resolve(new Uint8Array(bytes)));
        }),
    });
    const errors = report.issues.messages.filter((message) => message.severity === 0);
    const warnings = report.issues.messages.filter((message) => message.severity === 1);
    return {
        file: file,
        errors: errors.length,
        io: errors.filter((message) => message.code.startsWith('IO_')).length,
        codes: errors.map((message) => message.code + ' ' + message.pointer),
        warnings: warnings.length,
        warning_codes: warnings.map((message) => message.code + ' ' + message.pointer),
        info_codes: report.issues.messages.filter((message) => message.severity === 2).map((message) => message.code + ' ' + message.pointer),
    };
}

(async () => {
    let status = 0;
    for (const file of process.argv.slice(2)) {
        try {
            console.log(JSON.stringify(await validate(file)));
        } catch (error) {
            console.log(JSON.stringify({ file: file, errors: -1, io: 0, codes: [String(error)] }));
            status = 1;
        }
    }
    process.exit(status);
})();
