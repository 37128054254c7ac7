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

  function errorText(error) {
    if (typeof error === "string") {
      return error;
    }
    if (error && typeof error.message === "string") {
      return error.message;
    }
    return String(error);
  }

  function body(args) {
    if (args instanceof ArrayBufferCtor) {
      return ',"bytes":' + stringify(arrayFrom(new Uint8(args)));
    }
    if (isView(args)) {
      return ',"bytes":' + stringify(arrayFrom(new Uint8(args.buffer, args.byteOffset,
          args.byteLength)));
    }
    var text = args === undefined ? "{}" : stringify(args);
    return ',"args":' + (text === undefined ? "{}" : text);
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      if (typeof cmd !== "string") {
        reject("invoke: the command name must be a string");
        return;
      }
      var message;
      try {
        message = '{"key":"' + KEY + '","cmd":' + stringify(cmd) + body(args) + "}";
      } catch (e) {
        reject(errorText(e));
        return;
      }
      post(message).then(function (reply) {
        var value;
        try {
          value = parse(reply);
        } catch (e) {
          reject("invoke: unreadable answer");
          return;
        }
        resolve(value);
      }, function (error) {
        reject(errorText(error));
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
