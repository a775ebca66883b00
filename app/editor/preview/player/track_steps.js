// The track's steps: where the recording's frames, the camera, the cursor and the click ring
// are at a time, the time shown, and what a key or a click on the timeline asks for.
(function () {
  "use strict";

  const STRIDE = 11;     // numbers per frame of the track
  const FILE_END = 0.1;  // seconds before its file's end at which a video's clock may stand for good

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

  // Whether a skipped stretch runs to the recording's end, so nothing is shown after it. The
  // track's frames run to the first whole frame at or past the document's length, which the
  // stretch after a removed last clip ends at: within a frame of the track's length.
  function reachesEnd(track, skip) {
    return skip[1] >= trackLength(track) - Math.max(0.01, track.fps > 0 ? 1 / track.fps : 0);
  }

  // What playing into a skipped stretch does: jump over it, or, when it runs to the end, stop at
  // its start, the end of the last kept moment.
  // A frame late on a loaded machine may find the video already past a stretch that runs to the
  // end, or ended at its file's end (`ended`): it too goes back to the last kept moment.
  function skipDecision(track, T, playing, ended) {
    let skip = skipAt(track, T);
    if (!skip)
      for (const s of (track && track.skips) || []) if (T >= s[0] && reachesEnd(track, s)) skip = s;
    if (!skip || !(playing || ended)) return null;
    return reachesEnd(track, skip) ? { pause: true, at: skip[0] } : { to: skip[1] };
  }

  // The recording time of the last kept moment: the start of a skipped stretch that runs to the
  // end, otherwise the recording's end.
  function lastKept(track) {
    const length = trackLength(track);
    let end = length;
    for (const skip of (track && track.skips) || []) if (skip[0] < end && reachesEnd(track, skip)) end = skip[0];
    return Math.max(0, end);
  }

  // The recording time of the first kept moment: past a skipped stretch at the start.
  function firstKept(track) {
    let t = 0;
    for (const skip of (track && track.skips) || [])
      if (skip[0] <= t + 0.001 && skip[1] > t && !reachesEnd(track, skip)) t = skip[1];
    return t;
  }

  // Whether a video at recording time T (of `duration` seconds as its file has it) stands at the
  // end of what is shown: at or past the last kept moment, or at its file's own end.
  function atEnd(track, T, duration) {
    if (!track || !track.frames) return false;
    if (T >= lastKept(track) - 0.001) return true;
    return duration > 0 && Number.isFinite(duration) && T >= duration - FILE_END;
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
    STRIDE, frameCount, trackLength, clampSeek, speedOf, skipAt, skipDecision, lastKept, firstKept, atEnd, maskShown,
    lookup, number, cursorBox, ringBox, outputTime, clockText, tickDue, scrubTime, keyAction,
  };
  if (typeof module === "object" && module && module.exports) {
    module.exports = steps;
    return;
  }
  Object.assign(window.tw.kit.steps, steps);
})();
