// The watch over a playing video's clock: a clock that stands still while it should play is
// started again, from a later try without sound, and when nothing helps the person is told.
(function () {
  "use strict";

  const STALL_MS = 1000;   // a playing video's clock still this long: it has stalled
  const START_MS = 2500;   // the same after a Play, before its clock first moved
  const RESUME_MS = 250;   // a stalled video's pause before it is played again
  const FRAME_GAP_MS = 50; // the most of a gap between two frames the watch counts
  const MUTE_AT = 3;       // the try from which it plays without sound
  const GIVE_UP_AT = 8;    // the try at which it stops and the person is told
  const HAVE_FUTURE_DATA = 3;  // a media element's ready state with data past its time
  const WAITED_MS = 4000;  // a video waiting for data with its clock still this long: played again
  const WAITS = 3;         // the times a waiting video is played again before the person is told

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

  // The watch over a playing video's clock: {t, since, tries, from, waits, waitFrom}. An output
  // that never takes the sound holds the clock where it is; paused and played again the video
  // runs on (its clock no longer waits on the sound), from a later try muted, and when nothing
  // helps it stops rather than show a playing state that never moves. Tries count until the clock
  // has run a second past the last one (`from`), so a clock that only creeps between tries still
  // comes to an end. `state`: "paused", "playing", "seeking", "waiting" or "restarting"; only
  // "playing", a clock that has the data to move on, counts as a try: a video waiting for data
  // from a slow disk is no stall of the output, never muted. But a loaded webview may wait on for
  // good with the data at hand (a pause and a play end that), so one that waited `WAITED_MS` with
  // its clock still is played again, `waited` keeping since when. Those plays count apart
  // (`waits`, until the clock has run a second past `waitFrom`): after `WAITS` of them the data
  // is not coming, and the video stops with the person told it can't be read here. A slow disk
  // that delivers within that time plays on. A Play's clock may stand a second before it first
  // moves: the sound server may report a stream it was just told to play as started only that
  // much later (PulseAudio, a video played just after it loaded), and the video started again
  // would stand as long once more. So until its clock first moves after the person's Play
  // (`starting`) it is given `START_MS`; after a restart of the watch's own, the second only, so
  // an output that never takes the sound is not waited on longer. Answers the next watch and
  // what to do: null, "restart", "mute" (and restart), "stop" or "unread" (stop, the data never
  // came).
  function stallStep(watch, T, state, now) {
    if (state === "paused") return { watch: { t: T, since: now, tries: 0, from: T, starting: true }, act: null };
    const waits = watch.waits && Math.abs(T - watch.waitFrom) <= 1 ? { waits: watch.waits, waitFrom: watch.waitFrom } : {};
    if (state === "waiting") {
      const waited = Math.abs(T - watch.t) > 0.001 || watch.waited === undefined ? now : watch.waited;
      if (now - waited < WAITED_MS)
        return { watch: Object.assign({}, watch, { waits: undefined, waitFrom: undefined }, waits, { t: T, since: now, waited: waited }),
                 act: null };
      const count = (waits.waits || 0) + 1;
      return { watch: Object.assign({}, watch, { t: T, since: now, waited: now, waits: count, waitFrom: waits.waitFrom ?? T }),
               act: count > WAITS ? "unread" : "restart" };
    }
    if (state !== "playing")
      return { watch: Object.assign({}, watch, { waits: undefined, waitFrom: undefined }, waits, { t: T, since: now, waited: undefined }),
               act: null };
    if (Math.abs(T - watch.t) > 0.001) {
      const tries = Math.abs(T - watch.from) > 1 ? 0 : watch.tries;
      return { watch: Object.assign({ t: T, since: now, tries: tries, from: tries ? watch.from : T }, waits), act: null };
    }
    if (now - watch.since < (watch.starting ? START_MS : STALL_MS)) return { watch: watch, act: null };
    const tries = watch.tries + 1;
    const act = tries >= GIVE_UP_AT ? "stop" : tries === MUTE_AT ? "mute" : "restart";
    return { watch: Object.assign({ t: T, since: now, tries: tries, from: T }, waits), act: act };
  }

  const steps = { clockState, stallStep };
  if (typeof module === "object" && module && module.exports) {
    module.exports = steps;
    return;
  }
  const kit = window.tw.kit;
  Object.assign(kit.steps, steps);
  if (kit.ready) return;
  const tw = kit.tw, $ = kit.$;
  const { RUNNING_MS, atEnd } = kit.steps;

  // The video's own word on waiting for data: from "waiting" until it plays again.
  document.addEventListener("waiting", (e) => {
    if (e.target && e.target === $("tw-video")) tw.waiting = true;
    kit.wake();
  }, true);
  document.addEventListener("playing", (e) => {
    if (e.target && e.target === $("tw-video")) tw.waiting = false;
  }, true);

  // A stalled video started again, muted from a later try, or stopped with the person told.
  // Played again in the same turn the pause would be undone before the media pipeline saw it.
  function recover(video, act, now) {
    video.pause();
    if (act === "stop" || act === "unread") {
      if (tw.send) tw.send({ kind: act === "stop" ? "stalled" : "unread" });
    } else {
      // Without a sound output there is nothing to mute: it only starts again.
      if (act === "mute" && tw.sound) video.muted = tw.muted = true;
      tw.resumeAt = now + RESUME_MS;
    }
    kit.changes++;
  }

  // One frame's look at the video's clock at T: plays a video paused to start it again when its
  // pause is over, and restarts or stops a stalled one. Answers what the songs follow: whether
  // the clock moves, and whether it also has data ahead.
  kit.watchClock = function (video, T, now) {
    if (tw.resumeAt !== null && now >= tw.resumeAt) {
      tw.resumeAt = null;
      kit.startVideo(video);
      kit.changes++;
    }
    const restarting = tw.resumeAt !== null;
    // A clock seen moving has its data, whatever the events said.
    const advanced = Math.abs(T - tw.watch.t) > 0.001;
    // A clock standing at the end of what is shown, or of its file, has played to its end: a
    // webview may leave such a video playing, and no restart would move it. It stops there and
    // is never counted as a playback that doesn't start.
    if (!video.paused && !video.seeking && !restarting && !advanced && atEnd(tw.track, T, video.duration)) {
      video.pause();
      kit.changes++;
    }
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
    return { moving: moving, running: moving && video.readyState >= HAVE_FUTURE_DATA };
  };
})();
