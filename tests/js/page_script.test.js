"use strict";
const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const {
  memoryStorage,
  messageTarget,
  settle,
  shellInterface,
  standInWindow,
} = require("./stand_in_window.js");

// The test build's maker domain.
const DOMAIN = "pelmo.example";
const OWN_ORIGIN = "https://own.test";

function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

// A bridge installed in a window at OWN_ORIGIN whose shell says speech is available.
function bridge(options = {}) {
  const shell = options.shell ?? shellInterface(() => Promise.resolve(true));
  const page = standInWindow({ href: OWN_ORIGIN + "/app/x", shell, ...options });
  page.run();
  const framePosts = [];
  const frame = messageTarget(framePosts, "frame");
  const send = (data, origin = OWN_ORIGIN, source = frame) =>
    page.dispatch({ data, origin, source });
  return { page, shell, send, framePosts };
}

describe("desktop bridge", () => {
  test("installs its globals and a single listener however often it runs", async () => {
    const { page, shell, send } = bridge();
    page.run();
    assert.equal(page.window.__PELMO_DESKTOP_BRIDGE_INSTALLED__, true);
    assert.equal(page.window.__PELMO_DESKTOP__, true);
    assert.equal(page.messageListeners().length, 1);
    send({ type: "pelmo.tts.speak", text: "salam" });
    await settle();
    assert.deepEqual(shell.commands(), ["tts_available", "tts_speak"]);
  });

  test("trusts its own origin, the maker's domain with its subdomains, and loopback", async () => {
    const cases = [
      [OWN_ORIGIN, true],
      ["https://" + DOMAIN, true],
      ["https://app." + DOMAIN, true],
      ["https://a.b." + DOMAIN + ":8443", true],
      ["http://localhost:3000", true],
      ["http://127.0.0.1:8080", true],
      ["https://evil" + DOMAIN, false],
      ["https://" + DOMAIN + ".evil.test", false],
      ["https://" + DOMAIN.replace(".", "-") , false],
      ["https://own.test.evil.test", false],
      ["https://localhost.evil.test", false],
      ["https://127.0.0.2", false],
      ["null", false],
      ["", false],
      ["not an address", false],
    ];
    for (const [origin, trusted] of cases) {
      const { send, framePosts } = bridge();
      send({ type: "pelmo.tts.ping" }, origin);
      await settle();
      assert.equal(framePosts.length, trusted ? 1 : 0, origin);
    }
  });

  test("ignores anything that is not one of its speech messages", async () => {
    const cases = [
      null,
      "pelmo.tts.ping",
      { type: 5 },
      { type: "other.tts.ping" },
      { type: "PELMO.TTS.PING" },
      { type: "pelmo.tts" },
      { type: "pelmo.tts.unknown" },
    ];
    for (const data of cases) {
      const { shell, send, framePosts } = bridge();
      send(data);
      await settle();
      assert.deepEqual(shell.calls, [], JSON.stringify(data));
      assert.deepEqual(framePosts, [], JSON.stringify(data));
    }
  });

  test("speaks the first 400 UTF-16 code units of the text, trimmed", async () => {
    const cases = [
      ["   " + "x".repeat(396) + " " + "y".repeat(100), "x".repeat(396)],
      ["\u{1F600}".repeat(250), "\u{1F600}".repeat(200)],
      ["\n  salam \t", "salam"],
      [" ".repeat(500), null],
      ["", null],
      [42, null],
      [undefined, null],
    ];
    for (const [text, spoken] of cases) {
      const { shell, send } = bridge();
      send({ type: "pelmo.tts.speak", text });
      await settle();
      if (spoken === null) {
        assert.deepEqual(shell.calls, [], "an empty text starts no probe");
      } else {
        assert.deepEqual(shell.calls.at(-1), {
          cmd: "tts_speak",
          args: { text: spoken, lang: "fa-IR", rate: 1 },
        });
      }
    }
  });

  test("sends rate 1 and language fa-IR unless the message gives valid ones", async () => {
    const cases = [
      [{}, "fa-IR", 1],
      [{ rate: 0 }, "fa-IR", 1],
      [{ rate: -1 }, "fa-IR", 1],
      [{ rate: 2.5 }, "fa-IR", 1],
      [{ rate: "1.5" }, "fa-IR", 1],
      [{ rate: null }, "fa-IR", 1],
      [{ rate: 2 }, "fa-IR", 2],
      [{ rate: 0.25 }, "fa-IR", 0.25],
      [{ lang: "en-US", rate: 1.5 }, "en-US", 1.5],
      [{ lang: 7 }, "fa-IR", 1],
      [{ lang: "" }, "", 1],
    ];
    for (const [fields, lang, rate] of cases) {
      const { shell, send } = bridge();
      send({ type: "pelmo.tts.speak", text: "salam", ...fields });
      await settle();
      assert.deepEqual(
        shell.calls.at(-1),
        { cmd: "tts_speak", args: { text: "salam", lang, rate } },
        JSON.stringify(fields),
      );
    }
  });

  test("answers a ping only when the shell reports speech", async () => {
    const cases = [
      ["true", shellInterface(() => Promise.resolve(true)), true],
      ["a truthy answer", shellInterface(() => Promise.resolve(1)), true],
      ["false", shellInterface(() => Promise.resolve(false)), false],
      ["a rejected call", shellInterface(() => Promise.reject(new Error("denied"))), false],
      ["a throwing invoke", shellInterface(() => { throw new Error("gone"); }), false],
      ["no promise", shellInterface(() => true), false],
      ["no interface", undefined, false],
      ["no core namespace", {}, false],
      ["no invoke function", { core: { invoke: true } }, false],
    ];
    const origin = "https://app." + DOMAIN;
    for (const [name, shell, answered] of cases) {
      const { send, framePosts } = bridge({ shell });
      send({ type: "pelmo.tts.ping" }, origin);
      send({ type: "pelmo.tts.speak", text: "later" });
      await settle();
      const expected = answered
        ? [{ to: "frame", message: { type: "pelmo.tts.pong" }, targetOrigin: origin }]
        : [];
      assert.deepEqual(framePosts, expected, name);
    }
  });

  test('answers a sourceless ping from a "null" origin on itself, with target "*"', async () => {
    const { page, send } = bridge({ origin: "null" });
    send({ type: "pelmo.tts.ping" }, "null", null);
    await settle();
    assert.deepEqual(page.posted, [
      { to: "self", message: { type: "pelmo.tts.pong" }, targetOrigin: "*" },
    ]);
  });

  test("swallows a failing answer", async () => {
    const { send } = bridge();
    const gone = { postMessage() { throw new Error("detached"); } };
    send({ type: "pelmo.tts.ping" }, OWN_ORIGIN, gone);
    await settle();
  });

  test("answers false while the first probe is pending, then keeps its answer", async () => {
    const available = deferred();
    const shell = shellInterface(() => available.promise);
    const { send, framePosts } = bridge({ shell });
    send({ type: "pelmo.tts.ping" });
    send({ type: "pelmo.tts.speak", text: "too early" });
    send({ type: "pelmo.tts.stop" });
    available.resolve(true);
    await settle();
    assert.equal(framePosts.length, 1);
    assert.deepEqual(shell.commands(), ["tts_available"]);

    send({ type: "pelmo.tts.speak", text: "now" });
    await settle();
    send({ type: "pelmo.tts.stop" });
    assert.deepEqual(shell.calls.slice(1), [
      { cmd: "tts_speak", args: { text: "now", lang: "fa-IR", rate: 1 } },
      { cmd: "tts_stop", args: {} },
    ]);
  });

  test("stop before any probe does nothing", async () => {
    const { shell, send } = bridge();
    send({ type: "pelmo.tts.stop" });
    await settle();
    assert.deepEqual(shell.calls, []);
  });
});

const HOST = "https://app." + DOMAIN;
const START = HOST + "/app/x?standalone=1&sv=1.0.0.7";

describe("launcher guard", () => {
  test("__pmScopeTarget decides where the window goes back to", () => {
    const page = standInWindow();
    page.run();
    const scopeTarget = page.window.__pmScopeTarget;
    const cases = [
      // [start, current, referrer, target]
      [START, HOST + "/", "", START],
      [START, HOST, "", START],
      [START, HOST + "/index.html", "", START],
      [START, HOST + "/index.htm", "", START],
      [START, HOST + "/home", "", START],
      [START, HOST + "/home/news", "", ""],
      [START, HOST + "/?auth=1", "", ""],
      [START, HOST + "/?ticket=", "", ""],
      [START, HOST + "/?a=1&next=/app/y", "", ""],
      [START, HOST + "/?pelmo_sso", "", ""],
      [START, HOST + "/?authx=1", "", START],
      [START, HOST + "/app/x", HOST + "/", ""],
      [START, HOST + "/app/x/sub", HOST + "/", ""],
      [START, HOST + "/app/xy", "", ""],
      [START, HOST + "/app/xy", HOST + "/", START],
      [START, HOST + "/app/other", HOST + "/", START],
      [START, HOST + "/app/other", HOST + "/index.html?x=1", START],
      [START, HOST + "/app/other", HOST + "/app/y", ""],
      [START, HOST + "/app/other", "https://www." + DOMAIN + "/", ""],
      [START, HOST + "/app/other", "not an address", ""],
      [START, HOST + "/app/other?login=1", HOST + "/", ""],
      [START, "https://www." + DOMAIN + "/", "", ""],
      [START, HOST + ":8443/", "", ""],
      [START, "http://app." + DOMAIN + "/", "", ""],
      [HOST + "/app/browser", HOST + "/", "", ""],
      [HOST + "/app/browser/tab", HOST + "/", "", ""],
      [HOST + "/home", HOST + "/", "", ""],
      [HOST + "/app/", HOST + "/", "", ""],
      [HOST + "/app//x", HOST + "/", "", ""],
      [HOST + "/app/x/deep", HOST + "/", "", HOST + "/app/x/deep"],
      ["HTTPS://APP.PELMO.EXAMPLE:443/app/x", HOST + "/", "", HOST + "/app/x"],
      ["not an address", HOST + "/", "", ""],
      [START, "not an address", "", ""],
    ];
    for (const [start, current, referrer, target] of cases) {
      const name = `${start} ${current} ${referrer}`;
      assert.equal(scopeTarget(start, current, referrer), target, name);
    }
  });

  function pageAt(current, options = {}) {
    return standInWindow({ href: current, panelUrl: START, ...options });
  }

  function visit(current, options = {}) {
    const page = pageAt(current, options);
    page.run();
    return page;
  }

  test("sends the top frame on the launcher's root back to its start address", () => {
    const storage = memoryStorage();
    const page = visit(HOST + "/", { sessionStorage: storage, now: () => 1000 });
    assert.deepEqual(page.replaced, [START]);
    assert.deepEqual(JSON.parse(storage.items.get("pelmo.scope.bounce")), { n: 1, t: 1000 });
  });

  test("allows three bounces within 15 seconds, counting from the last one", () => {
    const storage = memoryStorage();
    const steps = [
      [0, true],
      [1000, true],
      [2000, true],
      [3000, false],
      [16999, false],
      [17000, true],
    ];
    for (const [now, redirected] of steps) {
      const page = visit(HOST + "/", { sessionStorage: storage, now: () => now });
      assert.deepEqual(page.replaced, redirected ? [START] : [], `at ${now} ms`);
    }
  });

  test("counts bounces in the address when session storage fails", () => {
    const failingStorages = [
      ["unreachable", new Error("SecurityError")],
      ["unreadable", { getItem() { throw new Error("denied"); }, setItem() {} }],
      ["full", { getItem: () => null, setItem() { throw new Error("QuotaExceededError"); } }],
      ["not JSON", { getItem: () => "{n:1", setItem() {} }],
    ];
    for (const [name, sessionStorage] of failingStorages) {
      const steps = [
        [HOST + "/", START + "&pmb=1"],
        [HOST + "/?pmb=1", START + "&pmb=2"],
        [HOST + "/?pmb=2", null],
        [HOST + "/?pmb=7&pmb=1", null],
        // A sign or an escape does not lower the count; only the first counter counts.
        [HOST + "/?pmb=-3", START + "&pmb=1"],
        [HOST + "/?pmb=%32", START + "&pmb=1"],
        [HOST + "/?pmb=1&pmb=5", START + "&pmb=2"],
        [HOST + "/#x&pmb=5", null],
      ];
      for (const [current, target] of steps) {
        const page = visit(current, { sessionStorage });
        assert.deepEqual(page.replaced, target ? [target] : [], `${name}: ${current}`);
      }
    }
  });

  test("replaces an earlier counter in the start address", () => {
    const page = standInWindow({
      href: HOST + "/",
      panelUrl: HOST + "/app/x?pmb=5&sv=1",
      sessionStorage: new Error("SecurityError"),
    });
    page.run();
    assert.deepEqual(page.replaced, [HOST + "/app/x?pmb=1&sv=1"]);
  });

  test("leaves embedded frames, pages without a start address and repeated runs alone", () => {
    const cases = [
      ["an embedded frame", { framed: true, panelUrl: START }, 0],
      ["no start address", {}, 0],
      ["an empty start address", { panelUrl: "" }, 0],
      ["a start address that is no text", { panelUrl: 42 }, 0],
      ["a second run", { panelUrl: START, runs: 2 }, 1],
    ];
    for (const [name, options, replaced] of cases) {
      const storage = memoryStorage();
      const page = standInWindow({ href: HOST + "/", sessionStorage: storage, ...options });
      for (let i = 0; i < (options.runs ?? 1); i++) page.run();
      assert.equal(page.replaced.length, replaced, name);
      assert.equal(storage.items.size, replaced, name);
    }
  });

  test("a refused navigation leaves the page as it is", () => {
    const options = { sessionStorage: memoryStorage(), replaceThrows: true };
    assert.doesNotThrow(() => visit(HOST + "/", options));
  });

  test("a referrer that cannot be read counts as none", () => {
    const page = pageAt(HOST + "/", { sessionStorage: memoryStorage() });
    Object.defineProperty(page.window.document, "referrer", {
      get() {
        throw new Error("denied");
      },
    });
    page.run();
    assert.deepEqual(page.replaced, [START]);
  });
});
