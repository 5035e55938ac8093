// The independent side of the differential tests: reads a JSON list of
// operations (file named by the first argument), prints a JSON list of
// results. Byte strings are hex.
import { readFileSync } from 'node:fs';
import { ml_kem768, ml_kem1024 } from '@noble/post-quantum/ml-kem.js';
import { ml_kem768_x25519 } from '@noble/post-quantum/hybrid.js';
import { ml_dsa44, ml_dsa65, ml_dsa87 } from '@noble/post-quantum/ml-dsa.js';
import { CipherSuite, HkdfSha256, HkdfSha384, Aes256Gcm } from '@hpke/core';
import { MlKem768, MlKem1024 } from '@hpke/ml-kem';
import { XWing } from '@hpke/hybridkem-x-wing';

const INFO = new TextEncoder().encode('morvelin-classic-key-hpke-v1');
const hex = (b) => Buffer.from(b).toString('hex');
const bytes = (h) => new Uint8Array(Buffer.from(h, 'hex'));

const suites = {
  MLKEM768: () => new CipherSuite({ kem: new MlKem768(), kdf: new HkdfSha256(), aead: new Aes256Gcm() }),
  MLKEM1024: () => new CipherSuite({ kem: new MlKem1024(), kdf: new HkdfSha384(), aead: new Aes256Gcm() }),
  MLKEM768X25519: () => new CipherSuite({ kem: new XWing(), kdf: new HkdfSha256(), aead: new Aes256Gcm() }),
};
const kems = { MLKEM768: ml_kem768, MLKEM1024: ml_kem1024, MLKEM768X25519: ml_kem768_x25519 };
const dsas = { 'ML-DSA-44': ml_dsa44, 'ML-DSA-65': ml_dsa65, 'ML-DSA-87': ml_dsa87 };
const encSizes = { MLKEM768: 1088, MLKEM1024: 1568, MLKEM768X25519: 1120 };

async function run(op) {
  switch (op.op) {
    case 'kemKeygen':
      return { pk: hex(kems[op.suite].keygen(bytes(op.seed)).publicKey) };
    case 'seal': {
      const suite = suites[op.suite]();
      const pk = await suite.kem.importKey('raw', bytes(op.pk), true);
      const sender = await suite.createSenderContext({ recipientPublicKey: pk, info: INFO });
      const ct = await sender.seal(bytes(op.pt), bytes(op.aad));
      return { ct: hex(sender.enc) + hex(ct) };
    }
    case 'open': {
      const suite = suites[op.suite]();
      const sk = await suite.kem.importKey('raw', bytes(op.sk), false);
      const all = bytes(op.ct);
      const n = encSizes[op.suite];
      const recipient = await suite.createRecipientContext({ recipientKey: sk, enc: all.slice(0, n), info: INFO });
      try {
        return { pt: hex(await recipient.open(all.slice(n), bytes(op.aad))) };
      } catch (e) {
        return { error: String(e) };
      }
    }
    case 'dsaKeygen': {
      const k = dsas[op.set].keygen(bytes(op.seed));
      return { pk: hex(k.publicKey), sk: hex(k.secretKey) };
    }
    case 'dsaSign': {
      const k = dsas[op.set].keygen(bytes(op.seed));
      return { sig: hex(dsas[op.set].sign(bytes(op.msg), k.secretKey)) };
    }
    case 'dsaVerify':
      return { ok: dsas[op.set].verify(bytes(op.sig), bytes(op.msg), bytes(op.pk)) };
    default:
      throw new Error(`unknown operation ${op.op}`);
  }
}

const ops = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const out = [];
for (const op of ops) out.push(await run(op));
process.stdout.write(JSON.stringify(out));
