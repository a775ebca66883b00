// The stage's animation frame: the recording's frame, the camera, the hidden areas, the cursor,
// the click ring, the playhead and the time, drawn from the track at the video's time. Evaluated
// last, once every other script has added its part.
(function () {
  "use strict";
  const kit = window.tw.kit;
  if (kit.ready) return;
  const tw = kit.tw, $ = kit.$, put = kit.put;
  const { frameCount, trackLength, speedOf, skipDecision, lookup, number, maskShown, cursorBox, ringBox, outputTime,
          clockText, tickDue } = kit.steps;

  function layout(track) {
    const stage = $("tw-stage"), card = $("tw-content");
    const W = track.width, H = track.height;
    if (stage) {
      put(stage, "--ratio", String(W / H));
      put(stage, "aspect-ratio", W + " / " + H);
    }
    if (!card) return;
    const c = track.content;
    put(card, "left", c.x / W * 100 + "%");
    put(card, "top", c.y / H * 100 + "%");
    put(card, "width", c.w / W * 100 + "%");
    put(card, "height", c.h / H * 100 + "%");
    put(card, "border-radius", track.radius / c.w * 100 + "% / " + track.radius / c.h * 100 + "%");
    const k = stage ? stage.getBoundingClientRect().width / W : 0;
    const s = track.shadow;
    put(card, "box-shadow", s ? "0 " + s.dy * k + "px " + 2 * s.sigma * k + "px rgba(0, 0, 0, " + s.alpha + ")" : "none");
  }

  // Answers whether the next animation frame is wanted whatever this one wrote: while the video
  // plays or seeks, or the pointer scrubs or drags.
  function drawFrame() {
    const track = tw.track, video = $("tw-video");
    kit.followStage(video);
    // Only a video with sound, or one that may have it: a silent one needs no output at all, and
    // one still loading holds it from the start, as a Play then waits for it.
    kit.keepOutput(kit.withSound(video) || kit.mayHaveSound(video));
    kit.followStill(video);
    if (!track || !track.frames || !video) return false;
    layout(track);
    if (!video.dataset.primed && video.readyState >= 1) {
      video.dataset.primed = "1";
      video.currentTime = Math.max(video.currentTime, 0.001);
      kit.changes++;
    }
    const speed = speedOf(track);
    if (video.playbackRate !== speed) {
      video.playbackRate = speed;
      video.preservesPitch = true;
      kit.changes++;
    }
    // Only a large track's head so far: the recording in its frame, without the camera's moves
    // or the cursor, until the frames arrive.
    if (frameCount(track) === 0) {
      put(video, "transform", "none");
      const masks = $("tw-masks"), cursor = $("tw-cursor");
      if (masks) put(masks, "transform", "none");
      if (cursor) put(cursor, "display", "none");
      return false;
    }
    // A video loading to be played stands at no time of its own yet: the stage stays as it was.
    if (kit.starting()) return true;
    const length = trackLength(track);
    const now = kit.clock();
    let T = video.currentTime;
    const skip = skipDecision(track, T, !video.paused, video.ended);
    if (skip && skip.pause) {
      // Nothing is shown after it: the video stops where the last kept moment ends, its picture
      // and its time the end's, and nothing after it is heard.
      video.pause();
      video.currentTime = skip.at;
      T = skip.at;
    } else if (skip) {
      video.currentTime = skip.to;
      T = skip.to;
    }
    const at = lookup(track, T);
    const size = number(track, at, 2);
    const transform = "scale(" + 1 / size + ") translate(" + -number(track, at, 0) * 100 + "%, " +
      -number(track, at, 1) * 100 + "%)";
    put(video, "transform", transform);

    const masks = $("tw-masks");
    if (masks) {
      put(masks, "transform", transform);
      put(masks, "--camera", String(size));
      for (const el of masks.querySelectorAll(".mask")) {
        const shown = maskShown(el.classList.contains("selected"), Number(el.dataset.from), Number(el.dataset.until), T);
        put(el, "display", shown ? "block" : "none");
        kit.blurredCopy(el, shown, video, now);
      }
    }

    const stage = $("tw-stage");
    const stageWidth = stage ? stage.getBoundingClientRect().width : 0;
    const cursor = $("tw-cursor");
    if (cursor) {
      const box = cursorBox(track, at);
      if (box) {
        put(cursor, "display", "block");
        put(cursor, "left", box.left + "%");
        put(cursor, "top", box.top + "%");
        put(cursor, "height", box.height + "%");
        put(cursor, "opacity", String(box.opacity));
      } else {
        put(cursor, "display", "none");
      }
    }
    const ripple = $("tw-ripple");
    if (ripple) {
      const ring = ringBox(track, at, stageWidth);
      if (ring) {
        put(ripple, "display", "block");
        put(ripple, "left", ring.left + "%");
        put(ripple, "top", ring.top + "%");
        put(ripple, "width", ring.width + "%");
        put(ripple, "height", ring.height + "%");
        put(ripple, "border-width", ring.border + "px");
        put(ripple, "opacity", String(ring.opacity));
      } else {
        put(ripple, "display", "none");
      }
    }
    const playhead = $("tw-playhead");
    if (playhead) put(playhead, "left", Math.min(T, length) / (length || 1) * 100 + "%");
    const out = outputTime(track, T);
    const time = $("tw-time");
    if (time) kit.putText(time, clockText(out));

    const videoClock = kit.watchClock(video, T, now);
    kit.playMusic(out, T, tw.sound && !video.paused && !video.seeking, videoClock, now);
    // A mute the player chose shows by the time until the next Play ends it.
    const mark = $("tw-muted");
    if (mark && mark.hidden !== !tw.muted) {
      mark.hidden = !tw.muted;
      kit.changes++;
    }

    const playing = !video.paused || tw.resumeAt !== null || kit.starting();
    if (tw.send && tickDue(tw.sent, T, playing)) {
      tw.sent = { t: T, playing: playing };
      tw.send({ kind: "tick", t: T, playing: playing });
      kit.changes++;
    }
    return playing || video.seeking || tw.scrubbing || kit.dragging();
  }

  kit.drawFrame = drawFrame;
  kit.ready = true;
  kit.wake();
})();
