// Launcher scope guard. A window shows its own panel of the service and
// nothing else: when a top-level page of the window's own host is the
// launcher's entry page, or was opened from it, the window goes back to its
// start address (__KV_PANEL_URL). A loop guard stops it from bouncing for
// ever when the start address itself ends on the launcher. Runs at most once
// per page, and no failure of it is visible to the page.
(function () {
  'use strict';

  // A query with any of these keys is a sign-in or hand-off address.
  var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'kavro_sso', 'signin', 'login', 'ticket'];
  var LAUNCHER_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
  // The browser panel may open anything.
  var BROWSER_PANEL = '/app/browser';
  var BOUNCE_KEY = 'kavro.scope.bounce';
  var MAX_BOUNCES = 3;
  var BOUNCE_WINDOW_MS = 15000;
  // Without session storage the count travels in the address.
  var BOUNCE_PARAM = 'kvb';
  var MAX_PARAM_BOUNCES = 2;

  var URLCtor = URL;

  function isLauncherPath(path) {
    return LAUNCHER_PATHS.indexOf(path) !== -1;
  }

  // Same scheme, host and port.
  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
  }

  // Where a window that started at `start` should go from `here`, opened
  // from `referrer` (may be empty): the start address, or '' to stay.
  function scopeTarget(start, here, referrer) {
    var startUrl;
    var hereUrl;
    try {
      startUrl = new URLCtor(String(start));
      hereUrl = new URLCtor(String(here));
    } catch (e) {
      return '';
    }
    if (!sameOrigin(hereUrl, startUrl)) return '';
    var own = /^\/app\/[^\/]+/.exec(startUrl.pathname);
    if (!own) return '';
    var panel = own[0];
    if (panel === BROWSER_PANEL) return '';
    var path = hereUrl.pathname;
    if (path === panel || path.indexOf(panel + '/') === 0) return '';
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (hereUrl.searchParams.has(KEEP_PARAMS[i])) return '';
    }
    if (isLauncherPath(path)) return startUrl.href;
    if (referrer) {
      try {
        var from = new URLCtor(String(referrer));
        if (sameOrigin(from, startUrl) && isLauncherPath(from.pathname)) return startUrl.href;
      } catch (e) {
        // not an address: no decision from it
      }
    }
    return '';
  }

  // At most MAX_BOUNCES returns while each record is younger than
  // BOUNCE_WINDOW_MS. Throws when session storage is unusable or holds
  // something that is not JSON.
  function bounceCountedInStorage(target) {
    var storage = window.sessionStorage;
    var now = Date.now();
    var n = 0;
    var stored = storage.getItem(BOUNCE_KEY);
    if (stored !== null && stored !== undefined) {
      var record = JSON.parse(stored);
      if (record && typeof record === 'object' && typeof record.t === 'number' &&
          now - record.t < BOUNCE_WINDOW_MS && typeof record.n === 'number') {
        n = record.n | 0;
      }
    }
    if (n >= MAX_BOUNCES) return;
    storage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
    window.location.replace(target);
  }

  // The count so far is the "kvb" parameter of the current address.
  function bounceCountedInAddress(target, here) {
    var found = /[?&]kvb=(\d*)/.exec(here);
    var seen = found ? Number(found[1]) | 0 : 0;
    if (seen >= MAX_PARAM_BOUNCES) return;
    var next = new URLCtor(target);
    next.searchParams.set(BOUNCE_PARAM, String(seen + 1));
    window.location.replace(next.href);
  }

  try {
    if (window.__KV_SCOPE_GUARD__) return;
    window.__KV_SCOPE_GUARD__ = true;
    window.__kvScopeTarget = scopeTarget;

    if (window.top !== window.self) return;
    var start = window.__KV_PANEL_URL;
    if (typeof start !== 'string' || !start) return;
    var here = String(window.location.href);
    var referrer = '';
    try {
      referrer = document.referrer ? String(document.referrer) : '';
    } catch (e) {
      referrer = '';
    }
    var target = scopeTarget(start, here, referrer);
    if (!target) return;
    try {
      bounceCountedInStorage(target);
    } catch (e) {
      try {
        bounceCountedInAddress(target, here);
      } catch (e2) {
        // the page stays
      }
    }
  } catch (e) {
    // the page stays
  }
})();
