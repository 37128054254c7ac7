"use strict";
// The global script interface in a stand-in page: what it sends, how it answers the page, and
// what the page can and cannot reach.
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const vm = require("node:vm");

const SOURCE = fs.readFileSync(path.join(__dirname, "../../js/global.js"), "utf8");
const KEY = "a1B2c3D4e5F6g7H8i9J0";

// How the shell's replies reach the page: WebKit rejects the posted message's promise with an
// Error whose message is the shell's marked text.
const answer = (json) => Promise.reject(new Error("\u0001" + json));
const refuse = (text) => Promise.reject(new Error("\u0002" + text));

// A page whose bridge handler records each posted text and answers it with `reply(text)`, a
// promise as WebKit's script messages with reply give. `before` runs first, as a page script
// would if it could.
function page({ reply = () => answer("null"), before = "" } = {}) {
  const posted = [];
  const window = {
    webkit: {
      messageHandlers: {
        pelmoShell: {
          postMessage(text) {
            posted.push(text);
            return reply(text);
          },
        },
      },
    },
  };
  window.window = window;
  const context = vm.createContext(window);
  if (before) vm.runInContext(before, context);
  vm.runInContext(SOURCE.split("__PELMO_SHELL_INVOKE_KEY__").join(KEY), context);
  const run = (code) => vm.runInContext(code, context);
  return { window, posted, run, shell: window.__PELMO_SHELL__ };
}

test("invoke sends the key, the command and the arguments, and resolves with the parsed answer",
  async () => {
    const p = page({ reply: () => answer('{"ok":[1,"two"]}') });
    const value = await p.shell.core.invoke("pelmo_window_ctl", { op: "size", width: 320 });
    assert.deepEqual(JSON.parse(JSON.stringify(value)), { ok: [1, "two"] });
    assert.equal(p.posted.length, 1);
    assert.deepEqual(JSON.parse(p.posted[0]),
      { key: KEY, cmd: "pelmo_window_ctl", args: { op: "size", width: 320 } });
  });

test("no arguments send an empty object; bytes go as a list of numbers", async () => {
  const p = page();
  await p.shell.core.invoke("a");
  await p.shell.core.invoke("b", p.run("new Uint8Array([0, 7, 255])"));
  assert.deepEqual(JSON.parse(p.posted[0]).args, {});
  const bytes = JSON.parse(p.posted[1]);
  assert.deepEqual(bytes.bytes, [0, 7, 255]);
  assert.equal(bytes.args, undefined);
});

test("a refusal and the web view's own failures reach the page as plain error strings",
  async () => {
    const cases = [
      [() => refuse("Command x not allowed by ACL"), "Command x not allowed by ACL"],
      [() => refuse(""), ""],
      [() => Promise.reject(new Error("Message handler gone")), "Message handler gone"],
      [() => Promise.reject("plain text"), "plain text"],
      // The shell never fulfils a reply, and an unmarked empty failure stays empty.
      [() => Promise.resolve('"ok"'), "invoke: unreadable answer"],
      [() => Promise.reject(new Error("")), ""],
    ];
    for (const [reply, expected] of cases) {
      await assert.rejects(page({ reply }).shell.core.invoke("x"), (e) => e === expected);
    }
  });

test("an answer is parsed as JSON, never run as script", async () => {
  const p = page({ reply: () => answer("globalThis.pwned = 1") });
  await assert.rejects(p.shell.core.invoke("x"), (e) => e === "invoke: unreadable answer");
  assert.equal(p.window.pwned, undefined);
  const q = page({ reply: () => answer('"\\u0002 not a refusal"') });
  assert.equal(await q.shell.core.invoke("x"), "\u0002 not a refusal");
});

test("page patches of String methods and of call do not change the answers", async () => {
  const p = page({ reply: () => answer('{"n":1}') });
  p.run(`
    String.prototype.slice = function () { return '"patched"'; };
    String.prototype.charCodeAt = function () { return 2; };
    Function.prototype.call = function () { return '"patched"'; };
  `);
  assert.deepEqual(JSON.parse(JSON.stringify(await p.shell.core.invoke("x"))), { n: 1 });
});

test("long strings travel beside the text, each marked in it by its index", async () => {
  const p = page();
  const long = "x".repeat(65536);
  const other = "\u00e9\ud83d\ude00".repeat(30000);
  await p.shell.core.invoke("c", { data: long, short: "y".repeat(65535), list: [other, long] });
  const [posted] = p.posted;
  assert.deepEqual(JSON.parse(posted.message), { key: KEY, cmd: "c",
    args: { data: { [KEY]: 0 }, short: "y".repeat(65535), list: [{ [KEY]: 1 }, { [KEY]: 2 }] } });
  assert.equal(Object.getPrototypeOf(posted.texts), null);
  assert.deepEqual(Object.keys(posted.texts), ["0", "1", "2"]);
  assert.deepEqual([posted.texts[0], posted.texts[1], posted.texts[2]], [long, other, long]);

  // Without a long string, or with half of a surrogate pair or a NUL in it, the text goes alone.
  const inline = ["short", "z".repeat(70000) + "\ud800", "z".repeat(70000) + "\u0000"];
  for (const text of inline) {
    await p.shell.core.invoke("c", { text });
    const sent = p.posted[p.posted.length - 1];
    assert.equal(typeof sent, "string");
    assert.equal(JSON.parse(sent).args.text, text);
  }
});

test("page patches of JSON and prototypes never see the key", async () => {
  const p = page();
  p.run(`
    globalThis.seen = [];
    const note = (v) => { try { seen.push(JSON.stringify(v) + String(v)); } catch (e) {} };
    Object.prototype.toJSON = function () { note(this); return this; };
    String.prototype.toJSON = function () { note(this); return String(this); };
    JSON.stringify = function (v) { note(v); return "{}"; };
    for (const name of ["key", "0", "texts", "message", "count", "${KEY}"]) {
      Object.defineProperty(Object.prototype, name, { set(v) { note(v); }, configurable: true });
    }
  `);
  await p.shell.core.invoke("cmd", { a: 1 });
  await p.shell.core.invoke("cmd", { a: "x".repeat(70000), b: ["y".repeat(70000)] });
  assert.ok(p.run("seen").every((s) => !s.includes(KEY)));
  // The real messages still went out whole.
  assert.ok(p.posted[0].includes(KEY));
  assert.deepEqual(JSON.parse(p.posted[1].message).args,
    { a: { [KEY]: 0 }, b: [{ [KEY]: 1 }] });
  assert.ok(!SOURCE.includes(KEY));
  assert.ok(!p.run("String(__PELMO_SHELL__.core.invoke)").includes(KEY));
});

test("the interface cannot be replaced or changed by the page", () => {
  const p = page();
  p.run(`
    try { window.__PELMO_SHELL__ = {}; } catch (e) {}
    try { delete window.__PELMO_SHELL__; } catch (e) {}
    try { __PELMO_SHELL__.__dispatch = () => {}; } catch (e) {}
    try { __PELMO_SHELL__.core.invoke = () => {}; } catch (e) {}
  `);
  assert.equal(p.window.__PELMO_SHELL__, p.shell);
  assert.equal(p.run("Object.getOwnPropertyDescriptor(window, '__PELMO_SHELL__').configurable"),
    false);
  assert.equal(p.run("Object.isFrozen(__PELMO_SHELL__) && Object.isFrozen(__PELMO_SHELL__.core)"),
    true);
});

test("running the script again keeps the first interface and its key", async () => {
  const p = page();
  p.run(SOURCE.split("__PELMO_SHELL_INVOKE_KEY__").join("another-key-00000000"));
  assert.equal(p.window.__PELMO_SHELL__, p.shell);
  await p.shell.core.invoke("x");
  assert.equal(JSON.parse(p.posted[0]).key, KEY);
});

test("listen registers, events reach only handlers of that name, unlisten ends them",
  async () => {
    const p = page({
      reply: (text) => answer(JSON.stringify(JSON.parse(text).args.handler ?? null)),
    });
    const got = [];
    const unlisten = await p.shell.event.listen("pelmo://update-progress", (e) => got.push(e));
    await p.shell.event.listen("other", () => got.push("other"));
    await p.shell.event.listen("pelmo://update-progress", () => { throw new Error("page bug"); });
    const listen = JSON.parse(p.posted[0]);
    assert.equal(listen.cmd, "plugin:event|listen");
    assert.equal(listen.args.event, "pelmo://update-progress");

    // What the shell evaluates for an event.
    p.run("window.__PELMO_SHELL__.__dispatch(" +
      '{"event":"pelmo://update-progress","payload":{"percent":5}});');
    assert.deepEqual(JSON.parse(JSON.stringify(got)),
      [{ event: "pelmo://update-progress", payload: { percent: 5 } }]);

    await unlisten();
    const sent = JSON.parse(p.posted[p.posted.length - 1]);
    assert.deepEqual(sent, { key: KEY, cmd: "plugin:event|unlisten",
      args: { event: "pelmo://update-progress", eventId: listen.args.handler } });
    p.run('window.__PELMO_SHELL__.__dispatch({"event":"pelmo://update-progress","payload":6});');
    assert.equal(got.length, 1);
  });

test("a refused listen leaves no handler behind", async () => {
  const p = page({ reply: () => refuse("Command plugin:event|listen not allowed by ACL") });
  const got = [];
  await assert.rejects(p.shell.event.listen("e", (e) => got.push(e)),
    (e) => e === "Command plugin:event|listen not allowed by ACL");
  p.run('window.__PELMO_SHELL__.__dispatch({"event":"e","payload":1});');
  assert.equal(got.length, 0);
});
