// The editor's preview player. It plays the recording and, on every animation frame, places the
// camera, the cursor, the click ring and the hidden areas from the track the program computed in
// advance, so the preview shows what the export renders. It plays the songs in step with the
// video, lets the person scrub and drag hidden areas, handles Space and the arrows, and reports
// back through window.tw.send. The pure steps are plain functions, also run by node's tests.
(function () {
  "use strict";

  const STRIDE = 11;     // numbers per frame of the track
  const MIN_MASK = 0.01; // smallest side of a hidden area while it is resized

  function clamp01(v) { return Math.min(Math.max(v, 0), 1); }

  function frameCount(track) {
    return track && track.frames ? Math.floor(track.frames.length / STRIDE) : 0;
  }

  // Seconds of recording the track covers.
  function trackLength(track) {
    if (!track || !track.frames || !(track.fps > 0)) return 0;
    return Math.max(0, (track.frames.length / STRIDE - 1) / track.fps);
  }

  function clampSeek(t, length) {
    return Math.min(Math.max(Number(t) || 0, 0), length);
  }

  function speedOf(track) {
    return track && track.speed ? track.speed : 1;
  }

  // The skipped stretch holding recording time T, or null.
  function skipAt(track, T) {
    for (const [a, b] of track.skips || []) if (a <= T && T < b - 0.001) return [a, b];
    return null;
  }

  // What playing into a skipped stretch does: jump over it, or stop when it reaches the end.
  function skipDecision(track, T, playing) {
    const skip = skipAt(track, T);
    if (!skip || !playing) return null;
    return skip[1] >= trackLength(track) - 0.01 ? { pause: true } : { to: skip[1] };
  }

  // The selected area stays in view at any time; the others only within their span.
  function maskShown(selected, from, until, T) {
    return selected || (from <= T && T <= until);
  }

  // The two frames around T and how far between them T lies.
  function lookup(track, T) {
    const f = Math.max(0, T * track.fps);
    const last = frameCount(track) - 1;
    const i = Math.min(Math.floor(f), last);
    const j = Math.min(i + 1, last);
    const k = Math.min(f - i, 1);
    return { i: i, j: j, k: k };
  }

  function raw(track, frame, n) { return track.frames[frame * STRIDE + n]; }

  function number(track, at, n) {
    const a = raw(track, at.i, n), b = raw(track, at.j, n);
    return a + (b - a) * at.k;
  }

  // The cursor in percent of the stage, or null: shown only when both frames have it, never
  // faded into or out of view.
  function cursorBox(track, at) {
    if (!(raw(track, at.i, 5) > 0 && raw(track, at.j, 5) > 0)) return null;
    return {
      left: number(track, at, 3) / track.width * 100,
      top: number(track, at, 4) / track.height * 100,
      height: number(track, at, 5) / track.height * 100,
      opacity: number(track, at, 6),
    };
  }

  // The click ring in percent of the stage, or null. A ring present in one frame only is drawn
  // with that frame's numbers, not faded in by interpolation.
  function ringBox(track, at, stageWidth) {
    const a = raw(track, at.i, 10), b = raw(track, at.j, 10);
    let pick;
    if (a > 0 && b > 0) pick = (n) => number(track, at, n);
    else if (a > 0) pick = (n) => raw(track, at.i, n);
    else if (b > 0) pick = (n) => raw(track, at.j, n);
    else return null;
    const W = track.width, H = track.height, r = pick(9);
    return {
      left: (pick(7) - r) / W * 100,
      top: (pick(8) - r) / H * 100,
      width: 2 * r / W * 100,
      height: 2 * r / H * 100,
      border: r * (track.ripple_stroke || 0) * (stageWidth / W),
      opacity: pick(10),
    };
  }

  // Seconds of output video at recording time T: the shown time before it, over the speed.
  function outputTime(track, T) {
    let cut = 0;
    for (const [a, b] of track.skips || []) cut += Math.max(0, Math.min(b, T) - a);
    return (T - cut) / speedOf(track);
  }

  // "m:ss", the seconds cut.
  function clockText(seconds) {
    const s = Math.max(0, Math.floor(seconds)) || 0;
    return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
  }

  // The music plan's piece to play at output time `at`, or null.
  function currentItem(plan, at, playing) {
    if (!playing) return null;
    return (plan || []).find((it) => it.at <= at && at < it.until) || null;
  }

  function songTime(item, at) { return item.from + (at - item.at); }

  // The music's level under the voice: down over the ramp before each stretch of speech and up
  // again over the ramp after it.
  function duckFactor(duck, at) {
    if (!duck) return 1;
    let down = 0;
    for (const [s, e] of duck.spans || [])
      down = Math.max(down, clamp01(Math.min((at - s) / duck.ramp + 1, (e - at) / duck.ramp + 1)));
    return 1 - (1 - duck.level) * down;
  }

  function songVolume(item, at, duck) {
    const fadeIn = item.fade_in > 0 ? (at - item.at) / item.fade_in : 1;
    const fadeOut = item.fade_out > 0 ? (item.until - at) / item.fade_out : 1;
    return clamp01(item.volume * duckFactor(duck, at) * Math.min(fadeIn, fadeOut, 1));
  }

  const DRIFT = 0.3;          // seconds a playing song may be off the video before it is moved
  const SONG_SETTLE_MS = 1500; // a moved song's time to get data and play before it is judged
  const RUNNING_MS = 500;      // a clock seen moving this recently: it really plays

  // Whether a song is moved to the wanted time. Seeking costs a gap in the sound: only when
  // starting, or after drifting while both really play. A song starts with the video's moving
  // clock, not before (it would run ahead while the video gets its data and be pulled back at
  // once), so a paused song is moved only then. A video waiting for data holds its clock while
  // the song plays on, and a just-moved song waits for its data: judged then, the song would be
  // pulled back again and again and never get to play. Whether the song plays is read from its
  // own clock: the webview may leave a moved song's readyState short of "future data" for good
  // while it plays on, and judged by that, a song off by the time the video held would never be
  // put back. A song whose clock has stood still as long as a moved song gets to start is judged
  // too. `song`: {ready, paused, seeking, time, seekedAt, movedAt}, `movedAt` when its clock was
  // last seen moving; `video`: {moving, running}, whether its clock moves, and whether it also
  // has data ahead.
  function songSeek(song, wanted, video, now) {
    if (song.ready < 1 || song.seeking) return false;
    if (song.paused) return video.moving;
    if (!video.running || now - song.seekedAt < SONG_SETTLE_MS) return false;
    const still = now - song.movedAt;
    if (still >= RUNNING_MS && still < SONG_SETTLE_MS) return false;
    return Math.abs(song.time - wanted) > DRIFT;
  }

  const STALL_MS = 1000;   // a playing video's clock still this long: it has stalled
  const RESUME_MS = 250;   // a stalled video's pause before it is played again
  const FRAME_GAP_MS = 50; // the most of a gap between two frames the watch counts
  const MUTE_AT = 3;       // the try from which it plays without sound
  const GIVE_UP_AT = 8;    // the try at which it stops and the person is told
  const HAVE_FUTURE_DATA = 3;  // a media element's ready state with data past its time

  // What the stall watch sees of the video: "restarting", "paused", "seeking", "waiting" (for
  // data: short of what plays on, or told so since it last played) or "playing". A clock that
  // `advanced` since the last look plays, whatever the events and the ready state say: the
  // webview may leave a playing video's ready state short of "future data" for good, and the
  // songs, which start with a playing clock, would never start.
  function clockState(video, restarting, waiting, advanced) {
    if (restarting) return "restarting";
    if (video.paused) return "paused";
    if (video.seeking) return "seeking";
    if (advanced) return "playing";
    return waiting || video.readyState < HAVE_FUTURE_DATA ? "waiting" : "playing";
  }

  // The watch over a playing video's clock: {t, since, tries, from}. An output that never takes
  // the sound holds the clock where it is; paused and played again the video runs on (its clock
  // no longer waits on the sound), from a later try muted, and when nothing helps it stops rather
  // than show a playing state that never moves. Tries count until the clock has run a second past
  // the last one (`from`), so a clock that only creeps between tries still comes to an end.
  // `state`: "paused", "playing", "seeking", "waiting" or "restarting"; only "playing", a clock
  // that has the data to move on, counts: a video waiting for data from a slow disk is no stall
  // of the output. Answers the next watch and what to do: null, "restart", "mute" (and restart)
  // or "stop".
  function stallStep(watch, T, state, now) {
    if (state === "paused") return { watch: { t: T, since: now, tries: 0, from: T }, act: null };
    if (state !== "playing") return { watch: Object.assign({}, watch, { t: T, since: now }), act: null };
    if (Math.abs(T - watch.t) > 0.001) {
      const tries = Math.abs(T - watch.from) > 1 ? 0 : watch.tries;
      return { watch: { t: T, since: now, tries: tries, from: tries ? watch.from : T }, act: null };
    }
    if (now - watch.since < STALL_MS) return { watch: watch, act: null };
    const tries = watch.tries + 1;
    const act = tries >= GIVE_UP_AT ? "stop" : tries === MUTE_AT ? "mute" : "restart";
    return { watch: { t: T, since: now, tries: tries, from: T }, act: act };
  }

  function clampTo(v, lo, hi) { return Math.min(Math.max(v, lo), Math.max(lo, hi)); }

  // A hidden area's box after a drag by (dx, dy) fractions of the recording, of its body (no
  // grip) or of a corner; the opposite edges stay where they were.
  function dragBox(box, grip, dx, dy) {
    let { x, y, w, h } = box;
    if (!grip) {
      return { x: clampTo(x + dx, 0, 1 - w), y: clampTo(y + dy, 0, 1 - h), w: w, h: h };
    }
    if (grip.includes("w")) {
      const right = x + w;
      x = clampTo(x + dx, 0, x + w - MIN_MASK);
      w = right - x;
    }
    if (grip.includes("e")) w = clampTo(w + dx, MIN_MASK, 1 - x);
    if (grip.includes("n")) {
      const bottom = y + h;
      y = clampTo(y + dy, 0, y + h - MIN_MASK);
      h = bottom - y;
    }
    if (grip.includes("s")) h = clampTo(h + dy, MIN_MASK, 1 - y);
    return { x: x, y: y, w: w, h: h };
  }

  // The export blurs a hidden area as a smooth pixelation: each cell, a 24th of the recording's
  // height (at least 8 px) square, takes its pixels' mean colour, blended between cell centres.
  // The area's source pixels in a frame vw × vh, and its cells across and down.
  function blurGrid(box, vw, vh) {
    const cell = Math.max(Math.floor(vh / 24), 8);
    const sx = clampTo(box.x * vw, 0, vw), sy = clampTo(box.y * vh, 0, vh);
    const sw = clampTo(box.w * vw, 0, vw - sx), sh = clampTo(box.h * vh, 0, vh - sy);
    return { sx: sx, sy: sy, sw: sw, sh: sh, cols: Math.max(1, Math.ceil(sw / cell)), rows: Math.max(1, Math.ceil(sh / cell)) };
  }

  // The sizes a w × h picture passes through to come down to cols × rows, each side halved until
  // it reaches its count. A smoothed draw that at most halves blends every source pixel into the
  // result, so each cell comes out its pixels' mean rather than a few samples of them.
  function halvings(w, h, cols, rows) {
    const sizes = [];
    do {
      w = Math.max(cols, Math.ceil(w / 2));
      h = Math.max(rows, Math.ceil(h / 2));
      sizes.push([w, h]);
    } while (w !== cols || h !== rows);
    return sizes;
  }

  function tickDue(sent, T, playing) {
    return playing !== sent.playing || Math.abs(T - sent.t) > 0.1;
  }

  function scrubTime(x, left, width, length) {
    return width > 0 ? (x - left) / width * length : 0;
  }

  // What a key press does in the page: "toggle", "seek" by seconds, or "send".
  function keyAction(code, shift) {
    if (code === "Space") return { act: "toggle" };
    if (code === "ArrowLeft") return { act: "seek", by: shift ? -5 : -1 };
    if (code === "ArrowRight") return { act: "seek", by: shift ? 5 : 1 };
    return { act: "send" };
  }

  const steps = {
    STRIDE, MIN_MASK, trackLength, clampSeek, skipAt, skipDecision, maskShown, lookup, number, cursorBox, ringBox, outputTime,
    clockText, currentItem, songTime, duckFactor, songVolume, songSeek, stallStep, clockState, dragBox, blurGrid, halvings,
    tickDue, scrubTime, keyAction,
  };
  if (typeof module === "object" && module && module.exports) {
    module.exports = steps;
    return;
  }
  if (window.tw) return;

  const tw = {
    track: null,
    send: null,
    sent: { t: -1, playing: false },
    scrubbing: false,
    music: [],
    duck: null,
    songs: new Map(),
    watch: { t: 0, since: 0, tries: 0, from: 0 },  // over the playing video's clock
    muted: false,  // the video plays without sound because its sound held it
    sound: true,   // false where the computer has no sound output: nothing is played to be heard
    waiting: false,  // the video said it waits for data, and hasn't played since
    movedAt: -Infinity,  // when the playing video's clock was last seen moving
    resumeAt: null,  // when a video paused to start it again is played
    heeded: 0,       // milliseconds of frames that came on time
    lastFrame: 0,
  };
  window.tw = tw;
  const clock = () => (typeof performance === "object" ? performance.now() : Date.now());
  const $ = (id) => document.getElementById(id);
  // What the player last wrote into each element's style: the value it wanted and the value the
  // page read back. A property is written again only when the wanted value changed or someone else
  // (the program's own rendering) changed it since, so a frame in which nothing moved leaves the
  // page untouched and nothing is painted again.
  const written = new WeakMap();
  let changes = 0;  // writes of the frame under way
  function put(el, name, value) {
    let seen = written.get(el);
    if (!seen) written.set(el, (seen = new Map()));
    const last = seen.get(name);
    if (last && last.wanted === value && last.read === el.style.getPropertyValue(name)) return;
    el.style.setProperty(name, value);
    changes++;
    seen.set(name, { wanted: value, read: el.style.getPropertyValue(name) });
  }
  function putText(el, text) {
    if (el.textContent === text) return;
    el.textContent = text;
    changes++;
  }
  const quiet = (promise) => { if (promise && promise.catch) promise.catch(() => {}); };

  // Tracks come numbered, in a script or, when large, fetched from the program; a fetch that
  // comes back after a later track was given is dropped.
  tw.wanted = 0;
  tw.setTrack = function (track, number) {
    if (number !== undefined) tw.wanted = number;
    tw.track = track || null;
    wake();
  };

  // A page path through the page's loopback media bridge, as page.js does for the elements it
  // creates: song players can't read the page's own scheme, and megabytes of track read through
  // it are copied on the window's thread.
  function bridged(path) {
    const media = document.documentElement.dataset.media || "";
    return media && path.startsWith("/") && !path.startsWith("//") ? media + path : path;
  }

  // A large track is fetched and parsed by a worker: an hour's track is about 10 MB of text,
  // and parsing it on the page's thread held every frame, the recording's first one included,
  // for a fifth of a second. Its frames come back as one transferred array of the same numbers.
  const READER = "onmessage = (e) => {" +
    " const { url, number } = e.data;" +
    " fetch(url).then((r) => (r.ok ? r.json() : null)).then((track) => {" +
    "  if (!track || !Array.isArray(track.frames)) { postMessage({ number, track }); return; }" +
    "  track.frames = Float64Array.from(track.frames);" +
    "  postMessage({ number, track }, [track.frames.buffer]);" +
    " }).catch(() => postMessage({ number, track: null, failed: true }));" +
    "};";
  function readOnPage(path, number) {
    fetch(path)
      .then((r) => (r.ok ? r.json() : null))
      .then((track) => {
        if (track && tw.wanted === number) tw.setTrack(track, number);
      })
      .catch(() => {});
  }
  let reader;  // undefined until first wanted; null where workers can't start
  function trackReader() {
    if (reader !== undefined) return reader;
    try {
      reader = new Worker(URL.createObjectURL(new Blob([READER], { type: "text/javascript" })));
      reader.onmessage = (e) => {
        const { number, track, failed } = e.data;
        // A worker that can't reach the program never will: the page reads tracks itself.
        if (failed) {
          reader = null;
          if (tw.wanted === number) readOnPage("/track/" + number, number);
          return;
        }
        if (track && tw.wanted === number) tw.setTrack(track, number);
      };
    } catch (err) {
      reader = null;
    }
    return reader;
  }

  // Runs `then` once the stage's recording shows its first frame, fails, or has had a second:
  // the recording and a large track load through the webview's one network process, and the
  // track's megabytes held the first frame back.
  function afterFirstFrame(then) {
    const video = $("tw-video");
    if (!video || video.readyState >= 2 || video.error) return then();
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      video.removeEventListener("loadeddata", go);
      video.removeEventListener("error", go);
      clearTimeout(timer);
      then();
    };
    video.addEventListener("loadeddata", go);
    video.addEventListener("error", go);
    const timer = setTimeout(go, 1000);
  }

  // `head` is the track without its frames: until they come, a stage with none yet lays the
  // recording out by it.
  tw.fetchTrack = function (number, head) {
    tw.wanted = number;
    if (head && frameCount(tw.track) === 0) tw.setTrack(head);
    const path = "/track/" + number;
    afterFirstFrame(() => {
      if (tw.wanted !== number) return;
      const worker = trackReader();
      // A worker made from a blob has no page address to resolve a path against.
      const url = bridged(path);
      if (worker) return worker.postMessage({ url: new URL(url, location.href).href, number: number });
      readOnPage(path, number);
    });
  };

  // A paused player keeps its sound stream until it is collected, which may be never.
  function letGo(player) {
    player.pause();
    player.removeAttribute("src");
    player.load();
  }

  // The song players belong to the stage's recording: when it goes (another take opens, another
  // view shows), they go with it. The plan stays: the next take's may already have come, and its
  // players are made again as they are wanted.
  let stageVideo = null;
  function followStage(video) {
    if (video === stageVideo) return;
    if (stageVideo) {
      for (const player of tw.songs.values()) letGo(player);
      tw.songs.clear();
    }
    stageVideo = video;
  }

  tw.setMusic = function (music, duck) {
    tw.music = music || [];
    tw.duck = duck || null;
    const wanted = new Set(tw.music.map((m) => m.url));
    for (const [url, player] of tw.songs) {
      if (wanted.has(url)) continue;
      letGo(player);
      tw.songs.delete(url);
    }
    wake();
  };

  // Told by the program: whether the computer has a sound output.
  tw.setSound = function (on) {
    tw.sound = on !== false;
    wake();
  };

  tw.toggle = function () {
    const video = $("tw-video");
    if (!video) return;
    if (tw.resumeAt !== null) {
      // Paused only to be played again: for the person it plays, and this stops it.
      tw.resumeAt = null;
    } else if (video.paused) {
      // Each playing tries the sound again: what held it may have been passing.
      if (tw.muted) video.muted = tw.muted = false;
      if (!tw.sound) video.muted = true;
      quiet(video.play());
    } else {
      video.pause();
    }
    wake();
  };

  // A stalled video started again, muted from a later try, or stopped with the person told.
  // Played again in the same turn the pause would be undone before the media pipeline saw it.
  function recover(video, act, now) {
    video.pause();
    if (act === "stop") {
      if (tw.send) tw.send({ kind: "stalled" });
    } else {
      // Without a sound output there is nothing to mute: it only starts again.
      if (act === "mute" && tw.sound) video.muted = tw.muted = true;
      tw.resumeAt = now + RESUME_MS;
    }
    changes++;
  }

  // The webview never finishes a seek in a video that played to its end and stands there: the
  // picture would stay and the video stay seeking. Played and paused in the same turn, it leaves
  // that end (no sound plays) and the seek goes through.
  tw.seek = function (t) {
    const video = $("tw-video");
    if (video) {
      if (video.ended) {
        quiet(video.play());
        video.pause();
      }
      video.currentTime = clampSeek(t, trackLength(tw.track));
    }
    wake();
  };

  function playMusic(at, playing, videoClock, now) {
    const item = currentItem(tw.music, at, playing);
    for (const [url, player] of tw.songs) {
      if (player.paused || (item && item.url === url)) continue;
      player.pause();
      changes++;
    }
    if (!item) return;
    let player = tw.songs.get(item.url);
    if (!player) {
      player = new Audio();
      player.preload = "auto";
      player.src = bridged(item.url);
      player.movedAt = now;
      tw.songs.set(item.url, player);
    }
    const wanted = songTime(item, at);
    if (!player.paused && !player.seeking && player.currentTime !== player.seenTime) player.movedAt = now;
    player.seenTime = player.currentTime;
    const song = { ready: player.readyState, paused: player.paused, seeking: player.seeking, time: player.currentTime,
                   seekedAt: player.seekedAt ?? -Infinity, movedAt: player.movedAt };
    if (songSeek(song, wanted, videoClock, now)) {
      player.currentTime = player.seenTime = wanted;
      player.seekedAt = player.movedAt = now;
    }
    const volume = songVolume(item, at, tw.duck);
    if (player.volume !== volume) player.volume = volume;
    // Once moved to the video's time, with it.
    if (player.paused && videoClock.moving && player.readyState >= 1) {
      quiet(player.play());
      changes++;
    }
  }

  function layout(track) {
    const stage = $("tw-stage"), card = $("tw-content");
    const W = track.width, H = track.height;
    if (stage) {
      put(stage, "--ratio", String(W / H));
      put(stage, "aspect-ratio", W + " / " + H);
    }
    if (!card) return;
    const c = track.content;
    put(card, "left", c.x / W * 100 + "%");
    put(card, "top", c.y / H * 100 + "%");
    put(card, "width", c.w / W * 100 + "%");
    put(card, "height", c.h / H * 100 + "%");
    put(card, "border-radius", track.radius / c.w * 100 + "% / " + track.radius / c.h * 100 + "%");
    const k = stage ? stage.getBoundingClientRect().width / W : 0;
    const s = track.shadow;
    put(card, "box-shadow", s ? "0 " + s.dy * k + "px " + 2 * s.sigma * k + "px rgba(0, 0, 0, " + s.alpha + ")" : "none");
  }

  // The stage draws a blurred area's picture itself: the export's blur of the frame under it, in
  // a canvas under the area's grips, with the area's own tint over it. The page can't tell whether
  // the webview draws the style sheet's backdrop blur (without a GPU it answers that it can and
  // draws none, leaving text under the area readable), so the copy is drawn wherever it is.
  const copies = new WeakMap();     // a blurred area → its canvas
  const copied = new WeakMap();     // a canvas → what it shows and when it was drawn
  const presented = new WeakMap();  // a video → frames it presented, where the webview tells
  const scratch = [];               // two canvases the halvings pass between

  // A presented frame starts the drawing loop: a paused video's frame after a seek may come
  // after the seek's own events, and the copy would keep the frame before.
  function watchFrames(video) {
    if (presented.has(video) || typeof video.requestVideoFrameCallback !== "function") return;
    presented.set(video, 0);
    const next = (now, meta) => {
      presented.set(video, meta.presentedFrames);
      wake();
      video.requestVideoFrameCallback(next);
    };
    video.requestVideoFrameCallback(next);
  }

  function scratchCanvas(n, w, h) {
    const c = scratch[n] || (scratch[n] = document.createElement("canvas"));
    if (c.width < w) c.width = w;
    if (c.height < h) c.height = h;
    return c;
  }

  // Each copy converts the whole video frame: for a 1080p take playing at 30 fps, a third of a
  // core more. A playing video's copy follows it ten times a second; the blur's large cells change
  // little between, and a paused video's copy shows its frame at once.
  const COPY_MS = 100;

  function blurredCopy(area, shown, video, now) {
    let canvas = copies.get(area);
    if (canvas && !area.classList.contains("blur")) {
      canvas.remove();
      copies.delete(area);
      changes++;
    }
    if (!shown || !area.classList.contains("blur")) return;
    if (video.readyState < 2 || !(video.videoWidth > 0 && video.videoHeight > 0)) return;
    watchFrames(video);
    if (!canvas) {
      canvas = document.createElement("canvas");
      canvas.className = "blurred";
      area.insertBefore(canvas, area.firstChild);
      copies.set(area, canvas);
    }
    const percent = (v) => (parseFloat(v) || 0) / 100;
    const box = { x: percent(area.style.left), y: percent(area.style.top), w: percent(area.style.width), h: percent(area.style.height) };
    const grid = blurGrid(box, video.videoWidth, video.videoHeight);
    const shows = [presented.get(video), video.currentTime, grid.sx, grid.sy, grid.sw, grid.sh].join(" ");
    const last = copied.get(canvas);
    if (!(grid.sw > 0 && grid.sh > 0) || (last && (last.shows === shows || (!video.paused && now - last.at < COPY_MS)))) return;
    copied.set(canvas, { shows: shows, at: now });
    if (canvas.width !== grid.cols) canvas.width = grid.cols;
    if (canvas.height !== grid.rows) canvas.height = grid.rows;
    changes++;
    // A frame the webview refuses to draw costs this copy only, not the rest of the stage's frame.
    try {
      let from = video, sx = grid.sx, sy = grid.sy, sw = grid.sw, sh = grid.sh;
      const sizes = halvings(sw, sh, grid.cols, grid.rows);
      sizes.forEach(([w, h], n) => {
        const to = n === sizes.length - 1 ? canvas : scratchCanvas(n % 2, w, h);
        const g = to.getContext("2d");
        g.imageSmoothingEnabled = true;
        g.imageSmoothingQuality = "high";
        g.drawImage(from, sx, sy, sw, sh, 0, 0, w, h);
        from = to;
        sx = sy = 0;
        sw = w;
        sh = h;
      });
      const tint = canvas.getContext("2d");
      tint.fillStyle = getComputedStyle(area).backgroundColor;
      tint.fillRect(0, 0, grid.cols, grid.rows);
    } catch (e) {
      console.error(e);
    }
  }

  // Answers whether the next animation frame is wanted whatever this one wrote: while the video
  // plays or seeks, or the pointer scrubs or drags.
  function drawFrame() {
    const track = tw.track, video = $("tw-video");
    followStage(video);
    if (!track || !track.frames || !video) return false;
    layout(track);
    if (!video.dataset.primed && video.readyState >= 1) {
      video.dataset.primed = "1";
      video.currentTime = Math.max(video.currentTime, 0.001);
      changes++;
    }
    const speed = speedOf(track);
    if (video.playbackRate !== speed) {
      video.playbackRate = speed;
      video.preservesPitch = true;
      changes++;
    }
    // Only a large track's head so far: the recording in its frame, without the camera's moves
    // or the cursor, until the frames arrive.
    if (frameCount(track) === 0) {
      put(video, "transform", "none");
      const masks = $("tw-masks"), cursor = $("tw-cursor");
      if (masks) put(masks, "transform", "none");
      if (cursor) put(cursor, "display", "none");
      return false;
    }
    const length = trackLength(track);
    const now = clock();
    let T = video.currentTime;
    const skip = skipDecision(track, T, !video.paused);
    if (skip && skip.pause) {
      video.pause();
    } else if (skip) {
      video.currentTime = skip.to;
      T = skip.to;
    }
    const at = lookup(track, T);
    const size = number(track, at, 2);
    const transform = "scale(" + 1 / size + ") translate(" + -number(track, at, 0) * 100 + "%, " +
      -number(track, at, 1) * 100 + "%)";
    put(video, "transform", transform);

    const masks = $("tw-masks");
    if (masks) {
      put(masks, "transform", transform);
      put(masks, "--camera", String(size));
      for (const el of masks.querySelectorAll(".mask")) {
        const shown = maskShown(el.classList.contains("selected"), Number(el.dataset.from), Number(el.dataset.until), T);
        put(el, "display", shown ? "block" : "none");
        blurredCopy(el, shown, video, now);
      }
    }

    const stage = $("tw-stage");
    const stageWidth = stage ? stage.getBoundingClientRect().width : 0;
    const cursor = $("tw-cursor");
    if (cursor) {
      const box = cursorBox(track, at);
      if (box) {
        put(cursor, "display", "block");
        put(cursor, "left", box.left + "%");
        put(cursor, "top", box.top + "%");
        put(cursor, "height", box.height + "%");
        put(cursor, "opacity", String(box.opacity));
      } else {
        put(cursor, "display", "none");
      }
    }
    const ripple = $("tw-ripple");
    if (ripple) {
      const ring = ringBox(track, at, stageWidth);
      if (ring) {
        put(ripple, "display", "block");
        put(ripple, "left", ring.left + "%");
        put(ripple, "top", ring.top + "%");
        put(ripple, "width", ring.width + "%");
        put(ripple, "height", ring.height + "%");
        put(ripple, "border-width", ring.border + "px");
        put(ripple, "opacity", String(ring.opacity));
      } else {
        put(ripple, "display", "none");
      }
    }
    const playhead = $("tw-playhead");
    if (playhead) put(playhead, "left", Math.min(T, length) / (length || 1) * 100 + "%");
    const out = outputTime(track, T);
    const time = $("tw-time");
    if (time) putText(time, clockText(out));

    if (tw.resumeAt !== null && now >= tw.resumeAt) {
      tw.resumeAt = null;
      quiet(video.play());
      changes++;
    }
    const restarting = tw.resumeAt !== null;
    // A clock seen moving has its data, whatever the events said.
    const advanced = Math.abs(T - tw.watch.t) > 0.001;
    if (tw.waiting && !video.paused && advanced) tw.waiting = false;
    const state = clockState(video, restarting, tw.waiting, advanced);
    if (state === "playing" && advanced) tw.movedAt = now;
    // The watch counts the page's own time: a machine too busy to draw the page on time is too
    // busy to move the video's clock on time, and that is no stall of the output.
    tw.heeded += Math.min(Math.max(now - tw.lastFrame, 0), FRAME_GAP_MS);
    tw.lastFrame = now;
    const stall = stallStep(tw.watch, T, state, tw.heeded);
    tw.watch = stall.watch;
    if (stall.act) recover(video, stall.act, now);
    const moving = state === "playing" && now - tw.movedAt < RUNNING_MS;
    playMusic(out, tw.sound && !video.paused && !video.seeking, { moving: moving, running: moving && video.readyState >= HAVE_FUTURE_DATA }, now);
    // A mute the player chose shows by the time until the next Play ends it.
    const mark = $("tw-muted");
    if (mark && mark.hidden !== !tw.muted) {
      mark.hidden = !tw.muted;
      changes++;
    }

    const playing = !video.paused || tw.resumeAt !== null;
    if (tw.send && tickDue(tw.sent, T, playing)) {
      tw.sent = { t: T, playing: playing };
      tw.send({ kind: "tick", t: T, playing: playing });
      changes++;
    }
    return playing || video.seeking || tw.scrubbing || drag !== null;
  }

  // A frame that wanted no next one and wrote nothing ends the loop, so a paused preview asks
  // for no frames and the page is neither painted nor composited again. Whatever may change the
  // picture starts it again: the program's calls, the media elements' events, the pointer, the
  // window's size and any change of the page's elements. Without a way to see those changes the
  // loop never ends.
  const watched = typeof MutationObserver === "function";
  let running = false;
  let drag = null;  // the hidden area under way of being dragged

  function loop() {
    changes = 0;
    let again = true;
    try {
      again = drawFrame() || !watched;
    } catch (e) {
      console.error(e);
    }
    if (again || changes > 0) window.requestAnimationFrame(loop);
    else running = false;
  }

  function wake() {
    if (running) return;
    running = true;
    window.requestAnimationFrame(loop);
  }

  if (watched) {
    new MutationObserver(wake).observe(document.documentElement,
      { subtree: true, childList: true, attributes: true, characterData: true });
  }
  // Media events do not bubble; listening while they go down to their element catches those of
  // every video and song element, including ones the program puts in later.
  for (const kind of ["loadedmetadata", "loadeddata", "canplay", "play", "playing", "pause", "seeking", "seeked",
                      "timeupdate", "ratechange", "ended", "emptied"])
    document.addEventListener(kind, wake, true);
  window.addEventListener("resize", wake);
  // The video's own word on waiting for data: from "waiting" until it plays again.
  document.addEventListener("waiting", (e) => {
    if (e.target && e.target === $("tw-video")) tw.waiting = true;
    wake();
  }, true);
  document.addEventListener("playing", (e) => {
    if (e.target && e.target === $("tw-video")) tw.waiting = false;
  }, true);

  const ITEMS = ".zoom, .cut, .clip, .music, .mask-span";

  function scrubTo(e) {
    const timeline = $("tw-timeline");
    if (!timeline) return;
    const box = timeline.getBoundingClientRect();
    tw.seek(scrubTime(e.clientX, box.left, box.width, trackLength(tw.track)));
  }

  document.addEventListener("mousedown", (e) => {
    wake();
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const area = target.closest(".mask");
    const video = $("tw-video");
    if (area && video) {
      e.preventDefault();
      const grip = target.closest("[data-grip]");
      const percent = (v) => (parseFloat(v) || 0) / 100;
      drag = {
        el: area,
        index: Number(area.dataset.index),
        grip: grip ? grip.dataset.grip : "",
        video: video.getBoundingClientRect(),
        from: { x: e.clientX, y: e.clientY },
        box: { x: percent(area.style.left), y: percent(area.style.top), w: percent(area.style.width), h: percent(area.style.height) },
        last: null,
      };
      if (tw.send) tw.send({ kind: "pick", index: drag.index });
      return;
    }
    const timeline = $("tw-timeline");
    if (timeline && timeline.contains(target) && !target.closest(ITEMS)) {
      tw.scrubbing = true;
      scrubTo(e);
    }
  }, true);

  document.addEventListener("mousemove", (e) => {
    if (drag || tw.scrubbing) wake();
    if (drag) {
      const dx = (e.clientX - drag.from.x) / (drag.video.width || 1);
      const dy = (e.clientY - drag.from.y) / (drag.video.height || 1);
      const box = dragBox(drag.box, drag.grip, dx, dy);
      put(drag.el, "left", box.x * 100 + "%");
      put(drag.el, "top", box.y * 100 + "%");
      put(drag.el, "width", box.w * 100 + "%");
      put(drag.el, "height", box.h * 100 + "%");
      drag.last = box;
    } else if (tw.scrubbing) {
      scrubTo(e);
    }
  }, true);

  document.addEventListener("mouseup", () => {
    if (drag && drag.last && tw.send) {
      const b = drag.last;
      tw.send({ kind: "mask", index: drag.index, x: b.x, y: b.y, w: b.w, h: b.h });
    }
    drag = null;
    tw.scrubbing = false;
    wake();
  }, true);

  document.addEventListener("keydown", (e) => {
    wake();
    const target = e.target instanceof Element ? e.target : null;
    // Keys typed into a field are theirs alone; while a dialog is open over the editor (wherever
    // the focus is), none reaches the shortcuts.
    if (target && target.closest("input, textarea, select")) return;
    if (document.querySelector('[aria-modal="true"], .modal')) return;
    const key = keyAction(e.code, e.shiftKey);
    if (key.act === "toggle") {
      e.preventDefault();
      tw.toggle();
    } else if (key.act === "seek") {
      e.preventDefault();
      const video = $("tw-video");
      if (video) tw.seek(video.currentTime + key.by);
    } else if (tw.send) {
      tw.send({ kind: "key", key: e.key, cmd: e.metaKey || e.ctrlKey, shift: e.shiftKey });
    }
  });

  wake();
})();
