// One ECHONET Lite device played by echonet-lite (independent code), for the
// tests in network namespaces:
//   node el_device.js battery|solar ADDRESS SERIAL
// It answers Get and SetC of its object and of its node profile; a write
// changes the value that later reads give.
'use strict';
const EL = require('echonet-lite');

const [kind, address, serial] = process.argv.slice(2);
const text = (s, width) => { const b = Array.from(Buffer.from(s, 'ascii')); while (b.length < width) b.push(0); return b.slice(0, width); };

const common = {
  '80': [0x30], '81': [0x00], '82': [0x00, 0x00, 0x4a, 0x00], '88': [0x42], '8a': [0x00, 0x00, 0x77],
  '8c': text(kind === 'battery' ? 'ELBATT-01' : 'ELPV-01', 12), '8d': text(serial, 12),
  '83': [0xfe, 0x00, 0x00, 0x77].concat(text(serial, 13)),
  '9d': [0x01, 0x80], '9e': [0x01, 0x80],
};
const own = kind === 'battery'
  ? { eoj: '027d01', props: { 'e5': [0x32], 'ca': [0x00, 0x64, 0x00, 0xc8], 'd3': [0x00, 0x00, 0x01, 0xf4], 'e2': [0x00, 0x00, 0x27, 0x10] } }
  : { eoj: '027901', props: { 'e0': [0x01, 0xf4], 'e1': [0x00, 0x00, 0x30, 0x39], 'e5': [0x64], 'e8': [0x0b, 0xb8] } };
const details = { [own.eoj]: Object.assign({}, common, own.props) };
// Get property map in list form (fewer than 16 properties).
const epcs = Object.keys(details[own.eoj]).concat(['9f']).sort();
details[own.eoj]['9f'] = [epcs.length].concat(epcs.map((e) => parseInt(e, 16)));

EL.initialize([own.eoj], (rinfo, els) => {
  if (els.DEOJ.substr(0, 4) !== own.eoj.substr(0, 4)) return;
  if (els.ESV === EL.GET) EL.replyGetDetail(rinfo, els, details);
  if (els.ESV === EL.SETC) {
    // echonet-lite confirms a write of a property it holds but keeps the old value: keep the new one.
    for (const epc of Object.keys(els.DETAILs)) {
      if (details[own.eoj][epc] && epc !== '9f') details[own.eoj][epc] = EL.toHexArray(els.DETAILs[epc]);
    }
    EL.replySetDetail(rinfo, els, details);
  }
}, 4, { v4: address, ignoreMe: true, autoGetProperties: false, debugMode: false }).then(() => {
  console.log('el_device: ready ' + kind + ' ' + address + ' ' + serial + ' map ' + epcs.length);
});
