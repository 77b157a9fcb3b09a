// echonet-lite's own frame parser and builder for the tests, with no network:
//   node el_peer.js parse HEX...   one JSON line per frame (EL.parseBytes; null when it refuses), its
//                                  properties as [EPC, EDT] pairs in EPC order
//   node el_peer.js map HEX...     one JSON array per property-map EDT in bitmap form (EL.parseMapForm2)
//   node el_peer.js build JSON...  one hex line per ELDATA object (EL.sendELDATA, the datagram kept, not sent)
'use strict';
const EL = require('echonet-lite');

const hexToBytes = (hex) => Array.from(Buffer.from(hex, 'hex'));
let built = null;
// The builder hands its datagram to sendBase: keep it instead of sending it.
EL.sendBase = (ip, buffer) => { built = Buffer.from(buffer); return 0; };

const [mode, ...args] = process.argv.slice(2);
for (const arg of args) {
  if (mode === 'parse') {
    let result;
    try {
      const parsed = EL.parseBytes(hexToBytes(arg));
      result = parsed ? {
        TID: parsed.TID, SEOJ: parsed.SEOJ, DEOJ: parsed.DEOJ, ESV: parsed.ESV, OPC: parsed.OPC,
        DETAILs: Object.keys(parsed.DETAILs).sort().map((epc) => [epc, parsed.DETAILs[epc]]),
      } : null;
    } catch (e) {
      result = { error: String(e.message || e) };
    }
    console.log(JSON.stringify(result === undefined ? null : result));
  } else if (mode === 'map') {
    console.log(JSON.stringify(EL.parseMapForm2(hexToBytes(arg))));
  } else if (mode === 'build') {
    built = null;
    const eldata = JSON.parse(arg);
    // sendELDATA always takes the next TID of its own counter (its test for a
    // given TID is always true): set the counter to just before the one asked.
    const tid = (parseInt(eldata.TID, 16) + 0xFFFF) & 0xFFFF;
    EL.tid = [tid >> 8, tid & 0xFF];
    EL.sendELDATA('127.0.0.1', eldata);
    console.log(built ? built.toString('hex') : '');
  } else {
    console.error('usage: el_peer.js parse|map|build ARG...');
    process.exit(2);
  }
}
