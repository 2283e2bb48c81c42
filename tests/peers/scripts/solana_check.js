// A second implementation's view of Solana transfers, keys and derived addresses, by
// @solana/web3.js. Reads one JSON object on stdin with a "task":
//   "sol":  { signed (base64), message (hex), sender, recipient, blockhash (base58), lamports (text) }
//           -> the message web3.js itself compiles for SystemProgram.transfer, compared byte for byte
//   "spl":  { signed, message, sender, recipient, mint, blockhash, amount (text), decimals }
//           -> the instructions decoded from our message, compared with the expected ones
//   "pda":  { cases: [ { owner, mint } ] } -> associated token and metadata accounts
//   "curve": { points: [hex] } -> PublicKey.isOnCurve of each
//   "slip10": { seed (hex), index } -> the address of m/44'/501'/index'/0' (own SLIP-0010 here)
// Writes one JSON object with the findings ("error" when the input cannot be read).
'use strict';
const crypto = require('crypto');
const web3 = require('@solana/web3.js');

const TOKEN = new web3.PublicKey('TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA');
const ATA = new web3.PublicKey('ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL');
const META = new web3.PublicKey('metaqbxxUerdq28cj1RbAWkYQm3ybzjb6a8bt518x1s');

function u64(text) {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt(text));
  return b;
}

function signedView(signedB64, messageHex) {
  const wire = Buffer.from(signedB64, 'base64');
  const tx = web3.Transaction.from(wire);
  return {
    tx,
    signatureCount: wire[0],
    signatureValid: tx.verifySignatures(),
    messageMatches: tx.serializeMessage().toString('hex') === messageHex,
    feePayer: tx.feePayer ? tx.feePayer.toBase58() : null,
  };
}

function metas(ix) {
  return ix.keys.map((k) => ({ pubkey: k.pubkey.toBase58(), signer: k.isSigner, writable: k.isWritable }));
}

function sol(input) {
  const view = signedView(input.signed, input.message);
  const from = new web3.PublicKey(input.sender);
  const to = new web3.PublicKey(input.recipient);
  const own = new web3.Transaction({ feePayer: from, recentBlockhash: input.blockhash }).add(
    web3.SystemProgram.transfer({ fromPubkey: from, toPubkey: to, lamports: BigInt(input.lamports) }),
  );
  const compiled = own.compileMessage().serialize().toString('hex');
  const decoded = web3.SystemInstruction.decodeTransfer(view.tx.instructions[0]);
  return {
    signatureCount: view.signatureCount,
    signatureValid: view.signatureValid,
    messageMatches: view.messageMatches,
    feePayer: view.feePayer,
    compiledEqual: compiled === input.message,
    compiled,
    instructions: view.tx.instructions.length,
    transfer: {
      from: decoded.fromPubkey.toBase58(),
      to: decoded.toPubkey.toBase58(),
      lamports: decoded.lamports.toString(),
    },
    blockhash: view.tx.recentBlockhash,
  };
}

function spl(input) {
  const view = signedView(input.signed, input.message);
  const sender = new web3.PublicKey(input.sender);
  const recipient = new web3.PublicKey(input.recipient);
  const mint = new web3.PublicKey(input.mint);
  const [fromAta] = web3.PublicKey.findProgramAddressSync([sender.toBuffer(), TOKEN.toBuffer(), mint.toBuffer()], ATA);
  const [toAta] = web3.PublicKey.findProgramAddressSync([recipient.toBuffer(), TOKEN.toBuffer(), mint.toBuffer()], ATA);
  const m = (pubkey, signer, writable) => ({ pubkey: pubkey.toBase58(), signer, writable });
  const expected = [
    {
      program: ATA.toBase58(),
      keys: [
        m(sender, true, true),
        m(toAta, false, true),
        m(recipient, false, false),
        m(mint, false, false),
        m(web3.SystemProgram.programId, false, false),
        m(TOKEN, false, false),
      ],
      data: '01',
    },
    {
      program: TOKEN.toBase58(),
      // Flags are the message's: the owner is the fee payer, so it reads as writable here too.
      keys: [m(fromAta, false, true), m(mint, false, false), m(toAta, false, true), m(sender, true, true)],
      data: Buffer.concat([Buffer.from([12]), u64(input.amount), Buffer.from([input.decimals & 0xff])]).toString('hex'),
    },
  ];
  const actual = view.tx.instructions.map((ix) => ({
    program: ix.programId.toBase58(),
    keys: metas(ix),
    data: Buffer.from(ix.data).toString('hex'),
  }));
  const message = web3.Message.from(Buffer.from(input.message, 'hex'));
  return {
    signatureCount: view.signatureCount,
    signatureValid: view.signatureValid,
    messageMatches: view.messageMatches,
    reserialised: message.serialize().toString('hex') === input.message,
    feePayer: view.feePayer,
    instructionsEqual: JSON.stringify(actual) === JSON.stringify(expected),
    actual,
    expected,
    header: message.header,
    blockhash: message.recentBlockhash,
    senderTokenAccount: fromAta.toBase58(),
    recipientTokenAccount: toAta.toBase58(),
  };
}

function pda(input) {
  return {
    results: input.cases.map(({ owner, mint }) => {
      const o = new web3.PublicKey(owner);
      const t = new web3.PublicKey(mint);
      const [ata] = web3.PublicKey.findProgramAddressSync([o.toBuffer(), TOKEN.toBuffer(), t.toBuffer()], ATA);
      const [meta] = web3.PublicKey.findProgramAddressSync([Buffer.from('metadata'), META.toBuffer(), t.toBuffer()], META);
      return { tokenAccount: ata.toBase58(), metadata: meta.toBase58() };
    }),
  };
}

function curve(input) {
  return { onCurve: input.points.map((hex) => web3.PublicKey.isOnCurve(Buffer.from(hex, 'hex'))) };
}

function slip10(input) {
  const hmac = (key, data) => crypto.createHmac('sha512', key).update(data).digest();
  let I = hmac(Buffer.from('ed25519 seed'), Buffer.from(input.seed, 'hex'));
  for (const index of [44, 501, input.index, 0]) {
    const data = Buffer.alloc(37);
    I.copy(data, 1, 0, 32);
    data.writeUInt32BE((index | 0x80000000) >>> 0, 33);
    I = hmac(I.subarray(32), data);
  }
  const pair = web3.Keypair.fromSeed(I.subarray(0, 32));
  return { address: pair.publicKey.toBase58(), key: I.subarray(0, 32).toString('hex') };
}

const tasks = { sol, spl, pda, curve, slip10 };

let text = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (c) => (text += c));
process.stdin.on('end', () => {
  try {
    const input = JSON.parse(text);
    const task = tasks[input.task];
    if (!task) throw new Error('unknown task ' + input.task);
    process.stdout.write(JSON.stringify(task(input)));
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e.stack || e) }));
  }
});
