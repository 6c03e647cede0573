/* Progress and Cancel of a report run, for the pages that start one: the
   report list (a report's name and its PDF, CSV and Excel links), the
   parameters page (Run Report, or Enter in a field), the preview (Show
   All, Show Pages, PDF, CSV, Excel) and the designer, whose Report Preview
   starts its run with the event "runstart" on the document, whose
   detail.id this script fills with the run's id (toolbar.js).

   A run shows at once a "Running..." box with the seconds it has taken and
   a Cancel button; a PDF's box adds the pages written so far, which it asks
   the server for every second ("runprogress", the run's id). Each run carries an id of its own ("runid"); Cancel stops
   the browser's request and asks the server to stop the run of that id
   ("cancelrun", with the page's change token). The page stays usable; the
   event "runcancelled" on the document tells the page's own script.

   A run answered with a page replaces this one. A run answered with a file
   (a download) leaves this page where it was: the server then sets the
   cookie "rundone" to the run's id, and the box goes once it is seen. */

var run = null; /* { id, started, timer, pages, asking, asked } while a run is on its way */

function newRunId() {
  var bytes = new Uint8Array(16);
  window.crypto.getRandomValues(bytes);
  var id = '';
  for (var i = 0; i < bytes.length; i++) {
    id += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
  }
  return id;
}

function cookieValue(name) {
  var parts = document.cookie ? document.cookie.split(';') : [];
  for (var i = 0; i < parts.length; i++) {
    var part = parts[i].replace(/^\s+/, '');
    if (part.indexOf(name + '=') === 0) {
      return decodeURIComponent(part.substring(name.length + 1));
    }
  }
  return '';
}

function clearRunDone() {
  document.cookie = 'rundone=; expires=Thu, 01 Jan 1970 00:00:00 GMT; SameSite=Lax';
}

function box() {
  var outer = document.getElementById('runprogress');
  if (outer) {
    return outer;
  }
  outer = document.createElement('div');
  outer.id = 'runprogress';
  outer.setAttribute('role', 'dialog');
  outer.setAttribute('aria-modal', 'true');
  outer.setAttribute('aria-labelledby', 'runprogresstext');
  var inner = document.createElement('div');
  inner.id = 'runprogressbox';
  var spinner = document.createElement('span');
  spinner.className = 'runspinner';
  var text = document.createElement('span');
  text.id = 'runprogresstext';
  text.setAttribute('aria-live', 'polite');
  var cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.id = 'runcancel';
  cancel.textContent = 'Cancel';
  cancel.addEventListener('click', cancelRun);
  inner.appendChild(spinner);
  inner.appendChild(text);
  inner.appendChild(cancel);
  outer.appendChild(inner);
  document.body.appendChild(outer);
  return outer;
}

/* The pages the server has written for the run, one question at a time. */
function askPages() {
  if (!run || run.asking || !window.fetch || Date.now() - run.asked < 1000) {
    return;
  }
  var asked = run;
  asked.asking = true;
  asked.asked = Date.now();
  var url = new URL(formUrl(), window.location.href);
  url.search = '?runprogress=' + encodeURIComponent(asked.id);
  window.fetch(url.href, { credentials: 'same-origin', cache: 'no-store' })
    .then(function (answer) {
      return answer.status === 200 ? answer.json() : null;
    })
    .then(function (progress) {
      if (progress && typeof progress.pages === 'number' && progress.pages > asked.pages) {
        asked.pages = progress.pages;
      }
    })
    .catch(function () { /* the next question may be answered */ })
    .then(function () {
      asked.asking = false;
    });
}

function showProgress() {
  if (!run) {
    return;
  }
  askPages();
  var seconds = Math.floor((Date.now() - run.started) / 1000);
  document.getElementById('runprogresstext').textContent =
    'Running\u2026 ' + seconds + ' s' +
    (run.pages > 0 ? ', ' + run.pages + (run.pages === 1 ? ' page' : ' pages') + ' written' : '');
  /* A download does not replace the page: the server's cookie says it came. */
  if (cookieValue('rundone') === run.id) {
    clearRunDone();
    endRun();
  }
}

/* Shows the box for a new run and gives its id. */
function startRun() {
  endRun();
  run = { id: newRunId(), started: Date.now(), timer: 0, pages: 0, asking: false, asked: 0 };
  var outer = box();
  outer.style.display = 'flex';
  showProgress();
  run.timer = window.setInterval(showProgress, 250);
  document.getElementById('runcancel').focus();
  return run.id;
}

function endRun() {
  if (run && run.timer) {
    window.clearInterval(run.timer);
  }
  run = null;
  var outer = document.getElementById('runprogress');
  if (outer) {
    outer.style.display = 'none';
  }
}

function changeToken() {
  var field = document.querySelector('input[name="csrftoken"]');
  return field ? field.value : '';
}

function formUrl() {
  var form = document.forms[0];
  return form && form.getAttribute('action') ? form.getAttribute('action') : window.location.pathname;
}

/* Stops the browser's request (its connection closes, which the server
   notices) and tells the server to stop the run all the same, for a
   connection that stays open on the way (a proxy). */
function cancelRun() {
  if (!run) {
    return;
  }
  var id = run.id;
  endRun();
  window.stop();
  var body = 'cancelrun=' + encodeURIComponent(id) +
    '&csrftoken=' + encodeURIComponent(changeToken());
  try {
    window.fetch(formUrl(), {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: body,
      credentials: 'same-origin',
      keepalive: true
    }).catch(function () { /* the closed connection has stopped it */ });
  } catch (e) { /* no fetch: the closed connection stops the run */ }
  var fields = document.querySelectorAll('input[name="runid"]');
  for (var i = 0; i < fields.length; i++) {
    fields[i].parentNode.removeChild(fields[i]);
  }
  /* The page's own script may have something to put back. */
  document.dispatchEvent(new Event('runcancelled'));
}

/* The form's field "runid", made when missing. */
function setRunField(form, id) {
  var field = form.querySelector('input[name="runid"]');
  if (!field) {
    field = document.createElement('input');
    field.type = 'hidden';
    field.name = 'runid';
    form.appendChild(field);
  }
  field.value = id;
}

function isParametersForm(form) {
  return !!(form && form.querySelector('input[name="parametersloaded"]') &&
    form.querySelector('input[name="previewtype"]'));
}

var runButtons = { singlepage: true, pagereport: true, outputformat: true };

/* A link that runs a report: the report list's names and output links. */
function runLinkUrl(link) {
  var href = link.getAttribute('href') || '';
  if (/^\s*javascript:/i.test(href)) {
    return null;
  }
  var url;
  try {
    url = new URL(link.href, window.location.href);
  } catch (e) {
    return null;
  }
  if (url.origin !== window.location.origin || !url.searchParams.get('previewtype')) {
    return null;
  }
  return url;
}

function onClick(event) {
  if (event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.metaKey ||
      event.shiftKey || event.altKey) {
    return;
  }
  var link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
  if (!link || (link.target && link.target !== '_self')) {
    return;
  }
  var url = runLinkUrl(link);
  if (url) {
    event.preventDefault();
    url.searchParams.set('runid', startRun());
    window.location.assign(url.href);
    return;
  }
  /* The parameters page's Run Report submits the form from its script,
     which fires no submit event: the field is set before it runs. */
  var form = document.forms[0];
  if (/submit\(\)/.test(link.getAttribute('href') || '') && isParametersForm(form)) {
    setRunField(form, startRun());
  }
}

function onSubmit(event) {
  var form = event.target;
  if (!form || form.tagName !== 'FORM') {
    return;
  }
  var submitter = event.submitter;
  var runs = isParametersForm(form) || !!(submitter && runButtons[submitter.name]);
  if (runs) {
    setRunField(form, startRun());
  } else {
    var field = form.querySelector('input[name="runid"]');
    if (field) {
      field.parentNode.removeChild(field);
    }
  }
}

document.addEventListener('click', onClick);
document.addEventListener('submit', onSubmit);
/* A page brought back by Back shows no run of before. */
window.addEventListener('pageshow', function () {
  endRun();
});
document.addEventListener('keydown', function (event) {
  if (run && event.key === 'Escape') {
    cancelRun();
  }
});

/* The designer's Report Preview starts its run itself. */
document.addEventListener('runstart', function (event) {
  event.detail.id = startRun();
});
