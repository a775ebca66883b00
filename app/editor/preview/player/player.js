// The editor's preview player. It plays the recording and, on every animation frame, places the
// camera, the cursor, the click ring and the hidden areas from the track the program computed in
// advance, so the preview shows what the export renders. It plays the songs in step with the
// video, lets the person scrub and drag hidden areas, handles Space and the arrows, and reports
// back through window.tw.send. The page evaluates the player's scripts as one, this one first:
// it holds the player's state (window.tw, its only global), its writes into the page and its
// frame loop; the scripts after it add their steps and their part of the page to the kit they
// share (window.tw.kit), and the stage's frame comes last. Their pure steps are also run by
// node's tests.
(function () {
  "use strict";
  if (window.tw) return;

  const tw = {
    track: null,
    send: null,
    sent: { t: -1, playing: false },
    scrubbing: false,
    music: [],
    duck: null,
    songs: new Map(),
    watch: { t: 0, since: 0, tries: 0, from: 0, starting: true },  // over the playing video's clock
    muted: false,  // the video plays without sound because its sound held it
    sound: true,   // false where the computer has no sound output: nothing is played to be heard
    waiting: false,  // the video said it waits for data, and hasn't played since
    movedAt: -Infinity,  // when the playing video's clock was last seen moving
    resumeAt: null,  // when a video paused to start it again is played
    heeded: 0,       // milliseconds of frames that came on time
    lastFrame: 0,
  };
  window.tw = tw;

  // What the scripts share: the steps each adds, the page's helpers, `changes` (the writes of the
  // frame under way), `drawFrame` (the stage's frame, added last) and `ready` once all are in, so
  // scripts evaluated again add nothing twice.
  const kit = {
    tw: tw,
    steps: {},
    changes: 0,
    drawFrame: () => false,
    ready: false,
  };
  tw.kit = kit;
  kit.clock = () => (typeof performance === "object" ? performance.now() : Date.now());
  kit.$ = (id) => document.getElementById(id);
  // What the player last wrote into each element's style: the value it wanted and the value the
  // page read back. A property is written again only when the wanted value changed or someone else
  // (the program's own rendering) changed it since, so a frame in which nothing moved leaves the
  // page untouched and nothing is painted again.
  const written = new WeakMap();
  kit.put = function (el, name, value) {
    let seen = written.get(el);
    if (!seen) written.set(el, (seen = new Map()));
    const last = seen.get(name);
    if (last && last.wanted === value && last.read === el.style.getPropertyValue(name)) return;
    el.style.setProperty(name, value);
    kit.changes++;
    seen.set(name, { wanted: value, read: el.style.getPropertyValue(name) });
  };
  kit.putText = function (el, text) {
    if (el.textContent === text) return;
    el.textContent = text;
    kit.changes++;
  };
  kit.quiet = (promise) => { if (promise && promise.catch) promise.catch(() => {}); };

  // A page path through the page's loopback media bridge, as page.js does for the elements it
  // creates: song players can't read the page's own scheme, and megabytes of track read through
  // it are copied on the window's thread.
  kit.bridged = function (path) {
    const media = document.documentElement.dataset.media || "";
    return media && path.startsWith("/") && !path.startsWith("//") ? media + path : path;
  };

  // A frame that wanted no next one and wrote nothing ends the loop, so a paused preview asks
  // for no frames and the page is neither painted nor composited again. Whatever may change the
  // picture starts it again: the program's calls, the media elements' events, the pointer, the
  // window's size and any change of the page's elements. Without a way to see those changes the
  // loop never ends.
  const watched = typeof MutationObserver === "function";
  let running = false;

  function loop() {
    kit.changes = 0;
    let again = true;
    try {
      again = kit.drawFrame() || !watched;
    } catch (e) {
      console.error(e);
    }
    if (again || kit.changes > 0) window.requestAnimationFrame(loop);
    else running = false;
  }

  kit.wake = function () {
    if (running) return;
    running = true;
    window.requestAnimationFrame(loop);
  };

  if (watched) {
    new MutationObserver(kit.wake).observe(document.documentElement,
      { subtree: true, childList: true, attributes: true, characterData: true });
  }
  // Media events do not bubble; listening while they go down to their element catches those of
  // every video and song element, including ones the program puts in later.
  for (const kind of ["loadedmetadata", "loadeddata", "canplay", "play", "playing", "pause", "seeking", "seeked",
                      "timeupdate", "ratechange", "ended", "emptied"])
    document.addEventListener(kind, kit.wake, true);
  window.addEventListener("resize", kit.wake);
})();
