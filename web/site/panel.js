// A page's text panel, drawn and scrolled as the desktop player's panel
// draws and scrolls it. The site's writer laid the text out with the
// player's own panel (data.js: each paragraph's lines and runs, the parts'
// places, the scroll bar at rest); this places the lines there, draws the
// classic scroll bar, and moves as the player's control moves: by lines,
// a paragraph laid out only once it shows (until then it counts as one
// line, so the bar's range grows as the reader goes down, as it does in
// the player).
(function () {
  "use strict";

  // The colours of the classic three-dimensional look.
  // As the canvas's pixels hold them: opaque, in the machine's byte order.
  const little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  const rgb = (r, g, b) => (little ? (255 << 24 | b << 16 | g << 8 | r) : (r << 24 | g << 16 | b << 8 | 255)) >>> 0;
  const FACE = rgb(212, 208, 200), HIGHLIGHT = rgb(255, 255, 255), SHADOW = rgb(128, 128, 128),
    DARK = rgb(64, 64, 64), BLACK = rgb(0, 0, 0);
  // How long a pressed arrow or track waits before it repeats, and then
  // between repeats, as the player's scroll bar.
  const FIRST_REPEAT_MS = 500, REPEAT_MS = 50;
  const WHEEL_LINES = 3;

  // The style's rounding of a value to a place on the bar, and back.
  function positionOf(max, value, span) {
    if (span <= 0 || max <= 0 || value < 0)
      return 0;
    if (value > max)
      return span;
    return Math.floor((2 * value * span + max) / (2 * max));
  }
  function valueAt(max, position, span) {
    if (span <= 0 || position <= 0)
      return 0;
    if (position >= span)
      return max;
    return Math.floor((2 * position * max + span) / (2 * span));
  }

  // Where the baseline of a line box of `height` lies in this browser, for
  // each font size: measured once.
  const baselines = new Map();
  function baselineOf(px, height) {
    const key = px + "/" + height;
    if (baselines.has(key))
      return baselines.get(key);
    const probe = document.createElement("div");
    probe.className = "panel-probe";
    probe.style.fontSize = px + "px";
    probe.style.lineHeight = height + "px";
    const mark = document.createElement("span");
    mark.className = "panel-baseline";
    probe.append("Hxg", mark);
    document.body.append(probe);
    const y = mark.getBoundingClientRect().bottom - probe.getBoundingClientRect().top;
    probe.remove();
    baselines.set(key, y);
    return y;
  }

  class Panel {
    // `d`: the element's data; `factor()`: the page's whole factor now.
    constructor(d, factor) {
      const p = d.panel;
      this.p = p;
      this.text = d.text || "";
      this.factor = factor;
      this.paras = p.paragraphs.map((a) => ({ height: a[0], laid: !!a[1], lines: a.slice(2) }));
      this.tops = [];
      let y = 0;
      for (const para of this.paras) {
        this.tops.push(y);
        y += para.height;
      }
      this.lineCount = 0;
      for (const para of this.paras)
        this.lineCount += para.laid ? para.lines.length : 1;
      this.page = p.page;
      this.max = p.max;
      this.value = 0;
      this.topBlock = 0;
      this.topLine = 0;
      this.pressed = null;  // the part of the bar held down
      this.under = false;   // and the mouse still over it
      this.timer = 0;
      this.build(d);
      this.paint();
    }

    build(d) {
      const p = this.p;
      const root = document.createElement("div");
      root.className = "el text";
      root.setAttribute("role", "document");
      root.setAttribute("aria-label", d.section);
      root.tabIndex = -1;  // the keyboard rings the buttons only, as the player does
      if (p.frame > 0) {
        const frame = document.createElement("div");
        frame.className = "frame";
        frame.style.borderWidth = p.frame + "px";
        root.append(frame);
      }
      const [vx, vy, vw, vh] = p.viewport;
      const vp = document.createElement("div");
      vp.className = "vp";
      Object.assign(vp.style, { left: vx + "px", top: vy + "px", width: vw + "px", height: vh + "px",
                                fontSize: p.font + "px" });
      const doc = document.createElement("div");
      doc.className = "doc";
      doc.setAttribute("aria-hidden", "true");  // screen readers read the whole text below
      vp.append(doc);
      this.doc = doc;
      // The whole text for screen readers, as the player's control gives
      // it; the browser draws none of it (it stands out of sight).
      const whole = document.createElement("div");
      whole.className = "whole";
      whole.textContent = this.text;  // text, never markup
      const [bx, by, bw, bh] = p.bar;
      const bar = document.createElement("canvas");
      bar.className = "bar";
      bar.width = Math.max(0, bw);
      bar.height = Math.max(0, bh);
      bar.setAttribute("aria-hidden", "true");
      Object.assign(bar.style, { left: bx + "px", top: by + "px", width: bw + "px", height: bh + "px" });
      root.append(vp, bar, whole);
      this.node = root;
      this.bar = bar;
      this.listen(root, bar);
    }

    // A paragraph's lines where the player draws them, made when it first
    // shows: each line box's baseline at the player's, in this browser's
    // fonts; its runs (text, never markup) where its tabs put them.
    show(b) {
      const para = this.paras[b];
      if (para.node)
        return;
      const node = document.createElement("div");
      node.className = "para";
      node.style.top = this.tops[b] + "px";
      for (const l of para.lines) {
        const [ly, bottom, end] = l;
        const box = bottom - ly;
        const line = document.createElement("div");
        line.className = "line";
        line.style.top = ly + this.p.ascent - baselineOf(this.p.font, box) + "px";
        line.style.height = line.style.lineHeight = box + "px";
        for (let r = 3; r < l.length; r += 2) {
          const from = l[r], to = r + 2 < l.length ? l[r + 2] - 1 : end;
          const run = document.createElement("span");
          run.style.left = l[r + 1] + "px";
          run.textContent = this.text.slice(from, to).replace(/\t/g, "");
          line.append(run);
        }
        node.append(line);
      }
      para.node = node;
      this.doc.append(node);
    }

    // ---- The control's model: paragraphs laid out as they show -----------
    layOut(b) {
      const para = this.paras[b];
      if (!para || para.laid)
        return;
      para.laid = true;
      this.lineCount += para.lines.length - 1;
    }
    count(b) {
      const para = this.paras[b];
      return para.laid ? para.lines.length : 1;
    }
    firstLineOf(b) {
      let n = 0;
      for (let i = 0; i < b; ++i)
        n += this.count(i);
      return n;
    }
    blockOfLine(v) {
      let n = 0;
      for (let b = 0; b < this.paras.length; ++b) {
        const c = this.count(b);
        if (v < n + c)
          return b;
        n += c;
      }
      return this.paras.length - 1;
    }
    height(b) {
      this.layOut(b);
      return this.paras[b].height;
    }
    // How far the top paragraph is moved up, for its line `line` on top.
    offsetOf(b, line) {
      let offset = 0;
      if (line > 0) {
        const l = this.paras[b].lines[line - 1];
        offset = l ? l[1] : 0;
      }
      if (b === 0 && line === 0)
        offset -= this.p.margin;
      return offset;
    }
    setTopLine(v) {
      const b = this.blockOfLine(v);
      this.setTopBlock(b, v - this.firstLineOf(b));
    }
    setTopBlock(b, line) {
      b = Math.max(0, Math.min(b, this.paras.length - 1));
      line = Math.max(0, line);
      if (this.firstLineOf(b) + line > this.max) {
        b = this.blockOfLine(this.max);
        line = this.max - this.firstLineOf(b);
      }
      this.topBlock = b;
      this.topLine = line;
      this.value = this.firstLineOf(b) + line;
      this.paint();
    }
    setValue(v) {
      v = Math.max(0, Math.min(v, this.max));
      if (v !== this.value)
        this.setTopLine(v);
    }

    // Shows the lines from the top paragraph down, laying out those that
    // come into view; the bar's range follows the lines known.
    paint() {
      const viewH = this.p.viewport[3];
      let y = -this.offsetOf(this.topBlock, this.topLine);
      for (let b = this.topBlock; b < this.paras.length; ++b) {
        this.show(b);
        y += this.height(b);
        if (y > viewH)
          break;
      }
      this.max = Math.max(0, this.lineCount - this.page);
      if (this.value > this.max) {
        this.value = this.max;
        this.setTopLine(this.max);
        return;
      }
      const moved = this.tops[this.topBlock] + this.offsetOf(this.topBlock, this.topLine);
      this.doc.style.transform = moved ? "translateY(" + -moved + "px)" : "";
      this.drawBar();
    }

    // A page down or up, as the control moves a page: the line that did not
    // wholly show at the bottom goes on top, or the one a page above.
    pageDown() {
      const viewH = this.p.viewport[3];
      const bottom = this.offsetOf(this.topBlock, this.topLine) + viewH;
      let b = this.topBlock, h = 0, br = this.height(b);
      while (h + br <= bottom) {
        if (b + 1 >= this.paras.length) {
          this.setValue(this.value + this.page);
          return;
        }
        h += br;
        ++b;
        br = this.height(b);
      }
      const lines = this.paras[b].lines;
      let line = 0;
      while (line < lines.length - 1 && lines[line][1] <= bottom - h)
        ++line;
      this.setTopBlock(b, line);
    }
    pageUp() {
      const viewH = this.p.viewport[3];
      const top = this.offsetOf(this.topBlock, this.topLine) - viewH;
      let b = this.topBlock, h = 0;
      while (h >= top && b > 0) {
        --b;
        h -= this.height(b);
      }
      const lines = this.paras[b].lines;
      let line = 0;
      while (line < lines.length && lines[line][0] < top - h)
        ++line;
      if (line === lines.length) {
        if (b + 1 < this.paras.length && b + 1 !== this.topBlock) {
          ++b;
          line = 0;
        } else {
          --line;
        }
      }
      this.setTopBlock(b, line);
    }
    act(action) {
      switch (action) {
      case "subLine": this.setValue(this.value - 1); break;
      case "addLine": this.setValue(this.value + 1); break;
      case "subPage": this.pageUp(); break;
      case "addPage": this.pageDown(); break;
      case "first": this.setValue(0); break;
      case "last": this.setValue(this.max); break;
      }
    }

    // ---- The scroll bar ----------------------------------------------------
    parts() {
      const [, , w, h] = this.p.bar;
      const extent = this.p.extent;
      const button = Math.min(Math.floor(h / 2), extent);
      const room = h - 2 * extent;
      let length = room;
      if (this.max > 0) {
        length = Math.floor(this.page * room / (this.max + this.page));
        if (length < this.p.sliderMin)
          length = this.p.sliderMin;
        if (length > room)
          length = room;
      }
      const start = extent + positionOf(this.max, this.value, room - length);
      return { w: w, h: h, extent: extent, button: button, room: room, length: length, start: start };
    }
    hit(y) {
      const g = this.parts();
      if (y < g.button)
        return "subLine";
      if (y >= g.h - g.button)
        return "addLine";
      if (y < g.start)
        return "subPage";
      if (y < g.start + g.length)
        return "slider";
      return "addPage";
    }

    drawBar() {
      const g = this.parts();
      if (g.w <= 0 || g.h <= 0)
        return;
      const ctx = this.bar.getContext("2d");
      const img = ctx.createImageData(g.w, g.h);
      const px = new Uint32Array(img.data.buffer);
      const fill = (x, y, w, h, c) => {
        const x0 = Math.max(0, x), y0 = Math.max(0, y);
        const x1 = Math.min(g.w, x + w), y1 = Math.min(g.h, y + h);
        for (let j = y0; j < y1; ++j)
          px.fill(c, j * g.w + x0, j * g.w + x1);
      };
      const raised = (x, y, w, h) => {
        if (w < 4 || h < 4) {
          fill(x, y, w, h, FACE);
          return;
        }
        fill(x, y, w, h, DARK);
        fill(x, y, w - 1, h - 1, FACE);
        fill(x + 1, y + 1, w - 2, h - 2, SHADOW);
        fill(x + 1, y + 1, w - 3, h - 3, HIGHLIGHT);
        fill(x + 2, y + 2, w - 4, h - 4, FACE);
      };
      const flat = (x, y, w, h) => {
        fill(x, y, w, h, SHADOW);
        fill(x + 1, y + 1, w - 2, h - 2, FACE);
      };
      const track = (y, h, down) => {
        const a = down ? BLACK : HIGHLIGHT, b = down ? DARK : FACE;
        for (let j = Math.max(0, y); j < Math.min(g.h, y + h); ++j)
          for (let i = 0; i < g.w; ++i)
            px[j * g.w + i] = ((i + j) & 1) ? b : a;
      };
      // A solid triangle of rows 1, 3, 5 and 7 dots, pointing up or down.
      const arrow = (y, h, up, enabled, shift) => {
        const cx = Math.floor((g.w - 1) / 2) + shift, cy = y + Math.floor((h - 1) / 2) + shift;
        const draw = (ox, oy, c) => {
          for (let i = 0; i < 4; ++i) {
            const half = 3 - i, offset = i - 2;
            fill(cx + ox - half, cy + oy + (up ? -offset - 1 : offset), half * 2 + 1, 1, c);
          }
        };
        if (enabled) {
          draw(0, 0, BLACK);
        } else {
          draw(1, 1, HIGHLIGHT);
          draw(0, 0, SHADOW);
        }
      };
      const enabled = this.max > 0;
      const held = (part) => this.pressed === part && this.under;
      track(g.extent, g.start - g.extent, held("subPage"));
      const after = g.start + g.length;
      track(after, g.extent + g.room - after, held("addPage"));
      if (enabled)
        raised(0, g.start, g.w, g.length);
      else
        track(g.start, g.length, false);
      for (const [part, y, up] of [["subLine", 0, true], ["addLine", g.h - g.button, false]]) {
        if (g.button <= 0)
          continue;
        const down = held(part);
        if (down)
          flat(0, y, g.w, g.button);
        else
          raised(0, y, g.w, g.button);
        arrow(y, g.button, up, enabled, down ? 1 : 0);
      }
      ctx.putImageData(img, 0, 0);
    }

    // ---- The mouse, the wheel and the keys ---------------------------------
    barY(m) {
      const r = this.bar.getBoundingClientRect();
      return r.height > 0 ? (m.clientY - r.top) * this.p.bar[3] / r.height : 0;
    }
    listen(root, bar) {
      bar.addEventListener("pointerdown", (m) => {
        if (m.button !== 0)
          return;
        m.preventDefault();
        bar.setPointerCapture(m.pointerId);
        const y = this.barY(m);
        const part = this.hit(y);
        this.pressed = part;
        this.under = true;
        if (part === "slider") {
          this.grab = y - this.parts().start;
        } else {
          this.act(part);
          this.repeat(FIRST_REPEAT_MS);
        }
        this.drawBar();
      });
      bar.addEventListener("pointermove", (m) => {
        if (!this.pressed)
          return;
        const y = this.barY(m);
        if (this.pressed === "slider") {
          const g = this.parts();
          this.setValue(valueAt(this.max, Math.round(y - this.grab) - g.extent, g.room - g.length));
          return;
        }
        // Off the part held, it lets go until the mouse is back on it.
        const under = this.hit(y) === this.pressed;
        if (under !== this.under) {
          this.under = under;
          clearTimeout(this.timer);
          if (under) {
            this.act(this.pressed);
            this.repeat(FIRST_REPEAT_MS);
          }
          this.drawBar();
        }
      });
      const release = () => {
        clearTimeout(this.timer);
        this.pressed = null;
        this.under = false;
        this.drawBar();
      };
      bar.addEventListener("pointerup", release);
      bar.addEventListener("pointercancel", release);
      root.addEventListener("wheel", (w) => {
        w.preventDefault();
        const lines = w.deltaMode === 1 ? w.deltaY : w.deltaMode === 2 ? w.deltaY * this.page
          : w.deltaY / 100 * WHEEL_LINES;
        this.wheel = (this.wheel || 0) + lines;
        const steps = Math.trunc(this.wheel);
        this.wheel -= steps;
        if (steps)
          this.setValue(this.value + Math.max(-this.page, Math.min(this.page, steps)));
      }, { passive: false });
      root.addEventListener("keydown", (k) => {
        if (k.ctrlKey || k.altKey || k.metaKey)
          return;
        const action = { ArrowUp: "subLine", ArrowDown: "addLine", PageUp: "subPage", PageDown: "addPage",
                         Home: "first", End: "last", " ": k.shiftKey ? "subPage" : "addPage" }[k.key];
        if (!action || (k.shiftKey && k.key !== " "))
          return;
        k.preventDefault();
        this.act(action);
      });
    }
    repeat(ms) {
      this.timer = setTimeout(() => {
        if (!this.pressed || !this.under)
          return;
        this.act(this.pressed);
        this.repeat(REPEAT_MS);
      }, ms);
    }

    stop() {
      clearTimeout(this.timer);
      this.pressed = null;
    }
  }

  // Measures ahead what a panel of `d` needs of the browser's fonts, so
  // that showing it asks for no layout of the page.
  Panel.prepare = (d) => {
    const first = d.panel && d.panel.paragraphs.length && d.panel.paragraphs[0][2];
    if (first)
      baselineOf(d.panel.font, first[1] - first[0]);
  };

  window.QmTextPanel = Panel;
  // For tests: the style's rounding.
  window.qmPanelPosition = positionOf;
})();
