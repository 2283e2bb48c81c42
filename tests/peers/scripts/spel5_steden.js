// The facility economy's city tree as @openzeppelin/merkle-tree builds it. Reads one JSON object on
// stdin, { "steden": [[id, country, profileHex], ...] }, and answers { "root": "0x…", "proofs":
// [[...], ...] }: leaves keccak256(keccak256(abi.encode(id, country, profile))), sorted pairs.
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
  const steden = request.steden;
  const tree = StandardMerkleTree.of(steden, ['string', 'string', 'bytes']);
  const proofs = steden.map((_, i) => tree.getProof(i));
  process.stdout.write(JSON.stringify({ root: tree.root, proofs }));
});
