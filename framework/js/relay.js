// The framework's relay, run in a script world of its own in every frame.
// Page scripts cannot run in this world, so only this script can post to the
// native handler. It passes each call on with the address of the document
// that made it and whether that document is the web view's top frame; the
// native side answers only the top frame.
(function () {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__fw;
  if (!handler) return;
  const top = window === window.top;
  document.addEventListener('__fw_call', function (event) {
    const text = event.detail;
    if (typeof text !== 'string') return;
    // The page API writes the call's id first: {"i":ID,...}
    const head = /^\{"i":(\d+),/.exec(text);
    if (!head) return;
    const id = Number(head[1]);
    handler.postMessage({ m: text, u: document.URL, t: top }).then(
      function (answer) {
        document.dispatchEvent(
          new CustomEvent('__fw_reply', { detail: '{"i":' + JSON.stringify(id) + ',' + answer.slice(1) }),
        );
      },
      function (error) {
        document.dispatchEvent(
          new CustomEvent('__fw_reply', {
            detail: JSON.stringify({ i: id, ok: false, v: String(error && error.message ? error.message : error) }),
          }),
        );
      },
    );
  });
})();
