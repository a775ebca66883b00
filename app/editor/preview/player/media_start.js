// How the stage's video and the songs start. The sound server's client library tells a stream
// that stands paused a time that runs on with the wall clock, and the media pipeline takes its
// clock from that stream: played again, a video stood about as long as it had stood loaded or
// paused, from some seconds for good, and a song was heard as late. So a Play after the video
// stood a second or more starts it on a pipeline loaded afresh, at the time it stood at, whose
// stream has stood only while it loaded. A paused video's songs are let go likewise, and made
// again when it plays (song_sync.js).
(function () {
  "use strict";
  const kit = window.tw.kit;
  if (kit.ready) return;

  const LOAD_MS = 3000;  // a load that hasn't come back by then: played as it stands
  const STOOD_MS = 1000; // stood paused less than this, a video is held no longer than a load takes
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
      kit.quiet(video.play());
      return;
    }
    const t = video.currentTime;
    let step = "load";
    const next = () => {
      if (step === "load" && video.readyState >= 1) {
        step = "seek";
        video.currentTime = t;
      } else if (step === "seek" && !video.seeking) {
        done();
        kit.quiet(video.play());
      }
    };
    const kinds = ["loadedmetadata", "seeked", "error"];
    const timer = setTimeout(() => { done(); kit.quiet(video.play()); }, LOAD_MS);
    const done = () => {
      for (const kind of kinds) video.removeEventListener(kind, next);
      clearTimeout(timer);
      start = null;
      kit.wake();
    };
    for (const kind of kinds) video.addEventListener(kind, next);
    start = { video: video, cancel: done };
    video.load();
  };

  // The sound server's output, with no stream connected, buffers ahead as far as its latency
  // allows (2 s on a null sink): a stream that starts then waits that out while the pipeline's
  // clock runs on, and the picture stood up to twice as long. A stream that stays connected, even
  // paused, keeps the output at a playing stream's latency, so the video's and the songs' streams
  // start at once, also right after the video was loaded again. So while the stage shows a video
  // with sound, a paused player of a tenth of a second of silence holds one.
  let keeper = null;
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
