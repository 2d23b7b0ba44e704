// The framework's page API, injected into every frame of every page before
// the page's own scripts. It is the page's only way to the native side:
//   __FW__.invoke(name, args)          -> Promise of the command's answer
//   __FW__.transformCallback(fn, once) -> id of a callback native code can call
//   __FW__.unregisterCallback(id)
//   __FW__.event.listen / unlisten / emit / emitTo
// The framework wraps this text in a function of one argument, `secret`: the
// process's bridge key, which the native side requires with every call. It
// lives only in this closure, so a script of the page (or of any frame)
// posting to the message handler itself is refused. Each call says whether
// it comes from the web view's top frame and from which document; the
// native side answers only the top frame.
'use strict';
if (Object.prototype.hasOwnProperty.call(window, '__FW__')) return;
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__fw;
if (!handler) return;

// Taken now, before any page script can replace them.
const post = handler.postMessage.bind(handler);
const documentUrl = Object.getOwnPropertyDescriptor(Document.prototype, 'URL').get.bind(document);
const isTop = window === window.top;
const stringify = JSON.stringify;
const parse = JSON.parse;
const isView = ArrayBuffer.isView;
const fromCharCode = String.fromCharCode;
const toString = String;
const toBase64 = btoa;
const Prom = Promise;
const then = Promise.prototype.then;
const MapCtor = Map;
const freeze = Object.freeze;
const defineProperty = Object.defineProperty;
const mapGet = Map.prototype.get;
const mapSet = Map.prototype.set;
const mapDelete = Map.prototype.delete;
const head = secret + (isTop ? '\n1\n' : '\n0\n');

const callbacks = new MapCtor();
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

// One call: KEY \n TOP \n DOCUMENT-URL \n {"c":NAME,"a":ARGS} or {"c":NAME,"b":BASE64}.
// The answer is the JSON text {"ok":BOOL,"v":VALUE}.
function invoke(name, args) {
  let text;
  try {
    const bytes = bytesOf(args);
    text = bytes
      ? stringify({ c: toString(name), b: base64(bytes) })
      : stringify({ c: toString(name), a: args === undefined ? {} : args });
  } catch (e) {
    return Prom.reject('the arguments cannot be sent: ' + toString(e));
  }
  return then.call(post(head + documentUrl() + '\n' + text), function (answer) {
    const reply = parse(answer);
    if (reply.ok) return reply.v;
    throw reply.v;
  });
}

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
  listen: function (name, handlerFn, options) {
    const target = options && options.target !== undefined ? options.target : { kind: 'Any' };
    const handlerId = transformCallback(handlerFn, false);
    return then.call(
      invoke('plugin:event|listen', { event: name, target: target, handler: handlerId }),
      function (eventId) {
        return function unlisten() {
          unregisterCallback(handlerId);
          return invoke('plugin:event|unlisten', { event: name, eventId: eventId });
        };
      },
      function (error) {
        // No listener was made: its callback is not kept either.
        unregisterCallback(handlerId);
        throw error;
      },
    );
  },
  unlisten: function (name, eventId) {
    return invoke('plugin:event|unlisten', { event: name, eventId: eventId });
  },
  emit: function (name, payload) {
    return invoke('plugin:event|emit', { event: name, payload: payload });
  },
  // `target`: a web view's label, or {kind, label}.
  emitTo: function (target, name, payload) {
    return invoke('plugin:event|emit_to', { target: target, event: name, payload: payload });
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
