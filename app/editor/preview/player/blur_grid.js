// A blurred hidden area as the export draws it: the area's cells over the frame under it, each
// its pixels' mean colour, drawn by the stage into a canvas under the area's grips.
(function () {
  "use strict";

  function clampTo(v, lo, hi) { return Math.min(Math.max(v, lo), Math.max(lo, hi)); }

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

  const steps = { blurGrid, halvings };
  if (typeof module === "object" && module && module.exports) {
    module.exports = steps;
    return;
  }
  const kit = window.tw.kit;
  Object.assign(kit.steps, steps);
  if (kit.ready) return;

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
      kit.wake();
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

  kit.blurredCopy = function (area, shown, video, now) {
    let canvas = copies.get(area);
    if (canvas && !area.classList.contains("blur")) {
      canvas.remove();
      copies.delete(area);
      kit.changes++;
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
    kit.changes++;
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
  };
})();
