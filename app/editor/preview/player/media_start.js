// How the stage's video and the songs start. The sound server's client library tells a stream
// that stands paused a time that runs on with the wall clock, and the media pipeline takes its
// clock from that stream: played again, a video stood about as long as it had stood loaded or
// paused, from some seconds for good, and a song was heard as late. So every Play starts the
// video on a pipeline loaded afresh, at the time it stood at, whose stream has stood only while
// it loaded. A paused video's songs are let go likewise, and made again when it plays
// (song_sync.js).
(function () {
  "use strict";
  const kit = window.tw.kit;
  if (kit.ready) return;

  kit.startVideo = function (video) {
    // A video at its end starts over from the beginning, as it would anyway.
    if (video.readyState >= 1 && !video.ended && (video.currentSrc || video.src)) {
      const t = video.currentTime;
      video.load();
      // Taken as where the loaded recording starts.
      video.currentTime = t;
    }
    kit.quiet(video.play());
  };
})();
