// The PC speaker's samples, rendered by the program's synth on the page's
// thread, played out as they come. Live, the first samples wait until a
// little is buffered, so that the page's uneven hand-overs do not break the
// sound; a buffer that has grown long (the tab was held up) is cut back to
// that lead. Offline, the samples are given whole at the start.
class ZimbralSpeaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.chunks = [];
    this.head = 0;
    this.queued = 0;
    const preload = options.processorOptions && options.processorOptions.preload;
    this.offline = !!preload;
    this.playing = this.offline;
    this.lead = Math.round(sampleRate * 0.06);
    this.most = Math.round(sampleRate * 0.3);
    if (preload) this.add(preload);
    this.port.onmessage = (e) => {
      if (e.data instanceof Float32Array) this.add(e.data);
      else if (e.data.record) this.record(e.data.record);
    };
  }
  // What is played from the next sound on, `count` samples, sent back.
  record(count) {
    this.recording = new Float32Array(count);
    this.recorded = 0;
  }
  keep(out) {
    if (!this.recording) return;
    let from = 0;
    if (this.recorded === 0) {
      while (from < out.length && out[from] === 0) ++from;
      if (from === out.length) return;
    }
    const n = Math.min(out.length - from, this.recording.length - this.recorded);
    this.recording.set(out.subarray(from, from + n), this.recorded);
    this.recorded += n;
    if (this.recorded === this.recording.length) {
      this.port.postMessage({recorded: this.recording}, [this.recording.buffer]);
      this.recording = null;
    }
  }
  add(samples) {
    this.chunks.push(samples);
    this.queued += samples.length;
  }
  drop(count) {
    while (count > 0 && this.chunks.length) {
      const left = this.chunks[0].length - this.head;
      const n = Math.min(count, left);
      this.head += n;
      this.queued -= n;
      count -= n;
      if (this.head >= this.chunks[0].length) {
        this.chunks.shift();
        this.head = 0;
      }
    }
  }
  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.offline) {
      if (!this.playing && this.queued >= this.lead) this.playing = true;
      if (this.queued > this.most) this.drop(this.queued - this.lead);
    }
    let i = 0;
    while (this.playing && i < out.length && this.chunks.length) {
      const chunk = this.chunks[0];
      const n = Math.min(out.length - i, chunk.length - this.head);
      out.set(chunk.subarray(this.head, this.head + n), i);
      i += n;
      this.head += n;
      this.queued -= n;
      if (this.head >= chunk.length) {
        this.chunks.shift();
        this.head = 0;
      }
    }
    if (i < out.length) {
      out.fill(0, i);
      if (!this.offline) this.playing = false;
    }
    this.keep(out);
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    return true;
  }
}
registerProcessor('zimbral-speaker', ZimbralSpeaker);
