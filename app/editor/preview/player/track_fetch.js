// How the page gets its track: given in a script, or, when large, fetched from the program by a
// worker once the recording shows its first frame.
(function () {
  "use strict";
  const kit = window.tw.kit;
  if (kit.ready) return;
  const tw = kit.tw, $ = kit.$;
  const { frameCount } = kit.steps;

  // Tracks come numbered, in a script or, when large, fetched from the program; a fetch that
  // comes back after a later track was given is dropped.
  tw.wanted = 0;
  tw.setTrack = function (track, number) {
    if (number !== undefined) tw.wanted = number;
    tw.track = track || null;
    kit.wake();
  };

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
      const url = kit.bridged(path);
      if (worker) return worker.postMessage({ url: new URL(url, location.href).href, number: number });
      readOnPage(path, number);
    });
  };
})();
