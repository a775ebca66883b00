// Applies the runtime's patch lists to the page and posts its events back. Node 0 is #root.
(function () {
  "use strict";
  if (window.quillora) return;
  const post = (m) => window.webkit.messageHandlers.quillora.postMessage(JSON.stringify(m));
  const SVG = "http://www.w3.org/2000/svg";
  const nodes = new Map();
  const listeners = new Map();  // node id -> Map(event -> prevent)
  const watched = new Set();    // event types with a listener on the document

  // Some events never bubble; a capturing listener on the document still sees them all,
  // and the runtime does the bubbling itself, so each event is posted once.
  function watch(type) {
    if (watched.has(type)) return;
    watched.add(type);
    document.addEventListener(type, (e) => route(type, e), true);
  }

  function route(type, e) {
    // The webview's own drop knows no paths; the host's, with them, follows it.
    if (type === "drop" && !e.__files) {
      e.preventDefault();
      return;
    }
    let target = 0;
    let wanted = false;
    let prevent = false;
    // Entering and leaving concern the element itself, not the ones around it.
    const own = type === "mouseenter" || type === "mouseleave";
    for (let n = e.target; n; n = n.parentNode) {
      const id = n.__qid;
      if (id === undefined) continue;
      if (!target && id !== 0) target = id;
      const on = listeners.get(id);
      if (on && on.has(type)) {
        wanted = true;
        if (on.get(type)) prevent = true;
      }
      if (own) break;
    }
    if (!wanted || !target) return;
    if (prevent) e.preventDefault();
    const el = e.target;
    const m = { kind: "event", target: target, type: type };
    if (type === "input" || type === "change") {
      if ("value" in el) m.value = String(el.value);
      if ("checked" in el) m.checked = !!el.checked;
      if (el.type === "file") m.file = true;  // the host knows the chosen paths
    }
    if ("key" in e) {
      m.key = e.key;
      m.repeat = !!e.repeat;
    }
    if ("clientX" in e) {
      m.x = e.clientX;
      m.y = e.clientY;
      m.button = e.button || 0;
      const t = nodes.get(target);
      if (t && t.getBoundingClientRect) {
        const r = t.getBoundingClientRect();
        m.ox = e.clientX - r.left;
        m.oy = e.clientY - r.top;
        m.ow = r.width;
        m.oh = r.height;
      }
    }
    if (e.__files) m.files = e.__files;
    post(m);
  }

  function forget(node) {
    if (node.__qid !== undefined) {
      nodes.delete(node.__qid);
      listeners.delete(node.__qid);
    }
    for (let c = node.firstChild; c; c = c.nextSibling) forget(c);
  }

  // The webview's media player can't read our scheme: media elements get the page's own paths
  // through the host's loopback bridge.
  const media = document.documentElement.dataset.media || "";
  const MEDIA_TAGS = new Set(["VIDEO", "AUDIO", "SOURCE"]);
  function attribute(el, name, value) {
    if (name === "src" && media && MEDIA_TAGS.has(el.tagName) && value.startsWith("/") && !value.startsWith("//"))
      return media + value;
    return value;
  }

  // A media element taken off the page keeps its player, and with it a paused sound stream, until
  // it is collected, which may be never: it lets go of its source at once.
  function release(node) {
    if (!(node instanceof Element)) return;
    const players = [...node.querySelectorAll("video, audio")];
    if (node.tagName === "VIDEO" || node.tagName === "AUDIO") players.push(node);
    for (const el of players) {
      el.pause();
      for (const source of el.querySelectorAll("source")) source.remove();
      el.removeAttribute("src");
      el.load();
    }
  }

  // Modal dialogs keep the keyboard. While elements marked aria-modal="true" are on the page,
  // the last of them holds the focus: Tab and Shift+Tab cycle through its controls, the focus
  // never rests outside it, and a key pressed while it was lost (its control went away) goes to
  // the dialog. A dialog that opens tells the host, which hides a tooltip shown before it.
  const STOPS = "a[href], button, input, select, textarea, [tabindex], [contenteditable]";
  let shownModal = null;
  function modal() {
    const all = document.querySelectorAll('[aria-modal="true"]');
    return all.length ? all[all.length - 1] : null;
  }
  function stops(box) {
    const list = [];
    for (const el of box.querySelectorAll(STOPS))
      if (!el.disabled && el.tabIndex >= 0 && el.getClientRects().length && getComputedStyle(el).visibility === "visible")
        list.push(el);
    return list;
  }
  function enter(box) {
    if (box.hasAttribute("tabindex")) box.focus();
    else {
      const first = stops(box)[0];
      if (first) first.focus();
    }
    if (box.contains(document.activeElement)) return;
    box.tabIndex = -1;  // a dialog without controls holds the focus itself
    box.focus();
  }
  function keepModal() {
    const box = modal();
    if (box && box !== shownModal) post({ kind: "modal" });
    shownModal = box;
    if (box && !box.contains(document.activeElement)) enter(box);
  }
  // A label in the Tab cycle (one standing for a hidden file input) acts on Enter and Space as a
  // button does: the browser gives a label no key of its own. The key goes no further, as a
  // button's wouldn't (a dialog's Enter must not also confirm it).
  window.addEventListener("keydown", (e) => {
    const el = e.target;
    if (!el || el.tagName !== "LABEL" || el.tabIndex < 0 || e.repeat || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    el.click();
  }, true);
  window.addEventListener("keydown", (e) => {
    const box = modal();
    if (!box) return;
    // Shift+Tab is "Unidentified" where the keyboard map has no back tab: the key's place tells.
    if (e.key === "Tab" || e.code === "Tab") {
      e.preventDefault();
      const list = stops(box);
      if (!list.length) return enter(box);
      const at = list.indexOf(document.activeElement);
      const next = at < 0 ? (e.shiftKey ? list.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + list.length) % list.length;
      list[next].focus({ focusVisible: true });
      return;
    }
    if (box.contains(document.activeElement)) return;
    e.stopImmediatePropagation();
    e.preventDefault();
    enter(box);
    document.activeElement.dispatchEvent(new KeyboardEvent("keydown", {
      key: e.key, code: e.code, repeat: e.repeat, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey,
      metaKey: e.metaKey, bubbles: true, cancelable: true }));
  }, true);
  document.addEventListener("focusin", (e) => {
    const box = modal();
    if (box && !box.contains(e.target)) enter(box);
  }, true);

  // The host's file chooser is titled with what the file input chooses: its title.
  let chooser = "";
  document.addEventListener("click", (e) => {
    const el = e.target;
    if (el && el.tagName === "INPUT" && el.type === "file") chooser = el.title || "";
  }, true);

  function setLive(el, name, on, value) {
    if (name === "value" && "value" in el) el.value = on ? value : "";
    else if (name === "checked" && "checked" in el) el.checked = on;
    else if (name === "selected" && "selected" in el) el.selected = on;
  }

  function apply(patches) {
    for (const p of patches) {
      const n = nodes.get(p.id);
      switch (p.op) {
        case "create": {
          const el = p.svg ? document.createElementNS(SVG, p.tag) : document.createElement(p.tag);
          el.__qid = p.id;
          nodes.set(p.id, el);
          break;
        }
        case "create_text": {
          const t = document.createTextNode(p.text);
          t.__qid = p.id;
          nodes.set(p.id, t);
          break;
        }
        case "set":
          n.setAttribute(p.name, attribute(n, p.name, p.value));
          setLive(n, p.name, true, p.value);
          break;
        case "unset":
          n.removeAttribute(p.name);
          setLive(n, p.name, false, "");
          break;
        case "set_text":
          n.data = p.text;
          break;
        case "insert":
        case "move":
          nodes.get(p.parent).insertBefore(n, p.before ? nodes.get(p.before) : null);
          break;
        case "remove": {
          release(n);
          // A selection inside it (a dialog's text field) would move to where it stood, and the
          // webview scrolls the panel around it to show it there.
          const s = getSelection();
          if (s && s.rangeCount && n.contains(s.anchorNode)) s.removeAllRanges();
          n.remove();
          forget(n);
          break;
        }
        case "listen": {
          if (!listeners.has(p.id)) listeners.set(p.id, new Map());
          listeners.get(p.id).set(p.event, !!p.prevent);
          watch(p.event);
          break;
        }
        case "unlisten": {
          const on = listeners.get(p.id);
          if (on) on.delete(p.event);
          break;
        }
        case "focus":
          n.focus();
          break;
      }
    }
    keepModal();
  }

  // A script evaluated with a back channel: send(value) posts to this evaluation only.
  function sender(id) {
    return (value) => post({ kind: "message", eval: id, value: JSON.stringify(value === undefined ? null : value) });
  }
  function failed(id, error) {
    post({ kind: "failed", eval: id, error: String(error && error.message !== undefined ? error.message : error) });
  }
  function closed(id) {
    post({ kind: "closed", eval: id });
  }

  const root = document.getElementById("root");
  root.__qid = 0;
  nodes.set(0, root);
  // The host's own drop of desktop files (the webview's drop carries no paths): a drop event
  // with the real paths at the element under the point. The page's own drops of files are
  // always refused, so the webview never opens a dropped file in place of the page.
  function dropped(x, y, files) {
    const el = document.elementFromPoint(x, y);
    if (!el) return;
    const e = new DragEvent("drop", { bubbles: true, cancelable: true, clientX: x, clientY: y });
    e.__files = files;
    el.dispatchEvent(e);
  }
  function dragged(x, y, leave) {
    const el = document.elementFromPoint(x, y);
    if (el) el.dispatchEvent(new DragEvent(leave ? "dragleave" : "dragover", { bubbles: true, cancelable: true, clientX: x, clientY: y }));
  }
  for (const type of ["dragover", "drop"])
    window.addEventListener(type, (e) => { if (!e.__files) e.preventDefault(); });
  window.quillora = { apply: apply, sender: sender, failed: failed, closed: closed, dropped: dropped, dragged: dragged,
                     chooser: () => chooser };
  post({ kind: "ready" });
})();
