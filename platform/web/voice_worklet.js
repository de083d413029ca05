// SPDX-License-Identifier: MIT
// The card's output on the browser's audio thread: plays the float frames the
// page posts, in order, and silence when none are left. Reports how many
// frames it has played and how often it ran dry (an underrun counts when
// frames come again after silence).
class TandemixVoice extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.channels = options.processorOptions.channels;
        this.chunks = [];
        this.offset = 0;      // frames of chunks[0] already played
        this.played = 0;
        this.underruns = 0;
        this.started = false;
        this.starved = false;
        this.speaker = true;
        this.sinceReport = 0;
        this.port.onmessage = (event) => {
            const m = event.data;
            if (m.frames) {
                this.chunks.push(m.frames);
                if (this.starved) {
                    this.underruns++;
                    this.starved = false;
                }
                this.started = true;
            } else if ('speaker' in m) {
                this.speaker = m.speaker;
            }
        };
    }

    process(inputs, outputs) {
        const out = outputs[0];
        const n = out[0].length;
        const channels = this.channels;
        let i = 0;
        while (i < n && this.chunks.length > 0) {
            const chunk = this.chunks[0];
            const frames = chunk.length / channels;
            const take = Math.min(n - i, frames - this.offset);
            for (let c = 0; c < out.length; c++) {
                const from = Math.min(c, channels - 1);
                const dst = out[c];
                for (let k = 0; k < take; k++) {
                    dst[i + k] = this.speaker ? chunk[(this.offset + k) * channels + from] : 0;
                }
            }
            i += take;
            this.offset += take;
            this.played += take;
            if (this.offset >= frames) {
                this.chunks.shift();
                this.offset = 0;
            }
        }
        if (i < n) {
            for (let c = 0; c < out.length; c++) out[c].fill(0, i);
            if (this.started) this.starved = true;
        }
        this.sinceReport += n;
        if (this.sinceReport >= 1024 || this.starved) {
            this.sinceReport = 0;
            this.port.postMessage({played: this.played, time: currentTime, underruns: this.underruns});
        }
        return true;
    }
}

registerProcessor('tandemix-voice', TandemixVoice);
