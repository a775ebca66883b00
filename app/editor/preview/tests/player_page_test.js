// The preview player in a page of its own: the script evaluated as the webview evaluates it,
// over a stand-in document that records every write, with its animation frames run by hand. A
// paused frame whose inputs did not change writes nothing and asks for no next frame, so the page
// is not painted again; each kind of change starts the frames again and writes what it should.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// The player's scripts as the program compiles them in, one string; run by hand, as the build
// would join them.
const ORDER = ["player", "track_steps", "track_fetch", "song_sync", "stall_watch", "media_start", "blur_grid", "stage_drag", "playback",
               "stage_frame"];
const source = process.env.PLAYER_SCRIPT ? fs.readFileSync(process.env.PLAYER_SCRIPT, "utf8")
  : ORDER.map((name) => fs.readFileSync(path.join(__dirname, "..", "player", name + ".js"), "utf8")).join("");

// A page element whose style, text and data attributes log their writes into `writes`, each
// change seen by the page's mutation observers. The style reads back numbers with at most six
// decimals, as a browser shortens what it was given.
function element(page, name, extra = {}) {
  const props = new Map();
  const shorten = (v) => String(v).replace(/-?\d+\.\d+/g, (n) => String(Number(Number(n).toFixed(6))));
  const style = {
    setProperty(prop, value) {
      page.writes.push(name + " " + prop + ": " + value);
      props.set(prop, shorten(value));
      page.mutated();
    },
    getPropertyValue(prop) { return props.get(prop) || ""; },
    // What the program's own rendering does to the inline style, behind the player's back.
    replace(prop, value) {
      props.set(prop, value);
      page.mutated();
    },
  };
  for (const prop of ["left", "top", "width", "height"])
    Object.defineProperty(style, prop, { get: () => props.get(prop) || "", set: (v) => style.setProperty(prop, v) });
  let text = "0:00";
  const classes = new Set(extra.classes || []);
  const el = {
    name,
    style,
    dataset: new Proxy({ ...(extra.data || {}) }, {
      set(target, key, value) {
        page.writes.push(name + " data-" + String(key) + "=" + value);
        target[key] = value;
        page.mutated();
        return true;
      },
    }),
    classList: {
      contains: (c) => classes.has(c),
      add: (c) => { classes.add(c); page.mutated(); },
      remove: (c) => { classes.delete(c); page.mutated(); },
    },
    get textContent() { return text; },
    set textContent(v) { page.writes.push(name + " text " + v); text = v; page.mutated(); },
    children: [],
    getBoundingClientRect: () => ({ left: 0, top: 0, width: extra.width || 960, height: 540 }),
    querySelectorAll: (selector) => (selector === ".mask" ? el.children : []),
    closest: (selector) => (selector === ".mask" && classes.has("mask") ? el : null),
    contains: () => false,
    firstChild: null,
    insertBefore: (child) => { el.children.unshift(child); page.mutated(); },
  };
  return el;
}

// The video element: its time, play state and speed, the writes to them logged as well, and the
// media events a browser sends for them (a seek lands at once).
function videoElement(page) {
  const el = element(page, "video");
  let time = 0, rate = 1;
  Object.assign(el, { paused: true, seeking: false, readyState: 4, preservesPitch: false, videoWidth: 1920, videoHeight: 1080 });
  Object.defineProperty(el, "currentTime", {
    get: () => time,
    set: (v) => {
      page.writes.push("video time " + v);
      time = v;
      el.fire("seeking");
      if (el.slowSeek) el.seeking = true;
      else el.fire("seeked");
    },
  });
  // With `slowSeek`, a seek lands when the test says so.
  el.landSeek = () => { el.seeking = false; el.fire("seeked"); };
  Object.defineProperty(el, "playbackRate", {
    get: () => rate,
    set: (v) => { page.writes.push("video rate " + v); rate = v; page.event("ratechange"); },
  });
  el.src = "http://127.0.0.1:9/take.mov";
  el.play = () => { el.paused = false; page.event("play", el); return Promise.resolve(); };
  el.pause = () => { el.paused = true; page.event("pause", el); };
  // Loaded again, a video stands paused at its start and has its metadata at once.
  // With `slowLoad`, the metadata waits until the test fires it.
  el.load = () => { page.writes.push("video load"); el.paused = true; time = 0; if (!el.slowLoad) el.fire("loadedmetadata"); };
  // Its own listeners, for what waits on this one element.
  const own = {};
  el.addEventListener = (kind, f) => { (own[kind] = own[kind] || new Set()).add(f); };
  el.removeEventListener = (kind, f) => { if (own[kind]) own[kind].delete(f); };
  el.fire = (kind) => { for (const f of [...(own[kind] || [])]) f({ type: kind }); page.event(kind); };
  return el;
}

function videoElementOf(page, src) {
  const el = videoElement(page);
  el.src = src;
  return el;
}

// The page's workers as a webview runs them: made from a blob's script, run in a realm of their
// own with the route's fetch, their messages copied across and transferred arrays moved.
function workers(p) {
  const blobs = new Map();
  class Blob {
    constructor(parts) { this.text = parts.join(""); }
  }
  class URL extends globalThis.URL {
    static createObjectURL(blob) {
      const url = "blob:quillora:///" + blobs.size;
      blobs.set(url, blob.text);
      return url;
    }
  }
  class Worker {
    constructor(url) {
      const inside = { fetch: p.fetch, Float64Array, console };
      inside.postMessage = (message, transfer) => {
        const copy = structuredClone(message, { transfer: transfer || [] });
        setImmediate(() => this.onmessage({ data: copy }));
      };
      vm.runInNewContext(blobs.get(url), inside);
      this.inside = inside;
    }
    postMessage(message) {
      const copy = structuredClone(message);
      setImmediate(() => this.inside.onmessage({ data: copy }));
    }
  }
  return { Blob, URL, Worker, location: { href: "quillora:///" } };
}

// A canvas whose drawing goes into `page.drawn`, one line a call.
function canvasElement(page) {
  const c = { className: "", width: 300, height: 150, removed: false };
  Object.defineProperty(c, "name", { get: () => (c.className === "blurred" ? "copy" : "scratch") });
  c.remove = () => { c.removed = true; page.mutated(); };
  const g = {
    drawImage: (from, ...at) => page.drawn.push(c.name + " from " + from.name + " " + at.join(" ")),
    fillRect: (...at) => page.drawn.push(c.name + " fill " + g.fillStyle + " " + at.join(" ")),
  };
  c.getContext = () => g;
  return c;
}

// Blobs and their URLs, as a page that can play a player of silence has them.
function blobs() {
  class Blob {
    constructor(parts) { this.parts = parts; }
  }
  let made = 0;
  const URL = { createObjectURL: () => "blob:quillora:///silence" + made++, revokeObjectURL: () => {} };
  return { Blob, URL };
}

// A page with the stage's elements, one hidden area from 4.8 s to 8.2 s and the player loaded;
// with `options.workers`, a page that can start workers; `options.media`, the page's loopback
// media bridge; `options.blur`, a blurred area; `options.blobs`, a page that can make a player of
// silence; `options.timers`, timeouts that wait in `p.timers` until the test runs them.
function page(options = {}) {
  const p = { writes: [], frames: [], listeners: {}, sent: [], audio: [], observers: [], drawn: [] };
  p.mutated = () => { for (const f of p.observers) f([]); };
  p.event = (kind, target) => { for (const f of p.listeners[kind] || []) f({ type: kind, target: target }); };
  const ids = ["tw-stage", "tw-content", "tw-masks", "tw-cursor", "tw-ripple", "tw-timeline", "tw-playhead", "tw-time", "tw-muted"];
  p.el = Object.fromEntries(ids.map((id) => [id, element(p, id)]));
  p.el["tw-muted"].hidden = true;
  p.el["tw-video"] = videoElement(p);
  p.mask = element(p, "mask", { classes: options.blur ? ["mask", "blur"] : ["mask"], data: { index: "0", from: "4.8", until: "8.2" } });
  p.mask.style.replace("left", "10%");
  p.mask.style.replace("top", "20%");
  p.mask.style.replace("width", "30%");
  p.mask.style.replace("height", "10%");
  p.el["tw-masks"].children.push(p.mask);
  const listen = (kind, f) => { (p.listeners[kind] = p.listeners[kind] || []).push(f); };
  const made = options.blobs ? blobs() : {};
  const window = {
    requestAnimationFrame: (f) => p.frames.push(f),
    addEventListener: listen,
    URL: made.URL,
  };
  const document = {
    getElementById: (id) => p.el[id] || null,
    addEventListener: listen,
    documentElement: { dataset: options.media ? { media: options.media } : {} },
    createElement: (tag) => (tag === "canvas" ? canvasElement(p) : null),
  };
  const getComputedStyle = (el) => ({ backgroundColor: el === p.mask ? "rgba(120, 120, 130, 0.72)" : "" });
  class MutationObserver {
    constructor(f) { this.f = f; }
    observe() { p.observers.push(this.f); }
  }
  class Element {}
  Object.setPrototypeOf(p.mask, Element.prototype);
  // A song's player has its data at once; with `options.slowSongs`, none until the test calls
  // `arrive()` (or `fail()`), as one made when it is wanted loads over the network.
  // The output's keeper, a player of a tenth of a second of silence from a blob, has its data as
  // it loads and ends as it plays; with `options.slowKeeper`, only when the test fires it.
  const keeperOf = (a) => a.src.startsWith("blob:") && !options.slowKeeper;
  function Audio() {
    const a = { paused: true, readyState: options.slowSongs ? 0 : 4, currentTime: 0, volume: 1, src: "", error: null };
    a.play = () => {
      p.writes.push("song play " + a.src);
      a.paused = false;
      if (keeperOf(a)) { a.paused = true; a.fire("ended"); }
      return Promise.resolve();
    };
    a.pause = () => { p.writes.push("song pause " + a.src); a.paused = true; };
    a.removeAttribute = (name) => { if (name === "src") a.src = ""; };
    // Loaded without a source, a player holds no media (and no sound stream) any more.
    a.load = () => { if (!a.src) a.released = true; else if (keeperOf(a)) a.fire("loadeddata"); };
    // Not in the document: its events reach only its own listeners.
    const own = {};
    a.addEventListener = (kind, f) => { (own[kind] = own[kind] || new Set()).add(f); };
    a.removeEventListener = (kind, f) => { if (own[kind]) own[kind].delete(f); };
    a.fire = (kind) => { for (const f of [...(own[kind] || [])]) f({ type: kind }); };
    a.arrive = () => { a.readyState = 4; a.fire("loadedmetadata"); a.fire("canplay"); };
    a.fail = () => { a.error = { code: 4 }; a.fire("error"); };
    p.audio.push(a);
    return a;
  }
  // The program's "track" route: each fetch waits until the test answers it.
  // `answer(body)`: the track, null for a refusal, undefined for a failed connection.
  p.fetches = [];
  p.fetch = (url) => new Promise((resolve, reject) => p.fetches.push({ url, answer: (body) =>
    body === undefined ? reject(new Error("no connection"))
    : resolve(body === null ? { ok: false } : { ok: true, json: () => Promise.resolve(JSON.parse(JSON.stringify(body))) }) }));
  // The page's clock stands still unless a test moves it.
  p.now = 0;
  const performance = { now: () => p.now };
  p.timers = new Map();
  let timer = 0;
  const timers = options.timers
    ? { setTimeout: (f) => { p.timers.set(++timer, f); return timer; }, clearTimeout: (id) => p.timers.delete(id) }
    : { setTimeout, clearTimeout };
  vm.runInNewContext(source, { window, document, getComputedStyle, Element, Audio, MutationObserver, console, fetch: p.fetch,
                               ...timers, performance, ...made, ...(options.workers ? workers(p) : {}) });
  p.tw = window.tw;
  // As the program reads them: plain JSON, not objects of the page's realm.
  p.tw.send = (m) => p.sent.push(JSON.parse(JSON.stringify(m)));
  // Runs one animation frame, when one was asked for, and answers what it wrote.
  p.frame = () => {
    p.writes = [];
    const due = p.frames.splice(0);
    for (const f of due) f(0);
    return p.writes;
  };
  // Runs frames until the player asks for no more; answers all they wrote.
  p.settle = () => {
    const all = [];
    for (let n = 0; n < 10 && p.frames.length > 0; n++) all.push(...p.frame());
    assert.equal(p.frames.length, 0, "the player stops asking for frames");
    return all;
  };
  return p;
}

// Ten seconds at 30 fps: the camera zooms in from 2 s, the cursor moves all along and a ring
// shows from 3 s to 3.5 s.
function track(extra = {}) {
  const frames = [];
  for (let n = 0; n <= 300; n++) {
    const t = n / 30;
    const size = t < 2 ? 1 : Math.max(0.5, 1 - (t - 2) / 2);
    const ring = t >= 3 && t < 3.5 ? [900, 500, 30 * (t - 2.9), 1 - (t - 3)] : [0, 0, 0, 0];
    frames.push(0, 0, size, 100 + 10 * n, 200, 30, 1, ...ring);
  }
  return Object.assign({ fps: 30, width: 1920, height: 1080, skips: [], speed: 1, ripple_stroke: 0.14, radius: 20,
                         content: { x: 96, y: 54, w: 1728, h: 972 }, shadow: { dy: 8, sigma: 12, alpha: 0.4 },
                         frames }, extra);
}

// A page showing the track, paused at 1 s, after the frames that drew it.
function resting(options = {}) {
  const p = page(options);
  p.tw.setTrack(track());
  p.settle();                     // primes the video
  p.el["tw-video"].currentTime = 1;
  p.settle();
  return p;
}

const has = (writes, text) => writes.some((w) => w.startsWith(text));

// Runs the timeout set last, if any, as its time has come.
function runLastTimer(p) {
  const last = [...p.timers].at(-1);
  if (!last) return;
  p.timers.delete(last[0]);
  last[1]();
}

test("a paused frame whose inputs did not change writes nothing and asks for no next one", () => {
  const p = resting();
  const sent = p.sent.length;
  assert.equal(p.frames.length, 0);
  // Something else in the page changed: one frame, which finds nothing to write.
  p.el["tw-timeline"].classList.add("hover");
  assert.equal(p.frames.length, 1);
  assert.deepEqual(p.frame(), []);
  assert.equal(p.frames.length, 0);
  assert.equal(p.sent.length, sent, "no tick either");
});

test("the first frame with a track lays out the whole stage", () => {
  const p = page();
  p.tw.setTrack(track());
  const w = p.frame();
  for (const want of ["tw-stage --ratio", "tw-stage aspect-ratio", "tw-content left", "tw-content box-shadow",
                      "video transform", "tw-masks transform", "tw-masks --camera", "mask display: none",
                      "tw-cursor display: block", "tw-cursor left", "tw-ripple display: none", "tw-playhead left"])
    assert.ok(has(w, want), `${want} in ${w.join("; ")}`);
});

test("each kind of change writes what it changed", () => {
  const cases = [
    ["time", (p) => { p.el["tw-video"].currentTime = 3.2; },
     ["video transform", "tw-masks transform", "tw-masks --camera", "tw-cursor left", "tw-ripple display: block",
      "tw-ripple left", "tw-playhead left", "tw-time text 0:03"],
     ["tw-content", "mask display"]],
    ["track", (p) => { p.tw.setTrack(track({ content: { x: 192, y: 108, w: 1536, h: 864 } })); },
     ["tw-content left: 10%", "tw-content top: 10%", "tw-content width: 80%", "tw-content border-radius"],
     ["video transform", "tw-playhead", "tw-time"]],
    ["selection", (p) => { p.mask.classList.add("selected"); }, ["mask display: block"], ["video transform", "tw-cursor"]],
    ["the program's rendering replacing a style", (p) => { p.mask.style.replace("display", ""); }, ["mask display: none"],
     ["tw-cursor"]],
    ["speed", (p) => { p.tw.setTrack(track({ speed: 2 })); }, ["video rate 2", "tw-time text 0:00"], ["tw-content"]],
    ["the window's size", (p) => {
      p.el["tw-stage"].getBoundingClientRect = () => ({ left: 0, top: 0, width: 480, height: 270 });
      p.event("resize");
    },
     ["tw-content box-shadow"], ["tw-content left"]],
  ];
  for (const [what, change, wanted, untouched] of cases) {
    const p = resting();
    change(p);
    assert.equal(p.frames.length, 1, `${what} asks for a frame`);
    const w = p.settle();
    for (const want of wanted) assert.ok(has(w, want), `${what}: ${want} in ${w.join("; ")}`);
    for (const other of untouched) assert.ok(!has(w, other), `${what}: ${other} not in ${w.join("; ")}`);
  }
});

test("a blurred area shows the export's blur of the frame under it, drawn again only when that changes", () => {
  const p = page({ blur: true });
  p.tw.setTrack(track());
  p.settle();
  p.el["tw-video"].currentTime = 5;  // within the area's span
  p.drawn = [];
  p.settle();
  p.copy = p.mask.children[0];
  assert.equal(p.copy.className, "blurred");
  assert.deepEqual([p.copy.width, p.copy.height], [13, 3], "45 px cells over 576 × 108 px of the recording");
  // 10 %, 20 %, 30 % and 10 % of 1920 × 1080, halved to the cells, and the area's tint over them.
  assert.equal(p.drawn[0], "scratch from video 192 216 576 108 0 0 288 54");
  assert.deepEqual(p.drawn.slice(-2), ["copy from scratch 0 0 18 4 0 0 13 3", "copy fill rgba(120, 120, 130, 0.72) 0 0 13 3"]);
  assert.equal(p.drawn.length, 7);
  assert.equal(p.frames.length, 0, "a copy drawn asks for no frames after it");

  const cases = [
    ["nothing that shows", (p) => p.el["tw-timeline"].classList.add("hover"), 0],
    ["another time", (p) => { p.el["tw-video"].currentTime = 6; }, 7],
    ["the area moved", (p) => p.mask.style.replace("left", "20%"), 7],
    ["the area hidden", (p) => { p.el["tw-video"].currentTime = 9; }, 0],
  ];
  for (const [what, change, draws] of cases) {
    p.drawn = [];
    change(p);
    p.settle();
    assert.equal(p.drawn.length, draws, `${what}: ${p.drawn.join("; ")}`);
  }
  assert.equal(p.copy.removed, false, "kept while the area is out of view");
  // Playing, the copy follows ten times a second; paused, at once.
  const video = p.el["tw-video"];
  video.currentTime = 5;
  p.settle();
  video.play();
  p.drawn = [];
  for (let n = 1; n <= 12; n++) {
    p.now += 20;
    video.currentTime = 5 + n / 50;
    p.frame();
  }
  assert.equal(p.drawn.length, 2 * 7, p.drawn.join("; "));
  video.pause();
  p.drawn = [];
  p.now += 1;
  p.settle();
  assert.equal(p.drawn.length, 7);
  p.mask.classList.remove("blur");
  p.mask.classList.add("solid");
  p.drawn = [];
  p.settle();
  assert.equal(p.copy.removed, true, "a solid box has no copy");
  assert.deepEqual(p.drawn, []);
});

test("a drag moves the area, and frames run while it lasts", () => {
  const p = resting();
  p.mask.classList.add("selected");
  p.settle();
  p.listeners.mousedown[0]({ target: p.mask, clientX: 100, clientY: 100, preventDefault() {} });
  assert.deepEqual(p.sent.at(-1), { kind: "pick", index: 0 });
  assert.deepEqual(p.frame(), []);
  assert.equal(p.frames.length, 1, "frames go on during the drag");
  p.writes = [];
  p.listeners.mousemove[0]({ clientX: 196, clientY: 208 });
  assert.deepEqual(p.writes, ["mask left: 20%", "mask top: 40%", "mask width: 30%", "mask height: 10%"]);
  assert.deepEqual(p.frame(), [], "the frame leaves the dragged box to the drag");
  p.writes = [];
  p.listeners.mousemove[0]({ clientX: 196, clientY: 208 });
  assert.deepEqual(p.writes, [], "a move to the same place writes nothing");
  p.listeners.mouseup[0]();
  assert.deepEqual(p.sent.at(-1), { kind: "mask", index: 0, x: 0.2, y: 0.4, w: 0.3, h: 0.1 });
  assert.deepEqual(p.settle(), []);
});

test("playing asks for every frame and writes what moved; songs start, follow and stop", () => {
  const p = resting();
  p.tw.setMusic([{ at: 0, until: 8, from: 0, volume: 0.5, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 }], null);
  assert.deepEqual(p.settle(), [], "a plan alone plays nothing while paused");
  p.writes = [];
  p.tw.toggle();
  assert.ok(has(p.writes, "song play /media/song.mp3"), "the song starts with the video: " + p.writes.join("; "));
  assert.equal(p.audio[0].currentTime, 1, "moved to the video's time first");
  assert.equal(p.audio[0].volume, 0.5);
  let w = p.frame();
  assert.deepEqual(p.sent.at(-1), { kind: "tick", t: 1, playing: true });
  p.el["tw-video"].currentTime = 1.05;
  w = p.frame();
  assert.ok(!has(w, "song"), "just started, the song is not moved again: " + w.join("; "));
  assert.deepEqual(p.frame(), [], "the same time again: nothing to write");
  assert.equal(p.frames.length, 1, "but the next frame is wanted while the video plays");
  for (const t of [2.1, 2.2, 2.3]) {
    p.el["tw-video"].currentTime = t;
    w = p.frame();
    assert.ok(has(w, "video transform") && has(w, "tw-playhead left") && has(w, "tw-cursor left"), `at ${t}: ${w.join("; ")}`);
  }
  p.tw.setMusic([], null);
  assert.equal(p.tw.songs.size, 0);
  assert.ok(p.audio[0].paused && p.audio[0].released, "a song left out of the plan lets go of its media");
  p.tw.toggle();
  p.settle();
  assert.deepEqual(p.sent.at(-1), { kind: "tick", t: 2.3, playing: false });
});

test("every Play loads the video afresh at the time it stood at, and a paused video's songs go", () => {
  const p = resting();
  p.tw.setMusic([{ at: 0, until: 8, from: 0, volume: 1, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 }], null);
  for (const stood of ["loaded", "paused", "sought"]) {
    const video = p.el["tw-video"];
    if (stood === "sought") p.tw.seek(4);
    const at = video.currentTime;
    p.now += 2000;
    p.writes = [];
    p.tw.toggle();
    assert.deepEqual(p.writes.slice(0, 2), ["video load", "video time " + at], stood);
    assert.equal(video.paused, false, stood);
    p.frame();
    video.currentTime = at + 0.05;
    p.frame();
    assert.equal(p.audio.at(-1).paused, false, stood + ": the song plays");
    const song = p.audio.at(-1);
    p.tw.toggle();
    p.settle();
    assert.ok(song.paused && song.released, stood + ": a paused video's song lets go of its media");
    assert.equal(p.tw.songs.size, 0, stood);
  }
  assert.equal(p.audio.length, 3, "each playing made its song again");
});

test("a Play holds the video until the song due where it starts has loaded there, then starts both at once", () => {
  const item = { at: 0, until: 8, from: 2, volume: 0.5, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 };
  // Stood long enough to be loaded again, or paused a moment ago and played as it is.
  for (const stood of [2000, 500]) {
    const p = resting({ slowSongs: true, timers: true });
    const video = p.el["tw-video"];
    p.tw.setMusic([item], null);
    if (stood < 1000) {
      video.pause();
      p.now += stood;
    } else {
      p.now += stood;
    }
    p.tw.toggle();
    assert.equal(p.audio.length, 1, stood + ": the song's player is made as the Play begins");
    assert.equal(video.paused, true, stood + ": the video waits for it");
    assert.equal(p.tw.kit.starting(), true, stood + ": for the person it plays");
    const sent = p.sent.length;
    p.frame();
    assert.equal(p.sent.length, sent, stood + ": the stage stays as it was");
    const song = p.audio[0];
    p.now += 300;
    p.writes = [];
    song.arrive();
    assert.equal(video.paused, false, stood);
    assert.equal(p.tw.kit.starting(), false, stood);
    assert.equal(song.paused, false, stood + ": the song starts with the video, in the same turn");
    assert.equal(song.currentTime, 3, stood + ": at its place where the video stood");
    assert.equal(song.volume, 0.5, stood);
    assert.ok(has(p.writes, "song play /media/song.mp3"), p.writes.join("; "));
    // Playing on, it is left where it plays.
    video.currentTime = 1.05;
    song.currentTime = 3.05;
    p.frame();
    assert.equal(song.currentTime, 3.05, stood);
  }
});

test("a song that never loads holds the Play a second at most, one that fails not at all; Space meanwhile stops both", () => {
  const item = { at: 0, until: 8, from: 0, volume: 1, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 };
  {
    const p = resting({ slowSongs: true, timers: true });
    const video = p.el["tw-video"];
    p.tw.setMusic([item], null);
    p.now += 2000;
    p.tw.toggle();
    p.now += 999;
    runLastTimer(p);
    assert.equal(video.paused, true, "not before its second");
    p.now += 1;
    runLastTimer(p);
    assert.equal(video.paused, false, "a song that never loads holds the video a second");
    assert.equal(p.audio[0].paused, true);
    assert.equal(p.timers.size, 1, "only the watch over its clock left waiting");
    video.currentTime += 0.5;
    runLastTimer(p);
    assert.equal(p.timers.size, 0, "nothing left waiting");
  }
  {
    const p = resting({ slowSongs: true, timers: true });
    const video = p.el["tw-video"];
    p.tw.setMusic([item], null);
    p.now += 2000;
    p.tw.toggle();
    p.audio[0].fail();
    assert.equal(video.paused, false, "a song that fails holds nothing");
  }
  {
    const p = resting({ slowSongs: true, timers: true });
    const video = p.el["tw-video"];
    p.tw.setMusic([item], null);
    p.now += 2000;
    p.tw.toggle();
    p.tw.toggle();
    p.settle();
    assert.equal(p.sent.at(-1).playing, false);
    const song = p.audio[0];
    // Unloaded while its first data still comes, its pipeline and the page could wait on each
    // other for good: it goes once that data has come.
    assert.ok(song.paused && !song.released && p.tw.songs.size === 0, "the song made for it is let go");
    song.arrive();
    assert.ok(song.released, "and lets go of its media once it loaded");
    assert.equal(video.paused, true, "a song that loads after Space plays nothing");
    assert.equal(p.timers.size, 0);
  }
});

test("the stage stays as it was while a Play loads the video, and Space then stops it for good", () => {
  const p = resting();
  const video = p.el["tw-video"];
  video.slowLoad = true;
  const sent = p.sent.length;
  p.now += 2000;
  p.tw.toggle();
  const w = p.frame();
  assert.ok(!has(w, "tw-playhead") && !has(w, "tw-time") && p.sent.length === sent, w.join("; "));
  assert.equal(p.frames.length, 1, "frames go on while it loads");
  p.tw.toggle();
  p.settle();
  assert.equal(p.sent.at(-1).playing, false);
  video.fire("loadedmetadata");
  video.fire("seeked");
  assert.equal(video.paused, true, "a load that comes back after Space plays nothing");
});

// A video short of its first frame has stood no stream: loaded again as its pipeline starts, the
// webview's pipeline and the page could wait on each other for good. Played then, it plays as it
// is; with its first frame, stood two seconds, it is loaded again.
test("a Play before the video has its first frame plays it as it is, without loading it again", () => {
  for (const [ready, loads] of [[1, false], [2, true]]) {
    const p = resting();
    const video = p.el["tw-video"];
    const load = video.load;
    let loaded = false;
    video.load = () => { loaded = true; load(); };
    video.readyState = ready;
    p.now += 2000;
    p.tw.toggle();
    for (let n = 0; n < 5; n++) p.frame();
    assert.equal(loaded, loads, "ready state " + ready);
    assert.equal(video.paused, false, "ready state " + ready + ": it plays");
  }
});

// Over the network the webview's player may take a Play made as its seek after a load ended and
// never start its clock, whatever pauses and plays follow. Its clock still 0.6 s after such a
// Play, the video is loaded again, once; a clock that moved is left alone.
test("a network video whose clock stands after its Play is loaded again, once; later when it says it waits for data", () => {
  for (const clock of ["stands", "moves", "waits"]) {
    const p = resting({ timers: true });
    const video = p.el["tw-video"];
    const load = video.load;
    let loads = 0;
    video.load = () => { loads++; load(); };
    p.now += 2000;
    p.tw.toggle();
    assert.equal(loads, 1, "stood two seconds, it is loaded again to play");
    assert.equal(video.paused, false);
    if (clock === "moves") video.currentTime += 0.5;
    if (clock === "waits") {
      video.readyState = 2;
      runLastTimer(p);
      assert.equal(loads, 1, "waiting for data, it is given longer");
    }
    runLastTimer(p);
    assert.equal(loads, clock === "moves" ? 1 : 2, clock === "moves" ? "a clock that moved is left alone" : "a clock that stands is loaded again");
    assert.equal(video.paused, false, "and plays");
    assert.equal(p.timers.size, 0, "once");
  }
});

test("the player of silence holds the output while a video with sound shows, through its reload on Play", () => {
  const p = resting({ blobs: true });
  const video = p.el["tw-video"];
  const held = () => p.audio.filter((a) => a.src.startsWith("blob:") && !a.released);
  p.tw.kit.wake();
  p.settle();
  assert.equal(held().length, 0, "a silent video holds no output");
  video.audioTracks = { length: 1 };
  p.tw.kit.wake();
  p.settle();
  assert.equal(held().length, 1, "a video with sound holds one");
  const keeper = held()[0];
  // Loaded again to play, the video has no tracks until its metadata is read again.
  video.slowLoad = true;
  const load = video.load;
  video.load = () => { video.audioTracks = { length: 0 }; load(); };
  p.now += 2000;
  p.tw.toggle();
  for (let n = 0; n < 5; n++) p.frame();
  assert.deepEqual(held(), [keeper], "held while the video loads");
  video.readyState = 1;
  video.fire("loadedmetadata");
  video.readyState = 2;
  video.fire("loadeddata");
  for (let n = 0; n < 5; n++) p.frame();
  assert.equal(video.paused, false);
  assert.deepEqual(held(), [keeper], "held once it plays, its tracks not yet told again");
  video.audioTracks = { length: 1 };
  p.frame();
  assert.deepEqual(held(), [keeper]);
  // Another source without sound lets it go; so does a stage without a video.
  video.src = "http://127.0.0.1:9/silent.mov";
  video.audioTracks = { length: 0 };
  p.frame();
  assert.deepEqual(held(), [], "a silent source holds no output");
  video.src = "http://127.0.0.1:9/take.mov";
  video.audioTracks = { length: 1 };
  p.frame();
  assert.equal(held().length, 1);
  delete p.el["tw-video"];
  p.tw.kit.wake();
  p.frame();
  assert.deepEqual(held(), [], "no video, no output held");
  // Stopped, its clock that never moved is loaded again no more.
  video.pause();
});

// A player unloaded while its first data still comes may leave the webview's media pipeline
// and the page waiting on each other for good (a view changed just as a take opened hung the
// window). The keeper let go as it loads is unloaded once it has loaded or failed, and never
// played; the next video's keeper is made meanwhile.
test("the output's keeper let go while it still loads is unloaded once it has loaded or failed", () => {
  for (const end of ["loadeddata", "error"]) {
    const p = page({ blobs: true, slowKeeper: true });
    const video = p.el["tw-video"];
    video.readyState = 0;
    p.tw.setTrack(track());
    p.settle();
    const keeper = p.audio.find((a) => a.src.startsWith("blob:"));
    assert.ok(keeper, "a video still loading may have sound");
    keeper.readyState = 0;
    delete p.el["tw-video"];
    p.tw.kit.wake();
    p.frame();
    assert.ok(keeper.paused && !keeper.released, end + ": not unloaded while it loads");
    p.el["tw-video"] = video;
    p.tw.kit.wake();
    p.frame();
    const next = p.audio.filter((a) => a.src.startsWith("blob:") && a !== keeper);
    assert.equal(next.length, 1, end + ": the video back on the stage has a keeper of its own");
    if (end === "error") keeper.error = { code: 4 };
    else keeper.readyState = 2;
    keeper.fire(end);
    assert.ok(keeper.released, end + ": unloaded once it " + (end === "error" ? "failed" : "loaded"));
    assert.ok(keeper.paused, end + ": and never played");
    assert.ok(!next[0].released, end + ": the new keeper stays");
  }
});

// An output that had no stream buffers ahead for up to its whole latency: a video with sound
// played then runs on and stands a second. A Play as the take opens waits, as a start under way,
// until the output's keeper has played its silence and the output took its latency, a second and
// a half at most; a silent video doesn't wait, and Space meanwhile stops it.
test("a Play as the take opens waits until the output's keeper has played its silence, a second and a half at most", () => {
  // The timeouts set so far, each run once.
  const due = (p) => { for (const [id, f] of [...p.timers]) { p.timers.delete(id); f(); } };
  const keeperIn = (p) => p.audio.find((a) => a.src.startsWith("blob:") && !a.released);
  const opened = (options) => {
    const p = page({ blobs: true, slowKeeper: true, timers: true, ...options });
    const video = p.el["tw-video"];
    video.readyState = 0;
    p.tw.setTrack(track());
    p.settle();
    return { p, video };
  };
  // The keeper comes: the video plays once its silence ended and the output settled.
  {
    const { p, video } = opened();
    const keeper = keeperIn(p);
    assert.ok(keeper, "a video still loading may have sound: the output is held from the start");
    p.tw.toggle();
    assert.equal(p.tw.kit.starting(), true, "for the person it plays");
    video.readyState = 4;
    video.audioTracks = { length: 1 };
    video.fire("loadedmetadata");
    due(p);
    assert.equal(video.paused, true, "not before the keeper played");
    keeper.readyState = 4;
    keeper.fire("loadeddata");
    assert.equal(keeper.paused, false, "the keeper plays its silence");
    keeper.paused = true;
    keeper.fire("ended");
    p.now += 100;
    due(p);
    assert.equal(video.paused, true, "the output takes its latency meanwhile");
    p.now += 400;
    for (let n = 0; n < 3 && video.paused; n++) due(p);
    assert.equal(video.paused, false);
    assert.equal(p.tw.kit.starting(), false);
  }
  // It never comes: the video plays a second and a half after Space, and the next Play at once.
  {
    const { p, video } = opened();
    p.tw.toggle();
    video.readyState = 4;
    video.audioTracks = { length: 1 };
    video.fire("loadedmetadata");
    p.now += 1400;
    due(p);
    assert.equal(video.paused, true);
    p.now += 100;
    for (let n = 0; n < 3 && video.paused; n++) due(p);
    assert.equal(video.paused, false, "held no longer than a second and a half");
    p.tw.toggle();
    assert.equal(video.paused, true);
    p.now += 200;
    p.tw.toggle();
    due(p);
    assert.equal(video.paused, false, "the next Play waits no more");
  }
  // A silent video plays at once; Space while waiting stops it for good.
  {
    const { p, video } = opened();
    p.tw.toggle();
    video.readyState = 4;
    video.audioTracks = { length: 0 };
    video.fire("loadedmetadata");
    for (let n = 0; n < 3 && video.paused; n++) due(p);
    assert.equal(video.paused, false, "a silent video waits on no output");
  }
  {
    const { p, video } = opened();
    p.tw.toggle();
    p.tw.toggle();
    assert.equal(p.tw.kit.starting(), false);
    video.readyState = 4;
    video.audioTracks = { length: 1 };
    video.fire("loadedmetadata");
    p.now += 2000;
    for (let n = 0; n < 3; n++) due(p);
    assert.equal(video.paused, true, "stopped, it stays stopped");
  }
});

test("a load that never comes back plays the video from where it stood, not from its start", () => {
  const p = resting({ timers: true });
  const video = p.el["tw-video"];
  video.slowLoad = true;
  p.now += 2000;
  p.tw.toggle();
  p.frame();
  assert.equal(p.timers.size, 1);
  for (const [id, f] of p.timers) {
    p.timers.delete(id);
    f();
  }
  assert.equal(video.currentTime, 1);
  assert.equal(video.paused, false);
  assert.equal(p.tw.kit.starting(), false);
});

test("a video read from its file plays as the load moves it to its time; one read over the network once it is there", () => {
  for (const src of ["file:///lib/2026-12-01%2010.00.00/screen.mov", "http://127.0.0.1:9/take.mov"]) {
    const local = src.startsWith("file:");
    const p = resting();
    const video = p.el["tw-video"];
    video.src = src;
    video.slowSeek = true;
    p.now += 2000;
    p.writes = [];
    p.tw.toggle();
    assert.deepEqual(p.writes.slice(0, 2), ["video load", "video time 1"], src);
    assert.equal(video.paused, !local, src + ": played while it seeks");
    assert.equal(p.tw.kit.starting(), !local, src);
    video.landSeek();
    assert.equal(video.paused, false, src);
    assert.equal(p.tw.kit.starting(), false, src);
    assert.equal(video.currentTime, 1, src + ": from where it stood");
  }
});

test("a video paused a moment ago plays on without being loaded again", () => {
  const p = resting();
  const video = p.el["tw-video"];
  p.now += 2000;
  p.tw.toggle();
  p.frame();
  video.pause();
  p.now += 500;
  p.writes = [];
  p.tw.toggle();
  assert.ok(!has(p.writes, "video load"), p.writes.join("; "));
  assert.equal(video.paused, false);
});

test("a video at its end starts over without being loaded again", () => {
  const p = resting();
  const video = p.el["tw-video"];
  video.ended = true;
  p.writes = [];
  p.tw.toggle();
  assert.ok(!has(p.writes, "video load"), p.writes.join("; "));
  assert.equal(video.paused, false);
});

test("the songs' players let go of their media when the stage's recording goes, and are made again as wanted", () => {
  const item = { at: 0, until: 8, from: 0, volume: 1, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 };
  for (const next of ["another take's stage", "no stage"]) {
    const p = resting();
    p.tw.setMusic([item], null);
    p.tw.toggle();
    p.frame();
    p.el["tw-video"].currentTime = 1.05;
    p.frame();
    assert.equal(p.audio.length, 1);
    assert.equal(p.audio[0].paused, false, next);
    if (next === "no stage") delete p.el["tw-video"];
    else p.el["tw-video"] = videoElement(p);
    p.mutated();
    p.frame();
    assert.ok(p.audio[0].paused && p.audio[0].released, next);
    assert.equal(p.tw.songs.size, 0, next);
    assert.deepEqual(p.tw.music, [item], "the plan stays for the next stage");
    if (next === "no stage") continue;
    const video = p.el["tw-video"];
    p.tw.toggle();
    p.frame();
    video.currentTime = 1.05;
    p.frame();
    assert.equal(p.tw.songs.size, 1, "the next stage's playing makes its player again");
    assert.notEqual(p.tw.songs.get("/media/song.mp3"), p.audio[0]);
  }
});

test("a video whose clock holds while it plays is started again, muted, and at last stopped with the program told", () => {
  const p = resting();
  const video = p.el["tw-video"];
  const restarts = [];
  const play = video.play;
  video.play = () => { restarts.push(p.now + (video.muted ? " muted" : "")); return play(); };
  p.tw.toggle();
  restarts.length = 0;
  const before = p.sent.length;
  for (p.now = 0; p.now <= 11000; p.now += 50) p.frame();
  // Two and a half seconds after the Play, the first try; each pause is played again a quarter
  // of a second later, in a later turn; a second of a clock still after that is the next try.
  assert.deepEqual(restarts, ["2750", "3950", "5150 muted", "6350 muted", "7550 muted", "8750 muted", "9950 muted"]);
  assert.equal(p.el["tw-muted"].hidden, false, "the mute the player chose shows by the time");
  assert.equal(video.paused, true);
  assert.equal(p.sent.slice(before).filter((m) => m.kind === "tick" && !m.playing).length, 1, "the person sees it play until it stops");
  assert.deepEqual(p.sent.slice(-2), [{ kind: "stalled" }, { kind: "tick", t: 1, playing: false }]);
  assert.deepEqual(p.settle(), [], "a stopped video asks for no frames");

  // Playing again tries the sound again; a clock that moves is left alone.
  p.tw.toggle();
  assert.equal(video.muted, false);
  p.frame();
  assert.equal(p.el["tw-muted"].hidden, true, "the next Play ends the mute and its mark");
  for (let n = 1; n <= 20; n++) {
    p.now += 250;
    video.currentTime = 1 + n * 0.25;
    p.frame();
  }
  assert.equal(video.paused, false);
  assert.equal(video.muted, false);
  assert.equal(p.sent.filter((m) => m.kind === "stalled").length, 1);
});

test("a Play whose clock first moves two seconds later plays on; once it moved, a second still is a stall", () => {
  const p = resting();
  const video = p.el["tw-video"];
  const restarts = [];
  const play = video.play;
  video.play = () => { restarts.push(p.now); return play(); };
  p.tw.toggle();
  restarts.length = 0;
  // The sound server reports the stream started two seconds after it was told to play.
  for (p.now = 0; p.now <= 2000; p.now += 50) p.frame();
  for (; p.now <= 4000; p.now += 50) {
    video.currentTime = 1 + (p.now - 2000) / 1000;
    p.frame();
  }
  assert.deepEqual(restarts, [], "not started again while its stream starts");
  assert.equal(video.paused, false);
  for (; p.now <= 5000; p.now += 50) p.frame();
  assert.deepEqual(restarts, [], "a stand under a second");
  for (; p.now <= 5500; p.now += 50) p.frame();
  assert.deepEqual(restarts, [5250], "a second still, then a quarter of a second paused");
});

// Paused to be played again, the video's songs go with its pause, and the restart waits for
// them as a Play does: meanwhile it still plays for the person.
test("a stalled video played again waits for its songs as one that plays", () => {
  const item = { at: 0, until: 8, from: 2, volume: 0.5, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 };
  const p = resting({ slowSongs: true, timers: true });
  const video = p.el["tw-video"];
  p.tw.setMusic([item], null);
  p.now += 2000;
  p.tw.toggle();
  p.audio.at(-1).arrive();
  assert.equal(video.paused, false);
  const from = p.now, before = p.sent.length;
  for (; p.now <= from + 2800; p.now += 50) p.frame();
  assert.equal(p.tw.kit.starting(), true, "the restart waits for the song made again");
  assert.equal(video.paused, true);
  assert.deepEqual(p.sent.slice(before).filter((m) => m.kind === "tick" && !m.playing), [], "the person sees it play");
  p.audio.at(-1).arrive();
  assert.equal(video.paused, false);
  assert.equal(p.audio.at(-1).paused, false, "the song starts with it");
  for (let n = 1; n <= 10; n++) {
    p.now += 100;
    video.currentTime += 0.1;
    p.frame();
  }
  assert.deepEqual(p.sent.slice(before).filter((m) => m.kind === "tick" && !m.playing), []);
});

test("a video waiting 5 s for data is played again once, never muted or stopped, and plays on when the data comes", () => {
  // What tells it waits: its ready state short of data ahead, the "waiting" event, or both.
  for (const [why, readyState, event] of [["ready state", 2, false], ["event", 4, true], ["both", 1, true]]) {
    const p = resting();
    const video = p.el["tw-video"];
    const calls = [];
    const play = video.play, pause = video.pause;
    video.play = () => { calls.push("play " + p.now); return play(); };
    video.pause = () => { calls.push("pause " + p.now); return pause(); };
    p.tw.toggle();
    calls.length = 0;
    video.readyState = readyState;
    if (event) p.event("waiting", video);
    for (p.now = 0; p.now <= 5000; p.now += 50) p.frame();
    // The data comes: the browser says so and the clock runs.
    video.readyState = 4;
    if (event) p.event("playing", video);
    for (let n = 1; n <= 60; n++) {
      p.now += 50;
      video.currentTime = 1 + n * 0.05;
      p.frame();
    }
    // Four seconds of waiting with the clock still: a pause and a play, which end a wait the
    // webview keeps up with the data at hand.
    assert.deepEqual(calls, ["pause 4000", "play 4250"], why);
    assert.equal(video.paused, false, why);
    assert.ok(!video.muted, why);
    assert.equal(p.el["tw-muted"].hidden, true, why);
    assert.equal(p.sent.filter((m) => m.kind === "stalled").length, 0, why);
    assert.deepEqual(p.sent.at(-1).playing, true, why);

    // Having played on, a clock that stands with its data is a stall again.
    for (let now = p.now; p.now <= now + 1100; p.now += 50) p.frame();
    assert.equal(video.paused, true, why + ": paused to be played again");
  }
});

test("a video whose data never comes is played again a few times, then stopped and the program told", () => {
  const p = resting();
  const video = p.el["tw-video"];
  const plays = [];
  const play = video.play;
  video.play = () => { plays.push(p.now); return play(); };
  p.tw.toggle();
  plays.length = 0;
  video.readyState = 1;
  p.event("waiting", video);
  for (p.now = 0; p.now <= 20000; p.now += 50) p.frame();
  assert.deepEqual(plays, [4250, 8500, 12750]);
  assert.equal(video.paused, true);
  assert.ok(!video.muted, "waiting is no fault of the sound");
  assert.deepEqual(p.sent.slice(-2), [{ kind: "unread" }, { kind: "tick", t: 1, playing: false }]);
  assert.deepEqual(p.settle(), [], "a stopped video asks for no frames");
});

test("without a sound output the video plays muted from the first Play, without songs, and a stall only restarts it", () => {
  const p = resting();
  const video = p.el["tw-video"];
  p.tw.setSound(false);
  p.tw.setMusic([{ at: 0, until: 8, from: 0, volume: 1, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 }], null);
  const restarts = [];
  const play = video.play;
  video.play = () => { restarts.push(p.now + (video.muted ? " muted" : "")); return play(); };
  p.tw.toggle();
  assert.equal(video.muted, true);
  for (let n = 1; n <= 10; n++) {
    p.now += 50;
    video.currentTime = 1 + n * 0.05;
    p.frame();
  }
  assert.deepEqual(p.audio.filter((a) => !a.paused), [], "no song is played to be heard");
  restarts.length = 0;
  const from = p.now;
  for (; p.now <= from + 4000; p.now += 50) p.frame();
  assert.equal(restarts.length, 3, restarts.join(", "));
  assert.equal(p.el["tw-muted"].hidden, true, "no mute of the player's to show: the program says there's no sound");
  assert.equal(p.tw.muted, false);
});

test("a machine too busy to draw the page on time is given the time it needs", () => {
  const p = resting();
  const video = p.el["tw-video"];
  const restarts = [];
  const play = video.play;
  video.play = () => { restarts.push(p.now); return play(); };
  p.tw.toggle();
  restarts.length = 0;
  // A frame every half second: each counts a twentieth of a second of the page's time.
  for (p.now = 0; p.now <= 24500; p.now += 500) p.frame();
  assert.deepEqual(restarts, []);
  for (p.now = 25000; p.now <= 25500; p.now += 500) p.frame();
  assert.equal(restarts.length, 1, "counted, the page's time still comes to a stall");
});

test("Space while a stalled video waits to be played again stops it", () => {
  const p = resting();
  const video = p.el["tw-video"];
  p.tw.toggle();
  for (p.now = 0; p.now <= 2500; p.now += 50) p.frame();
  assert.equal(video.paused, true, "paused to be played again");
  assert.deepEqual(p.sent.at(-1), { kind: "tick", t: 1, playing: true });
  p.tw.toggle();
  p.now += 500;
  p.settle();
  assert.equal(video.paused, true);
  assert.deepEqual(p.sent.at(-1), { kind: "tick", t: 1, playing: false });
});

// The stretch after a removed last clip runs to the document's end, a frame short of the track's.
test("a take played into its removed last clip stops where that clip began, silent; Play starts it from its first kept moment", () => {
  const p = page();
  p.tw.setTrack(track({ skips: [[0, 0.5], [4, 6], [8, 9.99]] }));
  p.settle();
  const video = p.el["tw-video"];
  p.tw.setMusic([{ at: 0, until: 9, from: 0, volume: 1, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 }], null);
  for (const round of [1, 2, 3]) {
    p.tw.toggle();
    assert.equal(video.paused, false, `round ${round}`);
    assert.ok(video.currentTime < 0.5 + 0.001, `round ${round}: played from its first kept moment, at ${video.currentTime}`);
    for (const t of [0.6, 3.9, 4.1, 7.9]) {
      if (Math.abs(video.currentTime - t) > 1) video.currentTime = t;
      p.now += 100;
      p.frame();
    }
    // A frame past the start of the last stretch, as a frame comes after the clock passed it.
    video.currentTime = 8.04;
    p.now += 100;
    p.frame();
    assert.equal(video.paused, true, `round ${round}`);
    assert.equal(video.currentTime, 8, `round ${round}: back where the last kept clip ends`);
    p.settle();
    assert.deepEqual(p.sent.at(-1), { kind: "tick", t: 8, playing: false }, `round ${round}`);
    assert.equal(p.el["tw-time"].textContent, "0:05", "the output's end: 8 s less 2.5 s cut");
    assert.ok([...p.tw.songs.values()].every((a) => a.paused), "no song plays on after the end");
  }
});

// A webview may leave a video that played to its end standing there, playing: its clock never
// moves again, whatever restarts follow. That is its end, not a stall.
test("a playing video whose clock stands at the end of what is shown or of its file is paused there, never counted as a stall", () => {
  for (const where of ["the last kept moment", "its file's end"]) {
    const p = page();
    p.tw.setTrack(track(where === "its file's end" ? {} : { skips: [[8, 9.99]] }));
    p.settle();
    const video = p.el["tw-video"];
    video.duration = 9.8;
    video.currentTime = 7;
    p.settle();
    const restarts = [];
    const play = video.play;
    video.play = () => { restarts.push(p.now); return play(); };
    p.tw.toggle();
    restarts.length = 0;
    // Played on to its end, its clock stands there, the video not paused.
    video.currentTime = where === "its file's end" ? 9.75 : 8.3;
    for (p.now = 0; p.now <= 10000; p.now += 50) p.frame();
    assert.equal(video.paused, true, where);
    assert.deepEqual(restarts, [], where + ": never started again");
    assert.deepEqual(p.sent.filter((m) => m.kind !== "tick"), [], where + ": nothing told");
    assert.equal(p.sent.at(-1).playing, false, where);
    assert.equal(p.el["tw-muted"].hidden, true, where + ": not muted");
    // Play there starts it again from its first moment.
    p.tw.toggle();
    assert.equal(video.currentTime, 0, where);
    assert.equal(video.paused, false, where);
  }
});

// The page's media player plays only a movie's first sound track: until the stage plays the copy
// that mixes them all, the others play beside it from a sound file of their own.
test("the sound beside the recording waits to be made, then plays with the video at its time and speed, and goes when told", () => {
  const p = page({ timers: true });
  p.tw.setTrack(track({ speed: 1.5, skips: [[3, 6]] }));
  p.settle();
  const video = p.el["tw-video"];
  video.currentTime = 1;
  p.settle();
  p.tw.setBeside("");
  p.tw.toggle();
  assert.equal(video.paused, true, "a Play waits for the sound being made");
  assert.ok(p.tw.kit.starting());
  p.tw.setBeside("/media/beside.wav");
  assert.equal(video.paused, false, "and goes once it has loaded");
  const beside = p.tw.songs.get("/media/beside.wav");
  assert.ok(beside, "played by a player of its own");
  assert.equal(beside.paused, false, "started with the video");
  assert.equal(beside.currentTime, 1, "at the video's time");
  assert.equal(beside.playbackRate, 1.5, "and speed");
  assert.equal(beside.preservesPitch, true);
  assert.equal(beside.volume, 1);
  // Over a skip, the sound goes with the video at once.
  for (const t of [1.2, 2.9, 3.01]) {
    video.currentTime = beside.currentTime = t;
    p.now += 100;
    p.frame();
  }
  assert.equal(video.currentTime, 6, "the video jumped the skip");
  assert.equal(beside.currentTime, 6, "and the sound with it");
  // A song's plan leaves it alone.
  p.tw.setMusic([], null);
  assert.equal(beside.paused, false);
  // Paused, it goes as the songs do; the next Play makes it again.
  p.tw.toggle();
  assert.ok(beside.released);
  p.now += 100;
  p.tw.toggle();
  const again = p.tw.songs.get("/media/beside.wav");
  assert.notEqual(again, beside);
  assert.equal(again.paused, false);
  // The copy took the recording's place: the sound beside it goes at once.
  p.tw.setBeside(null);
  assert.ok(again.released);
  assert.equal(p.tw.songs.size, 0);
});

// Over the network, a Play made while the video still moves to its time may never start its
// clock: a new source (the copy) is put where the old one stood, and the Play comes meanwhile.
// On WebKit's path without a GPU, a seek while the pipeline waits for the page to draw the first
// frame of a load hangs the page for good.
test("a video loaded again to play is moved to its time only once its first frame is there", () => {
  const p = resting();
  const video = p.el["tw-video"];
  video.slowLoad = true;
  p.now += 2000;
  p.tw.toggle();
  assert.ok(has(p.writes.splice(0), "video load"));
  video.readyState = 1;
  video.fire("loadedmetadata");
  assert.ok(!has(p.writes, "video time"), "not moved with only its metadata");
  video.readyState = 2;
  video.fire("loadeddata");
  assert.ok(has(p.writes, "video time 1"), "moved once its frame is there");
  assert.equal(video.paused, false);
});

test("a Play while a video just loaded still moves to its time waits for it to get there", () => {
  for (const lands of [true, false]) {
    const p = resting({ timers: true });
    const video = p.el["tw-video"];
    p.now += 5000;
    p.event("loadeddata", video);
    video.slowSeek = true;
    video.currentTime = 5;
    p.tw.toggle();
    assert.equal(video.paused, true, "held while it seeks");
    assert.ok(p.tw.kit.starting());
    if (lands) {
      video.landSeek();
      assert.equal(video.paused, false, "played once there");
      // Its clock still standing there, the webview left it stuck: loaded again once, it plays.
      video.slowSeek = false;
      p.writes = [];
      p.now += 600;
      runLastTimer(p);
      assert.ok(has(p.writes, "video load"), "loaded again");
      assert.equal(video.paused, false);
    } else {
      p.now += 3000;
      runLastTimer(p);
      assert.equal(video.paused, false, "a seek that never lands holds it no longer than a load");
    }
    assert.equal(video.currentTime, 5, "from its place");
    assert.ok(!p.tw.kit.starting());
  }
});

test("a Play waits a second at most for the sound beside the recording that is still being made", () => {
  const p = resting({ timers: true });
  const video = p.el["tw-video"];
  p.tw.setBeside("");
  p.tw.toggle();
  assert.equal(video.paused, true);
  p.now += 1000;
  runLastTimer(p);  // the second's hold is over
  assert.equal(video.paused, false, "the video plays without it");
  p.now += 100;
  video.currentTime = 1.1;
  p.frame();
  p.tw.setBeside("/media/beside.wav");
  p.now += 100;
  video.currentTime = 1.2;
  p.frame();
  const beside = p.tw.songs.get("/media/beside.wav");
  assert.ok(beside && !beside.paused, "it joins the playing video once made");
  assert.equal(beside.currentTime, 1.2, "at its time");
});

test("a video standing at its end leaves it before a seek, which the webview would never finish there", () => {
  const p = resting();
  const video = p.el["tw-video"];
  const play = video.play, pause = video.pause;
  video.play = () => { p.writes.push("video play"); video.ended = false; return play(); };
  video.pause = () => { p.writes.push("video pause"); return pause(); };
  const calls = () => p.writes.splice(0).filter((w) => /^video (play|pause|time)/.test(w));
  calls();
  video.ended = true;
  p.tw.seek(2);
  assert.deepEqual(calls(), ["video play", "video pause", "video time 2"], "played and paused in the same turn, then moved");
  assert.equal(video.paused, true);
  p.tw.seek(1.5);
  assert.deepEqual(calls(), ["video time 1.5"], "short of its end, a video is only moved");
  p.settle();
  assert.equal(p.sent.at(-1).playing, false);
});

test("a video sent back from its end and run on by a late play is sent there again, until the person plays or seeks", () => {
  const p = resting({ timers: true });
  const video = p.el["tw-video"];
  const play = video.play;
  video.play = () => { video.ended = false; return play(); };  // as a webview's play leaves the end
  const run = () => {
    for (const [id, f] of [...p.timers]) {
      p.timers.delete(id);
      f();
    }
  };
  video.ended = true;
  p.tw.seek(2);
  assert.equal(p.timers.size, 1, "the watch looks again a moment later");
  // The pipeline carried out the play after the seek and ran on before the pause held.
  video.currentTime = 2.4;
  p.now += 100;
  run();
  assert.equal(video.currentTime, 2, "sent where the key sent it");
  video.currentTime = 2.3;
  p.now += 2000;
  run();
  assert.equal(video.currentTime, 2, "sent again while the watch lasts");
  assert.equal(p.timers.size, 0, "and then the watch ends");
  // A seek of the person's own ends it at once: a paused video moved later stays where it was moved.
  video.ended = true;
  p.tw.seek(2);
  p.tw.seek(1);
  video.currentTime = 1.5;
  run();
  assert.equal(video.currentTime, 1.5);
  assert.equal(p.timers.size, 0);
});

test("a song is not pulled back while the video's clock waits, nor again while it gets its data", () => {
  const p = resting({ slowSongs: true, timers: true });
  const video = p.el["tw-video"];
  p.tw.setMusic([{ at: 0, until: 8, from: 0, volume: 1, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 }], null);
  p.tw.toggle();
  // Its song loads later than the Play waits for it.
  p.now += 1000;
  runLastTimer(p);
  assert.equal(video.paused, false);
  const song = p.audio[0];
  song.arrive();
  p.frame();
  assert.equal(song.paused, true, "a song that missed the video's start starts with its moving clock");
  video.currentTime = 1.01;
  p.frame();
  assert.equal(song.currentTime, 1.01, "a starting song is moved to the video");
  assert.equal(song.paused, false);
  const seeks = [];
  let time = 1.01;
  Object.defineProperty(song, "currentTime", { get: () => time, set: (v) => { seeks.push(v); time = v; } });
  // Both wait for their data past the time a moved song gets.
  p.now += 1600;
  p.frame();
  // The video's clock holds for half a second while the song plays on: no seek.
  for (let n = 1; n <= 4; n++) {
    p.now += 125;
    time += 0.125;
    p.frame();
  }
  assert.deepEqual(seeks, []);
  // The video runs again, the song 0.4 s ahead: moved once, then left to get its data.
  video.currentTime = 1.1;
  p.frame();
  assert.deepEqual(seeks, [1.1]);
  for (let n = 1; n <= 14; n++) {
    p.now += 100;
    video.currentTime = 1.1 + n * 0.1;
    p.frame();
  }
  assert.deepEqual(seeks, [1.1], "the moved song's time stands while it gets its data");
  // Its clock still standing after that while the video's runs, the webview left it waiting for
  // good: moving it again wouldn't free it, a player made anew plays.
  for (let n = 15; n <= 20; n++) {
    p.now += 100;
    video.currentTime = 1.1 + n * 0.1;
    p.frame();
  }
  assert.deepEqual(seeks, [1.1], "not moved again");
  assert.ok(song.released, "let go");
  const again = p.tw.songs.get("/media/song.mp3");
  assert.ok(again && again !== song, "made anew");
  again.arrive();
  p.now += 100;
  video.currentTime = 3.2;
  p.frame();
  assert.equal(again.currentTime, 3.2, "at the video's time");
  assert.equal(again.paused, false, "and playing");
});

test("a song whose clock moves, or that the video waits for, is never made anew", () => {
  const p = resting({ timers: true });
  const video = p.el["tw-video"];
  p.tw.setMusic([{ at: 0, until: 20, from: 0, volume: 1, fade_in: 0, fade_out: 0, url: "/media/song.mp3", index: 0 }], null);
  p.tw.toggle();
  const song = p.tw.songs.get("/media/song.mp3");
  assert.ok(song && !song.paused);
  // Three seconds played in step.
  for (let n = 1; n <= 30; n++) {
    p.now += 100;
    video.currentTime = song.currentTime = n * 0.1;
    p.frame();
  }
  // Then the video waits for its data for three seconds, the song with it.
  video.readyState = 2;
  for (let n = 1; n <= 30; n++) {
    p.now += 100;
    p.frame();
  }
  video.readyState = 4;
  for (let n = 31; n <= 40; n++) {
    p.now += 100;
    video.currentTime = song.currentTime = n * 0.1;
    p.frame();
  }
  assert.equal(p.tw.songs.get("/media/song.mp3"), song);
  assert.ok(!song.released);
  assert.equal(p.audio.length, 1);
});

test("a large track is fetched by its number, and a fetch overtaken by a later track is dropped", async () => {
  const p = page();
  const flush = () => new Promise((done) => setImmediate(done));
  p.tw.fetchTrack(1);
  p.tw.fetchTrack(2);
  assert.deepEqual(p.fetches.map((f) => f.url), ["/track/1", "/track/2"]);
  p.fetches[1].answer(track({ speed: 2 }));
  await flush();
  assert.equal(p.tw.track.speed, 2);
  p.fetches[0].answer(track({ speed: 1.5 }));  // late: track 2 was wanted
  await flush();
  assert.equal(p.tw.track.speed, 2);

  // A small track given in a script after a fetch began wins over it; a refused fetch changes nothing.
  p.tw.fetchTrack(3);
  p.tw.setTrack(track({ speed: 1.25 }), 4);
  p.fetches[2].answer(track({ speed: 3 }));
  await flush();
  assert.equal(p.tw.track.speed, 1.25);
  p.tw.fetchTrack(5);
  p.fetches[3].answer(null);
  await flush();
  assert.equal(p.tw.track.speed, 1.25);
});

test("a large track's head lays out the stage until its frames come, and never replaces frames", async () => {
  const flush = () => new Promise((done) => setImmediate(done));
  const p = page();
  p.tw.fetchTrack(1, track({ frames: [] }));
  let w = p.frame();
  for (const want of ["tw-stage aspect-ratio", "tw-content left", "tw-content box-shadow", "video transform: none",
                      "tw-cursor display: none"])
    assert.ok(has(w, want), `${want} in ${w.join("; ")}`);
  assert.ok(!has(w, "tw-cursor left") && !has(w, "tw-playhead left"), w.join("; "));
  p.fetches[0].answer(track());
  await flush();
  w = p.settle();
  assert.ok(has(w, "video transform: scale(") && has(w, "tw-cursor display: block"), w.join("; "));

  // An edit's track is fetched while the last one's frames stay on the stage.
  const shown = p.tw.track;
  p.tw.fetchTrack(2, track({ frames: [], speed: 2 }));
  assert.equal(p.tw.track, shown);
});

test("a worker reads a large track: the same numbers in one array, the late one dropped", async () => {
  const flush = async () => { for (let i = 0; i < 5; i++) await new Promise((done) => setImmediate(done)); };
  // Without a bridge the worker reads the page's own scheme.
  const alone = page({ workers: true });
  alone.tw.fetchTrack(1);
  await flush();
  assert.deepEqual(alone.fetches.map((f) => f.url), ["quillora:///track/1"]);

  const p = page({ workers: true, media: "http://127.0.0.1:9/s3cret" });
  p.tw.fetchTrack(1);
  p.tw.fetchTrack(2);
  await flush();
  assert.deepEqual(p.fetches.map((f) => f.url), ["http://127.0.0.1:9/s3cret/track/1", "http://127.0.0.1:9/s3cret/track/2"]);
  const sent = track({ speed: 2 });
  sent.frames[3] = 0.1 + 0.2;  // every bit of a double survives
  sent.frames[4] = -1e-300;
  p.fetches[1].answer(sent);
  await flush();
  assert.equal(p.tw.track.speed, 2);
  assert.equal(Object.prototype.toString.call(p.tw.track.frames), "[object Float64Array]");
  assert.deepEqual(Array.from(p.tw.track.frames), sent.frames);
  p.fetches[0].answer(track({ speed: 1.5 }));
  await flush();
  assert.equal(p.tw.track.speed, 2);
  // The track draws as one given in a script does.
  p.settle();
  p.el["tw-video"].currentTime = 3.2;
  assert.ok(has(p.frame(), "tw-cursor left"));

  // A worker that can't reach the program hands reading to the page, for good.
  p.tw.fetchTrack(3);
  await flush();
  p.fetches[2].answer(undefined);
  await flush();
  assert.equal(p.fetches[3].url, "/track/3");
  p.fetches[3].answer(track({ speed: 3 }));
  await flush();
  assert.equal(p.tw.track.speed, 3);
  p.tw.fetchTrack(4);
  assert.equal(p.fetches[4].url, "/track/4");
});

test("a large track waits for the recording's first frame, a failure or a second", async () => {
  const flush = () => new Promise((done) => setImmediate(done));
  for (const [what, settle] of [["first frame", (v) => { v.readyState = 2; v.fire("loadeddata"); }],
                                ["failure", (v) => v.fire("error")]]) {
    const p = page();
    const video = p.el["tw-video"];
    video.readyState = 0;
    p.tw.fetchTrack(1);
    p.tw.fetchTrack(2);
    assert.equal(p.fetches.length, 0, what);
    settle(video);
    await flush();
    assert.deepEqual(p.fetches.map((f) => f.url), ["/track/2"], what + ": only the track still wanted");
    settle(video);
    assert.equal(p.fetches.length, 1, what + ": once");
  }
  const p = page();
  p.el["tw-video"].readyState = 0;
  p.tw.fetchTrack(1);
  await new Promise((done) => setTimeout(done, 1100));
  assert.deepEqual(p.fetches.map((f) => f.url), ["/track/1"]);
});

test("a new source for the stage's video goes on from where the old one stood", () => {
  const p = resting();
  const video = p.el["tw-video"];
  video.currentTime = 3.5;
  p.event("seeked", video);
  // The program swaps in the recording with all its sound: the video has no metadata, then
  // the new source's, and stands at its start.
  video.src = "http://127.0.0.1:9/mixed.mov";
  video.readyState = 0;
  video.currentTime = 0;
  p.event("timeupdate", video);
  video.readyState = 4;
  p.event("loadedmetadata", video);
  assert.equal(video.currentTime, 3.5);
  // The same source loaded again (as a Play loads it) is left where its own start puts it.
  video.currentTime = 0;
  p.event("loadedmetadata", video);
  assert.equal(video.currentTime, 0);
});

test("a take opened after another starts at its own start, not where the other stood", () => {
  const p = resting();
  const other = p.el["tw-video"];
  other.currentTime = 4;
  p.event("pause", other);
  p.writes = [];
  // The next take's screen: a video element of its own, with its own source.
  const video = videoElementOf(p, "http://127.0.0.1:9/next.mov");
  p.el["tw-video"] = video;
  p.event("loadedmetadata", video);
  p.event("timeupdate", video);
  assert.equal(video.currentTime, 0);
  assert.ok(!p.writes.includes("video time 4"), "no seek to the other take's place");
  // Its own new source (its mix, made meanwhile) still goes on from where it stood.
  video.currentTime = 1.5;
  p.event("seeked", video);
  video.src = "http://127.0.0.1:9/next-mixed.mov";
  p.event("loadedmetadata", video);
  assert.equal(video.currentTime, 1.5);
});

test("an output that comes is heard at once, and from then on; one that goes is not played to", () => {
  const p = resting();
  const video = p.el["tw-video"];
  p.tw.setSound(false);
  p.tw.toggle();
  p.frame();
  assert.equal(video.paused, false);
  assert.equal(video.muted, true);
  p.tw.setSound(true);
  assert.equal(video.muted, false, "the playing video");
  p.tw.toggle();
  p.settle();
  p.tw.toggle();
  p.frame();
  assert.equal(video.paused, false);
  assert.equal(video.muted, false, "the next Play");
  p.tw.setSound(false);
  assert.equal(video.muted, true);
});
