// Starting, pausing and seeking the stage's video, by the program's calls and by the keys.
(function () {
  "use strict";
  const kit = window.tw.kit;
  if (kit.ready) return;
  const tw = kit.tw, $ = kit.$;
  const { clampSeek, trackLength, keyAction, atEnd, firstKept } = kit.steps;

  // Told by the program: whether the computer has a sound output, when the window opens and
  // whenever that changes. A playing video follows at once, unless its sound held it.
  tw.setSound = function (on) {
    tw.sound = on !== false;
    const video = $("tw-video");
    if (video && !video.paused && !tw.muted) video.muted = !tw.sound;
    kit.wake();
  };

  // A video sent back from its end is played and paused in one turn to leave it (tw.seek). A
  // loaded machine's media pipeline may carry out that play after the seek and run on a moment
  // before the pause holds: for a while after, a paused video found away from where it was sent
  // is sent there again. The person's next Play or seek ends the watch.
  const RESEEK_MS = 2000, RESEEK_EVERY_MS = 100;
  let reseek = null;
  function stopReseek() {
    if (reseek !== null) clearTimeout(reseek);
    reseek = null;
  }
  function holdAt(video, t) {
    const until = kit.clock() + RESEEK_MS;
    const look = () => {
      reseek = null;
      if (video.paused && !video.seeking && Math.abs(video.currentTime - t) > 0.05) {
        video.currentTime = t;
        kit.wake();
      }
      if (kit.clock() < until) reseek = setTimeout(look, RESEEK_EVERY_MS);
    };
    reseek = setTimeout(look, RESEEK_EVERY_MS);
  }

  tw.toggle = function () {
    stopReseek();
    const video = $("tw-video");
    if (!video) return;
    if (kit.stopStart()) {
      // Loading to be played: for the person it plays, and this stops it.
    } else if (tw.resumeAt !== null) {
      // Paused only to be played again: for the person it plays, and this stops it.
      tw.resumeAt = null;
    } else if (video.paused) {
      // Each playing tries the sound again: what held it may have been passing.
      tw.muted = false;
      video.muted = !tw.sound;
      // Played at the end of what is shown, it starts again from the first kept moment. One at
      // its file's end starts over by itself.
      if (!video.ended && atEnd(tw.track, video.currentTime, video.duration)) video.currentTime = firstKept(tw.track);
      kit.startVideo(video);
    } else {
      video.pause();
    }
    kit.wake();
  };

  // The webview never finishes a seek in a video that played to its end and stands there: the
  // picture would stay and the video stay seeking. Played and paused in the same turn, it leaves
  // that end (no sound plays) and the seek goes through.
  tw.seek = function (t) {
    stopReseek();
    const video = $("tw-video");
    if (video) {
      const to = clampSeek(t, trackLength(tw.track));
      if (video.ended) {
        kit.quiet(video.play());
        video.pause();
        holdAt(video, to);
      }
      video.currentTime = to;
    }
    kit.wake();
  };

  // The stage's video given another source while it shows (the recording with all its sound,
  // made meanwhile) goes on from where the old one stood, not from its start. A video loaded
  // again has no metadata until its new source's come, so only times read with metadata count.
  // Each take's screen has a video element of its own: the place is kept with the element, so a
  // take opened after another starts at its own start, never at the other's place.
  const shown = new WeakMap();  // a video → {src, t}: where it last stood
  function follow(e) {
    const video = $("tw-video");
    if (!video || e.target !== video) return;
    const src = video.currentSrc || video.src;
    const was = shown.get(video);
    if (e.type === "loadedmetadata" && was && was.src !== src) video.currentTime = was.t;
    if (video.readyState >= 1) shown.set(video, { src: src, t: video.currentTime });
  }
  for (const kind of ["loadedmetadata", "timeupdate", "seeked", "pause"])
    document.addEventListener(kind, follow, true);

  document.addEventListener("keydown", (e) => {
    kit.wake();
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
})();
