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
const input = {
  language: 'Solidity',
  sources: { [name]: { content: fs.readFileSync(source, 'utf8') } },
  settings: {
    optimizer: { enabled: true, runs: 200 },
    evmVersion: 'paris', // no PUSH0: runs on any EVM the tests start
    outputSelection: { '*': { '*': ['abi', 'evm.bytecode.object'] } },
  },
};
const output = JSON.parse(solc.compile(JSON.stringify(input)));
const errors = (output.errors || []).filter((e) => e.severity === 'error');
for (const e of output.errors || []) console.error(e.formattedMessage);
if (errors.length > 0) process.exit(1);
fs.mkdirSync(outDir, { recursive: true });
for (const [contract, out] of Object.entries(output.contracts[name] || {})) {
  fs.writeFileSync(path.join(outDir, contract + '.bin'), out.evm.bytecode.object + '\n');
  fs.writeFileSync(path.join(outDir, contract + '.abi'), JSON.stringify(out.abi) + '\n');
}
