// The framework's page API, injected into every frame of every page before
// the page's own scripts. It is the page's only way to the native side:
//   __FW__.invoke(name, args)        -> Promise of the command's answer
//   __FW__.transformCallback(fn, once) -> id of a callback native code can call
//   __FW__.unregisterCallback(id)
//   __FW__.event.listen / unlisten / emit
// Calls travel as one JSON text in a DOM event to the framework's relay in a
// script world of its own, which the page cannot reach; only that world can
// post to the native handler.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__FW__')) return;

  // Taken now, before any page script can replace them.
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isView = ArrayBuffer.isView;
  const fromCharCode = String.fromCharCode;
  const toBase64 = btoa;
  const Prom = Promise;
  const MapCtor = Map;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;

  const pending = new MapCtor();
  const callbacks = new MapCtor();
  let nextCall = 1;
  let nextCallback = 1;

  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return toBase64(text);
  }

  function invoke(name, args) {
    return new Prom(function (resolve, reject) {
      const id = nextCall++;
      let text;
      try {
        const bytes = bytesOf(args);
        text = bytes
          ? stringify({ i: id, c: String(name), b: base64(bytes) })
          : stringify({ i: id, c: String(name), a: args === undefined ? {} : args });
      } catch (e) {
        reject('the arguments cannot be sent: ' + String(e));
        return;
      }
      mapSet.call(pending, id, { resolve: resolve, reject: reject });
      dispatch.call(doc, new Custom('__fw_call', { detail: text }));
    });
  }

  listen.call(doc, '__fw_reply', function (event) {
    let reply;
    try {
      reply = parse(event.detail);
    } catch (e) {
      return;
    }
    const call = mapGet.call(pending, reply.i);
    if (!call) return;
    mapDelete.call(pending, reply.i);
    if (reply.ok) call.resolve(reply.v);
    else call.reject(reply.v);
  });

  function transformCallback(fn, once) {
    const id = nextCallback++;
    mapSet.call(callbacks, id, { fn: fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    mapDelete.call(callbacks, id);
  }

  // Native code calls a page callback by running this with its id.
  function runCallback(id, payload) {
    const entry = mapGet.call(callbacks, id);
    if (!entry) return;
    if (entry.once) mapDelete.call(callbacks, id);
    try {
      entry.fn(payload);
    } catch (e) {
      // A failing handler must not stop the others.
    }
  }

  const event = freeze({
    listen: function (name, handler, options) {
      const target = options && options.target !== undefined ? options.target : { kind: 'Any' };
      const handlerId = transformCallback(handler, false);
      return invoke('plugin:event|listen', { event: name, target: target, handler: handlerId }).then(
        function (eventId) {
          return function unlisten() {
            unregisterCallback(handlerId);
            return invoke('plugin:event|unlisten', { event: name, eventId: eventId });
          };
        },
      );
    },
    unlisten: function (name, eventId) {
      return invoke('plugin:event|unlisten', { event: name, eventId: eventId });
    },
    emit: function (name, payload) {
      return invoke('plugin:event|emit', { event: name, payload: payload });
    },
  });

  defineProperty(window, '__FW__', {
    value: freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      event: event,
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
