// The page around the engine: loads the program and the sample world with a progress bar,
// draws the frames the host hands over into the canvas, turns keys, mouse and focus into the
// host's calls, feeds the mixer's output to Web Audio, and names what failed if anything does.
// The URL chooses the run: ?play replays the bundled fly-through, ?timedemo replays it as fast
// as the page can and prints how fast, anything else is live flight; &res=WxH another mode.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const mode = params.has('timedemo') ? 'timedemo' : params.has('play') ? 'play' : 'live';
  const res = params.get('res'); // the software driver's mode, as demo3d's -res takes it
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  // Drawn into by putImageData alone: a canvas in memory takes a frame without a round trip
  // to the graphics card.
  const context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
  const errorLine = document.getElementById('error');
  const summary = document.getElementById('summary');
  document.getElementById('mode').textContent =
    { live: 'live flight', play: 'playing the fly-through', timedemo: 'timedemo' }[mode];

  // What a test or a curious visitor can read: the last frame shown and how the run ended.
  const state = (window.engineState =
    { mode, frame: 0, ended: false, status: null, audio: { state: 'none', mixed: 0 } });
  const stderrTail = [];

  function fail(text) {
    if (!errorLine.textContent) errorLine.textContent = text;
    console.error(text);
  }

  function ended(status) {
    if (state.ended) return;
    running = false;
    state.ended = true;
    state.status = status;
    if (status === 0) summary.textContent ||= 'The run has ended. Reload the page to fly again.';
    else fail(`The engine ended with status ${status}` +
              (stderrTail.length ? ': ' + stderrTail.join(' ') : ''));
  }

  // The program's side (Emscripten's Module): its one argument is the run, its lines go to the
  // console, the timedemo's summary onto the page too.
  const Module = (window.Module = {
    arguments: res ? [mode, res] : [mode],
    print(line) {
      console.log(line);
      if (line.startsWith('timedemo:')) summary.textContent = line;
    },
    printErr(line) {
      console.warn(line);
      stderrTail.push(line);
      if (stderrTail.length > 4) stderrTail.shift();
    },
    onAbort(what) {
      running = false;
      fail('The engine stopped: ' + what);
    },
    // Every end comes through quit, a return from main as well as an exit or a fatal stop in a
    // frame (onExit alone misses those, the main loop keeping the runtime alive).
    quit(status, toThrow) {
      ended(status);
      throw toThrow;
    },
    onRuntimeInitialized() {
      running = true;
      document.getElementById('loading').style.display = 'none';
      canvas.focus();
    },
  });
  window.addEventListener('error', (e) => fail('The page failed: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => fail('The page failed: ' + e.reason));

  // KeyboardEvent.code to USB HID usage codes, which the host's keyboard controller turns into
  // the PC's scan codes.
  const USAGE = { Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45,
    Equal: 46, BracketLeft: 47, BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52,
    Backquote: 53, Comma: 54, Period: 55, Slash: 56, CapsLock: 57, PrintScreen: 70,
    ScrollLock: 71, Pause: 72, Insert: 73, Home: 74, PageUp: 75, Delete: 76, End: 77,
    PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumLock: 83,
    NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88,
    Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100, ContextMenu: 101, ControlLeft: 224,
    ShiftLeft: 225, AltLeft: 226, MetaLeft: 227, ControlRight: 228, ShiftRight: 229,
    AltRight: 230, MetaRight: 231 };
  for (let i = 0; i < 26; i++) USAGE['Key' + String.fromCharCode(65 + i)] = 4 + i;
  for (let i = 1; i <= 9; i++) USAGE['Digit' + i] = 29 + i;
  USAGE.Digit0 = 39;
  for (let i = 1; i <= 9; i++) USAGE['Numpad' + i] = 88 + i;
  for (let i = 1; i <= 11; i++) USAGE['F' + i] = 57 + i; // F12 stays the browser's

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch((e) => fail('No fullscreen: ' + e.message));
  }
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  let running = false; // the program is up and takes input
  function key(e, down) {
    if (down && e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter')) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    const usage = USAGE[e.code];
    if (!usage || !running) return;
    e.preventDefault(); // Tab, F5 and the rest are the engine's while the page has the keys
    Module._Web_Key(usage, down ? 1 : 0);
  }
  window.addEventListener('keydown', (e) => { startAudio(); key(e, true); });
  window.addEventListener('keyup', (e) => key(e, false));
  window.addEventListener('blur', () => { if (running) Module._Web_Release_Input(); });

  const locked = () => document.pointerLockElement === canvas;
  canvas.addEventListener('click', () => {
    startAudio();
    if (!locked() && canvas.requestPointerLock) canvas.requestPointerLock();
  });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('mousemove', (e) => {
    if (running && locked()) Module._Web_Mouse_Motion(e.movementX, e.movementY);
  });
  for (const type of ['mousedown', 'mouseup']) {
    document.addEventListener(type, (e) => {
      if (running && locked()) Module._Web_Mouse_Buttons(e.buttons & 7);
    });
  }
  document.addEventListener('pointerlockchange', () => {
    if (running && !locked()) Module._Web_Mouse_Buttons(0);
  });

  // Sound: the mixer fills a tenth of a second ahead of the output. An AudioWorklet plays what
  // it is sent; where there is none (a page not served from a secure origin) a ScriptProcessor
  // asks for its data itself.
  const audio = { context: null, node: null, sent: 0, buffer: 0, frames: 4096 };
  const WORKLET = `
    class EngineMixer extends AudioWorkletProcessor {
      constructor() { super(); this.queue = []; this.offset = 0;
        this.port.onmessage = (e) => this.queue.push(e.data); }
      process(inputs, outputs) {
        const left = outputs[0][0], right = outputs[0][1] || left;
        let i = 0;
        while (i < left.length && this.queue.length) {
          const chunk = this.queue[0];
          const n = Math.min(left.length - i, chunk.left.length - this.offset);
          left.set(chunk.left.subarray(this.offset, this.offset + n), i);
          right.set(chunk.right.subarray(this.offset, this.offset + n), i);
          i += n; this.offset += n;
          if (this.offset >= chunk.left.length) { this.queue.shift(); this.offset = 0; }
        }
        left.fill(0, i); right.fill(0, i);
        return true;
      }
    }
    registerProcessor('engine-mixer', EngineMixer);`;

  function mix(frames, left, right) {
    Module._Web_Audio_Mix(audio.buffer, frames);
    const pcm = new Int16Array(Module.HEAPU8.buffer, audio.buffer, frames * 2);
    for (let i = 0; i < frames; i++) {
      left[i] = pcm[2 * i] / 32768;
      right[i] = pcm[2 * i + 1] / 32768;
    }
  }

  Module.engineAudioOpen = function (rate) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 0;
    try {
      audio.context = new Context({ sampleRate: rate });
    } catch (e) {
      audio.context = new Context();
    }
    audio.buffer = Module._malloc(audio.frames * 4);
    const ctx = audio.context;
    if (ctx.audioWorklet) {
      const url = URL.createObjectURL(new Blob([WORKLET], { type: 'text/javascript' }));
      ctx.audioWorklet.addModule(url).then(() => {
        audio.node = new AudioWorkletNode(ctx, 'engine-mixer', { outputChannelCount: [2] });
        audio.node.connect(ctx.destination);
        // Between frames, whatever their pace: a tenth of a second ahead lasts five pumps.
        setInterval(pumpAudio, 20);
      }).catch((e) => console.warn('sound: no AudioWorklet (' + e + ')'));
    } else {
      const node = ctx.createScriptProcessor(2048, 0, 2);
      node.onaudioprocess = (e) => {
        const out = e.outputBuffer;
        mix(out.length, out.getChannelData(0), out.getChannelData(1));
        state.audio.mixed += out.length;
      };
      node.connect(ctx.destination);
    }
    return ctx.sampleRate;
  };
  Module.engineAudioClose = function () {
    if (audio.context) audio.context.close();
    audio.context = audio.node = null;
  };
  function startAudio() {
    if (audio.context && audio.context.state === 'suspended') audio.context.resume();
  }
  function pumpAudio() {
    const ctx = audio.context;
    if (ctx) state.audio.state = ctx.state;
    if (!ctx || !audio.node || ctx.state !== 'running') return;
    const now = Math.round(ctx.currentTime * ctx.sampleRate);
    if (audio.sent < now) audio.sent = now; // ran dry (a hidden tab): start afresh from now
    let want = now + Math.round(ctx.sampleRate / 10) - audio.sent;
    while (want > 0) {
      const n = Math.min(want, audio.frames);
      const left = new Float32Array(n), right = new Float32Array(n);
      mix(n, left, right);
      audio.node.port.postMessage({ left, right }, [left.buffer, right.buffer]);
      audio.sent += n;
      state.audio.mixed += n;
      want -= n;
    }
  }

  // A frame from the host: RGBA pixels in the wasm heap, or none (the text mode).
  let image = null, imageAt = 0;
  Module.engineShow = function (pixels, width, height, frame, border) {
    const rgba = border >>> 0;
    stage.style.background =
      `rgb(${rgba & 255},${(rgba >>> 8) & 255},${(rgba >>> 16) & 255})`;
    if (!pixels) return; // the text mode of the end: the last frame stays in view
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    // A view of the heap, not a copy: the heap never grows, so the view stays good, and the
    // host keeps its picture where it was while the size stays.
    if (!image || imageAt !== pixels || image.width !== width || image.height !== height) {
      image = new ImageData(
        new Uint8ClampedArray(Module.HEAPU8.buffer, pixels, width * height * 4), width, height);
      imageAt = pixels;
    }
    context.putImageData(image, 0, 0);
    state.frame = frame;
    if (window.engineOnFrame) window.engineOnFrame(frame, canvas, context);
  };

  // The program and the world are fetched here, so the bar shows the bytes so far of both;
  // the loader script then takes them from memory.
  const progress = document.getElementById('progress');
  const loadText = document.getElementById('loadtext');
  const FILES = ['demo3d.wasm', 'demo3d.data'];
  const kib = (n) => (n / 1024).toFixed(0) + ' KiB';

  async function load() {
    const responses = await Promise.all(FILES.map(async (name) => {
      const r = await fetch(name);
      if (!r.ok) throw new Error(`cannot load ${name}: ${r.status} ${r.statusText}`);
      return r;
    }));
    // A compressed answer's length is not the bytes the reader gives: unknown as well.
    const sizes = responses.map((r) =>
      r.headers.get('Content-Encoding') ? 0 : Number(r.headers.get('Content-Length')) || 0);
    const total = sizes.includes(0) ? 0 : sizes.reduce((a, b) => a + b, 0);
    const got = FILES.map(() => 0);
    const show = () => {
      const sum = got.reduce((a, b) => a + b, 0);
      // A server that compresses on the way may not say the sizes: then only the bytes so far.
      if (total) progress.value = sum / total;
      else progress.removeAttribute('value');
      loadText.textContent = 'Loading the engine and the sample world: ' + kib(sum) +
        (total ? ' of ' + kib(total) : '');
    };
    const bodies = await Promise.all(responses.map(async (r, i) => {
      const reader = r.body.getReader();
      const parts = [];
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        got[i] += value.length;
        show();
      }
      const all = new Uint8Array(got[i]);
      let at = 0;
      for (const part of parts) { all.set(part, at); at += part.length; }
      return all.buffer;
    }));
    loadText.textContent = 'Starting…';
    Module.wasmBinary = bodies[0];
    Module.getPreloadedPackage = () => bodies[1];
    const script = document.createElement('script');
    script.src = 'demo3d.js';
    script.onerror = () => fail('cannot load demo3d.js');
    document.body.appendChild(script);
  }
  load().catch((e) => {
    loadText.textContent = 'Loading failed.';
    fail('Loading failed: ' + e.message);
  });
})();
