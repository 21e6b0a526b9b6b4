// Validates glTF files in one process: node validate_write.js FILE...
// Prints one JSON line per file: {"file", "errors", "warnings", "codes"}, the
// codes being those of the error messages. Side files resolve beside each file.
'use strict';
const fs = require('fs');
const path = require('path');
let validator;
try {
	validator = require('gltf-validator');
} catch(e) {
	console.log(JSON.stringify({ missing: 'gltf-validator' }));
	process.exit(2);
}

async function validate(file) {
	const data = new Uint8Array(fs.readFileSync(file));
	const directory = path.dirname(file);
	const report = await validator.validateBytes(data, {
		uri: path.basename(file),
		maxIssues: 100,
		externalResourceFunction: (uri) => new Promise((resolve, reject) => {
			fs.readFile(path.join(directory, decodeURIComponent(uri)), (error, bytes) => {
				if(error) reject(error.toString());
				else resolve(new Uint8Array(bytes));
			});
		}),
	});
	const codes = report.issues.messages.filter((m) => m.severity === 0).map((m) => m.code + ' ' + m.pointer + ' ' + m.message);
	return { file: file, errors: report.issues.numErrors, warnings: report.issues.numWarnings, codes: codes };
}

(async () => {
	for(const file of process.argv.slice(2)) {
		try {
			console.log(JSON.stringify(await validate(file)));
		} catch(e) {
			console.log(JSON.stringify({ file: file, errors: -1, warnings: 0, codes: [String(e)] }));
		}
	}
})();
