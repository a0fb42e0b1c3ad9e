// The disc's player in the browser. The disc was read, and every name it
// gives resolved, when the site was written (data.js); this plays it as the
// desktop player does: one queue of requests, each page change applied as
// one transition, a movie's wait a hold of it.
(function () {
  "use strict";

  const disc = window.QM_DISC;
  const $ = (id) => document.getElementById(id);
  const view = $("view"), sizer = $("sizer"), pageBox = $("page");

  // ---- The trace: the desktop player's events, for tests ----------------
  // The address's fragment as its parts ("trace", "scale=2", "page=..."),
  // each decoded; a malformed escape is taken as written.
  const fragment = () => location.hash.replace(/^#/, "").split("&").map((part) => {
    try {
      return decodeURIComponent(part);
    } catch (e) {
      return part;
    }
  });
  const tracing = new URLSearchParams(location.search).has("trace") || fragment().includes("trace");
  const trace = [];
  window.qmTrace = trace;
  const t0 = performance.now();
  function ev(name, fields) {
    if (!tracing)
      return;
    const e = Object.assign({ ev: name }, fields, { t: Math.round(performance.now() - t0) });
    trace.push(e);
    console.log(JSON.stringify(e));
  }

  // ---- What the program may still do ------------------------------------
  let ended = false;

  // ---- Notices: what a web page cannot do -------------------------------
  let noticeTimer = 0;
  function notice(text) {
    const n = $("notice");
    n.textContent = text;
    n.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { n.hidden = true; }, 6000);
  }

  // ---- Scale: the largest whole factor at which the page fits -----------
  let factor = 1;
  let firstSize = [0, 0];
  // "scale=N" in the address asks for a whole factor, as --scale N does.
  const askedFactor = (() => {
    for (const part of fragment().concat(location.search.replace(/^\?/, "").split("&")))
      if (/^scale=\d+$/.test(part))
        return Math.max(1, Math.min(16, parseInt(part.slice(6), 10)));
    return 0;
  })();
  function computeFactor() {
    if (askedFactor)
      return askedFactor;
    const [w, h] = firstSize;
    if (!w || !h)
      return 1;
    // The frame's 2-pixel edge is counted as the player counts it.
    const f = Math.floor(Math.min(innerWidth / (w + 4), innerHeight / (h + 4)));
    return Math.max(1, Math.min(16, f));
  }
  function applyScale() {
    factor = computeFactor();
    const w = page ? page.width : 0, h = page ? page.height : 0;
    pageBox.style.width = w + "px";
    pageBox.style.height = h + "px";
    pageBox.style.transform = factor === 1 ? "" : "scale(" + factor + ")";
    sizer.style.width = w * factor + "px";
    sizer.style.height = h * factor + "px";
  }
  addEventListener("resize", () => {
    const x = scrollX0(), y = scrollY0();
    applyScale();
    scrollToPage(x, y);
  });
  const scrollX0 = () => Math.round(view.scrollLeft / factor);
  const scrollY0 = () => Math.round(view.scrollTop / factor);
  function scrollToPage(x, y) {
    view.scrollLeft = x * factor;
    view.scrollTop = y * factor;
  }

  // ---- Pages and names --------------------------------------------------
  const fold = (s) => s.replace(/\//g, "\\").toLowerCase();
  function pageIndexOf(name) {
    if (Object.prototype.hasOwnProperty.call(disc.names, name))
      return disc.names[name];
    // A name typed into the address: matched as the disc matches names.
    const want = fold(name.replace(/^[\\/]+/, ""));
    for (let i = 0; i < disc.pages.length; ++i)
      if (fold(disc.pages[i].name) === want)
        return i;
    return -1;
  }
  const stem = (name) => name.replace(/^.*[\\/]/, "").replace(/\.[^.]*$/, "");

  // ---- Sound ------------------------------------------------------------
  const audio = new Audio();
  let currentWave = "";
  function playWave(p) {
    audio.pause();
    ev("sound", { op: "play", file: p.wave, loop: p.loop });
    if (p.waveSrc) {
      audio.src = p.waveSrc;
      audio.loop = p.loop;
      audio.currentTime = 0;
      audio.play().catch(() => {});
    }
    if (p.waveSrcProblem)
      problem("sound", p.wave, p.waveSrcProblem);
  }
  function stopSound() {
    audio.pause();
    audio.removeAttribute("src");
  }

  function problem(what, file, p) {
    const e = { what: what, file: file, reason: p.reason };
    if (p.detail)
      e.detail = p.detail;
    ev("problem", e);
  }

  // ---- The page on screen -----------------------------------------------
  let page = null;        // the page's data
  let current = -1;       // its index
  let elements = [];      // its elements: {id, data, node, ...}
  let retired = [];       // the old page's, until the new one is placed
  let background = null;
  let pendingBookmark = -1;
  let nextId = 100;
  const history = [];     // names handed to the page-opening operation, most recent first

  function lookupBookmark(number) {
    const n = number & 0xffff;
    for (const [k, v] of page ? page.bookmarks : [])
      if (k === n)
        return v;
    return -1;
  }

  // Scroll position after asking for `y`: within the page's range, as the
  // scroll bars keep it.
  function scrollToBookmark(number) {
    const y = lookupBookmark(number);
    if (y < 0)
      return;
    scrollToPage(0, y);
    ev("scroll", { bookmark: number, x: scrollX0(), y: scrollY0() });
  }

  // Loading: the sound, the background, the elements made (their problems
  // told in page order), nothing placed yet.
  function load(p) {
    retired = retired.concat(elements);
    elements = [];
    if (p.wave !== currentWave) {
      stopSound();
      ev("sound", { op: "stop" });
      if (p.wave)
        playWave(p);
      currentWave = p.wave;
    }
    if (p.background && p.backgroundSrcProblem)
      problem("background", p.background, p.backgroundSrcProblem);
    for (const d of p.elements) {
      const e = { data: d, id: 0, node: null };
      if (d.kind === "button") {
        for (const role of ["up", "down", "hilite"])
          if (d[role + "Problem"])
            problem("button", d[role + "Name"], d[role + "Problem"]);
        e.fields = { target: d.target, url: d.url, bookmark: d.bookmark, run: d.run, target2: d.target2,
                     urlOnDisc: d.urlOnDisc, runProblem: d.runProblem };
      } else if (d.kind === "text" && d.textProblem) {
        problem("text", d.path, d.textProblem);
      }
      elements.push(e);
    }
    page = p;
    setTitle(stem(p.name) || disc.title);
  }

  // The page's name as the document's title, once the page is painted
  // (telling the browser costs a good part of a frame); a later change
  // writes the earlier first.
  let pendingTitle = null;
  function setTitle(title) {
    pendingTitle = title;
    afterPaint(flushTitle);
  }
  function flushTitle() {
    if (pendingTitle !== null)
      document.title = pendingTitle;
    pendingTitle = null;
  }

  // Each page's elements in a layer of their own, which goes in one piece.
  let layer = null;
  let retiredLayers = [];
  function beginPlacement() {
    // Back to the origin while the old page's layout still holds: moving
    // the scroll position after the change would lay the page out twice.
    scrollToPage(0, 0);
    if (layer)
      retiredLayers.push(layer);
    layer = document.createElement("div");
    layer.className = "layer";
    pageBox.append(layer);
    if (background)
      background.remove();
    background = null;
    applyScale();
    if (page && page.backgroundSrc) {
      background = document.createElement("img");
      background.className = "bg";
      background.alt = "";
      background.src = page.backgroundSrc;
      background.width = page.width;
      background.height = page.height;
      pageBox.prepend(background);
    }
  }

  function makeButton(e) {
    const d = e.data;
    const b = document.createElement("button");
    b.type = "button";
    b.className = "el";
    b.setAttribute("aria-label", d.label);
    const img = document.createElement("img");
    img.alt = "";
    b.append(img);
    e.img = img;
    e.hover = false;
    e.pressed = false;
    e.inside = false;
    e.node = b;
    drawButton(e);
    b.addEventListener("pointerdown", (m) => {
      if (m.button !== 0)
        return;
      e.pressed = true;
      e.inside = true;
      drawButton(e);
    });
    b.addEventListener("pointerup", () => { e.pressed = false; drawButton(e); });
    b.addEventListener("pointerleave", () => { e.inside = false; drawButton(e); });
    b.addEventListener("pointerenter", () => { e.inside = true; drawButton(e); prefetchTargets(e); });
    // The pictures of where it leads, ready before it is clicked.
    b.addEventListener("focus", () => prefetchTargets(e));
    const click = () => {
      if (elements.includes(e))
        post({ kind: "click", element: e.id, fields: Object.assign({}, e.fields) });
    };
    b.addEventListener("click", click);
    // Enter and Space click the focused button as the key goes down, as
    // the player's do (browsers differ: some on the key's press, some on
    // its release, some not at all for a driven key).
    b.addEventListener("keydown", (k) => {
      if ((k.key === "Enter" || k.key === " ") && !k.ctrlKey && !k.altKey && !k.metaKey && !k.shiftKey) {
        k.preventDefault();
        click();
      }
    });
    return b;
  }

  // The drawing table: Down while the mouse is over it, Hilite while also
  // pressed, else Up; none of them, and the page shows through.
  function drawButton(e) {
    const d = e.data;
    let src = d.up || null;
    if (e.hover && d.down) {
      src = e.pressed && e.inside && d.hilite ? d.hilite : d.down;
    }
    if (src) {
      if (e.img.getAttribute("src") !== src)
        e.img.src = src;
      e.img.hidden = false;
    } else {
      e.img.hidden = true;
    }
  }

  function setHover(e, on) {
    if (e.hover === on)
      return;
    e.hover = on;
    drawButton(e);
    ev("hover", { id: e.id, on: on });
  }
  // The mouse over a button lights it and puts out the others; over the
  // page itself, outside every element, it puts them all out.
  function hoverOnly(keep) {
    if (keep)
      setHover(keep, true);
    for (const e of elements)
      if (e !== keep && e.data.kind === "button")
        setHover(e, false);
  }
  pageBox.addEventListener("pointermove", (m) => {
    const el = m.target.closest ? m.target.closest(".el") : null;
    if (el && !el.matches("button.el"))
      return;  // a text panel or movie keeps its own mouse
    const e = el ? elements.find((x) => x.node === el) : null;
    hoverOnly(e || null);
  });

  function makeText(e) {
    e.panel = new window.QmTextPanel(e.data, () => factor);
    e.node = e.panel.node;
    return e.node;
  }

  // ---- Movies -----------------------------------------------------------
  // The state machine of the desktop player, one transition function.
  function stepMovie(e, event, detail) {
    const now = e.state;
    let next = now, name = null;
    if (now === "failed") {
      if (event === "hide")
        name = "hidden";
    } else if (event === "wait") {
      if (now === "constructed") next = "waiting";
    } else if (event === "start") {
      if (now === "constructed" || now === "waiting") next = "starting";
    } else if (event === "playing") {
      if (now === "starting") { next = "playing"; name = "playing"; }
    } else if (event === "restart") {
      if (now === "playing" || now === "starting") { next = "playing"; name = "restarted"; }
    } else if (event === "end") {
      if (now === "playing" || now === "starting") { next = "ended"; name = "ended"; }
    } else if (event === "fail") {
      next = "failed"; name = "failed";
    } else if (event === "hide") {
      if (now === "ended") name = "hidden";
    }
    const failing = next === "failed" && now !== "failed";
    e.state = next;
    if (name) {
      const f = { id: e.id, state: name };
      if (failing && detail)
        f.detail = detail;
      ev("movie", f);
    }
    if (failing) {
      if (e.video) {
        e.video.pause();
        e.video.hidden = true;
      }
      if (!e.data.avi)  // a QuickTime movie that cannot start counts as ended, once
        post({ kind: "movieEnd", element: e.id });
    }
  }

  function makeMovie(e) {
    const d = e.data;
    const div = document.createElement("div");
    div.className = "el movie " + (d.avi ? "avi" : "qt");
    e.node = div;
    e.state = "constructed";
    return div;
  }

  function movieFail(e, reason, detail) {
    if (e.state === "failed")
      return;
    problem("movie", e.data.path, { reason: reason, detail: detail });
    stepMovie(e, "fail", detail);
  }

  function startMovie(e) {
    const d = e.data;
    if (!d.loop) {
      e.ticker = setInterval(() => post({ kind: "movieTick", element: e.id }), 1000);
    }
    stepMovie(e, "start");
    if (!d.src) {
      // Missing, or nothing here could decode it when the site was written.
      const p = d.srcProblem || { reason: "missing", detail: "" };
      movieFail(e, p.reason, p.detail || "");
      return;
    }
    const v = document.createElement("video");
    v.playsInline = true;
    v.preload = "auto";
    v.src = d.src;
    if (d.avi) {
      v.width = d.movieWidth || d.w;
      v.height = d.movieHeight || d.h;
      v.loop = false;
    } else {
      v.controls = true;
      v.loop = d.loop;
    }
    e.video = v;
    e.node.append(v);
    v.addEventListener("playing", () => stepMovie(e, "playing"));
    v.addEventListener("error", () => movieFail(e, "unsupported", "the browser cannot play it"));
    v.addEventListener("ended", () => {
      if (d.avi) {
        if (d.loop) {
          v.currentTime = 0;
          v.play().catch(() => {});
          stepMovie(e, "restart");
        } else {
          stepMovie(e, "end");
        }
      } else {
        e.atEnd = true;
      }
    });
    e.startTimer = setTimeout(() => {
      if (e.state !== "failed")
        v.play().catch(() => {});
    }, 100);
  }

  // A tick: whether the movie's end handling is due now.
  function movieTick(e) {
    if (e.data.avi)
      return e.state === "ended";
    if ((e.state !== "playing" && e.state !== "ended") || e.data.loop)
      return false;
    if (!e.atEnd)
      return false;
    stepMovie(e, "end");
    return true;
  }

  function hideMovie(e) {
    if (e.node && !e.node.hidden) {
      e.node.hidden = true;
      stepMovie(e, "hide");
    }
  }

  function stopElement(e) {
    if (e.panel)
      e.panel.stop();
    clearInterval(e.ticker);
    clearTimeout(e.startTimer);
    clearTimeout(e.lapTimer);
    if (e.video) {
      e.video.pause();
      e.video.removeAttribute("src");
      e.video.load();
    }
  }

  // ---- Placement --------------------------------------------------------
  function placeElement(e) {
    const d = e.data;
    e.id = nextId++;
    const node = d.kind === "button" ? makeButton(e) : d.kind === "text" ? makeText(e) : makeMovie(e);
    node.style.left = d.x + "px";
    node.style.top = d.y + "px";
    node.style.width = Math.max(0, d.w) + "px";
    node.style.height = Math.max(0, d.h) + "px";
    node.dataset.section = d.section;
    layer.append(node);
    if (d.kind === "movie" && d.waitBefore > 0) {
      stepMovie(e, "wait");
      return waitMs(d.waitBefore);
    }
    return 0;
  }
  const waitMs = (s) => (s <= 0 ? 0 : Math.min(s * 1000, 2147483647));

  function startElement(e) {
    if (e.data.kind === "movie")
      startMovie(e);
    const d = e.data;
    // Where the player puts it: the page centred in the whole view, in page
    // pixels.
    const left = Math.max(0, Math.floor((Math.floor(innerWidth / factor) - (page ? page.width : 0)) / 2));
    const top = Math.max(0, Math.floor((Math.floor(innerHeight / factor) - (page ? page.height : 0)) / 2));
    ev("element", { kind: d.kind === "movie" ? (d.avi ? "avi" : "quicktime") : d.kind, section: d.section, id: e.id, x: d.x + left, y: d.y + top,
                    w: Math.max(0, d.w), h: Math.max(0, d.h) });
  }

  function releaseOldPage() {
    const ids = [];
    for (const e of retired) {
      if (e.node)
        ids.push(e.id);
      stopElement(e);
    }
    // Hidden now, let go once the new page is painted: taking the old
    // page's nodes out costs the frame a millisecond it need not wait for.
    for (const l of retiredLayers) {
      l.hidden = true;
      afterPaint(() => l.remove());
    }
    retired = [];
    retiredLayers = [];
    ev("release", { ids: ids });
  }

  function startAutoClose() {
    const seconds = page ? page.autoClose : 0;
    if (seconds <= 0)
      return;
    // A timer of an earlier page is left running, as the player leaves it.
    const ms = Math.min(seconds * 1000, 2147483647);
    const id = nextId++;
    setTimeout(() => post({ kind: "end", reason: "autoclose", status: 0, when: "unlessHeld" }), ms);
    ev("timer", { kind: "autoclose", id: id, ms: ms });
  }

  // ---- Pictures of the pages a click can lead to, decoded ahead ------------
  // A page change then only places what is ready: no fetching or decoding
  // between the click and the paint. A button's own pages are made ready
  // when the mouse comes over it (or the keyboard to it); the other pages
  // the page leads to, a page at a time while the browser is idle.
  const decoded = new Map();  // src -> Image, most recent last
  function prefetch(src) {
    if (!src)
      return;
    if (decoded.has(src)) {
      const img = decoded.get(src);
      decoded.delete(src);
      decoded.set(src, img);
      return;
    }
    const img = new Image();
    img.src = src;
    img.decode().catch(() => {});
    decoded.set(src, img);
    while (decoded.size > 96)
      decoded.delete(decoded.keys().next().value);
  }
  const prefetched = new Set();  // pages made ready for the page on screen
  function prefetchPage(i) {
    if (i < 0 || i === current || prefetched.has(i))
      return;
    prefetched.add(i);
    const p = disc.pages[i];
    prefetch(p.backgroundSrc);
    for (const d of p.elements)
      if (d.kind === "button")
        prefetch(d.up);
  }
  function targetsOf(e) {
    const d = e.data, out = [];
    for (const t of [d.target, d.target2])
      if (t)
        out.push(t === "GoBack" ? pageIndexOf(history[1] || "") : pageIndexOf(t));
    return out;
  }
  function prefetchTargets(e) {
    if (elements.includes(e))
      for (const i of targetsOf(e))
        prefetchPage(i);
  }
  const idle = window.requestIdleCallback || ((fn) => setTimeout(() => fn({ timeRemaining: () => 5 }), 50));
  let idleRound = 0;
  function prefetchNext() {
    prefetched.clear();
    const round = ++idleRound;
    const pending = [];
    for (const e of elements)
      pending.push(...targetsOf(e));
    const step = (deadline) => {
      if (round !== idleRound)
        return;  // another page came
      while (pending.length && deadline.timeRemaining() > 2)
        prefetchPage(pending.shift());
      if (pending.length)
        idle(step);
    };
    idle(step);
  }

  // ---- The browser's history walks the disc's ---------------------------
  let depth = 0;          // this page's entry, counted from the first
  let expectPop = 0;
  function addressFor(name) {
    return "#" + (tracing ? "trace&" : "") + (askedFactor ? "scale=" + askedFactor + "&" : "") + "page=" +
           encodeURIComponent(name);
  }
  // The browser's history is written once the page is painted (it costs
  // a frame's worth of time); a later change writes the earlier first.
  let pendingRecord = null;
  function recordInBrowser(name, goingBack) {
    flushRecord();
    pendingRecord = () => {
      if (goingBack && depth > 0) {
        depth -= 1;
        expectPop += 1;
        window.history.back();
        return;
      }
      depth += 1;
      window.history.pushState({ qm: depth }, "", addressFor(name));
    };
    afterPaint(flushRecord);
  }
  function flushRecord() {
    flushTitle();
    const record = pendingRecord;
    pendingRecord = null;
    if (record)
      record();
  }
  function afterPaint(fn) {
    requestAnimationFrame(() => setTimeout(fn, 0));
  }
  addEventListener("popstate", (m) => {
    flushRecord();
    if (expectPop > 0) {
      expectPop -= 1;
      return;
    }
    const to = m.state && typeof m.state.qm === "number" ? m.state.qm : 0;
    if (to < depth) {
      depth = to;
      post({ kind: "open", name: "GoBack", fromBrowser: true });
    } else {
      depth = to;
      const name = pageFromAddress();
      if (name)
        post({ kind: "open", name: name, fromBrowser: true });
    }
  });
  function pageFromAddress() {
    for (const part of fragment())
      if (part.startsWith("page="))
        return part.slice(5);
    return "";
  }

  // ---- The page-opening operation and its transition --------------------
  async function open(name, fromBrowser) {
    let toOpen;
    if (name === "GoBack") {
      if (history.length < 2) {
        ev("open", { name: name, path: null, result: "ignored", history: history.slice() });
        return;
      }
      history.shift();
      toOpen = history[0];
    } else {
      history.unshift(name);
      toOpen = name;
    }
    const index = pageIndexOf(toOpen);
    const path = index >= 0 ? disc.pages[index].path : "Data/" + toOpen.replace(/\\/g, "/");
    let result;
    if (current >= 0 && index === current) {
      result = "same";
    } else if (index < 0) {
      result = "failed";
      ev("problem", { what: "page", file: path, reason: "missing" });
      ev("message", { caption: "CD Browser", text: "Cannot open the page " + toOpen });
      notice("This page is not on the disc: " + toOpen);
    } else {
      const p = disc.pages[index];
      current = index;
      result = p.empty ? "empty" : "loaded";
      if (p.empty) {
        retired = retired.concat(elements);
        elements = [];
        // Nothing loaded: the page empties, its AutoClose time stays the
        // last one read, as the player's document keeps it.
        page = Object.assign({}, p, { elements: [], bookmarks: [], autoClose: page ? page.autoClose : 0,
                                      backgroundSrc: null, width: 0, height: 0 });
        setTitle(stem(p.name) || disc.title);
      } else {
        load(p);
      }
      if (!fromBrowser) {
        recordInBrowser(toOpen, name === "GoBack");
      } else {
        flushRecord();
        window.history.replaceState({ qm: depth }, "", addressFor(toOpen));
      }
      beginPlacement();
      for (const e of elements.slice()) {
        const hold = placeElement(e);
        if (hold > 0)
          await holdFor(hold);
        if (ended)
          return;
        startElement(e);
      }
      releaseOldPage();
      // A bookmark the new page does not define stays pending, as it did.
      if (pendingBookmark > 0 && lookupBookmark(pendingBookmark) >= 0) {
        const n = pendingBookmark;
        pendingBookmark = -1;
        scrollToBookmark(n);
      }
      startAutoClose();
      afterPaint(prefetchNext);
    }
    ev("open", { name: name, path: path, result: result, history: history.slice() });
  }

  // ---- The queue of requests --------------------------------------------
  const queue = [];
  let applying = false, held = false;

  function post(r) {
    if (ended)
      return;
    if (r.kind === "end" && (r.when === "now" || (r.when === "unlessHeld" && !held))) {
      end(r.reason, r.status);
      return;
    }
    // The ticks of a busy player merge: one waits at most.
    if (r.kind === "movieTick" && queue.some((q) => q.kind === "movieTick" && q.element === r.element))
      return;
    queue.push(r);
    // Applied once the event that posted it is over, before anything else
    // the browser has to do: the page changes in the frame of the click.
    if (!applying)
      queueMicrotask(pump);
  }

  function holdFor(ms) {
    held = true;
    return new Promise((resolve) => setTimeout(() => { held = false; resolve(); }, ms));
  }

  async function pump() {
    if (applying)
      return;
    applying = true;
    try {
      while (queue.length && !ended)
        await apply(queue.shift());
    } finally {
      applying = false;
    }
    if (ended)
      queue.length = 0;
  }

  async function apply(r) {
    switch (r.kind) {
    case "start":
      await open(r.name, false);
      if (current < 0) {
        end("start-failed", 1);
        return;
      }
      pendingRecord = null;  // the first page replaces the entry the site opened with
      window.history.replaceState({ qm: 0 }, "", addressFor(disc.pages[current].name));
      depth = 0;
      return;
    case "open":
      await open(r.name, r.fromBrowser);
      return;
    case "click":
      for (const a of dispatchClick(Object.assign({}, r.fields))) {
        if (ended)
          return;
        await act(a, r.element, r.fields);
      }
      return;
    case "movieTick":
    case "movieEnd": {
      const e = elements.find((x) => x.id === r.element && x.data.kind === "movie");
      if (!e || (r.kind === "movieTick" && !movieTick(e)))
        return;
      await movieEnd(e);
      return;
    }
    case "end":
      end(r.reason, r.status);
      return;
    }
  }

  async function movieEnd(e) {
    const d = e.data;
    const wait = waitMs(d.waitAfter);
    if (wait > 0)
      await holdFor(wait);
    if (ended)
      return;
    if (d.target) {
      if (d.target === "Exit")
        end("exit", 0);
      else
        await open(d.target, false);
    } else if (d.closeAfter) {
      hideMovie(e);
    }
  }

  // ---- What a click does: the fixed order of tests on the button's fields
  function dispatchClick(f) {
    const actions = [];
    let followedTarget2 = false;
    for (;;) {
      if (f.target === "Exit") {
        actions.push({ kind: "exit" });
        return actions;
      }
      if (f.url)
        actions.push({ kind: "setUrl", text: f.url });
      if (f.target === "GotoInternet") {
        actions.push({ kind: "launchBrowser" });
        if (f.target2 && !followedTarget2) {
          followedTarget2 = true;
          f.target = f.target2;
          actions.push({ kind: "keepTarget", text: f.target });
          continue;
        }
        return actions;
      }
      if (f.target === "GotoSetup") {
        actions.push({ kind: "chooseBrowser" });
        return actions;
      }
      if (f.bookmark >= 1 && !f.target) {
        actions.push({ kind: "scroll", number: f.bookmark });
        return actions;
      }
      if (f.bookmark >= 1) {
        actions.push({ kind: "pending", number: f.bookmark });
        actions.push({ kind: "open", text: f.target });
        return actions;
      }
      if (f.run) {
        actions.push({ kind: "run", text: f.run });
        return actions;
      }
      if (f.target)
        actions.push({ kind: "open", text: f.target });
      return actions;
    }
  }
  // For tests: the click dispatcher, whether requests wait, the factor.
  window.qmDispatchClick = dispatchClick;
  window.qmIdle = () => !applying && queue.length === 0;
  // And what follows the paint (the title, the browser's history) done too.
  window.qmSettled = () => window.qmIdle() && pendingRecord === null && pendingTitle === null;
  window.qmFactor = () => factor;
  window.qmEnded = () => ended;

  // Only these schemes become links; anything else is shown, not followed.
  function linkable(url) {
    return /^(https?:\/\/[^\s]+|mailto:[^\s]+)$/i.test(url);
  }
  // A value without a colon, or with a drive letter, names a file on the
  // disc, as the player reads it.
  function onDisc(url) {
    return url.indexOf(":") < 0 || /^[A-Za-z]:/.test(url);
  }

  let currentUrl = "";
  async function act(a, element, fields) {
    switch (a.kind) {
    case "exit":
      end("exit", 0);
      return;
    case "setUrl":
      currentUrl = a.text;
      if (!onDisc(a.text))
        ev("url", { url: a.text });
      else  // a file of the disc, as the export found it
        ev("url", { url: fields.urlOnDisc ? "disc:/" + fields.urlOnDisc : "" });
      return;
    case "launchBrowser":
      if (!onDisc(currentUrl) && linkable(currentUrl)) {
        const w = window.open(currentUrl, "_blank", "noopener,noreferrer");
        ev("start", { what: "default", file: currentUrl, args: [], ok: true });
        void w;
      } else {
        ev("start", { what: "default", file: currentUrl, args: [], ok: false });
        notice(onDisc(currentUrl) && currentUrl
          ? "This address is a file on the disc, which this site does not carry: " + currentUrl
          : "This address cannot be opened from here: " + (currentUrl || "(none)"));
      }
      return;
    case "keepTarget": {
      const e = elements.find((x) => x.id === element);
      if (e)
        e.fields.target = a.text;
      return;
    }
    case "chooseBrowser":
      notice("Web addresses open in a new tab of this browser: there is no browser to choose.");
      return;
    case "scroll":
      scrollToBookmark(a.number);
      return;
    case "pending":
      pendingBookmark = a.number;
      return;
    case "open":
      await open(a.text, false);
      return;
    case "run":
      ev("start", { what: "program", file: a.text, args: [], ok: false });
      if (fields.runProblem)
        problem("program", a.text, fields.runProblem);
      notice("This button starts a program from the disc, which cannot run from a web page: " + a.text);
      return;
    }
  }

  // ---- The end ------------------------------------------------------------
  function end(reason, status) {
    if (ended)
      return;
    ended = true;
    queue.length = 0;
    stopSound();
    for (const e of elements.concat(retired))
      stopElement(e);
    ev("exit", { reason: reason, status: status });
    $("ended").hidden = false;
    $("again").focus();
  }
  $("again").addEventListener("click", () => {
    location.replace(location.pathname + location.search + (tracing ? "#trace" : ""));
    location.reload();
  });

  // ---- Start ----------------------------------------------------------------
  function firstPageName() {
    const asked = pageFromAddress();
    return asked && pageIndexOf(asked) >= 0 ? asked : disc.first;
  }

  function start() {
    const name = firstPageName();
    const i = pageIndexOf(name);
    const p = i >= 0 ? disc.pages[i] : null;
    firstSize = p ? [p.width, p.height] : [0, 0];
    factor = computeFactor();
    ev("scale", { factor: factor, screen: [Math.round(innerWidth * devicePixelRatio), Math.round(innerHeight * devicePixelRatio)],
                  view: [Math.floor(innerWidth / factor), Math.floor(innerHeight / factor)] });
    post({ kind: "start", name: name });
  }

  // Browsers play no sound before the first click: the first page shows
  // under a cover until then.
  function showCover() {
    const i = pageIndexOf(firstPageName());
    const p = i >= 0 ? disc.pages[i] : null;
    firstSize = p ? [p.width, p.height] : [0, 0];
    page = p;
    applyScale();
    if (p && p.backgroundSrc) {
      background = document.createElement("img");
      background.className = "bg";
      background.alt = "";
      background.src = p.backgroundSrc;
      pageBox.prepend(background);
    }
    document.title = disc.title;
    // The panels' fonts measured now, not while a page is put in place.
    for (const q of disc.pages)
      for (const d of q.elements)
        if (d.kind === "text")
          window.QmTextPanel.prepare(d);
    const cover = $("cover");
    cover.hidden = false;
    $("start").focus();
    $("start").addEventListener("click", () => {
      cover.hidden = true;
      page = null;
      start();
    }, { once: true });
  }

  if (!disc || !Array.isArray(disc.pages) || !disc.pages.length) {
    document.body.textContent = "This site has no disc.";
    return;
  }
  showCover();
})();
