// Runs the Khronos glTF validator on the files named on the command line
// (folders: every .gltf and .glb in them) and prints one line per file and
// one per error. Exit status 1 when any file has an error, 2 on bad usage.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const validator = createRequire(import.meta.url)('gltf-validator');

const files = [];
for (const arg of process.argv.slice(2)) {
  if (fs.statSync(arg).isDirectory()) {
    for (const name of fs.readdirSync(arg).sort())
      if (/\.(gltf|glb)$/i.test(name)) files.push(path.join(arg, name));
  } else {
    files.push(arg);
  }
}
if (files.length === 0) {
  console.error('usage: node validate.mjs FILE_OR_FOLDER...');
  process.exit(2);
}

let failed = false;
for (const file of files) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 0,
    externalResourceFunction: (uri) =>
      fs.promises.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri))).then((b) => new Uint8Array(b)),
  });
  const { numErrors, numWarnings, numInfos } = report.issues;
  console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos`);
  for (const m of report.issues.messages)
    if (m.severity === 0) console.log(`  error ${m.code} at ${m.pointer ?? '?'}: ${m.message}`);
  if (numErrors > 0) failed = true;
}
process.exit(failed ? 1 : 0);
