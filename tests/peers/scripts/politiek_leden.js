// A parliament's membership tree as @openzeppelin/merkle-tree builds it. Reads one JSON object on
// stdin, { "leden": [address, ...] }, and answers { "root": "0x…", "proofs": [[...], ...] }:
// leaves keccak256(keccak256(abi.encode(address))), sorted pairs.
'use strict';
const { StandardMerkleTree } = require('@openzeppelin/merkle-tree');

let input = '';
process.stdin.on('data', (chunk) => (input += chunk));
process.stdin.on('end', () => {
  let request;
  try {
    request = JSON.parse(input);
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: 'input is not JSON' }));
    return;
  }
  const tree = StandardMerkleTree.of(request.leden.map((a) => [a]), ['address']);
  const proofs = request.leden.map((_, i) => tree.getProof(i));
  process.stdout.write(JSON.stringify({ root: tree.root, proofs }));
});
