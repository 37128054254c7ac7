/*
 * Pelmo desktop shell: page script.
 *
 * The shell runs this text in every panel window before any script of the page, on every load,
 * right after it has set window.__PM_PANEL_URL (and, in the main window, window.__PM_BOOT_LANG).
 * It holds two independent parts: the desktop bridge, which answers the panel's speech messages
 * through the shell's commands, and the launcher guard, which keeps the window on its own panel.
 * Neither may ever break a page, so every failure ends in doing nothing.
 */
(function () {
  "use strict";

  try {
    if (window.__PELMO_DESKTOP_BRIDGE_INSTALLED__) {
      return;
    }
    window.__PELMO_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__PELMO_DESKTOP__ = true;
  } catch (e) {
    return;
  }

  var MAX_TEXT = 400;
  var MAKER_DOMAIN = "@PELMO_MAKER_DOMAIN@";
  var MESSAGE_PREFIX = "pelmo.tts.";
  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function isTrustedOrigin(origin) {
    if (typeof origin !== "string") {
      return false;
    }
    if (origin === window.location.origin) {
      return true;
    }
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    return (
      host === MAKER_DOMAIN ||
      host.endsWith("." + MAKER_DOMAIN) ||
      host === "localhost" ||
      host === "127.0.0.1"
    );
  }

  function invoke(cmd, args) {
    try {
      var shell = window.__PELMO_SHELL__;
      if (shell && shell.core && typeof shell.core.invoke === "function") {
        return shell.core.invoke(cmd, args);
      }
    } catch (e) {
      // A throwing interface counts as a missing one.
    }
    return null;
  }

  // For commands whose outcome the bridge does not look at: a rejection must not surface in the
  // page as an unhandled one.
  function send(cmd, args) {
    var result = invoke(cmd, args);
    if (result && typeof result.then === "function") {
      try {
        result.then(undefined, function () {});
      } catch (e) {
        // Nothing to observe.
      }
    }
  }

  function probeNativeTts() {
    if (nativeTtsProbed) {
      return Promise.resolve(nativeTtsAvailable);
    }
    nativeTtsProbed = true;
    return new Promise(function (resolve) {
      function settle(available) {
        nativeTtsAvailable = available;
        resolve(available);
      }
      var result = invoke("tts_available", {});
      if (!result || typeof result.then !== "function") {
        settle(false);
        return;
      }
      try {
        result.then(
          function (answer) {
            settle(!!answer);
          },
          function () {
            settle(false);
          }
        );
      } catch (e) {
        settle(false);
      }
    });
  }

  function speak(data) {
    var text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
    if (!text) {
      return;
    }
    var lang = typeof data.lang === "string" ? data.lang : "fa-IR";
    var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
    probeNativeTts().then(function (available) {
      if (available) {
        send("tts_speak", { text: text, lang: lang, rate: rate });
      }
    });
  }

  function stop() {
    if (nativeTtsAvailable) {
      send("tts_stop", {});
    }
  }

  function ping(event) {
    var target = event.source || window;
    var targetOrigin = event.origin === "null" ? "*" : event.origin;
    probeNativeTts().then(function (available) {
      if (!available) {
        // No answer: the page keeps its own speech fallback.
        return;
      }
      try {
        target.postMessage({ type: "pelmo.tts.pong" }, targetOrigin);
      } catch (e) {
        // The asking frame may be gone already.
      }
    });
  }

  function onMessage(event) {
    try {
      var data = event.data;
      if (!data || typeof data !== "object" || typeof data.type !== "string") {
        return;
      }
      if (data.type.indexOf(MESSAGE_PREFIX) !== 0 || !isTrustedOrigin(event.origin)) {
        return;
      }
      if (data.type === "pelmo.tts.speak") {
        speak(data);
      } else if (data.type === "pelmo.tts.stop") {
        stop();
      } else if (data.type === "pelmo.tts.ping") {
        ping(event);
      }
    } catch (e) {
      // A malformed message is dropped without an answer.
    }
  }

  try {
    window.addEventListener("message", onMessage);
  } catch (e) {
    // Without a listener the page simply keeps its own speech.
  }
})();

/*
 * Launcher guard: when the top frame lands on the launcher's entry page of the panel's host, or
 * arrives somewhere from it, send the window back to its start address. Sign-in and hand-off
 * routes are left alone, and a bounce limit keeps a misbehaving server from looping the window.
 */
(function () {
  "use strict";

  var KEPT_PARAMS = ["auth", "next", "redirect", "share", "pelmo_sso", "signin", "login", "ticket"];
  var LAUNCHER_ENTRY_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  var BOUNCE_KEY = "pelmo.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var MAX_BOUNCES = 3;
  var MAX_ADDRESS_BOUNCES = 2;
  var ADDRESS_COUNTER = "pmb";

  function parse(address) {
    try {
      return new URL(address);
    } catch (e) {
      return null;
    }
  }

  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
  }

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRY_PATHS.indexOf(path) !== -1;
  }

  function scopeTarget(startAddress, currentAddress, referrer) {
    var start = parse(startAddress);
    var current = parse(currentAddress);
    if (!start || !current || !sameOrigin(start, current)) {
      return "";
    }
    var panel = /^\/app\/([^\/]+)/.exec(start.pathname);
    if (!panel) {
      return "";
    }
    var ownPath = "/app/" + panel[1];
    if (ownPath === "/app/browser") {
      return "";
    }
    if (current.pathname === ownPath || current.pathname.indexOf(ownPath + "/") === 0) {
      return "";
    }
    for (var i = 0; i < KEPT_PARAMS.length; i++) {
      if (current.searchParams.has(KEPT_PARAMS[i])) {
        return "";
      }
    }
    if (isLauncherEntry(current.pathname)) {
      return start.href;
    }
    if (referrer) {
      var from = parse(referrer);
      if (from && sameOrigin(from, start) && isLauncherEntry(from.pathname)) {
        return start.href;
      }
    }
    return "";
  }

  function readReferrer() {
    try {
      return String(document.referrer || "");
    } catch (e) {
      return "";
    }
  }

  // Returns false when the bounce limit refuses the redirect; throws when the storage is unusable.
  function countBounceInSession() {
    var now = Date.now();
    var count = 0;
    var stored = window.sessionStorage.getItem(BOUNCE_KEY);
    if (stored !== null) {
      var record = JSON.parse(stored);
      if (
        record &&
        typeof record.n === "number" &&
        typeof record.t === "number" &&
        now - record.t < BOUNCE_WINDOW_MS
      ) {
        count = record.n | 0;
      }
    }
    if (count >= MAX_BOUNCES) {
      return false;
    }
    window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
    return true;
  }

  // Without session storage the count travels in the address itself: the digits of the first
  // "pmb=" after a "?" or "&", so neither a sign nor an escape can lower it.
  var ADDRESS_COUNTER_PATTERN = new RegExp("[?&]" + ADDRESS_COUNTER + "=(\\d*)");
  function withAddressCounter(currentAddress, target) {
    var found = ADDRESS_COUNTER_PATTERN.exec(currentAddress);
    var count = found && found[1] ? parseInt(found[1], 10) : 0;
    if (count >= MAX_ADDRESS_BOUNCES) {
      return "";
    }
    var next = new URL(target);
    next.searchParams.set(ADDRESS_COUNTER, String(count + 1));
    return next.href;
  }

  try {
    if (window.__PM_SCOPE_GUARD__) {
      return;
    }
    window.__PM_SCOPE_GUARD__ = true;
    window.__pmScopeTarget = scopeTarget;
    if (window.top !== window) {
      return;
    }
    var startAddress = window.__PM_PANEL_URL;
    if (typeof startAddress !== "string" || !startAddress) {
      return;
    }
    var currentAddress = String(window.location.href);
    var target = scopeTarget(startAddress, currentAddress, readReferrer());
    if (!target) {
      return;
    }
    var allowed;
    try {
      allowed = countBounceInSession();
    } catch (e) {
      target = withAddressCounter(currentAddress, target);
      allowed = target !== "";
    }
    if (allowed) {
      window.location.replace(target);
    }
  } catch (e) {
    // The page stays as it is.
  }
})();
