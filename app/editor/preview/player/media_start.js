// How the stage's video and the songs start. The sound server's client library tells a stream
// that stands paused a time that runs on with the wall clock, and the media pipeline takes its
// clock from that stream: played as it is, a video that stood a second or more stands about as
// long again, and a song is heard as late. So a Play after the video stood a second or more
// starts it on a pipeline loaded afresh, at the time it stood at, whose stream has stood only
// while it loaded; a video that stood less plays as it is. A paused video's songs are let go
// likewise, and made again when it plays (song_sync.js). While the stage shows a video with
// sound, a paused player of silence keeps the output at a playing stream's latency, through
// that reload too, so the new stream plays from its first moment.
(function () {
  "use strict";
  const kit = window.tw.kit;
  if (kit.ready) return;
  const tw = kit.tw;

  const LOAD_MS = 3000;  // a load that hasn't come back by then: played from where it stood
  const STOOD_MS = 1000; // stood paused less than this, a video is held no longer than a load takes
  const HELD_MS = 1500;  // the most a Play waits for the output to be held
  const SETTLE_MS = 400; // after the keeper's silence, for the output to take its latency
  let start = null;      // the start under way: {video, cancel}
  const stood = new WeakMap();  // a video → when it last paused or loaded

  for (const kind of ["pause", "loadeddata"])
    document.addEventListener(kind, (e) => { if (e.target) stood.set(e.target, kit.clock()); }, true);

  // Loaded, then moved to its time, then played: played at once, a load may take the time set
  // while it loads for its own and leave the video standing.
  kit.startVideo = function (video) {
    kit.stopStart();
    const since = stood.get(video);
    if (!(video.readyState >= 1 && !video.ended && (video.currentSrc || video.src)) ||
        (since !== undefined && kit.clock() - since < STOOD_MS)) {
      playHeld(video);
      return;
    }
    const t = video.currentTime;
    // Read from its file, the video has its data at hand: it plays as it moves to its time, so
    // its stream stands only while it loads. Over the network its player would hold a Play
    // made before the seek ends until more has come, and play late.
    const local = (video.currentSrc || video.src || "").startsWith("file:");
    let step = "load";
    const next = () => {
      if (step === "load" && video.readyState >= 1) {
        step = "seek";
        video.currentTime = t;
        if (!local) return;
        done();
        kit.quiet(video.play());
      } else if (step === "seek" && !video.seeking) {
        done();
        kit.quiet(video.play());
      }
    };
    const kinds = ["loadedmetadata", "seeked", "error"];
    // Whatever the load came to, the video plays from where it stood, never from its start.
    const timer = setTimeout(() => {
      done();
      if (Math.abs(video.currentTime - t) > 0.001) video.currentTime = t;
      kit.quiet(video.play());
    }, LOAD_MS);
    const done = () => {
      for (const kind of kinds) video.removeEventListener(kind, next);
      clearTimeout(timer);
      start = null;
      kit.wake();
    };
    for (const kind of kinds) video.addEventListener(kind, next);
    start = { video: video, cancel: done };
    kit.holdStill(video);
    video.load();
  };

  // A video with sound played before the output is held (just opened: its metadata or the keeper
  // still coming) would start its stream on an output still buffering ahead, run on and then stand
  // a second: it waits, as a start under way, until the keeper has brought the output to a playing
  // stream's latency or the video turns out silent, at most `HELD_MS`. Each frame looks
  // (`kit.followHeld`).
  let held = null;  // {video, until}
  function playHeld(video) {
    if (outputHeld(video)) {
      kit.quiet(video.play());
      return;
    }
    held = { video: video, until: kit.clock() + HELD_MS };
    const timer = setTimeout(kit.wake, HELD_MS);
    start = { video: video, cancel: () => { clearTimeout(timer); held = null; start = null; kit.wake(); } };
  }
  function outputHeld(video) {
    if (video.error || !(video.currentSrc || video.src)) return true;
    if (video.readyState < 1) return false;  // whether it has sound is not known yet
    return !kit.withSound(video) || !tw.sound ||
      (keeper !== null && keeperAt !== null && kit.clock() - keeperAt >= SETTLE_MS);
  }
  kit.followHeld = function (video) {
    if (!held) return;
    if (held.video === video && !outputHeld(video) && kit.clock() < held.until) return;
    const played = held.video;
    // A keeper that never came is waited on once: the next Play goes at once.
    if (keeper !== null && keeperAt === null) keeperAt = -Infinity;
    start.cancel();
    if (played === video) kit.quiet(video.play());
  };

  // A video loaded again shows nothing, then its first frame, then the frame at its time, and
  // stands there until it plays: the picture would blink and jump while the person sees it start.
  // So the frame it stood at is copied into a canvas over it, in the same place, until its clock
  // has moved on from there: the first motion the person sees is the video playing.
  let still = null;  // {canvas, video, t}
  kit.holdStill = function (video) {
    kit.dropStill();
    const box = video.parentNode;
    if (video.readyState < 2 || !video.videoWidth || !video.videoHeight || !box) return;
    // Drawn at the screen's own pixels, as the video shows in its box after the camera's move:
    // a copy scaled by the page would sample the picture anew and fine detail would flicker.
    const ratio = window.devicePixelRatio || 1;
    const from = box.getBoundingClientRect(), to = video.getBoundingClientRect();
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(from.width * ratio));
    canvas.height = Math.max(1, Math.round(from.height * ratio));
    try {
      canvas.getContext("2d").drawImage(video, 0, 0, video.videoWidth, video.videoHeight, (to.left - from.left) * ratio,
                                        (to.top - from.top) * ratio, to.width * ratio, to.height * ratio);
    } catch (e) {
      return;
    }
    canvas.className = "still";
    canvas.setAttribute("aria-hidden", "true");
    canvas.style.cssText = "position: absolute; left: 0; top: 0; width: 100%; height: 100%; pointer-events: none;";
    box.insertBefore(canvas, video.nextSibling);
    still = { canvas: canvas, video: video, t: video.currentTime };
  };
  kit.dropStill = function () {
    if (!still) return;
    still.canvas.remove();
    still = null;
  };
  // Each frame, once the start is over: the copy goes when the video's clock has moved on from
  // where it stood, or the video stands paused, showing its own frame.
  kit.followStill = function (video) {
    if (!still) return;
    if (still.video !== video || (!start && (video.paused || Math.abs(video.currentTime - still.t) > 0.05)))
      kit.dropStill();
  };

  // The sound server's output, with no stream connected, buffers ahead as far as its latency
  // allows (2 s on a null sink): a stream that starts then writes nothing while that drains, the
  // pipeline's clock runs ahead of it and then stands. A stream that stays connected, even paused,
  // keeps the output at a playing stream's latency, so the video's and the songs' streams start
  // at once. So while the stage shows a video with sound, or one still loading that may have it, a
  // player of a tenth of a second of silence, played once and then left paused, holds one. It
  // holds no output awake: a sink that suspends when idle still does.
  let keeper = null;
  let keeperAt = null;  // when the keeper's stream came up

  // Whether the stage's video has sound. A video loaded again has no tracks until its metadata
  // is read again: one whose source was seen with sound keeps it meanwhile, so the output stays
  // held across the reload on Play, the moment it is needed.
  const sounded = new WeakMap();  // a video → the source it was last seen with sound from
  kit.withSound = function (video) {
    if (!video) return false;
    const src = video.currentSrc || video.src;
    if (video.audioTracks && video.audioTracks.length > 0) {
      sounded.set(video, src);
      return true;
    }
    return sounded.get(video) === src;
  };
  // A video with a source whose tracks aren't known yet.
  kit.mayHaveSound = (video) => !!video && !!(video.currentSrc || video.src) && video.readyState < 1 && !video.error;
  function silence() {
    const samples = 4410, data = new DataView(new ArrayBuffer(44 + samples * 2));
    const text = (at, s) => { for (let i = 0; i < s.length; i++) data.setUint8(at + i, s.charCodeAt(i)); };
    text(0, "RIFF"); data.setUint32(4, 36 + samples * 2, true); text(8, "WAVE");
    text(12, "fmt "); data.setUint32(16, 16, true); data.setUint16(20, 1, true); data.setUint16(22, 1, true);
    data.setUint32(24, 44100, true); data.setUint32(28, 88200, true); data.setUint16(32, 2, true); data.setUint16(34, 16, true);
    text(36, "data"); data.setUint32(40, samples * 2, true);
    return URL.createObjectURL(new Blob([data.buffer], { type: "audio/wav" }));
  }
  kit.keepOutput = function (on) {
    if (on && !keeper && typeof Audio === "function" && typeof Blob === "function" && window.URL && URL.createObjectURL) {
      keeper = new Audio();
      keeper.preload = "auto";
      // Its silence is played once: a stream that only connects paused leaves an output that had
      // none buffering ahead for up to its whole latency, while one that plays brings it to its
      // own at once. Not in the page, its events reach no listener of the document's.
      keeperAt = null;
      const k = keeper;
      const came = () => {
        if (keeper !== k || keeperAt !== null) return;
        keeperAt = kit.clock();
        setTimeout(kit.wake, SETTLE_MS);
        kit.wake();
      };
      k.addEventListener("loadeddata", () => {
        const playing = k.play();
        if (playing && playing.catch) playing.catch(came);
      }, { once: true });
      k.addEventListener("ended", came, { once: true });
      k.addEventListener("error", came, { once: true });
      keeper.src = silence();
      keeper.load();
    } else if (!on && keeper) {
      const src = keeper.src;
      keeper.removeAttribute("src");
      keeper.load();
      URL.revokeObjectURL(src);
      keeper = null;
    }
  };

  // Whether a start is under way: for the person the video plays.
  kit.starting = () => start !== null;

  // Ends a start under way, the video left paused; answers whether there was one.
  kit.stopStart = function () {
    if (!start) return false;
    start.cancel();
    return true;
  };
})();
