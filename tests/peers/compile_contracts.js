// Compiles one Solidity file with the solc of this folder's node_modules (no download) and writes,
// for every contract in it, <Contract>.bin (creation bytecode, hex without 0x) and <Contract>.abi
// into the output folder. Usage: node compile_contracts.js <file.sol> <output folder>
'use strict';
const fs = require('fs');
const path = require('path');
const solc = require('solc');

const [source, outDir] = process.argv.slice(2);
if (!source || !outDir) {
  console.error('usage: node compile_contracts.js <file.sol> <output folder>');
  process.exit(2);
}
const name = path.basename(source);
const text = fs.readFileSync(source, 'utf8');
// A contract that needs a later EVM says so in a comment line "// evm-version: <name>" (library
// code that uses MCOPY, for example); every other contract keeps paris.
const evmMatch = /^\/\/\s*evm-version:\s*([a-z]+)\s*$/m.exec(text);
// Imports ("@openzeppelin/contracts/...") are read from this folder's node_modules, never fetched.
function findImports(importPath) {
  const file = path.join(__dirname, 'node_modules', importPath);
  if (!file.startsWith(path.join(__dirname, 'node_modules') + path.sep)) return { error: 'outside node_modules' };
  try {
    return { contents: fs.readFileSync(file, 'utf8') };
  } catch (e) {
    return { error: 'not found: ' + importPath };
  }
}
const input = {
  language: 'Solidity',
  sources: { [name]: { content: text } },
  settings: {
    optimizer: { enabled: true, runs: 200 },
    evmVersion: evmMatch ? evmMatch[1] : 'paris', // no PUSH0 by default: runs on any EVM the tests start
    outputSelection: { '*': { '*': ['abi', 'evm.bytecode.object'] } },
  },
};
const output = JSON.parse(solc.compile(JSON.stringify(input), { import: findImports }));
const errors = (output.errors || []).filter((e) => e.severity === 'error');
for (const e of output.errors || []) console.error(e.formattedMessage);
if (errors.length > 0) process.exit(1);
fs.mkdirSync(outDir, { recursive: true });
for (const [contract, out] of Object.entries(output.contracts[name] || {})) {
  fs.writeFileSync(path.join(outDir, contract + '.bin'), out.evm.bytecode.object + '\n');
  fs.writeFileSync(path.join(outDir, contract + '.abi'), JSON.stringify(out.abi) + '\n');
}
