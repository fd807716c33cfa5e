// The crew view's page: reads the live feed (/events) and draws the last MSC message
// as the monitor's window does, a tile for each department (where its cue list is),
// and the recent messages below.
//
// A viewer may choose departments (kept in the browser, and given by the address as
// /?dept=lighting.1.2&dept=sound.1): the picture, the tiles and the history then show
// only those, and only they flash. The server sends every viewer the same.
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
const flashSolidMs = 0.24 * flashMs;
const flashFrames = [
    { backgroundColor: '#00ff3e', offset: 0 },
    { backgroundColor: '#00ff3e', offset: flashSolidMs / flashMs },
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
const tiles = byId('tiles');
const storageKey = 'cindravox.departments';

let lastEventId = null;
let connection = 0;
let silenceTimer = null;
let numMissed = 0;

// The recent messages and notes, oldest first, so that a new choice can redraw them.
const recent = [];

// Every department's state by its key, whatever the choice; and its tile, where shown.
const departments = new Map();
const tileOf = new Map();

// The server's clock less this browser's, for the times since arrival.
let clockSkewMs = 0;

// The server's offset from UTC (from its board), for the day that its times fall on;
// null until the board comes, when this browser's own day stands in.
let serverOffsetMs = null;

// A quiet spell this long ends a performance (the server's --performance-gap): after it
// the picture and the board show the last performance, dimmed and with its date, until
// the next performance's first message.
let performanceGapMs = 45 * 60000;

// The chosen departments' keys, or null for all of them.
let chosen = readChoice();

function readChoice() {
    const fromAddress = new URLSearchParams(location.search).getAll('dept').filter((key) => key !== '');

    if (fromAddress.length > 0) {
        saveChoice(fromAddress);
        return new Set(fromAddress);
    }

    try {
        const kept = JSON.parse(localStorage.getItem(storageKey));
        return Array.isArray(kept) && kept.length > 0 ? new Set(kept.map(String)) : null;
    } catch (e) {
        return null;
    }
}

function saveChoice(keys) {
    try {
        if (keys === null)
            localStorage.removeItem(storageKey);
        else
            localStorage.setItem(storageKey, JSON.stringify(keys));
    } catch (e) {
        // A browser that keeps nothing still has the address.
    }
}

function addressOfChoice() {
    if (chosen === null)
        return location.pathname;

    const query = new URLSearchParams();

    for (const key of chosen)
        query.append('dept', key);

    return location.pathname + '?' + query.toString();
}

// Whether an all-call (ALL_OFF, RESTORE, RESET) concerns a department: its device id and
// format, where the server gives them; null stands for every device or every format.
function concerns(allCall, state) {
    return (allCall.deviceId === null || allCall.deviceId === state.deviceId)
        && (allCall.commandFormat === null || allCall.commandFormat === state.commandFormat);
}

function isChosen(msc) {
    if (chosen === null)
        return true;

    return chosen.has(msc.department) || (msc.departments || []).some((state) => chosen.has(state.department))
        || (msc.allCall !== undefined && [...chosen].some((key) => departments.has(key) && concerns(msc.allCall, departments.get(key))));
}

// A cue is always shown whole: its width in ems, measured once per text, lets the style
// shrink it to fit its box at every page size, with no measuring at a resize.
const measuring = document.createElement('canvas').getContext('2d');
const pageFont = getComputedStyle(document.body).fontFamily;
const widthsInEms = new Map();

function fitCue(element, text, weight) {
    const key = weight + ' ' + text;
    let ems = widthsInEms.get(key);

    if (ems === undefined) {
        measuring.font = weight + ' 100px ' + pageFont;
        ems = measuring.measureText(text).width / 100;

        // A sender that makes up cues can't grow the cache without end.
        if (widthsInEms.size >= 1024)
            widthsInEms.clear();

        widthsInEms.set(key, ems);
    }

    element.textContent = text;
    element.style.setProperty('--cue-ems', Math.max(ems, 0.5).toFixed(3));
}

function showMessage(msc, isLive) {
    byId('waiting').hidden = true;
    byId('message').hidden = false;
    byId('deviceId').textContent = 'Id: ' + msc.deviceId;
    byId('command').textContent = msc.commandName;
    byId('format').textContent = msc.commandFormatName;
    byId('list').textContent = msc.cueList ? 'List:' + msc.cueList : '';
    byId('path').textContent = msc.cuePath ? 'Path:' + msc.cuePath : '';
    fitCue(byId('cue'), msc.cueNumber, 'normal');

    // Only a message that arrives now flashes; one caught up on is news of the past.
    if (isLive)
        flash(picture, byId('message'));
}

const pad = (n) => String(n).padStart(2, '0');

// The day (YYYY-MM-DD) on the server's calendar at an instant.
function serverDay(ms) {
    if (serverOffsetMs === null) {
        const local = new Date(ms);
        return local.getFullYear() + '-' + pad(local.getMonth() + 1) + '-' + pad(local.getDate());
    }

    return new Date(ms + serverOffsetMs).toISOString().slice(0, 10);
}

// A row's time, with its date where it is not today's: after a restart the history
// holds the last performance's messages too.
function formatRowTime(time) {
    if (!time)
        return '';

    const day = time.slice(0, 10);
    return (day !== serverDay(Date.now() + clockSkewMs) ? day + ' ' : '') + time.slice(11, 23);
}

function makeRow(msc) {
    const row = document.createElement('tr');

    // The cue that the command names, a STOP's or a LOAD's too; the picture keeps to a GO's.
    const cue = msc.namedCue || { number: msc.cueNumber, list: msc.cueList, path: msc.cuePath };
    const cells = [
        ['time', '', formatRowTime(msc.time)],
        ['source', '', msc.source || ''],
        ['id', 'Id', String(msc.deviceId)],
        ['format', '', msc.commandFormatName],
        ['command', '', msc.commandName],
        ['cue', 'Cue', cue.number],
        ['list', 'List', cue.list],
        ['path', 'Path', cue.path],
        ['timecode', 'TC', msc.timecode || ''],
    ];

    for (const [name, label, text] of cells) {
        const cell = document.createElement('td');
        cell.className = 'cell-' + name;
        cell.textContent = text;

        if (label)
            cell.dataset.label = label;

        row.append(cell);
    }

    return row;
}

// Something that happened to a source, as a row of the history: no flash.
function makeNoteRow(note) {
    const row = document.createElement('tr');
    row.className = 'note';
    const time = document.createElement('td');
    time.className = 'cell-time';
    time.textContent = formatRowTime(note.time);
    const source = document.createElement('td');
    source.className = 'cell-source';
    source.textContent = note.source || '';
    const text = document.createElement('td');
    text.colSpan = 7;
    text.className = 'cell-note';
    text.textContent = note.text;
    row.append(time, source, text);
    return row;
}

function remember(item) {
    recent.push(item);

    if (recent.length > maxRows)
        recent.splice(0, recent.length - maxRows);
}

function makeItemRow(item) {
    return item.note !== undefined ? makeNoteRow(item.note) : makeRow(item.msc);
}

// Rows are made when drawn, and only as many as the history shows.
function showRow(item) {
    pendingRows.push(item);

    if (pendingRows.length > maxRows)
        pendingRows.splice(0, pendingRows.length - maxRows);

    drawSoon();
}

// Notes concern sources, not departments: every choice shows them.
function isShown(item) {
    return item.note !== undefined || isChosen(item.msc);
}

// A choice that hides every message that came says so, not that none came.
function sayWaiting() {
    const hidden = chosen !== null && recent.some((item) => item.msc !== undefined);
    byId('waiting').textContent = hidden ? 'No message for the chosen departments (Departments, below)'
                                         : 'Waiting for midi messages';
}

function redrawHistory() {
    pendingRows.length = 0;
    pendingPicture = null;
    const shownRows = recent.filter(isShown).map(makeItemRow);
    rows.replaceChildren(...shownRows.reverse());

    const last = recent.findLast((item) => item.msc !== undefined && isChosen(item.msc));

    if (last) {
        showMessage(last.msc, false);
    } else {
        sayWaiting();
        byId('waiting').hidden = false;
        byId('message').hidden = true;
    }
}

// The board: one tile per department, in the server's order (format, device id, list).
function compareDepartments(a, b) {
    return a.commandFormat - b.commandFormat || a.deviceId - b.deviceId
        || a.cueList.localeCompare(b.cueList, 'en', { numeric: true }) || (a.cueList < b.cueList ? -1 : a.cueList > b.cueList ? 1 : 0);
}

function formatAge(ms) {
    const seconds = Math.max(0, Math.floor(ms / 1000));

    if (seconds < 60)
        return seconds + ' s ago';

    if (seconds < 3600)
        return Math.floor(seconds / 60) + ' min ago';

    if (seconds < 86400)
        return Math.floor(seconds / 3600) + ' h ' + Math.floor(seconds % 3600 / 60) + ' min ago';

    return Math.floor(seconds / 86400) + ' d ago';
}

function makeTile() {
    const tile = document.createElement('article');
    tile.className = 'tile';

    for (const part of ['name', 'cue', 'command', 'previous', 'age']) {
        const element = document.createElement(part === 'cue' ? 'strong' : 'span');
        element.className = 'tile-' + part;
        tile.append(element);
    }

    return tile;
}

function fillTile(tile, state) {
    const [name, cue, command, previous, age] = tile.children;
    tile.dataset.department = state.department;
    tile.dataset.arrival = String(Date.parse(state.time));
    name.textContent = state.name;
    fitCue(cue, state.cueNumber || '\u2013', 'bold');
    command.textContent = state.commandName + (state.cuePath ? ' \u00b7 Path ' + state.cuePath : '');
    previous.textContent = state.previousCueNumber ? 'before: ' + state.previousCueNumber : '';
    age.textContent = formatAge(Date.now() + clockSkewMs - Number(tile.dataset.arrival));
}

// A new flash replaces the one running, so that a burst leaves one animation, not hundreds.
// The running ones are kept here: asking an element for its animations costs a style
// update each time.
const flashes = new WeakMap();

function flash(element, textElement) {
    (flashes.get(element) || []).forEach((animation) => animation.cancel());
    flashes.set(element, [element.animate(flashFrames, { duration: flashMs }),
                          textElement.animate(textFrames, { duration: flashMs })]);
}

function redrawBoard() {
    const shownStates = [...departments.values()]
        .filter((state) => chosen === null || chosen.has(state.department))
        .sort(compareDepartments);

    tileOf.clear();
    tiles.replaceChildren(...shownStates.map((state) => {
        const tile = makeTile();
        fillTile(tile, state);
        tileOf.set(state.department, tile);
        return tile;
    }));

    tiles.classList.toggle('single', shownStates.length === 1);
    markTiles();
}

// What arrives is drawn once per frame: a burst of a thousand messages a second changes
// the picture and each tile many times between two frames.
const pendingStates = new Map();
const pendingRows = [];
const rowsIntervalMs = 250;
const tilesIntervalMs = 100;
let pendingPicture = null;
let framePending = false;

function drawSoon() {
    if (!framePending) {
        framePending = true;
        requestAnimationFrame(drawFrame);
    }
}

// Draws at most once an interval: the first change after a quiet spell at once, the rest
// of a burst together at the end of the interval. Returns whether it drew.
function throttled(intervalMs, draw) {
    let last = -Infinity;
    let timer = 0;

    return () => {
        const wait = last + intervalMs - performance.now();

        if (wait > 0) {
            if (!timer)
                timer = setTimeout(() => { timer = 0; drawSoon(); }, wait);

            return false;
        }

        last = performance.now();
        draw();
        return true;
    };
}

// Fifty tiles and the picture changing every frame cost the page more than a reader
// gains: in a burst they follow ten times a second. A thousand rows laid out again cost more than anything
// else on the page, and nobody reads rows faster: the history follows four times a second.
const drawTiles = throttled(tilesIntervalMs, drawPendingStates);

const drawRows = throttled(rowsIntervalMs, () => {
    const fragment = document.createDocumentFragment();
    fragment.append(...pendingRows.reverse().map(makeItemRow));
    pendingRows.length = 0;
    rows.prepend(fragment);

    while (rows.rows.length > maxRows)
        rows.lastElementChild.remove();
});

const drawPicture = throttled(tilesIntervalMs, () => {
    showMessage(pendingPicture.msc, pendingPicture.isLive);
    pendingPicture = null;
});

function drawFrame() {
    framePending = false;

    if (pendingPicture !== null)
        drawPicture();

    if (pendingStates.size > 0 || choiceListStale)
        drawTiles();

    if (pendingRows.length > 0)
        drawRows();
}

// A message's changes to the departments, made whole states: the rest of each state is
// the message's own, and the device id and format of a department it made too. An
// all-call comes once, however many departments it changed: it changes every one known
// here that it concerns (the server's, which says which it made and which it forgot)
// and leaves their cues.
function statesOf(msc) {
    const own = { command: msc.command, commandName: msc.commandName, time: msc.time, source: msc.source, id: msc.id };
    const called = msc.allCall === undefined ? []
        : [...departments.values()].filter((state) => concerns(msc.allCall, state)).map((state) => ({ ...state, ...own }));

    return called.concat((msc.departments || []).map((change) => ({
        deviceId: msc.deviceId,
        commandFormat: msc.commandFormat,
        commandFormatName: msc.commandFormatName,
        ...departments.get(change.department),
        ...change,
        ...own,
    })));
}

function takeStates(states, isLive) {
    for (const state of states) {
        const isNew = !departments.has(state.department);
        departments.set(state.department, state);
        const pending = pendingStates.get(state.department);
        pendingStates.set(state.department, { state,
                                              flash: isLive || (pending !== undefined && pending.flash),
                                              isNew: isNew || (pending !== undefined && pending.isNew) });
    }

    drawSoon();
}

// The departments that the server forgot to make room for new ones (a sender that makes
// up lists): their tiles go at once, their boxes in the choice with the next drawing.
let choiceListStale = false;

function forget(keys) {
    for (const key of keys) {
        departments.delete(key);
        pendingStates.delete(key);
        const tile = tileOf.get(key);

        if (tile) {
            tile.remove();
            tileOf.delete(key);
        }
    }

    if (keys.length > 0) {
        tiles.classList.toggle('single', tileOf.size === 1);
        choiceListStale = true;
        drawSoon();
    }
}

function drawPendingStates() {
    const changes = [...pendingStates.values()];
    pendingStates.clear();

    if (changes.some((change) => change.isNew && (chosen === null || chosen.has(change.state.department)))) {
        redrawBoard();
        updateChoiceList();
    } else if (choiceListStale || changes.some((change) => change.isNew)) {
        updateChoiceList();
    }

    for (const { state, flash: flashes } of changes) {
        const tile = tileOf.get(state.department);

        if (!tile)
            continue;

        fillTile(tile, state);

        // A flash still in its solid part need not start again: a department sent twenty
        // cues a second stays green either way, and the page is spared the restarts.
        const now = performance.now();

        if (flashes && !document.body.classList.contains('stale') && !(now - tile.flashedAt < flashSolidMs)) {
            tile.flashedAt = now;
            flash(tile, tile);
        }
    }

    markTiles();
}

function updateAges() {
    const now = Date.now() + clockSkewMs;

    for (const tile of tileOf.values())
        tile.lastElementChild.textContent = formatAge(now - Number(tile.dataset.arrival));

    updatePerformance();
}

// The time (as the server wrote it) of the last message known: a department's or the history's.
function lastMessageTime() {
    let last = null;
    const consider = (time) => {
        if (time && (last === null || Date.parse(time) > Date.parse(last)))
            last = time;
    };

    departments.forEach((state) => consider(state.time));
    const item = recent.findLast((entry) => entry.msc !== undefined);

    if (item)
        consider(item.msc.time);

    return last;
}

// Whether the last message belongs to a performance that has ended, and if so says so
// with its date on the picture and above the board.
function updatePerformance() {
    const last = lastMessageTime();
    const isPast = last !== null && Date.now() + clockSkewMs - Date.parse(last) >= performanceGapMs;
    document.body.classList.toggle('past', isPast);

    const text = isPast ? 'Last performance, ' + last.slice(0, 10) + ', last message at ' + last.slice(11, 16) : '';

    for (const id of ['pastPicture', 'pastBoard']) {
        const element = byId(id);

        if (element.textContent !== text)
            element.textContent = text;

        element.hidden = !isPast;
    }
}

// The choice of departments: every department known, each with a box.
function updateChoiceList() {
    choiceListStale = false;
    const list = byId('choiceList');
    const keys = new Set(departments.keys());

    if (chosen !== null)
        chosen.forEach((key) => keys.add(key));

    const ordered = [...keys].sort((a, b) => {
        const sa = departments.get(a), sb = departments.get(b);
        return sa && sb ? compareDepartments(sa, sb) : sa ? -1 : sb ? 1 : a.localeCompare(b);
    });

    list.replaceChildren(...ordered.map((key) => {
        const label = document.createElement('label');
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.value = key;
        box.checked = chosen !== null && chosen.has(key);
        box.addEventListener('change', choiceChanged);
        label.append(box, ' ' + (departments.has(key) ? departments.get(key).name : key));
        return label;
    }));

    byId('choiceAll').checked = chosen === null;
    const count = chosen === null ? 0 : chosen.size;
    byId('choiceSummary').textContent = chosen === null ? 'Departments: all'
        : 'Departments: ' + (count === 1 ? (departments.has([...chosen][0]) ? departments.get([...chosen][0]).name : [...chosen][0]) : count + ' chosen');
    const link = byId('choiceLink');
    link.href = addressOfChoice();
    link.textContent = new URL(link.href, location.href).href;
}

function choiceChanged(event) {
    if (event.target.id === 'choiceAll') {
        chosen = null;
    } else {
        const keys = [...byId('choiceList').querySelectorAll('input:checked')].map((box) => box.value);
        chosen = keys.length > 0 ? new Set(keys) : null;
    }

    saveChoice(chosen === null ? null : [...chosen]);
    history.replaceState(null, '', addressOfChoice());
    updateChoiceList();
    redrawBoard();
    redrawHistory();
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

    if (!isLive) {
        picture.getAnimations({ subtree: true }).forEach((animation) => animation.cancel());
        tiles.getAnimations({ subtree: true }).forEach((animation) => animation.cancel());
    }
}

// Timecode as the server last read it, and when this page heard it: the page runs it
// on from its rate between updates, so that it reads within a frame of the sender.
let timecode = null, timecodeHeardAt = 0;

// The server sends a running timecode at least once a second; beyond this, the page
// stops running it on rather than make up a timeline.
const timecodeRunOnLimitMs = 2500;

function framesPerSecond(tc) {
    return tc.dropFrame ? 30 : Math.round(tc.rate);
}

function framesPerDay(tc) {
    return tc.dropFrame ? 24 * 6 * 17982 : 24 * 3600 * framesPerSecond(tc);
}

// Drop-frame skips frame numbers 00 and 01 at each minute but every tenth.
function toFrameCount(tc, text) {
    const [h, m, s, f] = text.split(/[:;]/).map(Number);
    const numbered = ((h * 60 + m) * 60 + s) * framesPerSecond(tc) + f;
    const minutes = h * 60 + m;
    return tc.dropFrame ? numbered - 2 * (minutes - Math.floor(minutes / 10)) : numbered;
}

function fromFrameCount(tc, count) {
    let n = ((count % framesPerDay(tc)) + framesPerDay(tc)) % framesPerDay(tc);

    if (tc.dropFrame) {
        const tens = Math.floor(n / 17982), rest = n % 17982;
        n += 18 * tens + (rest >= 2 ? 2 * Math.floor((rest - 2) / 1798) : 0);
    }

    const fps = framesPerSecond(tc);
    const two = (value) => String(value).padStart(2, '0');
    return two(Math.floor(n / (fps * 3600))) + ':' + two(Math.floor(n / (fps * 60)) % 60) + ':'
         + two(Math.floor(n / fps) % 60) + (tc.dropFrame ? ';' : ':') + two(n % fps);
}

function timecodeNow() {
    if (timecode.state !== 'running')
        return timecode.time;

    const elapsedMs = Math.min(performance.now() - timecodeHeardAt, timecodeRunOnLimitMs);
    const frames = Math.floor(elapsedMs * timecode.rate / 1000);
    return fromFrameCount(timecode, toFrameCount(timecode, timecode.time) + (timecode.reverse ? -frames : frames));
}

function showTimecode(tc) {
    timecode = tc;
    timecodeHeardAt = performance.now();
    const strip = byId('timecode');
    strip.hidden = tc === null;

    if (tc === null)
        return;

    const states = { running: 'running', stopped: 'stopped', lost: 'lost', 'full frames only': 'located' };
    byId('timecodeState').textContent = (states[tc.state] || tc.state) + (tc.reverse && tc.state === 'running' ? ' in reverse' : '');
    byId('timecodeRate').textContent = tc.dropFrame ? '29.97 fps drop-frame' : tc.rate + ' fps';
    byId('timecodeKind').textContent = tc.kind;
    byId('timecodeSource').textContent = tc.source;
    strip.dataset.state = tc.state;
    drawTimecode();
}

function drawTimecode() {
    if (timecode === null)
        return;

    const text = timecodeNow();
    const time = byId('timecodeTime');

    if (time.textContent !== text)
        time.textContent = text;
}

// Every frame of the display, only the time's text, and only when it changed.
function runTimecode() {
    drawTimecode();
    requestAnimationFrame(runTimecode);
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
        const note = JSON.parse(data);
        remember({ note });
        showRow({ note });
    } else if (event === 'board' && data !== null) {
        // Where every department is as the viewer joins: it replaces whatever was caught up on.
        const board = JSON.parse(data);
        clockSkewMs = Date.parse(board.now) - Date.now() || 0;

        if (typeof board.performanceGap === 'number' && board.performanceGap > 0)
            performanceGapMs = board.performanceGap * 1000;

        const offset = /([+-])(\d\d):(\d\d)$/.exec(board.now || '');
        const newOffsetMs = offset ? (offset[1] === '-' ? -1 : 1) * (Number(offset[2]) * 60 + Number(offset[3])) * 60000 : null;

        // The rows drawn before the server's day was known are drawn again with it.
        if (newOffsetMs !== serverOffsetMs) {
            serverOffsetMs = newOffsetMs;
            redrawHistory();
        }

        departments.clear();
        board.departments.forEach((state) => departments.set(state.department, state));
        pendingStates.clear();
        redrawBoard();
        updateChoiceList();
        updatePerformance();
    } else if (event === 'alerts' && data !== null) {
        takeAlerts(JSON.parse(data));
    } else if (event === 'alert' && data !== null) {
        takeAlert(JSON.parse(data));
        drawAlerts();
    } else if (event === 'timecode' && data !== null) {
        showTimecode(JSON.parse(data));
    } else if (event === 'notice' && data !== null) {
        const notice = byId('notice');
        notice.textContent = JSON.parse(data).text;
        notice.hidden = false;
    } else if (event === 'message' && data !== null) {
        const msc = JSON.parse(data);
        lastEventId = id !== null ? id : lastEventId;
        remember({ msc });

        // What was caught up on is followed by the board, which says where each department is.
        if (state.isLive) {
            forget(msc.forgotten || []);
            takeStates(statesOf(msc), true);
            alertsSeeMessage(msc);
        }

        if (isChosen(msc)) {
            pendingPicture = { msc, isLive: state.isLive || (pendingPicture !== null && pendingPicture.isLive) };
            showRow({ msc });
        } else if (!byId('waiting').hidden) {
            sayWaiting();
        }

        // The next performance's first message makes the picture current again.
        if (state.isLive)
            updatePerformance();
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

// The alerts: what did not happen, as the server found it. Each marks the tile it
// concerns in amber for as long as it holds (a link followed late, a backup in step
// again, an input back end it; a skip, a back or a cue not in the reference last until
// the department's next message). A crew member may silence a department's alerts in
// this browser. Nothing here flashes: the green stays the sign of an arrival.
const silencedKey = 'cindravox.silencedAlerts';
const maxAlertsShown = 200;
let alerts = [];
const openByDepartment = new Map();
const goneSources = new Map();
let silenced = readSilenced();

function readSilenced() {
    try {
        const kept = JSON.parse(localStorage.getItem(silencedKey));
        return new Set(Array.isArray(kept) ? kept.map(String) : []);
    } catch (e) {
        return new Set();
    }
}

function setSilenced(key, isSilenced) {
    isSilenced ? silenced.add(key) : silenced.delete(key);

    try {
        localStorage.setItem(silencedKey, JSON.stringify([...silenced]));
    } catch (e) {
        // A browser that keeps nothing silences for this visit.
    }

    drawAlerts();
}

function takeAlert(alert) {
    alerts.push(alert);

    if (alerts.length > maxAlertsShown)
        alerts.shift();

    const open = openByDepartment.get(alert.department);

    if (alert.kind === 'input-gone')
        goneSources.set(alert.source, alert);
    else if (alert.kind === 'input-back')
        goneSources.delete(alert.source);
    else if (alert.kind === 'followed-late' || alert.kind === 'in-step') {
        if (open && (open.kind === 'not-followed' || open.kind === 'behind'))
            openByDepartment.delete(alert.department);
    } else
        openByDepartment.set(alert.department, alert);
}

function takeAlerts(list) {
    const reference = byId('reference');
    reference.textContent = list.reference;
    reference.hidden = !list.reference;
    alerts = [];
    openByDepartment.clear();
    goneSources.clear();
    list.alerts.forEach(takeAlert);
    drawAlerts();
}

// A department's next message ends the alerts that its GO alone made.
function alertsSeeMessage(msc) {
    const open = openByDepartment.get(msc.department);

    if (open && ['skipped', 'back', 'not-in-reference'].includes(open.kind) && Date.parse(msc.time) > Date.parse(open.time)) {
        openByDepartment.delete(msc.department);
        markTiles();
    }
}

function nameOfDepartment(key) {
    const state = departments.get(key);
    return state ? state.name : key;
}

function drawAlerts() {
    const list = byId('alertList');
    const shown = alerts.filter((alert) => !silenced.has(alert.department)).slice(-50).reverse();

    list.replaceChildren(...shown.map((alert) => {
        const item = document.createElement('li');
        item.className = 'alert alert-' + alert.kind + (['not-in-reference', 'followed-late', 'in-step', 'input-back'].includes(alert.kind) ? ' quiet' : '');
        const when = document.createElement('time');
        when.textContent = formatTime(alert.time);
        const text = document.createElement('span');
        text.textContent = alert.text;
        item.append(when, text);

        if (alert.department) {
            const silence = document.createElement('button');
            silence.type = 'button';
            silence.textContent = 'Silence ' + nameOfDepartment(alert.department);
            silence.addEventListener('click', () => setSilenced(alert.department, true));
            item.append(silence);
        }

        return item;
    }));

    const quiet = byId('silenced');
    quiet.hidden = silenced.size === 0;
    quiet.replaceChildren(...(silenced.size === 0 ? [] : ['Silenced: ', ...[...silenced].map((key) => {
        const again = document.createElement('button');
        again.type = 'button';
        again.textContent = nameOfDepartment(key) + ' \u00d7';
        again.title = 'Hear this department\'s alerts again';
        again.addEventListener('click', () => setSilenced(key, false));
        return again;
    })]));
    markTiles();
}

function markTiles() {
    for (const [key, tile] of tileOf) {
        const state = departments.get(key);
        const alerted = !silenced.has(key) && (openByDepartment.has(key) || (state !== undefined && goneSources.has(state.source)));
        tile.classList.toggle('alerted', alerted);
    }
}

function formatTime(iso) {
    // The server's local time of day, as it wrote it.
    const match = /T(\d\d:\d\d:\d\d)/.exec(iso);
    return match ? match[1] : iso;
}

byId('choiceAll').addEventListener('change', choiceChanged);
updateChoiceList();
setInterval(updateAges, 1000);
requestAnimationFrame(runTimecode);
connect();
