// The preview player's pure steps, run by node's test runner.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const tw = Object.assign({}, ...["track_steps", "song_sync", "stall_watch", "blur_grid", "stage_drag"]
  .map((name) => require("../player/" + name + ".js")));

function track(frames, extra = {}) {
  const numbers = [];
  for (const f of frames) numbers.push(...f);
  return Object.assign({ fps: 30, width: 1920, height: 1080, skips: [], speed: 1, ripple_stroke: 0.14, frames: numbers }, extra);
}
const still = (n) => Array.from({ length: n }, () => [0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0]);

test("the length comes from the frames, and seeks stay inside it", () => {
  const t = track(still(301));
  assert.equal(tw.trackLength(t), 10);
  assert.equal(tw.clampSeek(12, tw.trackLength(t)), 10);
  assert.equal(tw.clampSeek(-3, 10), 0);
  assert.equal(tw.trackLength(null), 0);
});

test("playing into a skip jumps over it, or pauses at its start when it reaches the end", () => {
  const t = track(still(301), { skips: [[2, 4], [9.995, 10]] });
  const cases = [
    [3, true, { to: 4 }],
    [3, false, null],          // a paused video may rest inside a skip
    [3.9995, true, null],      // within a thousandth of its end: nothing to skip
    [9.996, true, { pause: true, at: 9.995 }],
    [5, true, null],
  ];
  for (const [T, playing, want] of cases) assert.deepEqual(tw.skipDecision(t, T, playing), want, `at ${T}`);
  // A document of 11.48 s makes 346 frames, 11.5 s: the stretch after its removed last clip ends
  // at the document's end, a frame short of the track's, and nothing is shown after it.
  const removed = track(still(346), { skips: [[9.51, 11.48]] });
  assert.deepEqual(tw.skipDecision(removed, 9.52, true), { pause: true, at: 9.51 });
  // A frame that comes late finds it past that stretch, still playing or ended at the file's end.
  assert.deepEqual(tw.skipDecision(removed, 11.49, true), { pause: true, at: 9.51 });
  assert.deepEqual(tw.skipDecision(removed, 11.5, false, true), { pause: true, at: 9.51 });
  // Paused at the end, or before it, it stays.
  assert.deepEqual(tw.skipDecision(removed, 9.51, false, false), null);
  assert.deepEqual(tw.skipDecision(removed, 11.5, false, false), null);
  // One that ends more than a frame before the end is jumped over.
  const early = track(still(346), { skips: [[9.51, 11.4]] });
  assert.deepEqual(tw.skipDecision(early, 9.52, true), { to: 11.4 });
});

test("the first and last kept moments, and whether a video stands at the end of what is shown", () => {
  const cases = [
    // skips, first kept, last kept
    [[], 0, 11.5],
    [[[9.51, 11.48]], 0, 9.51],
    [[[0, 1.2], [3, 4], [9.51, 11.48]], 1.2, 9.51],
    [[[0, 1.2], [1.2, 2]], 2, 11.5],
    [[[0, 11.48]], 0, 0],  // nothing kept: it stands at its start
  ];
  for (const [skips, first, last] of cases) {
    const t = track(still(346), { skips });
    assert.equal(tw.firstKept(t), first, JSON.stringify(skips));
    assert.equal(tw.lastKept(t), last, JSON.stringify(skips));
  }
  const t = track(still(346), { skips: [[9.51, 11.48]] });
  const ends = [
    // T, the file's duration, at the end
    [9, 11.5, false],
    [9.51, 11.5, true],   // paused where the last kept moment ends
    [10.2, 11.5, true],   // anywhere after it
    [9.3, 9.35, true],    // a file shorter than its document, standing at its own end
    [9.3, NaN, false],    // a file whose length is not known yet
    [9.3, Infinity, false],
  ];
  for (const [T, duration, want] of ends) assert.equal(tw.atEnd(t, T, duration), want, `at ${T} of ${duration}`);
  assert.equal(tw.atEnd(null, 3, 10), false);
});

test("the time text counts only the shown time, over the speed", () => {
  const paused = track(still(301), { skips: [[2, 4]] });
  assert.equal(tw.outputTime(paused, 3), 2);  // inside the skip: the time at which it was cut out
  assert.equal(tw.clockText(tw.outputTime(paused, 3)), "0:02");
  const fast = track(still(301), { skips: [[1, 3], [5, 7]], speed: 2 });
  assert.equal(tw.clockText(tw.outputTime(fast, 10)), "0:03");
  const cases = [[75.9, "1:15"], [59.9, "0:59"], [3600, "60:00"], [-1, "0:00"], [NaN, "0:00"]];
  for (const [s, text] of cases) assert.equal(tw.clockText(s), text);
});

test("numbers are interpolated between the two frames around the time", () => {
  const t = track([[0, 0, 1, 100, 50, 20, 1, 0, 0, 0, 0], [0.3, 0.2, 0.5, 200, 150, 40, 0.5, 0, 0, 0, 0]], { fps: 1 });
  const at = tw.lookup(t, 0.25);
  assert.deepEqual(at, { i: 0, j: 1, k: 0.25 });
  assert.equal(tw.number(t, at, 3), 125);
  assert.deepEqual(tw.lookup(t, 9), { i: 1, j: 1, k: 1 });  // past the end: the last frame
  const c = tw.cursorBox(t, at);
  assert.equal(c.left, 125 / 1920 * 100);
  assert.equal(c.height, 25 / 1080 * 100);
});

test("the cursor shows only when both frames have it", () => {
  const t = track([[0, 0, 1, 100, 50, 20, 1, 0, 0, 0, 0], [0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0]], { fps: 1 });
  assert.equal(tw.cursorBox(t, tw.lookup(t, 0.1)), null);
  assert.equal(tw.cursorBox(t, tw.lookup(t, 1)), null);
  assert.equal(tw.cursorBox(t, tw.lookup(t, 0)), null);  // k is 0, but the next frame lacks it
  const both = track([[0, 0, 1, 100, 50, 20, 1, 0, 0, 0, 0], [0, 0, 1, 100, 50, 20, 1, 0, 0, 0, 0]], { fps: 1 });
  assert.notEqual(tw.cursorBox(both, tw.lookup(both, 0.5)), null);
});

test("a ring in one frame only is drawn with that frame's numbers", () => {
  const none = [0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0];
  const ring = [0, 0, 1, 0, 0, 0, 0, 960, 540, 30, 0.8];
  const later = track([none, ring], { fps: 1 });
  const r = tw.ringBox(later, tw.lookup(later, 0.2), 960);
  assert.equal(r.opacity, 0.8);                       // not faded in
  assert.equal(r.left, (960 - 30) / 1920 * 100);
  assert.equal(r.width, 60 / 1920 * 100);
  assert.equal(r.border, 30 * 0.14 * 0.5);
  const earlier = track([ring, none], { fps: 1 });
  assert.equal(tw.ringBox(earlier, tw.lookup(earlier, 0.7), 960).opacity, 0.8);
  assert.equal(tw.ringBox(track([none, none], { fps: 1 }), { i: 0, j: 1, k: 0.5 }, 960), null);
});

test("the selected hidden area stays in view", () => {
  const cases = [[false, 2, 5, 1, false], [false, 2, 5, 2, true], [false, 2, 5, 5, true], [true, 2, 5, 9, true]];
  for (const [selected, from, until, T, want] of cases) assert.equal(tw.maskShown(selected, from, until, T), want);
});

test("dragging keeps the opposite edges and the smallest size", () => {
  const box = { x: 0.2, y: 0.3, w: 0.2, h: 0.1 };
  const near = (a, b) => Math.abs(a - b) < 1e-12;
  const cases = [
    ["", 0.1, 0.1, { x: 0.3, y: 0.4, w: 0.2, h: 0.1 }],
    ["", 0.9, -0.9, { x: 0.8, y: 0, w: 0.2, h: 0.1 }],    // kept inside the frame
    ["nw", 0.5, 0.5, { x: 0.39, y: 0.39, w: 0.01, h: 0.01 }],  // right and bottom stay
    ["nw", -0.5, -0.5, { x: 0, y: 0, w: 0.4, h: 0.4 }],
    ["se", -1, -1, { x: 0.2, y: 0.3, w: 0.01, h: 0.01 }],
    ["se", 1, 1, { x: 0.2, y: 0.3, w: 0.8, h: 0.7 }],
    ["ne", 0.1, -0.1, { x: 0.2, y: 0.2, w: 0.3, h: 0.2 }],
    ["sw", 0.1, 0.1, { x: 0.3, y: 0.3, w: 0.1, h: 0.2 }],
  ];
  for (const [grip, dx, dy, want] of cases) {
    const got = tw.dragBox(box, grip, dx, dy);
    for (const k of ["x", "y", "w", "h"]) assert.ok(near(got[k], want[k]), `${grip} ${dx} ${k}: ${got[k]} not ${want[k]}`);
    if (grip.includes("w")) assert.ok(near(got.x + got.w, box.x + box.w));
    if (grip.includes("n")) assert.ok(near(got.y + got.h, box.y + box.h));
  }
});

test("a blurred area's copy has the export's cells: a 24th of the height, at least 8 px", () => {
  const cases = [
    // box, frame, source rectangle, cells across and down
    [{ x: 0.25, y: 0.5, w: 0.5, h: 0.25 }, [1920, 1080], [480, 540, 960, 270], [22, 6]],  // 45 px cells
    [{ x: 0, y: 0, w: 1, h: 1 }, [320, 180], [0, 0, 320, 180], [40, 23]],                 // 8 px, not 7
    [{ x: 0.5, y: 0.5, w: 0.001, h: 0.001 }, [1920, 1080], [960, 540, 1.92, 1.08], [1, 1]],  // smaller than a cell
    [{ x: 0.9, y: -0.1, w: 0.3, h: 0.2 }, [1000, 480], [900, 0, 100, 96], [5, 5]],       // cut at the frame's edges
    [{ x: 0.5, y: 0.5, w: 0, h: 0 }, [1920, 1080], [960, 540, 0, 0], [1, 1]],
  ];
  const near = (a, b) => Math.abs(a - b) < 1e-9;
  for (const [box, [vw, vh], [sx, sy, sw, sh], [cols, rows]] of cases) {
    const g = tw.blurGrid(box, vw, vh);
    const what = JSON.stringify(box) + " in " + vw + "x" + vh + ": " + JSON.stringify(g);
    assert.ok(near(g.sx, sx) && near(g.sy, sy) && near(g.sw, sw) && near(g.sh, sh), what);
    assert.deepEqual([g.cols, g.rows], [cols, rows], what);
  }
});

test("the copy comes down by halves, so every source pixel counts in its cell", () => {
  const cases = [
    [[960, 270, 22, 6], [[480, 135], [240, 68], [120, 34], [60, 17], [30, 9], [22, 6]]],
    [[88, 24, 22, 6], [[44, 12], [22, 6]]],  // halvings that land on the cells
    [[30, 9, 22, 6], [[22, 6]]],             // less than half: one step
    [[1.92, 1.08, 1, 1], [[1, 1]]],
    [[960, 12, 22, 6], [[480, 6], [240, 6], [120, 6], [60, 6], [30, 6], [22, 6]]],  // one side gets there first
  ];
  for (const [[w, h, cols, rows], want] of cases) {
    const sizes = tw.halvings(w, h, cols, rows);
    assert.deepEqual(sizes, want, `${w}x${h} to ${cols}x${rows}`);
    sizes.forEach(([sw, sh], n) => {
      const [fw, fh] = n ? sizes[n - 1] : [w, h];
      assert.ok(sw * 2 >= fw && sh * 2 >= fh, `step ${n} of ${w}x${h} more than halves`);
    });
  }
});

test("ducking goes down over the ramp before speech and back up after it", () => {
  const duck = { level: 0.3, ramp: 0.3, spans: [[10, 12]] };
  const cases = [[9.5, 1], [9.7, 1], [9.85, 0.65], [10, 0.3], [11, 0.3], [12, 0.3], [12.15, 0.65], [12.3, 1]];
  for (const [at, want] of cases) assert.ok(Math.abs(tw.duckFactor(duck, at) - want) < 1e-9, `at ${at}`);
  assert.equal(tw.duckFactor(null, 11), 1);
  assert.equal(tw.duckFactor({ level: 0.3, ramp: 0.3, spans: [] }, 11), 1);
});

test("songs play their piece with fades, from the right place, seeking only on a drift", () => {
  const plan = [{ at: 0, until: 10, from: 30, volume: 0.5, fade_in: 2, fade_out: 2, url: "a", index: 0 },
                { at: 10, until: 20, from: 0, volume: 1, fade_in: 0, fade_out: 0, url: "b", index: 1 }];
  assert.equal(tw.currentItem(plan, 5, true).url, "a");
  assert.equal(tw.currentItem(plan, 10, true).url, "b");
  assert.equal(tw.currentItem(plan, 5, false), null);
  assert.equal(tw.currentItem(plan, 20, true), null);
  assert.equal(tw.songTime(plan[0], 4), 34);
  assert.equal(tw.songVolume(plan[0], 1, null), 0.25);
  assert.equal(tw.songVolume(plan[0], 5, null), 0.5);
  assert.equal(tw.songVolume(plan[0], 9.5, null), 0.125);
  assert.ok(Math.abs(tw.songVolume(plan[1], 11, { level: 0.3, ramp: 0.3, spans: [[10, 12]] }) - 0.3) < 1e-12);
});

test("a song is moved when it starts with the video, or when it drifts while both it and the video really play", () => {
  const song = (extra) => Object.assign({ ready: 4, paused: false, seeking: false, time: 5, seekedAt: -Infinity, movedAt: 9900 }, extra);
  const running = { moving: true, running: true }, waiting = { moving: true, running: false }, held = { moving: false, running: false };
  const cases = [
    ["starting", song({ paused: true }), 5, running, true],
    ["starting while the video's clock moves short of data", song({ paused: true }), 5, waiting, true],
    ["before the video's clock moves", song({ paused: true }), 5, held, false],
    ["starting without metadata", song({ paused: true, ready: 0 }), 5, running, false],
    ["starting while a seek is under way", song({ paused: true, seeking: true }), 5, running, false],
    ["within the drift", song(), 5.2, running, false],
    ["drifted", song(), 5.4, running, true],
    ["drifted behind", song(), 4.6, running, true],
    ["drifted while the video waits for data", song(), 5.4, waiting, false],
    ["drifted while the video's clock holds", song(), 5.4, held, false],
    ["drifted while the song waits for data", song({ ready: 2, movedAt: 9000 }), 5.4, running, false],
    ["drifted while it plays short of future data", song({ ready: 2 }), 5.4, running, true],
    ["standing still as long as a moved song gets to start", song({ ready: 2, movedAt: 8500 }), 5.4, running, true],
    ["standing still, but near the wanted time", song({ ready: 2, movedAt: 8500 }), 5.1, running, false],
    ["drifted while the song seeks", song({ seeking: true }), 5.4, running, false],
    ["drifted just after being moved", song({ seekedAt: 9000 }), 5.4, running, false],
    ["drifted well after being moved", song({ seekedAt: 8000 }), 5.4, running, true],
  ];
  for (const [what, s, wanted, video, want] of cases)
    assert.equal(tw.songSeek(s, wanted, video, 10000), want, what);
});

test("a Play waits for the songs due with it until each has its data at its place or failed, a second at most", () => {
  const loading = { ready: 0, seeking: false, failed: false }, ready = { ready: 4, seeking: false, failed: false };
  const cases = [
    ["no song due", [], 0, false],
    ["one loading", [loading], 0, true],
    ["its metadata only", [{ ready: 1, seeking: false, failed: false }], 500, true],
    ["moving to its place", [{ ready: 4, seeking: true, failed: false }], 500, true],
    ["data at its place", [{ ready: 2, seeking: false, failed: false }], 500, false],
    ["ready", [ready], 0, false],
    ["failed", [{ ready: 0, seeking: false, failed: true }], 0, false],
    ["one ready, one loading", [ready, loading], 300, true],
    ["loading, just before the bound", [loading], tw.SONG_HOLD_MS - 1, true],
    ["loading, at the bound", [loading], tw.SONG_HOLD_MS, false],
  ];
  for (const [what, songs, waited, want] of cases) assert.equal(tw.songsHold(songs, waited), want, what);
});

test("a playing video whose clock holds is started again, then muted, then stopped; one waiting for data is told", () => {
  // Steps of half a second of a clock that never moves, after playing begins at 1000 ms: the
  // Play's clock is given two and a half seconds to start, each try after it a second.
  let watch = tw.stallStep({ t: 0, since: 0, tries: 0, from: 0 }, 2, "paused", 1000).watch;
  const acts = [];
  for (let now = 1000; now <= 10500; now += 500) {
    const step = tw.stallStep(watch, 2, "playing", now);
    watch = step.watch;
    if (step.act) acts.push(now + " " + step.act);
  }
  assert.deepEqual(acts, ["3500 restart", "4500 restart", "5500 mute", "6500 restart", "7500 restart", "8500 restart",
                          "9500 restart", "10500 stop"]);

  // A Play's clock that first moves two seconds later is no stall; once it moved, a second of it
  // still is. A seek or a wait for data while it starts leaves it the time to start.
  for (const c of [
    { why: "moves after 2 s", steps: [[2, "playing", 2900], [2.1, "playing", 3000], [2.1, "playing", 3900]],
      then: [2.1, 4000, "restart"] },
    { why: "a seek while it starts", steps: [[2, "seeking", 1500], [2, "playing", 1600]], then: [2, 4000, "restart"],
      before: [2, 3900] },
    { why: "waiting while it starts", steps: [[2, "waiting", 1500], [2, "playing", 1600]], then: [2, 4000, "restart"],
      before: [2, 3900] },
  ]) {
    let w = tw.stallStep({ t: 0, since: 0, tries: 0, from: 0 }, 2, "paused", 1000).watch;
    for (const [T, state, now] of c.steps) {
      const step = tw.stallStep(w, T, state, now);
      assert.equal(step.act, null, `${c.why}: ${state} at ${now}`);
      w = step.watch;
    }
    if (c.before) assert.equal(tw.stallStep(w, c.before[0], "playing", c.before[1]).act, null, c.why);
    assert.equal(tw.stallStep(w, c.then[0], "playing", c.then[1]).act, c.then[2], c.why);
  }

  // A clock that moves, or a seek under way, is no stall.
  let w = { t: 2, since: 1000, tries: 0, from: 2 };
  for (const [T, state, now] of [[2.5, "playing", 2500], [2.5, "seeking", 4000], [6, "playing", 4900], [6.2, "playing", 5800]]) {
    const step = tw.stallStep(w, T, state, now);
    assert.equal(step.act, null, `${state} at ${T}`);
    w = step.watch;
  }

  // A clock that only creeps a little after each try still counts the tries; one that runs on
  // a second past the last try starts the count again, as does a pause.
  w = { t: 2, since: 0, tries: 2, from: 2 };
  assert.equal(tw.stallStep(w, 2.3, "playing", 500).watch.tries, 2);
  assert.equal(tw.stallStep(w, 3.1, "playing", 500).watch.tries, 0);
  assert.equal(tw.stallStep(w, 2, "paused", 500).watch.tries, 0);
  assert.equal(tw.stallStep(w, 2, "seeking", 500).watch.tries, 2);

  // A clock that stands while the video waits for data is no stall of the output: it is played
  // again every four seconds, never muted, and after three such plays stopped with the person told
  // the data never comes. Once it has its data, a second of a clock still is a stall.
  // `restarting`: a video played again stands a step before it goes on, as the player's does.
  const waiting = (from, until, T = () => 2, state = () => "waiting", restarting = false) => {
    const acts = [];
    for (let now = from; now <= until; now += 500) {
      const again = restarting && acts.length > 0 && acts.at(-1) === now - 500 + " restart";
      const step = tw.stallStep(w, T(now, acts.length), again ? "restarting" : state(now), now);
      if (step.act) acts.push(now + " " + step.act);
      w = step.watch;
      // Stopped, the video stands paused.
      if (step.act === "unread") break;
    }
    return acts;
  };
  for (const c of [
    { why: "a clock that never moves", T: () => 2, acts: ["4000 restart", "8000 restart", "12000 restart", "16000 unread"] },
    // Played again, it stands 250 ms before it waits again: the count goes on through that.
    { why: "restarting between", T: () => 2, restarting: true,
      acts: ["4000 restart", "9000 restart", "14000 restart", "19000 unread"] },
    // A clock that only creeps after each play never gets a second on: the same end.
    { why: "a creeping clock", T: (now, plays) => 2 + plays * 0.05,
      acts: ["4000 restart", "8500 restart", "13000 restart", "17500 unread"] },
    // A slow disk that delivers a second's data within each wait plays on.
    { why: "a slow disk", T: (now) => 2 + Math.floor(now / 3500), acts: [] },
    // Data that comes after two plays starts the count again.
    { why: "data after two plays", T: (now) => 2 + Math.min(Math.max(now - 9000, 0), 3000) / 1000 * 0.4,
      state: (now) => (now >= 9000 && now < 12000 ? "playing" : "waiting"),
      acts: ["4000 restart", "8000 restart", "16000 restart", "20000 restart", "24000 restart", "28000 unread"] },
  ]) {
    w = { t: 2, since: 0, tries: 0, from: 2 };
    assert.deepEqual(waiting(0, 30000, c.T, c.state, c.restarting), c.acts, c.why);
  }
  w = { t: 2, since: 0, tries: 0, from: 2 };
  waiting(0, 15000);
  assert.equal(w.tries, 0, "waiting counts no stall of the output");
  assert.equal(tw.stallStep(w, 2, "playing", 15900).act, null);
  assert.equal(tw.stallStep(w, 2, "playing", 16000).act, "restart");
  w = { t: 2, since: 0, tries: 0, from: 2 };
  waiting(0, 15000);
  assert.equal(tw.stallStep(tw.stallStep(w, 2, "paused", 15500).watch, 2, "waiting", 19500).act, null, "a pause starts the count again");

  // A waiting clock that moves, or a seek between, starts the four seconds again.
  w = { t: 2, since: 0, tries: 0, from: 2 };
  for (const [T, state, now] of [[2, "waiting", 0], [2, "waiting", 3500], [2.1, "waiting", 3900], [2.1, "waiting", 7800],
                                 [2.1, "seeking", 7900], [2.1, "waiting", 8000], [2.1, "waiting", 11900]]) {
    const step = tw.stallStep(w, T, state, now);
    assert.equal(step.act, null, `${state} at ${T}, ${now}`);
    w = step.watch;
  }
  assert.equal(tw.stallStep(w, 2.1, "waiting", 12000).act, "restart");
});

test("the stall watch sees a playing clock where it moves, or stands with data ahead and isn't waiting", () => {
  const cases = [
    [{ paused: false, seeking: false, readyState: 4 }, false, false, false, "playing"],
    [{ paused: false, seeking: false, readyState: 3 }, false, false, false, "playing"],
    [{ paused: false, seeking: false, readyState: 2 }, false, false, false, "waiting"],
    [{ paused: false, seeking: false, readyState: 4 }, false, true, false, "waiting"],
    // A moving clock plays, whatever the ready state and the events said.
    [{ paused: false, seeking: false, readyState: 2 }, false, false, true, "playing"],
    [{ paused: false, seeking: false, readyState: 2 }, false, true, true, "playing"],
    [{ paused: false, seeking: true, readyState: 1 }, false, true, true, "seeking"],
    [{ paused: true, seeking: false, readyState: 1 }, false, true, true, "paused"],
    [{ paused: true, seeking: false, readyState: 4 }, true, false, true, "restarting"],
  ];
  for (const [video, restarting, waiting, advanced, state] of cases)
    assert.equal(tw.clockState(video, restarting, waiting, advanced), state, JSON.stringify([video, restarting, waiting, advanced]));
});

test("ticks go out on a change of state or after a tenth of a second", () => {
  const sent = { t: 5, playing: true };
  assert.equal(tw.tickDue(sent, 5.05, true), false);
  assert.equal(tw.tickDue(sent, 5.11, true), true);
  assert.equal(tw.tickDue(sent, 5, false), true);
  assert.equal(tw.tickDue({ t: -1, playing: false }, 0, false), true);
});

test("keys: Space plays, the arrows seek, the rest goes to the program", () => {
  assert.deepEqual(tw.keyAction("Space", false), { act: "toggle" });
  assert.deepEqual(tw.keyAction("ArrowLeft", false), { act: "seek", by: -1 });
  assert.deepEqual(tw.keyAction("ArrowRight", true), { act: "seek", by: 5 });
  assert.deepEqual(tw.keyAction("KeyZ", false), { act: "send" });
  assert.equal(tw.scrubTime(150, 100, 200, 60), 15);
  assert.equal(tw.scrubTime(150, 100, 0, 60), 0);
});
