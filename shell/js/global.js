/*
 * Pelmo desktop shell: the global script interface.
 *
 * Runs at document start in every page, before the page's own scripts, and publishes
 * window.__PELMO_SHELL__:
 *   core.invoke(cmd, args)       -> Promise of the command's JSON answer; rejects with its error text
 *   event.listen(name, handler)  -> Promise of an unlisten function; handler gets {event, payload}
 *
 * The invoke key is filled in by the shell and lives only in this closure. Everything it passes
 * through is captured here before any page script can replace it, and the key only ever meets
 * plain string concatenation, so no page-defined toJSON, getter or prototype patch sees it.
 */
(function () {
  "use strict";

  if (window.__PELMO_SHELL__) {
    return;
  }
  var handlerObject = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.pelmoShell;
  if (!handlerObject) {
    return;
  }

  var KEY = "__PELMO_SHELL_INVOKE_KEY__";
  var post = handlerObject.postMessage.bind(handlerObject);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var PromiseCtor = Promise;
  var isView = ArrayBuffer.isView;
  var Uint8 = Uint8Array;
  var ArrayBufferCtor = ArrayBuffer;
  var arrayFrom = Array.from;
  // Bound once, so that a page's later patch of a String method or of Function.prototype.call
  // cannot reach the answers.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var charCodeAt = uncurry(String.prototype.charCodeAt);
  var sliceText = uncurry(String.prototype.slice);
  var isWellFormed = String.prototype.isWellFormed ? uncurry(String.prototype.isWellFormed) : null;
  var indexOfText = uncurry(String.prototype.indexOf);
  var create = Object.create;

  // Strings at least this long (in UTF-16 units) travel beside the JSON text, so that neither
  // side writes or scans them as JSON: the bulk of a large call, such as an installer's pieces.
  var LONG_TEXT = 65536;

  // The shell answers every call through the reply's error text, whose first character tells an
  // answer (JSON) from a refusal (its text); a rejection without either is the web view's own.
  var ANSWER = 1;
  var REFUSAL = 2;
  var UNREADABLE = "invoke: unreadable answer";

  function errorText(error) {
    if (typeof error === "string") {
      return error;
    }
    if (error && typeof error.message === "string") {
      return error.message;
    }
    return String(error);
  }

  // The JSON of the arguments, each long string in it replaced by {KEY: index} and kept in
  // `long.texts` under that index. The markers have no prototype, so no page-defined toJSON or
  // getter meets them and the key. Half of a surrogate pair has no UTF-8 form, and the shell reads
  // a long text as a C string: a text with either stays in the JSON, which escapes it.
  function argsText(args, long) {
    return stringify(args, function (name, value) {
      if (typeof value !== "string" || value.length < LONG_TEXT || isWellFormed === null ||
          !isWellFormed(value) || indexOfText(value, "\u0000") !== -1) {
        return value;
      }
      if (long.texts === null) {
        long.texts = create(null);
      }
      var marker = create(null);
      marker[KEY] = long.count;
      long.texts[long.count] = value;
      long.count += 1;
      return marker;
    });
  }

  function body(args, long) {
    if (args instanceof ArrayBufferCtor) {
      return ',"bytes":' + stringify(arrayFrom(new Uint8(args)));
    }
    if (isView(args)) {
      return ',"bytes":' + stringify(arrayFrom(new Uint8(args.buffer, args.byteOffset,
          args.byteLength)));
    }
    var text = args === undefined ? "{}" : argsText(args, long);
    return ',"args":' + (text === undefined ? "{}" : text);
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      if (typeof cmd !== "string") {
        reject("invoke: the command name must be a string");
        return;
      }
      var message;
      var long = { texts: null, count: 0 };
      try {
        message = '{"key":"' + KEY + '","cmd":' + stringify(cmd) + body(args, long) + "}";
      } catch (e) {
        reject(errorText(e));
        return;
      }
      var posted = long.texts === null ? message : { message: message, texts: long.texts };
      post(posted).then(function () {
        reject(UNREADABLE);
      }, function (error) {
        var text = errorText(error);
        var mark = text.length === 0 ? 0 : charCodeAt(text, 0);
        if (mark === REFUSAL) {
          reject(sliceText(text, 1));
        } else if (mark !== ANSWER) {
          reject(text);
        } else {
          var value;
          try {
            value = parse(sliceText(text, 1));
          } catch (e) {
            reject(UNREADABLE);
            return;
          }
          resolve(value);
        }
      });
    });
  }

  var listeners = new Map();
  var nextId = 1;

  function listen(name, handler) {
    if (typeof handler !== "function") {
      return PromiseCtor.reject("listen: the handler must be a function");
    }
    var id = nextId++;
    // The handler joins only once the shell has let the page listen, so a page that may not
    // listen never sees an event meant for another page.
    return invoke("plugin:event|listen", { event: name, handler: id }).then(function () {
      listeners.set(id, { name: name, handler: handler });
      return function unlisten() {
        if (!listeners.delete(id)) {
          return PromiseCtor.resolve(null);
        }
        return invoke("plugin:event|unlisten", { event: name, eventId: id });
      };
    });
  }

  function dispatch(message) {
    listeners.forEach(function (entry) {
      if (entry.name !== message.event) {
        return;
      }
      try {
        entry.handler({ event: message.event, payload: message.payload });
      } catch (e) {
        // One page handler's failure must not keep the event from the others.
      }
    });
  }

  var shell = {
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen }),
  };
  defineProperty(shell, "__dispatch", {
    value: dispatch, writable: false, configurable: false, enumerable: false,
  });
  defineProperty(window, "__PELMO_SHELL__", {
    value: freeze(shell), writable: false, configurable: false, enumerable: false,
  });
})();
