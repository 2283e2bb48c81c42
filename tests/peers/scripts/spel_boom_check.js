// A second implementation's view of the company game's city tree. Reads one JSON object on stdin,
// { "steden": [[id, country], ...] }, and answers with what two npm libraries make of it:
//   leaves: each city's leaf by @openzeppelin/merkle-tree (keccak256(keccak256(abi.encode(id, country))))
//   root, proofs: merkletreejs over those leaves in list order with sorted pairs (an odd last node
//   is carried up unchanged), "0x" hex each.
'use strict';
const { StandardMerkleTree } = require('@openzeppelin/merkle-tree');
const { MerkleTree } = require('merkletreejs');
const { keccak256 } = require('ethereum-cryptography/keccak');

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
  const oz = StandardMerkleTree.of(steden, ['string', 'string'], { sortLeaves: false });
  const leaves = steden.map((s) => oz.leafHash(s));
  const tree = new MerkleTree(
    leaves.map((h) => Buffer.from(h.slice(2), 'hex')),
    (data) => Buffer.from(keccak256(data)),
    { sortPairs: true },
  );
  const hex = (b) => '0x' + b.toString('hex');
  process.stdout.write(
    JSON.stringify({
      leaves,
      root: hex(tree.getRoot()),
      proofs: leaves.map((leaf) => tree.getProof(Buffer.from(leaf.slice(2), 'hex')).map((p) => hex(p.data))),
    }),
  );
});
