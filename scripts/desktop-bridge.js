// Desktop bridge. The service's panels speak the "kavro.tts." message
// protocol with the frame above them; in a top-level desktop window that is
// the page's own window, where this block answers them with the shell's
// speech commands. When speech is not available it never answers the
// panels' ping, and they keep their own speech. It also marks the page as
// running in the desktop shell. Installs itself at most once per page, calls
// the shell only through the framework's page-side invoke function, and
// swallows every failure so that it cannot break a page.
(function () {
  'use strict';
  try {
    if (window.__KAVRO_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__KAVRO_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__KAVRO_DESKTOP__ = true;
  } catch (e) {
    return;
  }

  // The service domain: the service host without its first label. Written
  // in when the program is built.
  var SERVICE_DOMAIN = '@KAVRO_SERVICE_DOMAIN@';
  var MAX_TEXT = 400;
  var FAMILY = 'kavro.tts.';
  var DEFAULT_LANG = 'fa-IR';

  // Taken now, before any page script can replace them.
  var resolved = Promise.resolve.bind(Promise);
  var URLCtor = URL;
  var ownOrigin = String(window.location.origin);

  // Per page: whether the probe was started, and its answer once it came.
  var probed = false;
  var available = false;

  function ignore() {}

  // The framework's invoke, or nothing when it is missing or throws.
  function invoke(command, args) {
    try {
      var api = window.__FW__;
      if (!api || typeof api.invoke !== 'function') return undefined;
      return api.invoke(command, args);
    } catch (e) {
      return undefined;
    }
  }

  function awaitable(value) {
    return value !== null && (typeof value === 'object' || typeof value === 'function') &&
        typeof value.then === 'function';
  }

  // Calls whose answers are not looked at; a rejection must not surface on
  // the page as an unhandled one.
  function fire(command, args) {
    try {
      var pending = invoke(command, args);
      if (awaitable(pending)) pending.then(ignore, ignore);
    } catch (e) {
      // ignored
    }
  }

  function trusted(origin) {
    try {
      if (origin === ownOrigin) return true;
      var host = new URLCtor(origin).hostname;
      return host === SERVICE_DOMAIN || host.endsWith('.' + SERVICE_DOMAIN) ||
          host === 'localhost' || host === '127.0.0.1';
    } catch (e) {
      return false;
    }
  }

  // A promise of whether speech is available. Only the first call asks the
  // shell; later ones get the answer so far (false while it is on its way).
  function probe() {
    if (probed) return resolved(available);
    probed = true;
    var pending = invoke('tts_available', {});
    if (!awaitable(pending)) {
      available = false;
      return resolved(false);
    }
    return resolved(pending).then(
      function (answer) {
        available = !!answer;
        return available;
      },
      function () {
        available = false;
        return false;
      },
    );
  }

  // The first MAX_TEXT UTF-16 code units, less one when the cut would split
  // a surrogate pair: a lone surrogate cannot cross the command bridge, and
  // the whole text would go unspoken.
  function cut(text) {
    if (text.length <= MAX_TEXT) return text;
    var last = text.charCodeAt(MAX_TEXT - 1);
    var next = text.charCodeAt(MAX_TEXT);
    var split = last >= 0xd800 && last <= 0xdbff && next >= 0xdc00 && next <= 0xdfff;
    return text.slice(0, split ? MAX_TEXT - 1 : MAX_TEXT);
  }

  function speak(data) {
    var text = typeof data.text === 'string' ? cut(data.text).trim() : '';
    if (!text) return;
    var lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
    var rate = typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
    probe().then(function (ok) {
      if (ok) fire('tts_speak', { text: text, lang: lang, rate: rate });
    }, ignore);
  }

  function pong(event) {
    var source = event.source;
    var origin = event.origin;
    probe().then(function (ok) {
      if (!ok) return;
      try {
        (source || window).postMessage({ type: 'kavro.tts.pong' }, origin === 'null' ? '*' : origin);
      } catch (e) {
        // ignored
      }
    }, ignore);
  }

  function onMessage(event) {
    try {
      var data = event.data;
      if (!data || typeof data !== 'object') return;
      var type = data.type;
      if (typeof type !== 'string' || type.indexOf(FAMILY) !== 0) return;
      if (!trusted(event.origin)) return;
      if (type === 'kavro.tts.speak') {
        speak(data);
      } else if (type === 'kavro.tts.stop') {
        if (available) fire('tts_stop', {});
      } else if (type === 'kavro.tts.ping') {
        pong(event);
      }
    } catch (e) {
      // ignored
    }
  }

  try {
    window.addEventListener('message', onMessage, true);
  } catch (e) {
    // ignored
  }
})();
