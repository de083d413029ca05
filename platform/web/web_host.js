// SPDX-License-Identifier: MIT
// The page's half of the web host, put before the program's own code: the
// canvas, the text panel and Web Audio, reached from platform/web/*.cpp
// through Module.tandemixHost. The page (web/page.js) gives it its elements
// in Module.tandemixPage: canvas, text (an element for the 80 x 25 panel),
// onVga(open), onResult(status, line), workletUrl.
//
// Test hooks: when window.tandemixTap is an array, every byte block queued to
// Web Audio is appended to it (as a Uint8Array), every picture drawn on the
// canvas is recorded in window.tandemixShown as {time, crc, width, height}
// (crc: the CRC-32 of its RGBA bytes), and closing the device leaves
// window.tandemixAudio: the context's state then, the frames the worklet had
// played and its underruns.
Module.tandemixHost = (function () {
    const page = () => Module.tandemixPage;

    // The text panel: 80 x 25 cells, light grey on black; what the console
    // writes, read as a terminal reads it.
    const COLUMNS = 80, ROWS = 25;
    const ANSI_COLOURS = ['#000000', '#aa0000', '#00aa00', '#aa5500',
                          '#0000aa', '#aa00aa', '#00aaaa', '#aaaaaa'];
    let cells = [], row = 0, column = 0, background = 0, escape = null;
    function blank() { return Array.from({length: ROWS}, () => ' '.repeat(COLUMNS).split('')); }
    function clear() { cells = blank(); row = 0; column = 0; }
    function newline() {
        column = 0;
        if (++row >= ROWS) { cells.shift(); cells.push(' '.repeat(COLUMNS).split('')); row = ROWS - 1; }
    }
    function put(ch) {
        if (column >= COLUMNS) newline();
        cells[row][column++] = ch;
    }
    function sequence(body) {
        const final = body[body.length - 1];
        const params = body.slice(0, -1).split(';').map((p) => parseInt(p || '0', 10));
        if (final === 'J' && params[0] === 2) { clear(); }
        else if (final === 'H') { row = Math.max(0, (params[0] || 1) - 1); column = Math.max(0, (params[1] || 1) - 1); }
        else if (final === 'm') {
            for (const p of params) {
                if (p === 0) background = 0;
                else if (p >= 40 && p <= 47) background = p - 40;
            }
        }
    }
    function render() {
        const t = page() && page().text;
        if (!t) return;
        t.textContent = cells.map((r) => r.join('')).join('\n');
        t.style.background = ANSI_COLOURS[background];
    }
    clear();

    let context = null, node = null, pending = [], format = null;
    let report = {played: 0, time: 0, underruns: 0};
    let speaker = false;

    function tap(kind, value) {
        if (Array.isArray(window.tandemixTap)) {
            if (kind === 'audio') window.tandemixTap.push(value);
            else (window.tandemixShown = window.tandemixShown || []).push(value);
        }
    }
    // RGBA bytes of width x height onto the canvas, which takes that size. A
    // 320 x 200 picture fills the page's 4:3 screen as the VGA's does; any
    // other keeps square pixels, scaled to fit (the canvas's class `square`).
    function draw(pointer, width, height) {
        const canvas = page().canvas;
        if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
        }
        canvas.classList.toggle('square', width !== 320 || height !== 200);
        const bytes = HEAPU8.subarray(pointer, pointer + width * height * 4);
        const image = new ImageData(new Uint8ClampedArray(bytes), width, height);
        canvas.getContext('2d').putImageData(image, 0, 0);
        if (Array.isArray(window.tandemixTap)) {
            tap('picture', {time: performance.now(), crc: crc32(bytes), width, height});
        }
    }
    let crcTable = null;
    function crc32(bytes) {
        if (!crcTable) {
            crcTable = new Int32Array(256);
            for (let n = 0; n < 256; n++) {
                let c = n;
                for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xEDB88320 & -(c & 1));
                crcTable[n] = c;
            }
        }
        let crc = -1;
        for (let i = 0; i < bytes.length; i++) crc = (crc >>> 8) ^ crcTable[(crc ^ bytes[i]) & 0xFF];
        return (crc ^ -1) >>> 0;
    }

    return {
        textWrite(text) {
            for (let i = 0; i < text.length; i++) {
                const ch = text[i];
                if (escape !== null) {
                    escape += ch;
                    if (escape.length > 1 && /[A-Za-z]/.test(ch)) { sequence(escape.slice(1)); escape = null; }
                    continue;
                }
                if (ch === '\x1b') escape = '';
                else if (ch === '\n') newline();
                else if (ch === '\r') column = 0;
                else if (ch === '\b') column = Math.max(0, column - 1);
                else if (ch === '\t') { do put(' '); while (column % 8 !== 0); }
                else put(ch);
            }
            render();
        },
        vgaOpen() {
            const p = page();
            if (!p || !p.canvas || !p.canvas.getContext('2d')) return false;
            // Mode 13h starts black at 320 x 200, whatever the last run left.
            p.canvas.width = 320;
            p.canvas.height = 200;
            p.canvas.classList.remove('square');
            if (p.onVga) p.onVga(true);
            return true;
        },
        vgaClose() { const p = page(); if (p && p.onVga) p.onVga(false); },
        vgaDraw(pointer) { draw(pointer, 320, 200); },
        pictureDraw(pointer, width, height) { draw(pointer, width, height); },
        audioProbe() { return typeof AudioContext !== 'undefined' && typeof AudioWorkletNode !== 'undefined'; },
        audioOpen(rate, channels, bits) {
            try {
                context = new AudioContext({sampleRate: rate, latencyHint: 'interactive'});
            } catch (e) {
                return false;
            }
            format = {rate, channels, bits};
            pending = [];
            report = {played: 0, time: context.currentTime, underruns: 0};
            const opened = context;
            context.audioWorklet.addModule(page().workletUrl).then(() => {
                if (context !== opened) return;
                node = new AudioWorkletNode(context, 'tandemix-voice', {
                    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels],
                    processorOptions: {channels}});
                node.port.onmessage = (event) => { report = event.data; };
                node.connect(context.destination);
                node.port.postMessage({speaker});
                for (const frames of pending) node.port.postMessage({frames}, [frames.buffer]);
                pending = [];
                context.resume();
            });
            return true;
        },
        audioClose() {
            if (Array.isArray(window.tandemixTap) && context) {
                window.tandemixAudio = {state: context.state, played: report.played, underruns: report.underruns};
            }
            if (node) { node.disconnect(); node = null; }
            if (context) { context.close(); context = null; }
            pending = [];
        },
        audioQueue(pointer, length) {
            const bytes = HEAPU8.subarray(pointer, pointer + length);
            tap('audio', bytes.slice());
            let frames;
            if (format.bits === 8) {
                frames = new Float32Array(length);
                for (let i = 0; i < length; i++) frames[i] = (bytes[i] - 128) / 128;
            } else {
                const view = new DataView(bytes.buffer, bytes.byteOffset, length);
                frames = new Float32Array(length >> 1);
                for (let i = 0; i < frames.length; i++) frames[i] = view.getInt16(i * 2, true) / 32768;
            }
            if (node) node.port.postMessage({frames}, [frames.buffer]);
            else pending.push(frames);
        },
        audioPlayed() {
            if (!context || !node) return 0;
            // The worklet's last report, moved on by the context's clock.
            const since = Math.max(0, context.currentTime - report.time);
            return report.played + Math.floor(since * format.rate);
        },
        audioSpeaker(on) { speaker = on; if (node) node.port.postMessage({speaker: on}); },
        audioUnderruns() { return report.underruns; },
        runResult(status, line) { const p = page(); if (p && p.onResult) p.onResult(status, line); },
        resetText() { background = 0; escape = null; clear(); render(); },
    };
})();
