// Dragging a hidden area on the stage, by its body or a corner, and scrubbing the timeline.
(function () {
  "use strict";

  const MIN_MASK = 0.01; // smallest side of a hidden area while it is resized

  function clampTo(v, lo, hi) { return Math.min(Math.max(v, lo), Math.max(lo, hi)); }

  // A hidden area's box after a drag by (dx, dy) fractions of the recording, of its body (no
  // grip) or of a corner; the opposite edges stay where they were.
  function dragBox(box, grip, dx, dy) {
    let { x, y, w, h } = box;
    if (!grip) {
      return { x: clampTo(x + dx, 0, 1 - w), y: clampTo(y + dy, 0, 1 - h), w: w, h: h };
    }
    if (grip.includes("w")) {
      const right = x + w;
      x = clampTo(x + dx, 0, x + w - MIN_MASK);
      w = right - x;
    }
    if (grip.includes("e")) w = clampTo(w + dx, MIN_MASK, 1 - x);
    if (grip.includes("n")) {
      const bottom = y + h;
      y = clampTo(y + dy, 0, y + h - MIN_MASK);
      h = bottom - y;
    }
    if (grip.includes("s")) h = clampTo(h + dy, MIN_MASK, 1 - y);
    return { x: x, y: y, w: w, h: h };
  }

  const steps = { MIN_MASK, dragBox };
  if (typeof module === "object" && module && module.exports) {
    module.exports = steps;
    return;
  }
  const kit = window.tw.kit;
  Object.assign(kit.steps, steps);
  if (kit.ready) return;
  const tw = kit.tw, $ = kit.$, put = kit.put;
  const { scrubTime, trackLength } = kit.steps;

  let drag = null;  // the hidden area under way of being dragged
  kit.dragging = () => drag !== null;

  const ITEMS = ".zoom, .cut, .clip, .music, .mask-span";

  function scrubTo(e) {
    const timeline = $("tw-timeline");
    if (!timeline) return;
    const box = timeline.getBoundingClientRect();
    tw.seek(scrubTime(e.clientX, box.left, box.width, trackLength(tw.track)));
  }

  document.addEventListener("mousedown", (e) => {
    kit.wake();
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const area = target.closest(".mask");
    const video = $("tw-video");
    if (area && video) {
      e.preventDefault();
      const grip = target.closest("[data-grip]");
      const percent = (v) => (parseFloat(v) || 0) / 100;
      drag = {
        el: area,
        index: Number(area.dataset.index),
        grip: grip ? grip.dataset.grip : "",
        video: video.getBoundingClientRect(),
        from: { x: e.clientX, y: e.clientY },
        box: { x: percent(area.style.left), y: percent(area.style.top), w: percent(area.style.width), h: percent(area.style.height) },
        last: null,
      };
      if (tw.send) tw.send({ kind: "pick", index: drag.index });
      return;
    }
    const timeline = $("tw-timeline");
    if (timeline && timeline.contains(target) && !target.closest(ITEMS)) {
      tw.scrubbing = true;
      scrubTo(e);
    }
  }, true);

  document.addEventListener("mousemove", (e) => {
    if (drag || tw.scrubbing) kit.wake();
    if (drag) {
      const dx = (e.clientX - drag.from.x) / (drag.video.width || 1);
      const dy = (e.clientY - drag.from.y) / (drag.video.height || 1);
      const box = dragBox(drag.box, drag.grip, dx, dy);
      put(drag.el, "left", box.x * 100 + "%");
      put(drag.el, "top", box.y * 100 + "%");
      put(drag.el, "width", box.w * 100 + "%");
      put(drag.el, "height", box.h * 100 + "%");
      drag.last = box;
    } else if (tw.scrubbing) {
      scrubTo(e);
    }
  }, true);

  document.addEventListener("mouseup", () => {
    if (drag && drag.last && tw.send) {
      const b = drag.last;
      tw.send({ kind: "mask", index: drag.index, x: b.x, y: b.y, w: b.w, h: b.h });
    }
    drag = null;
    tw.scrubbing = false;
    kit.wake();
  }, true);
})();
