// How the stage's video and the songs start. The sound server's client library tells a stream
// that stands paused a time that runs on with the wall clock, and the media pipeline takes its
// clock from that stream: played as it is, a video that stood a second or more stands about as
// long again, and a song is heard as late. So a Play after the video stood a second or more
// starts it on a pipeline loaded afresh, at the time it stood at, whose stream has stood only
// while it loaded; a video that stood less plays as it is. A paused video's songs are let go
// likewise, and made again as it starts: the Play waits, a second at most, until those due then
// have loaded, and starts them with it (song_sync.js). While the stage shows a video with
// sound, a paused player of silence keeps the output at a playing stream's latency, through
// that reload too, so the new stream plays from its first moment.
(function () {
  "use strict";
  const kit = window.tw.kit;
  if (kit.ready) return;
  const tw = kit.tw;
  const { SONG_HOLD_MS, songsHold } = kit.steps;

  const LOAD_MS = 3000;  // a load that hasn't come back by then: played from where it stood
  const STOOD_MS = 1000; // stood paused less than this, a video is held no longer than a load takes
  const HELD_MS = 1500;  // the most a Play waits for the output to be held
  const HELD_LOOK_MS = 50; // how often a Play waiting for it looks
  const SETTLE_MS = 400; // after the keeper's silence, for the output to take its latency
  const HAVE_CURRENT_DATA = 2;  // a media element's ready state with its frame at its time
  let start = null;      // the start under way: {video, cancel}
  const stood = new WeakMap();  // a video → when it last paused or loaded

  for (const kind of ["pause", "loadeddata"])
    document.addEventListener(kind, (e) => { if (e.target) stood.set(e.target, kit.clock()); }, true);

  // Loaded, then moved to its time, then played: played at once, a load may take the time set
  // while it loads for its own and leave the video standing. Either way it is played once the
  // songs due where it starts can start with it (song_sync.js), which load meanwhile.
  kit.startVideo = function (video, again) {
    kit.stopStart();
    clearTimeout(stuckTimer);
    stuckTimer = null;
    const began = kit.clock();
    const since = stood.get(video);
    const t = video.currentTime;
    // One still short of its first frame has stood no stream, and loaded again as its pipeline
    // starts it could leave that pipeline and the page waiting on each other for good.
    const reload = video.readyState >= 2 && !video.ended && !!(video.currentSrc || video.src) &&
                   (again || !(since !== undefined && began - since < STOOD_MS));
    // At its end the video starts over: what is due there is made as it plays.
    const songsDue = () => (video.ended ? [] : kit.readySongs(t, kit.clock()));
    // Read from its file, the video has its data at hand: it plays as it moves to its time, so
    // its stream stands only while it loads. Over the network its player would hold a Play
    // made before the seek ends until more has come, and play late.
    const local = (video.currentSrc || video.src || "").startsWith("file:");
    const kinds = ["loadedmetadata", "loadeddata", "seeked", "error"];
    const songKinds = ["loadedmetadata", "loadeddata", "canplay", "seeked", "error"];
    const heeded = new Set();  // the song players whose events move the start on
    // Still moving to its time (a new source put where the old one stood), it plays once there,
    // as one loaded again does.
    const placing = !reload && video.seeking;
    let step = reload ? "load" : placing ? "seek" : "songs";
    let loadTimer = null, holdTimer = null;
    const done = () => {
      for (const kind of kinds) video.removeEventListener(kind, next);
      for (const player of heeded)
        for (const kind of songKinds) player.removeEventListener(kind, next);
      clearTimeout(loadTimer);
      clearTimeout(holdTimer);
      start = null;
      kit.wake();
    };
    const play = () => {
      const due = songsDue();
      const waited = kit.clock() - began;
      const output = outputHeld(video) || waited >= HELD_MS;
      if (songsHold(due, waited) || !output) {
        step = "songs";
        for (const song of due) {
          if (!song.player || heeded.has(song.player)) continue;
          heeded.add(song.player);
          for (const kind of songKinds) song.player.addEventListener(kind, next);
        }
        // The output's keeper tells no one: looked at again shortly.
        if (holdTimer === null) {
          holdTimer = setTimeout(() => {
            holdTimer = null;
            next();
          }, output ? Math.max(0, SONG_HOLD_MS - waited) : HELD_LOOK_MS);
        }
        start = { video: video, cancel: cancel, next: next };
        return;
      }
      // A keeper that never came is waited on once: the next Play goes at once.
      if (keeper !== null && keeperAt === null) keeperAt = -Infinity;
      done();
      kit.quiet(video.play());
      if ((reload || placing) && !local && !again) watchStuck(video, t);
      // With it, in the same turn: a song played once the frames see the video's clock move is
      // heard a tenth of a second or more after it. A video still moving to its time may wait
      // for data: its songs start with its moving clock.
      if (!video.seeking) kit.playSongs(due, kit.clock());
    };
    function next() {
      // Moved once its first frame is drawn: on WebKit's path without a GPU, a seek made while
      // the pipeline waits for the page to draw that frame leaves the two waiting on each other,
      // and the page hangs for good.
      if (step === "load" && (video.readyState >= HAVE_CURRENT_DATA || (video.readyState >= 1 && video.error))) {
        step = "seek";
        video.currentTime = t;
        if (local) play();
      } else if ((step === "seek" && !video.seeking) || step === "songs") {
        play();
      }
    }
    // Stopped before it played: the songs made for it go, as a paused video's do.
    const cancel = () => {
      done();
      kit.dropSongs();
    };
    if (!reload && !placing) {
      play();
      return;
    }
    // The songs load while the video does.
    songsDue();
    // Whatever the load came to, the video plays from where it stood, never from its start.
    loadTimer = setTimeout(() => {
      done();
      if (Math.abs(video.currentTime - t) > 0.001) video.currentTime = t;
      kit.quiet(video.play());
    }, LOAD_MS);
    for (const kind of kinds) video.addEventListener(kind, next);
    start = { video: video, cancel: cancel, next: next };
    if (!reload) return;
    kit.holdStill(video);
    video.load();
  };

  // Over the network, the webview's player may take a Play made as its seek after a load ended
  // and never start its clock, whatever pauses and plays follow: with data at hand, or saying it
  // waits for data from the program's own server that never comes. A clock that hasn't moved
  // `STUCK_MS` after such a Play (`WAITING_STUCK_MS` for one that waits: a busy machine's data may
  // still come) is loaded again once, which plays.
  const STUCK_MS = 600;
  const WAITING_STUCK_MS = 1500;
  let stuckTimer = null;
  function watchStuck(video, t, after = 0) {
    stuckTimer = setTimeout(() => {
      stuckTimer = null;
      if (start || video.paused || video.seeking || Math.abs(video.currentTime - t) > 0.05) return;
      const waits = tw.waiting || video.readyState < 3;
      if (waits && after < WAITING_STUCK_MS - STUCK_MS) {
        watchStuck(video, t, WAITING_STUCK_MS - STUCK_MS);
        return;
      }
      kit.startVideo(video, true);
    }, after || STUCK_MS);
  }

  // A video with sound played before the output is held (just opened: its metadata or the keeper
  // still coming) would start its stream on an output still buffering ahead, run on and then stand
  // a second: its Play waits, as a start under way, until the keeper has brought the output to a
  // playing stream's latency or the video turns out silent, at most `HELD_MS`.
  function outputHeld(video) {
    if (video.error || !(video.currentSrc || video.src)) return true;
    if (video.readyState < 1) return false;  // whether it has sound is not known yet
    return !kit.withSound(video) || !tw.sound ||
      (keeper !== null && keeperAt !== null && kit.clock() - keeperAt >= SETTLE_MS);
  }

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
  let keeperAt = null;  // when the keeper's silence ended (-Infinity: it never came)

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
        if (keeper !== k) return;  // let go as it loaded
        const playing = k.play();
        if (playing && playing.catch) playing.catch(came);
      }, { once: true });
      k.addEventListener("ended", came, { once: true });
      k.addEventListener("error", came, { once: true });
      keeper.src = silence();
      keeper.load();
    } else if (!on && keeper) {
      const src = keeper.src;
      kit.letGo(keeper, () => URL.revokeObjectURL(src));
      keeper = null;
    }
  };

  // A start waiting for what is due with it looks again: something due came.
  kit.nudgeStart = function () {
    if (start) start.next();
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
