// SPDX-License-Identifier: MIT
// The page: choosing the two files (pickers, drag and drop, ?fli=URL&voc=URL,
// the demo's by default), Play, and the run's result. The animation may be an
// FLI or an FLC file; the program tells them by their magic. The player
// itself is tandemix.js; its host half (platform/web/web_host.js) draws on the
// canvas and the text panel and plays through Web Audio. Browsers start sound
// only after a click: until Play, the canvas shows the animation's first
// frame (decoded at once, without the run) under a prompt to press Play.
'use strict';

// tandemix.js takes its settings and the page's hooks from this object.
var Module = {};

const RESULTS = {
    0: 'the voice played to its end', 1: 'usage', 2: 'no sound card', 3: 'no card interrupt',
    4: 'driver error', 5: 'the voice file could not be opened', 6: 'voice file error',
    7: 'no VGA display', 8: 'the animation could not be played',
};

const $ = (id) => document.getElementById(id);
const chosen = {fli: null, voc: null};
let running = false;
let ready = false;

// An FLI (magic AF11h) or FLC (AF12h) header's magic, or 0.
function animationMagic(bytes) {
    if (bytes.length < 6 || (bytes[4] !== 0x11 && bytes[4] !== 0x12) || bytes[5] !== 0xAF) return 0;
    return bytes[4] | (bytes[5] << 8);
}

function isAnimation(file) {
    if (/\.(fli|flc)$/i.test(file.name)) return true;
    if (/\.(voc|wav)$/i.test(file.name)) return false;
    return animationMagic(file.bytes) !== 0;
}

function summary(file) {
    const b = file.bytes;
    const magic = b.length >= 128 ? animationMagic(b) : 0;
    if (magic === 0) return `${file.name}: ${b.length} bytes, not an FLI or FLC header`;
    const word = (o) => b[o] | (b[o + 1] << 8);
    const long = (o) => (word(o) | (word(o + 2) << 16)) >>> 0;
    const size = long(0);
    if (magic === 0xAF12) {
        return `${file.name}: FLC, ${word(6)} frames, ${word(8)} x ${word(10)}, ` +
            `${long(16)} ms a frame, ${size} bytes in the header, ${b.length} in the file`;
    }
    const speed = (word(16) << 16) >> 16;
    return `${file.name}: ${word(6)} frames, ${word(8)} x ${word(10)}, speed ${speed} ` +
        `(${(speed * 65 / 256 * 65536 / 1193182 * 1000).toFixed(1)} ms a frame), ` +
        `${size} bytes in the header, ${b.length} in the file`;
}

function canPlay() {
    return ready && chosen.fli !== null && chosen.voc !== null && !running;
}

// The page between runs: Play and the prompt over the screen when both files
// are there, and the line that says what the page waits for.
function showIdle() {
    $('play').disabled = !canPlay();
    if (running) return;
    if (!ready || !chosen.fli || !chosen.voc) {
        $('state').textContent = ready ? 'Choose an animation and a voice' : 'Loading the player\u2026';
    } else {
        $('state').textContent = `Ready: ${chosen.fli.name} with ${chosen.voc.name}`;
    }
}

// Frame 1 of the chosen animation on the canvas, under the prompt; a black
// screen when it cannot be decoded (Play then reports why).
function showFirstFrame() {
    if (!ready || running || !chosen.fli) return;
    const canvas = $('vga');
    let shown = 0;
    if (!chosen.fli.missing && chosen.fli.bytes.length > 0) {
        Module.FS.writeFile('/first-frame', chosen.fli.bytes);
        shown = Module.ccall('tandemix_web_first_frame', 'number', ['string'], ['/first-frame']);
        Module.FS.unlink('/first-frame');
    }
    if (!shown) {
        canvas.width = 320;
        canvas.height = 200;
        canvas.classList.remove('square');
        const context = canvas.getContext('2d');
        context.fillStyle = '#000';
        context.fillRect(0, 0, 320, 200);
    }
    canvas.hidden = false;
    $('text').hidden = true;
    $('prompt').hidden = !canPlay();
    document.body.dataset.firstFrame = shown ? 'shown' : 'none';
}

function choose(kind, file) {
    chosen[kind] = file;
    $(kind + '-name').textContent = file.name;
    if (kind === 'fli') {
        $('summary').textContent = summary(file);
        showFirstFrame();
    } else if (!running && ready && !$('vga').hidden) {
        $('prompt').hidden = !canPlay();
    }
    showIdle();
}

async function readFile(file) {
    return {name: file.name, bytes: new Uint8Array(await file.arrayBuffer())};
}

async function fetchFile(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    const name = decodeURIComponent(new URL(url, document.baseURI).pathname.split('/').pop()) || 'file';
    return {name, bytes: new Uint8Array(await response.arrayBuffer())};
}

// The run's files in the in-memory file system, under their own names in a
// folder of their own, which is DOS's current directory.
function install(file) {
    if (!file.missing) Module.FS.writeFile('/run/' + file.name, file.bytes);
    return file.name;
}

function emptyRunFolder() {
    const FS = Module.FS;
    try { FS.mkdir('/run'); } catch (e) { /* there already */ }
    for (const name of FS.readdir('/run')) {
        if (name !== '.' && name !== '..') FS.unlink('/run/' + name);
    }
}

async function play() {
    if (running || !chosen.fli || !chosen.voc) return;
    running = true;
    $('play').disabled = true;
    $('prompt').hidden = true;
    $('status-line').hidden = true;
    $('report').textContent = '';
    $('state').textContent = `Playing ${chosen.fli.name} with ${chosen.voc.name}`;
    // The run begins on the text screen, as the program does.
    $('vga').hidden = true;
    $('text').hidden = false;
    Module.tandemixHost.resetText();
    window.tandemixPlayAt = performance.now();
    emptyRunFolder();
    const fli = install(chosen.fli);
    const voc = install(chosen.voc);
    Module.FS.chdir('/run');
    await Module.ccall('tandemix_web_run', 'number', ['string', 'string'], [fli, voc], {async: true});
}

Module.tandemixPage = {
    canvas: $('vga'),
    text: $('text'),
    workletUrl: new URL('voice_worklet.js', document.baseURI).href,
    onVga(open) {
        $('vga').hidden = !open;
        $('text').hidden = open;
        if (open && window.tandemixModeSetAt === undefined) window.tandemixModeSetAt = performance.now();
    },
    onResult(status, line) {
        running = false;
        $('vga').hidden = true;
        $('text').hidden = false;
        $('status').textContent = String(status);
        $('status-meaning').textContent = RESULTS[status] ? `(${RESULTS[status]})` : '';
        $('report').textContent = line;
        $('status-line').hidden = false;
        $('state').textContent = 'Press Play to play again';
        document.body.dataset.status = String(status);
        $('play').disabled = !canPlay();
    },
    // Frame 1 before Play (tandemix_web_first_frame): RGBA bytes of width x
    // height, shown as the run shows the animation (4:3 for 320 x 200, else
    // square pixels).
    onFirstFrame(rgba, width, height) {
        const canvas = $('vga');
        canvas.width = width;
        canvas.height = height;
        canvas.classList.toggle('square', width !== 320 || height !== 200);
        canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    },
};
Module.print = (text) => console.log(text);
Module.printErr = (text) => console.warn(text);
Module.onRuntimeInitialized = () => {
    ready = true;
    document.body.dataset.ready = '1';
    showFirstFrame();
    showIdle();
};

$('fli-file').addEventListener('change', async (e) => { if (e.target.files[0]) choose('fli', await readFile(e.target.files[0])); });
$('voc-file').addEventListener('change', async (e) => { if (e.target.files[0]) choose('voc', await readFile(e.target.files[0])); });
$('play').addEventListener('click', play);
$('prompt').addEventListener('click', play);
$('full').addEventListener('click', () => { const c = $('vga'); if (c.requestFullscreen) c.requestFullscreen(); });

const drop = $('choose');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    for (const f of e.dataTransfer.files) {
        const file = await readFile(f);
        choose(isAnimation(file) ? 'fli' : 'voc', file);
    }
});

// ?fli=URL&voc=URL, else the demo beside the page. A voice that cannot be
// fetched is handed to the player by name only, so that the player reports it.
(async () => {
    const query = new URLSearchParams(location.search);
    for (const [kind, fallback] of [['fli', 'demo.fli'], ['voc', 'demo.voc']]) {
        const url = query.get(kind) || fallback;
        try {
            choose(kind, await fetchFile(url));
        } catch (e) {
            const name = decodeURIComponent(url.split('/').pop()) || kind;
            choose(kind, {name, bytes: new Uint8Array(0), missing: true});
        }
    }
    document.body.dataset.files = '1';
})();
