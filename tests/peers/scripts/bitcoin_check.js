// A second implementation's view of a raw Bitcoin-family transaction: bitcoinjs-lib decodes it,
// computes every input's signature digest itself (BIP-143 for witness inputs, the legacy digest
// otherwise) and tiny-secp256k1 verifies each signature against it, strictly (DER, low S).
// Reads one JSON object on stdin:
//   { "hex": raw tx, "network": { "bech32": "bc"|null, "pubKeyHash": n, "scriptHash": n },
//     "prevouts": [ { "script": hex, "value": number } ] (one per input, in order) }
// Writes one JSON object: { "txid", "version", "locktime", "vsize", "weight",
//   "inputs": [ { "txid", "vout", "sequence", "kind", "pubkey", "verified", "error"? } ],
//   "outputs": [ { "address" | null, "script", "value" } ] }
'use strict';
const bitcoin = require('bitcoinjs-lib');
const ecc = require('tiny-secp256k1');

function main(input) {
  const network = {
    messagePrefix: '\x18Signed Message:\n',
    bech32: input.network.bech32 || 'bc',
    bip32: { public: 0x0488b21e, private: 0x0488ade4 },
    pubKeyHash: input.network.pubKeyHash,
    scriptHash: input.network.scriptHash,
    wif: 0x80,
  };
  const tx = bitcoin.Transaction.fromHex(input.hex);
  const out = {
    txid: tx.getId(),
    version: tx.version,
    locktime: tx.locktime,
    vsize: tx.virtualSize(),
    weight: tx.weight(),
    hasWitnesses: tx.hasWitnesses(),
    inputs: [],
    outputs: [],
  };
  tx.ins.forEach((inp, i) => {
    const prev = input.prevouts[i];
    const prevScript = Buffer.from(prev.script, 'hex');
    const entry = {
      txid: Buffer.from(inp.hash).reverse().toString('hex'),
      vout: inp.index,
      sequence: inp.sequence,
      verified: false,
    };
    try {
      let sig, pubkey, hash;
      const p2wpkh = prevScript.length === 22 && prevScript[0] === 0 && prevScript[1] === 20;
      if (p2wpkh) {
        entry.kind = 'p2wpkh';
        if (inp.script.length !== 0) throw new Error('witness input with a script');
        if (inp.witness.length !== 2) throw new Error('witness of ' + inp.witness.length + ' items');
        [sig, pubkey] = inp.witness;
        const expected = bitcoin.payments.p2wpkh({ pubkey, network }).output;
        if (!expected.equals(prevScript)) throw new Error('key does not match the spent script');
        const scriptCode = bitcoin.payments.p2pkh({ pubkey, network }).output;
        hash = tx.hashForWitnessV0(i, scriptCode, prev.value, bitcoin.Transaction.SIGHASH_ALL);
      } else {
        entry.kind = 'p2pkh';
        const chunks = bitcoin.script.decompile(inp.script);
        if (!chunks || chunks.length !== 2) throw new Error('input script is not <sig> <pubkey>');
        [sig, pubkey] = chunks;
        const expected = bitcoin.payments.p2pkh({ pubkey, network }).output;
        if (!expected.equals(prevScript)) throw new Error('key does not match the spent script');
        hash = tx.hashForSignature(i, prevScript, bitcoin.Transaction.SIGHASH_ALL);
      }
      entry.pubkey = Buffer.from(pubkey).toString('hex');
      const decoded = bitcoin.script.signature.decode(sig); // strict DER (BIP-66)
      if (decoded.hashType !== bitcoin.Transaction.SIGHASH_ALL) throw new Error('sighash type ' + decoded.hashType);
      entry.verified = ecc.verify(hash, pubkey, decoded.signature, true);
    } catch (e) {
      entry.error = String(e.message || e);
    }
    out.inputs.push(entry);
  });
  tx.outs.forEach((o) => {
    let address = null;
    try {
      address = bitcoin.address.fromOutputScript(o.script, network);
    } catch (e) {
      address = null;
    }
    out.outputs.push({ address, script: Buffer.from(o.script).toString('hex'), value: o.value });
  });
  return out;
}

let text = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (c) => (text += c));
process.stdin.on('end', () => {
  try {
    process.stdout.write(JSON.stringify(main(JSON.parse(text))));
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e.message || e) }));
  }
});
