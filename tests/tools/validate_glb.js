#!/usr/bin/env node
// Runs the Khronos glTF validator on each .glb named on the command line.
// Prints every error and warning; exits 1 when any file has one, 2 when a
// file cannot be read or validated, or the validator is not installed.
'use strict';
const fs = require('fs');
let validator;
try {
  validator = require('gltf-validator');
} catch (e) {
  console.log(`cannot load the glTF validator: ${e.message}`);
  process.exit(2);
}

async function main(files) {
  let status = 0;
  for (const file of files) {
    let report;
    try {
      report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), { uri: file, maxIssues: 50 });
    } catch (e) {
      console.log(`${file}: cannot validate: ${e}`);
      status = 2;
      continue;
    }
    const { numErrors, numWarnings } = report.issues;
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings`);
    for (const m of report.issues.messages) {
      if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''}: ${m.message}`);
    }
    if ((numErrors > 0 || numWarnings > 0) && status === 0) status = 1;
  }
  return status;
}

main(process.argv.slice(2)).then((code) => process.exit(code));
