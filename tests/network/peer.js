// An independent network MIDI participant for the tests: npm's rtpmidi 1.0.0 on the
// loopback. Usage:
//   node peer.js invite PORT NAME LOCALPORT CUES...   invites 127.0.0.1:PORT, sends a GO for each cue, says BY
//   node peer.js answer NAME LOCALPORT CUES...        waits to be invited, sends the GOs, says BY
// A cue is CUE or CUE/LIST. With the one cue "-", the cues are read from standard input,
// a line each, once "ready" is printed, and BY is said at its end: a test then chooses
// the moment each GO leaves.
// Prints "sent CUE" for each GO, once the clocks are in step (it drops messages before);
// answering, "listening" once its ports are open.
'use strict';
const rtpmidi = require('rtpmidi');

const [mode, ...rest] = process.argv.slice(2);
const remotePort = mode === 'invite' ? Number(rest.shift()) : 0;
const name = rest.shift();
const localPort = Number(rest.shift());
const cues = rest;

const session = rtpmidi.manager.createSession({ localName: name, bonjourName: name, port: localPort, published: false });

// One packet a message: several SysEx in one packet lose their F0 (its bug 2).
session.bundle = false;

// A GO for "CUE" or "CUE/LIST".
function go(cue) {
    const [number, list] = cue.split('/');
    const fields = list === undefined ? [...Buffer.from(number, 'ascii')] : [...Buffer.from(number, 'ascii'), 0x00, ...Buffer.from(list, 'ascii')];
    return [0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, ...fields, 0xF7];
}

function send(cue) {
    session.sendMessage(Date.now() * 10, go(cue));
    console.log('sent ' + cue);
}

function bye() {
    setTimeout(() => rtpmidi.manager.reset(() => process.exit(0)), 300);
}

function sendFromInput() {
    const lines = require('readline').createInterface({ input: process.stdin });
    lines.on('line', (line) => send(line.trim()));
    lines.on('close', bye);
    console.log('ready');
}

function sendAll(stream) {
    const ready = setInterval(() => {
        if (stream.latency === null || stream.timeDifference === null)
            return;

        clearInterval(ready);

        if (cues.length === 1 && cues[0] === '-')
            return sendFromInput();

        let i = 0;
        const next = setInterval(() => {
            if (i === cues.length) {
                clearInterval(next);
                bye();
                return;
            }
            send(cues[i++]);
        }, 50);
    }, 50);
}

session.on('ready', () => {
    if (mode === 'invite')
        session.connect({ address: '127.0.0.1', port: remotePort });
    else
        console.log('listening');
});

// Invited, its stream is there at once; inviting, once the invitation is accepted.
session.on('streamAdded', (event) => {
    if (mode === 'answer')
        sendAll(event.stream);
    else
        event.stream.on('established', () => sendAll(event.stream));
});
setTimeout(() => { console.log('timed out'); process.exit(1); }, 30000);
