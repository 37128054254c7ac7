"use strict";
// A stand-in for the browser window that the page script runs in: just enough of location,
// document, session storage, message events and the shell's global script interface.
const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

const pageScriptPath = process.env.PELMO_PAGE_SCRIPT;
assert.ok(pageScriptPath, "PELMO_PAGE_SCRIPT must name the page script configured by the build");
const pageScript = fs.readFileSync(pageScriptPath, "utf8");

// Values made inside the window have that window's prototypes; the shell and the tests see them
// as JSON, the way they cross the script bridge.
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// A shell interface whose tts_available answers with what `available()` returns.
function shellInterface(available) {
  const calls = [];
  return {
    calls,
    commands: () => calls.map((c) => c.cmd),
    core: {
      invoke(cmd, args) {
        calls.push({ cmd, args: plain(args) });
        return cmd === "tts_available" ? available() : Promise.resolve(null);
      },
    },
  };
}

function memoryStorage() {
  const items = new Map();
  return {
    items,
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
  };
}

// A frame (or window) that receives posted messages.
function messageTarget(posted, name) {
  return {
    postMessage(message, targetOrigin) {
      posted.push({ to: name, message: plain(message), targetOrigin });
    },
  };
}

function standInWindow(options = {}) {
  const href = options.href ?? "https://app.pelmo.example/app/x";
  const listeners = [];
  const replaced = [];
  const posted = [];
  const win = {
    URL,
    location: {
      href,
      origin: options.origin ?? new URL(href).origin,
      replace(address) {
        if (options.replaceThrows) throw new Error("navigation refused");
        replaced.push(address);
      },
    },
    document: { referrer: options.referrer ?? "" },
    addEventListener(type, listener) {
      listeners.push({ type, listener });
    },
    postMessage: messageTarget(posted, "self").postMessage,
  };
  win.window = win;
  win.top = options.framed ? {} : win;
  if (options.now) win.Date = { now: options.now };
  if ("sessionStorage" in options) {
    Object.defineProperty(win, "sessionStorage", {
      get() {
        if (options.sessionStorage instanceof Error) throw options.sessionStorage;
        return options.sessionStorage;
      },
    });
  }
  if ("shell" in options) win.__PELMO_SHELL__ = options.shell;
  if ("panelUrl" in options) win.__PM_PANEL_URL = options.panelUrl;
  const context = vm.createContext(win);

  return {
    window: win,
    replaced,
    posted,
    messageListeners: () => listeners.filter((l) => l.type === "message"),
    run() {
      vm.runInContext(pageScript, context, { filename: pageScriptPath });
    },
    dispatch(event) {
      for (const { type, listener } of listeners) {
        if (type === "message") listener(event);
      }
    },
  };
}

// Lets every pending promise callback run.
function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

module.exports = { memoryStorage, messageTarget, settle, shellInterface, standInWindow };
