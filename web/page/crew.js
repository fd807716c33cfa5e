// The crew view's page: reads the live feed (/events) and draws the last MSC message
// as the monitor's window does, with the recent messages below it.
//
// The feed is read with fetch rather than EventSource, so that the page sees the
// server's keep-alive comments (and so can tell a silent connection from a dead one)
// and sets Last-Event-ID itself when it reconnects.
'use strict';

const silenceLimitMs = 20000;
const retryDelayMs = 2000;
const maxRows = 1000;

// The arrival flash of the window: solid green, then fading into the ground, while the
// text brightens from dark grey to white.
const flashMs = 1250;
const flashFrames = [
    { backgroundColor: '#00ff3e', offset: 0 },
    { backgroundColor: '#00ff3e', offset: 0.24 },
    { backgroundColor: '#1c1c1c', offset: 1 },
];
const textFrames = [
    { color: 'rgb(56, 56, 56)', offset: 0 },
    { color: 'rgb(66, 66, 66)', offset: 0.2 },
    { color: 'rgb(81, 81, 81)', offset: 0.4 },
    { color: 'rgb(105, 105, 105)', offset: 0.6 },
    { color: 'rgb(149, 149, 149)', offset: 0.8 },
    { color: 'rgb(223, 223, 223)', offset: 0.96 },
    { color: 'rgb(255, 255, 255)', offset: 1 },
];

const byId = (id) => document.getElementById(id);
const picture = byId('picture');
const rows = byId('rows');

let lastEventId = null;
let connection = 0;
let abortFeed = null;
let silenceTimer = null;
let numMissed = 0;

function showMessage(msc, isLive) {
    byId('waiting').hidden = true;
    byId('message').hidden = false;
    byId('deviceId').textContent = 'Id: ' + msc.deviceId;
    byId('command').textContent = msc.commandName;
    byId('format').textContent = msc.commandFormatName;
    byId('list').textContent = msc.cueList ? 'List:' + msc.cueList : '';
    byId('path').textContent = msc.cuePath ? 'Path:' + msc.cuePath : '';
    byId('cue').textContent = msc.cueNumber;

    // Only a message that arrives now flashes; one caught up on is news of the past.
    if (isLive) {
        picture.animate(flashFrames, { duration: flashMs });
        byId('message').animate(textFrames, { duration: flashMs });
    }
}

function addRow(msc) {
    const row = document.createElement('tr');
    const cells = [
        ['time', '', msc.time ? msc.time.slice(11, 23) : ''],
        ['source', '', msc.source || ''],
        ['id', 'Id', String(msc.deviceId)],
        ['format', '', msc.commandFormatName],
        ['command', '', msc.commandName],
        ['cue', 'Cue', msc.cueNumber],
        ['list', 'List', msc.cueList],
        ['path', 'Path', msc.cuePath],
    ];

    for (const [name, label, text] of cells) {
        const cell = document.createElement('td');
        cell.className = 'cell-' + name;
        cell.textContent = text;

        if (label)
            cell.dataset.label = label;

        row.append(cell);
    }

    rows.prepend(row);

    while (rows.rows.length > maxRows)
        rows.lastElementChild.remove();
}

// Something that happened to a source, as a row of the history: no flash.
function addNote(note) {
    const row = document.createElement('tr');
    row.className = 'note';
    const time = document.createElement('td');
    time.className = 'cell-time';
    time.textContent = note.time ? note.time.slice(11, 23) : '';
    const source = document.createElement('td');
    source.className = 'cell-source';
    source.textContent = note.source || '';
    const text = document.createElement('td');
    text.colSpan = 6;
    text.className = 'cell-note';
    text.textContent = note.text;
    row.append(time, source, text);
    rows.prepend(row);

    while (rows.rows.length > maxRows)
        rows.lastElementChild.remove();
}

function noteMissed(count) {
    numMissed += count;
    const missed = byId('missed');
    missed.textContent = numMissed + (numMissed === 1 ? ' message was' : ' messages were')
                       + ' missed while the connection was lost, and are no longer kept.';
    missed.hidden = false;
}

function setLive(isLive) {
    document.body.classList.toggle('stale', !isLive);
    byId('connectionLost').hidden = isLive;

    if (!isLive)
        picture.getAnimations({ subtree: true }).forEach((animation) => animation.cancel());
}

// One frame of the feed: its lines up to the blank line.
function handleFrame(frame, state) {
    let event = 'message', data = null, id = null;

    for (const line of frame.split('\n')) {
        // The server's comment after what was caught up on: what follows arrives now.
        if (line === ': live')
            state.isLive = true;

        if (line === '' || line.startsWith(':'))
            continue;

        const colon = line.indexOf(':');
        const field = colon < 0 ? line : line.slice(0, colon);
        const value = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');

        if (field === 'event')
            event = value;
        else if (field === 'data')
            data = data === null ? value : data + '\n' + value;
        else if (field === 'id')
            id = value;
    }

    if (event === 'lost' && data !== null) {
        noteMissed(JSON.parse(data).lost);
    } else if (event === 'note' && data !== null) {
        addNote(JSON.parse(data));
    } else if (event === 'notice' && data !== null) {
        const notice = byId('notice');
        notice.textContent = JSON.parse(data).text;
        notice.hidden = false;
    } else if (event === 'message' && data !== null) {
        const msc = JSON.parse(data);
        lastEventId = id !== null ? id : lastEventId;
        showMessage(msc, state.isLive);
        addRow(msc);
    }
}

function connect() {
    const thisConnection = ++connection;
    const controller = new AbortController();
    const headers = lastEventId !== null ? { 'Last-Event-ID': lastEventId } : {};
    const state = { isLive: false };

    const lost = () => {
        if (thisConnection !== connection)
            return;

        ++connection;
        clearTimeout(silenceTimer);
        controller.abort();
        setLive(false);
        setTimeout(connect, retryDelayMs);
    };

    const heardFrom = () => {
        clearTimeout(silenceTimer);
        silenceTimer = setTimeout(lost, silenceLimitMs);
    };

    heardFrom();

    fetch('/events', { headers, cache: 'no-store', signal: controller.signal })
        .then(async (response) => {
            if (!response.ok || !response.body)
                throw new Error('the feed answered ' + response.status);

            setLive(true);
            const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
            let pending = '';

            for (;;) {
                const { value, done } = await reader.read();

                if (done || thisConnection !== connection)
                    break;

                heardFrom();
                pending += value.replace(/\r\n?/g, '\n');

                for (let end; (end = pending.indexOf('\n\n')) >= 0; pending = pending.slice(end + 2))
                    handleFrame(pending.slice(0, end), state);
            }

            throw new Error('the feed ended');
        })
        .catch(lost);
}

connect();
