// The framework's page API, injected into every frame of every page before
// the page's own scripts. It is the page's only way to the native side:
//   __FW__.invoke(name, args)          -> Promise of the command's answer
//   __FW__.transformCallback(fn, once) -> id of a callback native code can call
//   __FW__.unregisterCallback(id)
//   __FW__.runCallback(id, payload)    runs the page's own callback
//   __FW__.deliver(token, id, text)    how native code runs one (see below)
//   __FW__.event.listen / unlisten / emit / emitTo
// The framework wraps this text in a function of one argument, `secret`: the
// process's bridge key, which the native side requires with every call. It
// lives only in this closure, so a script of the page (or of any frame)
// posting to the message handler itself is refused. Each call says whether
// it comes from the web view's top frame and from which document; the
// native side answers only the top frame.
//
// The document's token, made here before any script of the page runs, lives
// in this closure too. It goes with every call, and the native side calls a
// page callback only through deliver(token, id, payloadText): a callback
// script that reaches another document (one that the web view committed
// before the native side heard of it) finds another token there and does
// nothing; its payload is not even parsed. The page API also tells the
// native side when its document starts, is hidden (kept by the back-forward
// cache or not) and is shown again from that cache, so that what the
// document made lives exactly as long as the document.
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
// Methods as plain functions, so that no later change of a prototype (of
// Function.prototype.call, say) is ever called on the way.
const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const mapGet = uncurry(Map.prototype.get);
const mapSet = uncurry(Map.prototype.set);
const mapDelete = uncurry(Map.prototype.delete);
const persistedOf = uncurry(
  Object.getOwnPropertyDescriptor(PageTransitionEvent.prototype, 'persisted').get,
);
const addListener = uncurry(EventTarget.prototype.addEventListener);

// 128 random bits as 32 hexadecimal digits.
const token = (function () {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  const digits = '0123456789abcdef';
  let text = '';
  for (let i = 0; i < bytes.length; i++) text += digits[bytes[i] >> 4] + digits[bytes[i] & 15];
  return text;
})();
const head = secret + (isTop ? '\n1\n' : '\n0\n') + token + '\n';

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

// One call: KEY \n TOP \n TOKEN \n DOCUMENT-URL \n {"c":NAME,"a":ARGS} or
// {"c":NAME,"b":BASE64}. The answer is the JSON text {"ok":BOOL,"v":VALUE},
// or null for a command that answered null.
// A report on the document (shown; hidden and kept, or hidden and gone): the
// same head, then "!shown", "!kept" or "!gone".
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
    if (answer === null) return null;
    const reply = parse(answer);
    if (reply.ok) return reply.v;
    throw reply.v;
  });
}

function transformCallback(fn, once) {
  const id = nextCallback++;
  mapSet(callbacks, id, { fn: fn, once: !!once });
  return id;
}

function unregisterCallback(id) {
  mapDelete(callbacks, id);
}

// Runs the page's callback `id` with `payload`.
function runCallback(id, payload) {
  const entry = mapGet(callbacks, id);
  if (!entry) return;
  if (entry.once) mapDelete(callbacks, id);
  try {
    entry.fn(payload);
  } catch (e) {
    // A failing handler must not stop the others.
  }
}

// Native code calls a page callback by running this with the token of the
// document it is for, the callback's id and the payload as JSON text.
function deliver(forToken, id, payloadText) {
  if (forToken !== token) return;
  if (!mapGet(callbacks, id)) return;
  let payload;
  try {
    payload = parse(payloadText);
  } catch (e) {
    return;
  }
  runCallback(id, payload);
}

function tell(news) {
  post(head + documentUrl() + '\n!' + news);
}

if (isTop) {
  // Listeners of the page API's own, before any of the page: a page cannot
  // stop them, and only events of the browser itself count.
  addListener(
    window,
    'pagehide',
    function (e) {
      if (e.isTrusted) tell(persistedOf(e) ? 'kept' : 'gone');
    },
    true,
  );
  addListener(
    window,
    'pageshow',
    function (e) {
      if (e.isTrusted && persistedOf(e)) tell('shown');
    },
    true,
  );
  tell('shown');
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
    deliver: deliver,
    event: event,
  }),
  writable: false,
  enumerable: false,
  configurable: false,
});
