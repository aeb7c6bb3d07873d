// The workflow editor page. It edits one workflow document at a time; everything that
// is stored, run, armed or exported goes to the program through the "zandWorkflow"
// handler, and the program's state comes back through window.receiveZand(payload).
"use strict";

(function () {
  const KINDS = { manual: "Manual start", event: "Event start", condition: "Condition", action: "Action", review: "Review" };
  const COMPARISONS = ["equals", "notEquals", "greater", "contains"];
  let state = { documents: [], catalog: [], history: [], busy: false, message: "", armed: [] };
  let doc = null;
  let selected = null;
  // The document as last loaded or saved, and as last handed over to be saved: what
  // tells an edit that is not stored yet.
  let storedText = null;
  let handedText = null;

  const $ = (id) => document.getElementById(id);
  const post = (message) => window.webkit.messageHandlers.zandWorkflow.postMessage(message);
  const clone = (value) => JSON.parse(JSON.stringify(value));
  const el = (tag, props, children) => {
    const node = document.createElement(tag);
    Object.assign(node, props || {});
    (children || []).forEach((child) => node.append(child));
    return node;
  };

  window.receiveZand = function (payload) {
    state = payload;
    if (payload.load) {
      doc = clone(payload.load);
      selected = null;
      storedText = JSON.stringify(doc);
    }
    // A kept edit the user chose to restore: open as not stored yet, beside its stored
    // copy ("load"), or as a workflow that is not stored at all.
    if (payload.restore) {
      doc = clone(payload.restore);
      selected = null;
      storedText = payload.load ? JSON.stringify(payload.load) : null;
    }
    if (payload.saved && handedText !== null) storedText = handedText;
    render();
  };

  // The program hears of the edit as it changes, not only when it asks: when the
  // display goes, the page goes with it and cannot be asked, and the program keeps what
  // it last heard. Told once per change, after the change is complete; nothing when
  // the document is as stored.
  let reportedText = null;
  let reportQueued = false;
  function reportEdit() {
    reportQueued = false;
    const text = doc ? JSON.stringify(doc) : null;
    const unsaved = text !== null && text !== storedText ? text : null;
    if (unsaved === reportedText) return;
    reportedText = unsaved;
    post(unsaved === null ? { operation: "edited" } : { operation: "edited", document: doc });
  }
  function reportSoon() {
    if (reportQueued) return;
    reportQueued = true;
    queueMicrotask(reportEdit);
  }
  // Typing changes the document without drawing it anew; everything else draws. Heard
  // as the event bubbles up, after the field's own handler has changed the document:
  // work queued earlier (from the capturing phase) runs between two listeners of a
  // real key press, before that handler, and would report the edit without its last
  // change.
  document.addEventListener("input", reportSoon);
  document.addEventListener("change", reportSoon);

  // The workflow being edited when it differs from its stored copy, else null. The
  // program asks before the window closes or the program quits; what it gets may be
  // saved by the program, and a confirmed save then counts as stored.
  window.zandUnsavedEdit = function () {
    if (!doc) return null;
    const text = JSON.stringify(doc);
    if (text === storedText) return null;
    handedText = text;
    return clone(doc);
  };
  const postSave = () => {
    if (!doc) return;
    handedText = JSON.stringify(doc);
    post({ operation: "save", document: doc });
  };

  // Opening another workflow or a new one replaces the document being edited: an edit
  // that is not stored yet is asked about first, as the window asks when it closes.
  // Save goes with the request, so the program opens the other workflow only once the
  // edit is stored; a save it refuses keeps this document, and its message says why.
  let answering = null;
  function replaceDocument(message) {
    if (!doc || JSON.stringify(doc) === storedText) { post(message); return; }
    const dialog = $("unsaved");
    $("unsaved-question").textContent = doc.title
      ? "Save the changes to the workflow \u201C" + doc.title + "\u201D?"
      : "Save the changes to this workflow?";
    const opener = document.activeElement;
    answering = (answer) => {
      answering = null;
      dialog.close();
      if (answer === "save") {
        handedText = JSON.stringify(doc);
        post(Object.assign({}, message, { document: doc }));
      } else if (answer === "discard") {
        post(message);
      }
      // Back where the user was: the same control, or the same workflow's row when the
      // list was drawn again meanwhile.
      const back = opener && opener.isConnected ? opener
        : opener && opener.dataset && opener.dataset.id ? document.querySelector('#documents li[data-id="' + opener.dataset.id + '"]') : null;
      if (back && back !== document.body) back.focus();
    };
    dialog.showModal();
    $("unsaved-save").focus();
  }
  $("unsaved-save").onclick = () => answering && answering("save");
  $("unsaved-discard").onclick = () => answering && answering("discard");
  $("unsaved-cancel").onclick = () => answering && answering("cancel");
  // Escape is Cancel, whether the engine closes the dialog itself or not.
  $("unsaved").oncancel = (e) => { e.preventDefault(); if (answering) answering("cancel"); };
  $("unsaved").onkeydown = (e) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    if (answering) answering("cancel");
  };

  // --- document helpers ---------------------------------------------------------
  function node(id) { return doc && doc.nodes.find((n) => n.id === id); }
  // What a step is called in the lists: its title, and " (2)", " (3)", … for later steps
  // with the same title, as the program names them in its sentences.
  function stepName(step) {
    let same = 0;
    for (const other of doc.nodes) {
      if (other.id === step.id) break;
      if (other.data.title === step.data.title) same += 1;
    }
    return same === 0 ? step.data.title : step.data.title + " (" + (same + 1) + ")";
  }
  function freshId(prefix) {
    let i = 1;
    while (node(prefix + i)) i += 1;
    return prefix + i;
  }
  function outgoing(id, handle) {
    return doc.edges.find((e) => e.source === id && (e.sourceHandle || "next") === handle);
  }
  function connect(source, handle, target) {
    doc.edges = doc.edges.filter((e) => !(e.source === source && (e.sourceHandle || "next") === handle));
    if (!target) return;
    // A step has one way in: the new connection replaces the old one.
    doc.edges = doc.edges.filter((e) => e.target !== target);
    const edge = { id: freshEdgeId(), source: source, target: target };
    if (handle !== "next") edge.sourceHandle = handle;
    doc.edges.push(edge);
  }
  function freshEdgeId() {
    let i = 1;
    while (doc.edges.some((e) => e.id === "e" + i)) i += 1;
    return "e" + i;
  }
  // The last step of the chain from the start: each step's first output, to its end.
  function lastStep() {
    let current = doc.nodes.find((n) => n.data.kind === "manual" || n.data.kind === "event");
    for (let guard = 0; current && guard <= doc.nodes.length; guard += 1) {
      const out = outgoing(current.id, "next") || outgoing(current.id, "yes") || outgoing(current.id, "no");
      const target = out && node(out.target);
      if (!target) break;
      current = target;
    }
    return current || null;
  }
  function addNode(kind) {
    if (!doc) return;
    const id = freshId(kind === "manual" || kind === "event" ? "start" : kind);
    const data = { kind: kind, title: KINDS[kind], arguments: {} };
    if (kind === "condition") {
      data.test = { value: "" };
      data.comparison = "equals";
      data.expected = "";
    }
    // A new step joins the selected step, else the end of the chain; a start joins
    // nothing.
    const start = kind === "manual" || kind === "event";
    const after = start ? null : (selected && node(selected)) || lastStep();
    doc.nodes.push({ id: id, position: freePlace(after), data: data });
    if (after) {
      const handle = after.data.kind === "condition" ? freeBranch(after.id) : "next";
      // Added after a step that already leads on: the new step goes in between.
      const before = outgoing(after.id, handle);
      const follower = before ? before.target : null;
      connect(after.id, handle, id);
      if (follower) {
        const edge = { id: freshEdgeId(), source: id, target: follower };
        if (kind === "condition") edge.sourceHandle = "yes";
        doc.edges.push(edge);
      }
    }
    selected = id;
    render();
    const box = document.querySelector('.node[data-id="' + id + '"]');
    if (box) box.scrollIntoView({ block: "nearest", inline: "nearest" });
  }
  // Where a new step goes: beside the step it follows, else below it, else the first
  // free place of the visible canvas, reading left to right and top to bottom. It never
  // covers another step, and it lies within the canvas's width.
  const STEP = { width: 170, height: 48, gapX: 40, gapY: 30, margin: 20 };
  function overlaps(x, y) {
    return doc.nodes.some((n) => x < n.position.x + STEP.width + STEP.gapX / 2 && n.position.x < x + STEP.width + STEP.gapX / 2 &&
      y < n.position.y + STEP.height + STEP.gapY / 2 && n.position.y < y + STEP.height + STEP.gapY / 2);
  }
  function freePlace(after) {
    const canvas = $("canvas");
    const width = Math.max(canvas.clientWidth, STEP.width + 2 * STEP.margin);
    const fitsAcross = (x) => x >= 0 && x + STEP.width + STEP.margin <= width;
    if (after) {
      const beside = { x: after.position.x + STEP.width + STEP.gapX, y: after.position.y };
      if (fitsAcross(beside.x) && !overlaps(beside.x, beside.y)) return beside;
      const below = { x: after.position.x, y: after.position.y + STEP.height + STEP.gapY };
      if (fitsAcross(below.x) && !overlaps(below.x, below.y)) return below;
    }
    const columns = Math.max(1, Math.floor((width - 2 * STEP.margin + STEP.gapX) / (STEP.width + STEP.gapX)));
    const top = Math.floor(canvas.scrollTop / (STEP.height + STEP.gapY));
    for (let row = top; ; row += 1)
      for (let column = 0; column < columns; column += 1) {
        const x = STEP.margin + column * (STEP.width + STEP.gapX);
        const y = STEP.margin + row * (STEP.height + STEP.gapY);
        if (!overlaps(x, y)) return { x: x, y: y };
      }
  }
  function freeBranch(id) { return outgoing(id, "yes") ? "no" : "yes"; }
  function deleteNode() {
    if (!doc || !selected) return;
    doc.nodes = doc.nodes.filter((n) => n.id !== selected);
    doc.edges = doc.edges.filter((e) => e.source !== selected && e.target !== selected);
    selected = null;
    render();
  }
  // Earlier steps whose outputs an input may read.
  function upstream(id) {
    const found = [];
    let current = id;
    for (let guard = 0; guard <= doc.nodes.length; guard += 1) {
      const into = doc.edges.find((e) => e.target === current);
      if (!into) break;
      const from = node(into.source);
      if (!from) break;
      found.push(from);
      current = from.id;
    }
    return found;
  }
  function outputsOf(step) {
    if (step.data.kind === "action" && step.data.action) return step.data.action.output.fields;
    if (step.data.kind === "event" && step.data.channel) return step.data.channel.schema.fields;
    return [];
  }

  // --- operations -----------------------------------------------------------------
  const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
  // The text of a JSON box: { value } (absent when empty), or { problem } in a sentence.
  function readJson(id) {
    const text = $(id).value.trim();
    if (!text) return { value: undefined };
    let value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      return { problem: (id === "event" ? "Event values" : "Sample outputs") + " are not valid JSON: " + e.message + "." };
    }
    if (id === "event" && !isObject(value))
      return { problem: 'Event values must be a JSON object of names and values, for example {"who": "Ada"}.' };
    if (id === "fixtures" && !(isObject(value) && Object.values(value).every(isObject)))
      return { problem: 'Sample outputs must be a JSON object with an object for each step, for example {"action1": {"text": "Hello"}}.' };
    return { value: value };
  }
  // Shows what is wrong with a box beside it; true when it is fine.
  function checkJson(id) {
    const read = readJson(id);
    const problem = $(id + "-problem");
    problem.textContent = read.problem || "";
    problem.hidden = !read.problem;
    $(id).setAttribute("aria-invalid", read.problem ? "true" : "false");
    return !read.problem;
  }
  function withInputs(operation) {
    const message = { operation: operation, document: doc };
    const event = readJson("event").value;
    const fixtures = readJson("fixtures").value;
    if (event !== undefined) message.event = event;
    if (fixtures !== undefined) message.fixtures = fixtures;
    return message;
  }
  // Runs only with boxes that hold valid JSON; otherwise the first wrong box says why.
  function runWith(operation) {
    if (!doc) return;
    const wrong = ["event", "fixtures"].filter((id) => !checkJson(id));
    if (wrong.length) { $(wrong[0]).focus(); return; }
    post(withInputs(operation));
  }
  function savedId() { return doc && state.documents.some((d) => d.id === doc.id) ? doc.id : null; }
  function isArmed() { return !!doc && state.armed.includes(doc.id); }

  $("new").onclick = () => replaceDocument({ operation: "new" });
  $("save").onclick = postSave;
  $("run").onclick = () => runWith("run");
  $("simulate").onclick = () => runWith("simulate");
  ["event", "fixtures"].forEach((id) => { $(id).oninput = () => checkJson(id); });
  $("cancel").onclick = () => post({ operation: "cancel" });
  $("arm").onclick = () => savedId() && post({ operation: "arm", id: doc.id, enabled: !isArmed() });
  $("export").onclick = () => doc && post({ operation: "export", document: doc });
  $("delete").onclick = deleteNode;
  $("title").oninput = (e) => { if (doc) doc.title = e.target.value; renderLibrary(); };
  document.querySelectorAll("#palette button[data-kind]").forEach((b) => { b.onclick = () => addNode(b.dataset.kind); });

  // --- rendering (from the state alone, as often as it likes) ------------------------
  function render() {
    renderLibrary();
    renderToolbar();
    renderCanvas();
    renderInspector();
    reportSoon();
  }

  function renderLibrary() {
    const focused = document.activeElement && document.activeElement.closest ? document.activeElement.closest("#documents li") : null;
    $("documents").replaceChildren(...state.documents.map((d) => {
      const item = el("li", { textContent: doc && d.id === doc.id ? doc.title : d.title, title: d.title });
      if (doc && d.id === doc.id) item.className = "current";
      if (state.armed.includes(d.id)) item.append(el("span", { className: "armed", textContent: "Armed" }));
      item.dataset.id = d.id;
      item.tabIndex = 0;
      item.setAttribute("role", "button");
      item.onclick = () => replaceDocument({ operation: "load", id: d.id });
      item.onkeydown = (e) => {
        if (e.key !== "Enter" && e.key !== " ") return;
        e.preventDefault();
        item.onclick();
      };
      return item;
    }));
    // The rows are drawn anew: a row that had the focus keeps it.
    if (focused && !focused.isConnected) {
      const again = document.querySelector('#documents li[data-id="' + focused.dataset.id + '"]');
      if (again) again.focus();
    }
    $("runs").replaceChildren(...state.history.slice().reverse().map((run) => {
      const steps = run.steps.map((s) => s.title + ": " + s.phase).join(", ");
      return el("li", { textContent: run.title + " · " + run.phase + (run.detail ? " · " + run.detail : "") + (steps ? " — " + steps : "") });
    }));
  }

  function renderToolbar() {
    const title = $("title");
    if (document.activeElement !== title) title.value = doc ? doc.title : "";
    ["save", "run", "simulate", "export", "title", "delete"].forEach((id) => { $(id).disabled = !doc; });
    $("cancel").disabled = !state.busy;
    $("arm").disabled = !savedId();
    $("arm").textContent = isArmed() ? "Disarm" : "Arm";
    $("busy").hidden = !state.busy;
    $("message").textContent = state.message;
    $("armed").textContent = isArmed() ? "Armed · Watching events" : "";
  }

  function renderCanvas() {
    const nodes = $("nodes");
    const svg = $("edges");
    if (!doc) { nodes.replaceChildren(); svg.replaceChildren(); return; }
    nodes.replaceChildren(...doc.nodes.map((n) => {
      const name = stepName(n);
      const box = el("div", { className: "node" + (n.id === selected ? " selected" : ""), tabIndex: 0, title: name }, [
        el("div", { className: "kind", textContent: KINDS[n.data.kind] || n.data.kind }),
        el("div", { className: "name", textContent: name }),
      ]);
      box.dataset.id = n.id;
      box.setAttribute("role", "button");
      box.setAttribute("aria-label", (KINDS[n.data.kind] || n.data.kind) + ": " + name);
      box.setAttribute("aria-pressed", n.id === selected ? "true" : "false");
      box.onkeydown = (e) => {
        if (e.key !== "Enter" && e.key !== " ") return;
        e.preventDefault();
        selected = n.id;
        render();
        const again = document.querySelector('.node[data-id="' + n.id + '"]');
        if (again) again.focus();
      };
      box.style.left = n.position.x + "px";
      box.style.top = n.position.y + "px";
      box.onpointerdown = (e) => startDrag(e, n);
      return box;
    }));
    const ns = "http://www.w3.org/2000/svg";
    svg.replaceChildren(...doc.edges.flatMap((edge) => {
      const a = node(edge.source);
      const b = node(edge.target);
      if (!a || !b) return [];
      const x1 = a.position.x + 170, y1 = a.position.y + 22, x2 = b.position.x, y2 = b.position.y + 22;
      const path = document.createElementNS(ns, "path");
      path.setAttribute("d", `M${x1},${y1} C${x1 + 50},${y1} ${x2 - 50},${y2} ${x2},${y2}`);
      const parts = [path];
      if (edge.sourceHandle) {
        const label = document.createElementNS(ns, "text");
        label.setAttribute("x", x1 + 6);
        label.setAttribute("y", y1 - 6);
        label.textContent = edge.sourceHandle;
        parts.push(label);
      }
      return parts;
    }));
  }

  function startDrag(event, n) {
    selected = n.id;
    const start = { x: event.clientX, y: event.clientY, left: n.position.x, top: n.position.y };
    const box = event.currentTarget;
    try { box.setPointerCapture(event.pointerId); } catch (e) { /* a pointer that is already gone */ }
    box.onpointermove = (e) => {
      n.position = { x: Math.max(0, Math.round(start.left + e.clientX - start.x)), y: Math.max(0, Math.round(start.top + e.clientY - start.y)) };
      box.style.left = n.position.x + "px";
      box.style.top = n.position.y + "px";
      reportSoon();
    };
    box.onpointerup = () => { box.onpointermove = null; box.onpointerup = null; render(); };
    // The box being dragged must stay in place, so only the selection is redrawn here.
    document.querySelectorAll(".node").forEach((b) => b.classList.toggle("selected", b.dataset.id === n.id));
    renderInspector();
  }

  // --- inspector --------------------------------------------------------------------
  // A label for the control (the first of a group), and names for the others of a group.
  let fieldCount = 0;
  function field(label, control) {
    const controls = control.matches("input, select, textarea") ? [control] : [...control.querySelectorAll("input, select, textarea")];
    const caption = el("label", { textContent: label });
    if (controls.length) {
      fieldCount += 1;
      controls[0].id = controls[0].id || "field" + fieldCount;
      caption.htmlFor = controls[0].id;
      controls.slice(1).forEach((c) => { if (!c.getAttribute("aria-label")) c.setAttribute("aria-label", label); });
    }
    return [caption, control];
  }
  function select(options, value, onchange) {
    const s = el("select", {}, options.map(([v, text]) => el("option", { value: v, textContent: text })));
    s.value = value;
    s.onchange = () => { onchange(s.value); render(); };
    return s;
  }
  // A text field counts from its first key: the document follows every input, so an
  // edit still being typed is there when the window closes or the program quits. The
  // inspector is drawn anew only once the field is left (the input keeps its focus and
  // caret while the user types).
  function text(value, apply) {
    const input = el("input", { value: value });
    input.oninput = () => apply(input.value);
    input.onchange = () => { apply(input.value); render(); };
    return input;
  }
  function literal(kind, raw) {
    if (kind === "number") { const n = Number(raw); return Number.isFinite(n) ? n : 0; }
    if (kind === "boolean") return raw === "true";
    return raw;
  }
  function kindOf(value) { return typeof value === "number" ? "number" : typeof value === "boolean" ? "boolean" : "string"; }

  // A binding is a literal value or a field of an earlier step's outputs.
  function bindingEditor(n, binding, kind, onchange) {
    const sources = [["", "Literal"]];
    upstream(n.id).forEach((step) => outputsOf(step).forEach((f) => sources.push([step.id + "." + f.name, stepName(step) + " → " + f.name])));
    const current = binding && binding.source ? binding.source + "." + binding.field : "";
    const parts = [select(sources, current, (v) => {
      if (!v) { onchange({ value: literal(kind, "") }); return; }
      const dot = v.indexOf(".");
      onchange({ source: v.slice(0, dot), field: v.slice(dot + 1) });
    })];
    if (!current) parts.push(text(binding && binding.value !== undefined ? String(binding.value) : "", (v) => onchange({ value: literal(kind, v) })));
    return el("div", { className: "binding" }, parts);
  }

  function renderInspector() {
    const panel = $("inspector");
    const n = selected && node(selected);
    if (!doc || !n) { panel.replaceChildren(el("p", { textContent: doc ? "Select a step to edit it." : "Choose or create a workflow." })); return; }
    const d = n.data;
    const parts = [el("strong", { textContent: KINDS[d.kind] })];
    parts.push(...field("Title", text(d.title, (v) => { d.title = v; })));
    parts.push(el("p", { className: "help", textContent: "Step id: " + n.id }));

    if (d.kind === "action") {
      const rows = state.catalog.filter((r) => r.action);
      const key = (r) => r.address.plugin + "/" + r.address.name;
      parts.push(...field("Action", select([["", "Choose an action"]].concat(rows.map((r) => [key(r), r.providerName + " · " + r.action.title])),
        d.address ? d.address.plugin + "/" + d.address.name : "", (v) => {
          const row = rows.find((r) => key(r) === v);
          if (!row) return;
          d.address = clone(row.address);
          d.action = clone(row.action);
          d.title = row.action.title;
          d.arguments = {};
          row.action.input.fields.forEach((f) => { d.arguments[f.name] = { value: literal(f.kind, "") }; });
        })));
      if (d.action) d.action.input.fields.forEach((f) => {
        parts.push(...field(f.name + (f.required ? "" : " (optional)"), bindingEditor(n, d.arguments[f.name], f.kind, (b) => { d.arguments[f.name] = b; })));
      });
    } else if (d.kind === "event") {
      const rows = state.catalog.filter((r) => r.channel);
      const key = (r) => r.address.plugin + "/" + r.address.name;
      parts.push(...field("Event", select([["", "Choose an event"]].concat(rows.map((r) => [key(r), r.providerName + " · " + r.channel.title])),
        d.address ? d.address.plugin + "/" + d.address.name : "", (v) => {
          const row = rows.find((r) => key(r) === v);
          if (!row) return;
          d.address = clone(row.address);
          d.channel = clone(row.channel);
          d.title = row.channel.title;
        })));
    } else if (d.kind === "condition") {
      const kind = d.test && d.test.value !== undefined ? kindOf(d.test.value) : kindOf(d.expected);
      parts.push(...field("Test", bindingEditor(n, d.test, kind, (b) => { d.test = b; })));
      parts.push(...field("Comparison", select(COMPARISONS.map((c) => [c, c]), d.comparison || "equals", (v) => { d.comparison = v; })));
      parts.push(...field("Expected", el("div", { className: "binding" }, [
        select([["string", "Text"], ["number", "Number"], ["boolean", "Yes/No"]], kindOf(d.expected), (k) => { d.expected = literal(k, String(d.expected)); }),
        text(String(d.expected === undefined ? "" : d.expected), (v) => { d.expected = literal(kindOf(d.expected), v); }),
      ])));
    }

    const others = [["", "Nothing"]].concat(doc.nodes.filter((o) => o.id !== n.id && o.data.kind !== "manual" && o.data.kind !== "event").map((o) => [o.id, stepName(o)]));
    const handles = d.kind === "condition" ? [["yes", "If yes, then"], ["no", "If no, then"]] : [["next", "Then"]];
    handles.forEach(([handle, label]) => {
      const edge = outgoing(n.id, handle);
      parts.push(...field(label, select(others, edge ? edge.target : "", (v) => connect(n.id, handle, v))));
    });
    panel.replaceChildren(...parts);
  }

  render();
  post({ operation: "ready" });
})();
