// The songs under the video: which piece plays at a time, at what level under the voice, and
// when a song player is moved to the video's time; and the song players themselves.
(function () {
  "use strict";

  function clamp01(v) { return Math.min(Math.max(v, 0), 1); }

  // The music plan's piece to play at output time `at`, or null.
  function currentItem(plan, at, playing) {
    if (!playing) return null;
    return (plan || []).find((it) => it.at <= at && at < it.until) || null;
  }

  function songTime(item, at) { return item.from + (at - item.at); }

  // The music's level under the voice: down over the ramp before each stretch of speech and up
  // again over the ramp after it.
  function duckFactor(duck, at) {
    if (!duck) return 1;
    let down = 0;
    for (const [s, e] of duck.spans || [])
      down = Math.max(down, clamp01(Math.min((at - s) / duck.ramp + 1, (e - at) / duck.ramp + 1)));
    return 1 - (1 - duck.level) * down;
  }

  function songVolume(item, at, duck) {
    const fadeIn = item.fade_in > 0 ? (at - item.at) / item.fade_in : 1;
    const fadeOut = item.fade_out > 0 ? (item.until - at) / item.fade_out : 1;
    return clamp01(item.volume * duckFactor(duck, at) * Math.min(fadeIn, fadeOut, 1));
  }

  const DRIFT = 0.3;          // seconds a playing song may be off the video before it is moved
  const SONG_SETTLE_MS = 1500; // a moved song's time to get data and play before it is judged
  const RUNNING_MS = 500;      // a clock seen moving this recently: it really plays

  // Whether a song is moved to the wanted time. Seeking costs a gap in the sound: only when
  // starting, or after drifting while both really play. The songs due where a Play starts start
  // with the video, loaded and moved there meanwhile (media_start.js); one that missed that starts
  // with the video's moving clock, not before (it would run ahead while the video gets its data
  // and be pulled back at once), so a paused song is moved only then. A video waiting for data holds its clock while
  // the song plays on, and a just-moved song waits for its data: judged then, the song would be
  // pulled back again and again and never get to play. Whether the song plays is read from its
  // own clock: the webview may leave a moved song's readyState short of "future data" for good
  // while it plays on, and judged by that, a song off by the time the video held would never be
  // put back. A song whose clock has stood still as long as a moved song gets to start is judged
  // too. `song`: {ready, paused, seeking, time, seekedAt, movedAt}, `movedAt` when its clock was
  // last seen moving; `video`: {moving, running}, whether its clock moves, and whether it also
  // has data ahead.
  function songSeek(song, wanted, video, now) {
    if (song.ready < 1 || song.seeking) return false;
    if (song.paused) return video.moving;
    if (!video.running || now - song.seekedAt < SONG_SETTLE_MS) return false;
    const still = now - song.movedAt;
    if (still >= RUNNING_MS && still < SONG_SETTLE_MS) return false;
    return Math.abs(song.time - wanted) > DRIFT;
  }

  const HAVE_CURRENT_DATA = 2;  // a media element's ready state with data at its time
  const SONG_HOLD_MS = 1000;    // the longest a Play waits for the songs due with it

  // Whether a Play holds the video for the songs due where it starts. A song's player is made
  // when it is wanted and takes a while to load: started only then, it would be heard that much
  // after the video's sound. So the video waits until each song due has its data at its place,
  // or has failed; but never more than `SONG_HOLD_MS` after the Play (`waited`), so a song that
  // never loads doesn't hold the video. `songs`: [{ready, seeking, failed}].
  function songsHold(songs, waited) {
    if (waited >= SONG_HOLD_MS) return false;
    return songs.some((s) => !s.failed && (s.ready < HAVE_CURRENT_DATA || s.seeking));
  }

  const steps = { RUNNING_MS, SONG_HOLD_MS, currentItem, songTime, duckFactor, songVolume, songSeek, songsHold };
  if (typeof module === "object" && module && module.exports) {
    module.exports = steps;
    return;
  }
  const kit = window.tw.kit;
  Object.assign(kit.steps, steps);
  if (kit.ready) return;
  const tw = kit.tw;
  const { outputTime, speedOf } = kit.steps;

  // A paused player keeps its sound stream until it is collected, which may be never, so it is
  // unloaded. But not while its first data still comes: the webview's media pipeline may then
  // wait on the page's thread while that thread, unloading it, waits on the pipeline, and the
  // page hangs for good. Such a player is unloaded once it has its data or has failed; `then`
  // runs once it is. A player that never gets that far stays, paused.
  const SETTLED = ["loadeddata", "canplay", "error"];
  kit.letGo = function (player, then) {
    player.pause();
    const loading = !!player.src && !player.error && player.readyState < HAVE_CURRENT_DATA;
    if (loading) {
      const settled = () => {
        if (!player.error && player.readyState < HAVE_CURRENT_DATA) return;
        for (const kind of SETTLED) player.removeEventListener(kind, settled);
        kit.letGo(player, then);
      };
      for (const kind of SETTLED) player.addEventListener(kind, settled);
      return;
    }
    player.removeAttribute("src");
    player.load();
    if (then) then();
  };
  const letGo = (player) => kit.letGo(player);

  // The song players belong to the stage's recording: when it goes (another take opens, another
  // view shows), they go with it. The plan stays: the next take's may already have come, and its
  // players are made again as they are wanted.
  let stageVideo = null;
  kit.followStage = function (video) {
    if (video === stageVideo) return;
    if (stageVideo) {
      for (const player of tw.songs.values()) letGo(player);
      tw.songs.clear();
    }
    stageVideo = video;
  };

  // A paused song's stream would tell a time that runs on with the wall clock, and played again
  // the song would be heard as late as it stood (see media_start.js): a paused video's songs go,
  // and are made again as they are wanted.
  kit.dropSongs = function () {
    for (const player of tw.songs.values()) letGo(player);
    tw.songs.clear();
  };
  document.addEventListener("pause", (e) => {
    if (e.target && e.target === stageVideo) kit.dropSongs();
  }, true);

  function songPlayer(url, now) {
    let player = tw.songs.get(url);
    if (player) return player;
    player = new Audio();
    player.preload = "auto";
    player.src = kit.bridged(url);
    player.movedAt = now;
    tw.songs.set(url, player);
    return player;
  }

  const NEAR = 0.05;  // seconds a song made ready may stand off its place
  const JUMPED = 1;   // seconds the beside sound stands off the video after the video jumped a skip

  // The recording's other sound tracks: the page's media player plays only a movie's first, so
  // until the stage's video is the copy that mixes them all, they play beside it from a sound
  // file of their own, at the video's time and speed. `tw.beside`: its URL; "" while it is being
  // made, as a Play then waits for it as for a song due; null without one.
  tw.beside = null;
  tw.setBeside = function (url) {
    const was = tw.beside;
    tw.beside = url === undefined ? null : url;
    if (was && was !== tw.beside && tw.songs.has(was)) {
      letGo(tw.songs.get(was));
      tw.songs.delete(was);
    }
    // A Play waiting for it goes on as it loads.
    if (kit.nudgeStart) kit.nudgeStart();
    kit.wake();
  };

  // The beside sound's player at recording time T, moved there when off, at the video's speed.
  function besidePlayer(T, now) {
    const player = songPlayer(tw.beside, now);
    const speed = speedOf(tw.track);
    if (player.playbackRate !== speed) {
      player.playbackRate = speed;
      player.preservesPitch = true;
    }
    if (player.volume !== 1) player.volume = 1;
    return player;
  }

  // The songs due where the video is to start at recording time T, made and moved to their place
  // while the video waits for them (media_start.js); answers each one's player and what it has
  // come to. None without a sound output, where no song is played.
  kit.readySongs = function (T, now) {
    if (!tw.sound || !tw.track) return [];
    const due = [];
    const ready = (player, wanted) => {
      if (player.readyState >= 1 && !player.seeking && Math.abs(player.currentTime - wanted) > NEAR)
        player.currentTime = wanted;
      due.push({ player: player, ready: player.readyState, seeking: !!player.seeking, failed: !!player.error });
    };
    // Still being made: waited for as one that loads.
    if (tw.beside === "") due.push({ player: null, ready: 0, seeking: false, failed: false });
    else if (tw.beside) ready(besidePlayer(T, now), T);
    const at = outputTime(tw.track, T);
    const item = currentItem(tw.music, at, true);
    if (!item) return due;
    const player = songPlayer(item.url, now);
    ready(player, songTime(item, at));
    const volume = songVolume(item, at, tw.duck);
    if (player.volume !== volume) player.volume = volume;
    return due;
  };

  // The songs made ready, played as the video is: those with their data at their place start
  // with it; the others start with its moving clock (playMusic).
  kit.playSongs = function (songs, now) {
    for (const song of songs) {
      const player = song.player;
      if (!player || song.failed || player.readyState < HAVE_CURRENT_DATA || player.seeking || !player.paused) continue;
      player.seekedAt = player.movedAt = now;
      player.seenTime = player.currentTime;
      kit.quiet(player.play());
    }
  };

  tw.setMusic = function (music, duck) {
    tw.music = music || [];
    tw.duck = duck || null;
    const wanted = new Set(tw.music.map((m) => m.url));
    for (const [url, player] of tw.songs) {
      if (wanted.has(url) || url === tw.beside) continue;
      letGo(player);
      tw.songs.delete(url);
    }
    kit.wake();
  };

  // The songs at output time `at` (recording time T): the piece due plays from its place in step
  // with the video's clock (`videoClock`: {moving, running}), and so does the beside sound at T;
  // the others pause.
  kit.playMusic = function (at, T, playing, videoClock, now) {
    const item = currentItem(tw.music, at, playing);
    const beside = playing && tw.beside ? tw.beside : null;
    for (const [url, player] of tw.songs) {
      if (player.paused || (item && item.url === url) || url === beside) continue;
      player.pause();
      kit.changes++;
    }
    if (beside) {
      remakeIfStuck(beside, videoClock, now);
      const player = besidePlayer(T, now);
      // The video jumped over a skip: the sound goes with it at once, not once it settled.
      if (player.readyState >= 1 && !player.seeking && !player.paused && Math.abs(player.currentTime - T) > JUMPED) {
        player.currentTime = player.seenTime = T;
        player.seekedAt = player.movedAt = now;
        player.heardTime = null;
      }
      follow(player, T, 1, videoClock, now);
    }
    if (!item) return;
    remakeIfStuck(item.url, videoClock, now);
    const player = songPlayer(item.url, now);
    follow(player, songTime(item, at), songVolume(item, at, tw.duck), videoClock, now);
  };

  // Over the network, the webview may leave a playing song that was moved waiting for data that
  // never comes: its clock stands while the video's runs, and moving it again doesn't free it. A
  // song whose clock has stood that long (`heardAt`: when it last moved, or had no reason to) is
  // let go and made anew, as a Play makes it, and heard again at its place once loaded.
  function remakeIfStuck(url, videoClock, now) {
    const player = tw.songs.get(url);
    if (!player) return;
    if (player.paused || !videoClock.running || player.heardAt === undefined) {
      player.heardAt = now;
      player.heardTime = player.currentTime;
      return;
    }
    // Moved by the page, it is judged from where its seek ends.
    if (player.seeking || player.heardTime === null) {
      player.heardTime = player.seeking ? null : player.currentTime;
      return;
    }
    if (player.currentTime !== player.heardTime) {
      player.heardAt = now;
      player.heardTime = player.currentTime;
      return;
    }
    if (now - player.heardAt < SONG_SETTLE_MS) return;
    letGo(player);
    tw.songs.delete(url);
    kit.changes++;
  }

  // A player kept at the `wanted` time of its media with the video's clock, at `volume`.
  function follow(player, wanted, volume, videoClock, now) {
    if (!player.paused && !player.seeking && player.currentTime !== player.seenTime) player.movedAt = now;
    player.seenTime = player.currentTime;
    const song = { ready: player.readyState, paused: player.paused, seeking: player.seeking, time: player.currentTime,
                   seekedAt: player.seekedAt ?? -Infinity, movedAt: player.movedAt };
    if (songSeek(song, wanted, videoClock, now)) {
      player.currentTime = player.seenTime = wanted;
      player.seekedAt = player.movedAt = now;
      player.heardTime = null;
    }
    if (player.volume !== volume) player.volume = volume;
    // Once moved to the video's time, with it.
    if (player.paused && videoClock.moving && player.readyState >= 1) {
      kit.quiet(player.play());
      kit.changes++;
    }
  };
})();
