// The page's state and its wiring: form values in, payload and preview out, pictures read.

import { texts } from './texts.js';
import { buildPayload, kindIds, crlfKinds, toCrlf } from './payloads.js';
import { kindFields, emptyValues, readSettings, defaultSettings } from './forms.js';
import { apiUrls } from './apiUrls.js';
import { measure, fullness } from './capacity.js';
import { pictureFileName } from './fileName.js';
import { looksLikeAddress } from './reading.js';
import { preparePicture, PictureError } from './downscale.js';
import * as chartd from './chartd.js';
import { createView, showKind, showFieldError, setStatus, showAddresses, showDecoded } from './view.js';

// Long enough to let a word be typed, short enough to feel live.
const kPreviewDelay = 250;

const view = createView(document.getElementById('app'));
const { make, preview, addresses, reader } = view;

const state = {
  kind: 'text',
  values: Object.fromEntries(kindIds.map((kind) => [kind, emptyValues(kind)])),
  // Fields whose errors show: those the user has left or changed, so that an empty field is not
  // called wrong before it was filled in.
  touched: Object.fromEntries(kindIds.map((kind) => [kind, new Set()])),
  touchedSettings: new Set(),
  built: { text: '', errors: {}, label: '' },
  // Whether the payload was changed by hand since the form last built it.
  edited: false,
  settings: { ...defaultSettings },
  settingsErrors: {},
  // The preview's PNG: { blob, url, key } where key names the text and settings it shows.
  picture: null,
  previewRequest: null,
  previewTimer: 0,
  canDraw: false,
};

const pictureKey = (settings, text) => JSON.stringify([settings, text]);

/** The payload to draw: the form's, or the text area's once the user changed it. */
function currentText() {
  if (!state.edited) return state.built.text;
  const typed = make.payload.control.value;
  // A text area hands its lines back with LF; vCard and iCalendar lines end with CRLF.
  return crlfKinds.has(state.kind) ? toCrlf(typed) : typed;
}

function errorMessage(kind, name, code) {
  if (code === 'required' || code === 'nameOrOrg') return texts.fields[kind][name].required;
  return texts.errors[code];
}

function showFormErrors() {
  const { kind } = state;
  const values = state.values[kind];
  for (const def of kindFields[kind]) {
    const entry = make.forms[kind].fields[def.name];
    const code = state.touched[kind].has(def.name) ? state.built.errors[def.name] : null;
    showFieldError(entry, code ? errorMessage(kind, def.name, code) : null);
    if (def.showWhen) entry.group.hidden = !def.showWhen(values);
  }
  for (const [name, entry] of Object.entries(make.settings)) {
    const code = state.touchedSettings.has(name) ? state.settingsErrors[name] : null;
    showFieldError(entry, code ? texts.errors[code] : null);
  }
}

function showCapacity() {
  const text = currentText();
  const { capacity } = make;
  if (text === '') {
    capacity.replaceChildren();
    capacity.dataset.fullness = 'fits';
    return;
  }
  const measured = measure(text, state.settings.level, state.settings.charset);
  const full = fullness(measured);
  capacity.dataset.fullness = full;
  capacity.textContent = texts.payload.capacity(measured, state.settings.level);
  if (full === 'over') capacity.append(` ${texts.payload.over}`);
}

/** Builds the payload from the form again, and shows it. */
function rebuild() {
  state.built = buildPayload(state.kind, state.values[state.kind]);
  state.edited = false;
  make.payload.control.value = state.built.text;
  refresh();
}

/** Shows errors and the count now, and asks for a preview once typing pauses. */
function refresh() {
  showFormErrors();
  showCapacity();
  clearTimeout(state.previewTimer);
  state.previewTimer = setTimeout(updatePreview, kPreviewDelay);
}

function setActions(enabled) {
  state.canDraw = enabled;
  preview.download.disabled = !enabled;
  preview.copy.disabled = !enabled;
}

function clearPicture() {
  if (state.picture) URL.revokeObjectURL(state.picture.url);
  state.picture = null;
  preview.image.hidden = true;
  preview.image.removeAttribute('src');
  preview.frame.classList.remove('has-picture');
}

function setBusy(busy) {
  preview.frame.classList.toggle('is-busy', busy);
  preview.frame.setAttribute('aria-busy', String(busy));
}

async function updatePreview() {
  state.previewRequest?.abort();
  state.previewRequest = null;
  setBusy(false);
  const text = currentText();
  const { settings, settingsErrors } = state;
  const settingsWrong = Object.keys(settingsErrors).length > 0;
  showAddresses(view, text === '' || settingsWrong ? [] : apiUrls(window.location.origin, settings, text), settings);
  if (text === '' || settingsWrong) {
    clearPicture();
    setActions(false);
    let message = texts.preview.empty;
    if (settingsWrong) message = texts.preview.settingsErrors;
    else if (make.form.querySelector('[aria-invalid="true"]')) message = texts.preview.formErrors;
    setStatus(preview.status, message, 'info');
    return;
  }
  const key = pictureKey(settings, text);
  if (state.picture?.key === key) return;

  const request = new AbortController();
  state.previewRequest = request;
  setBusy(true);
  try {
    const reasons = await chartd.validate(settings, text, request.signal);
    if (reasons.length > 0) {
      clearPicture();
      setActions(false);
      setStatus(preview.status, texts.preview.refused, 'error', reasons);
      return;
    }
    const blob = await chartd.picture(settings, text, 'png', request.signal);
    clearPicture();
    state.picture = { blob, url: URL.createObjectURL(blob), key };
    preview.image.src = state.picture.url;
    preview.image.width = settings.size;
    preview.image.height = settings.size;
    preview.image.hidden = false;
    preview.frame.classList.add('has-picture');
    setActions(true);
    setStatus(preview.status, texts.preview.ready(settings.size), 'ok');
  } catch (error) {
    if (error.name === 'AbortError') return;
    clearPicture();
    setActions(false);
    setStatus(preview.status, failureMessage(error, texts.preview), 'error');
  } finally {
    if (state.previewRequest === request) {
      state.previewRequest = null;
      setBusy(false);
    }
  }
}

function failureMessage(error, words) {
  if (error instanceof chartd.ChartdError) return error.status === 0 ? words.unreachable : words.failed(error.status, error.message);
  return words.failed(0, error.message);
}

/** The picture in the chosen format for what the page shows now: the preview's own when it is that. */
function currentPicture(format) {
  const text = currentText();
  if (format === 'png' && state.picture?.key === pictureKey(state.settings, text)) return Promise.resolve(state.picture.blob);
  return chartd.picture(state.settings, text, format);
}

async function download() {
  const { format } = state.settings;
  const name = pictureFileName(state.kind, state.edited ? '' : state.built.label, format);
  try {
    const blob = await currentPicture(format);
    const url = URL.createObjectURL(blob);
    const link = Object.assign(document.createElement('a'), { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    // Revoked later: some browsers still read the URL after click() returns.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    setStatus(preview.actionStatus, texts.actions.downloaded(name));
  } catch (error) {
    const reason = error instanceof chartd.ChartdError && error.status === 0 ? texts.preview.unreachable : error.message;
    setStatus(preview.actionStatus, texts.actions.downloadFailed(reason), 'error');
  }
}

const canCopyPictures = typeof window.ClipboardItem === 'function' && typeof navigator.clipboard?.write === 'function';

async function copyPicture() {
  try {
    // The item takes the promise, so that the copy stays within the click's permission.
    await navigator.clipboard.write([new window.ClipboardItem({ 'image/png': currentPicture('png') })]);
    setStatus(preview.actionStatus, texts.actions.copied);
  } catch {
    setStatus(preview.actionStatus, texts.actions.copyFailed, 'error');
  }
}

// Without the asynchronous clipboard (a page not served from localhost or HTTPS), the older
// command still copies a selected text.
function copyWithSelection(text) {
  const area = Object.assign(document.createElement('textarea'), { value: text, readOnly: true });
  area.className = 'visually-hidden';
  const focused = document.activeElement;
  document.body.append(area);
  area.select();
  const copied = document.execCommand('copy');
  area.remove();
  focused?.focus();
  return copied;
}

async function copyText(text, statusElement, message) {
  let copied = false;
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      copied = true;
    } else {
      copied = copyWithSelection(text);
    }
  } catch {
    copied = false;
  }
  setStatus(statusElement, copied ? message : texts.copyFailed, copied ? 'ok' : 'error');
}

// Reading pictures.

let readRequest = null;
let thumbUrl = null;

function showThumb(blob) {
  if (thumbUrl) URL.revokeObjectURL(thumbUrl);
  thumbUrl = blob ? URL.createObjectURL(blob) : null;
  reader.thumb.hidden = !blob;
  if (thumbUrl) reader.thumb.src = thumbUrl;
  else reader.thumb.removeAttribute('src');
}

async function readPicture(file, name) {
  readRequest?.abort();
  const request = new AbortController();
  readRequest = request;
  reader.results.replaceChildren();
  showThumb(null);
  setStatus(reader.status, texts.reader.reading(name), 'busy');
  let force = false;
  for (;;) {
    let prepared;
    try {
      prepared = await preparePicture(file, { force });
    } catch (error) {
      if (readRequest !== request) return;
      const undecodable = error instanceof PictureError && error.reason === 'undecodable';
      setStatus(reader.status, undecodable ? texts.reader.notPicture : texts.reader.tooLarge, 'error');
      return;
    }
    if (readRequest !== request) return;
    showThumb(prepared.blob);
    try {
      const decoded = await chartd.read(prepared.blob, request.signal);
      setStatus(reader.status, decoded.length ? texts.reader.found(decoded.length) : texts.reader.none, decoded.length ? 'ok' : 'info');
      showDecoded(view, decoded, looksLikeAddress, (text, n) => copyText(text, reader.status, texts.reader.copied(n)));
      return;
    } catch (error) {
      if (error.name === 'AbortError') return;
      // A file chartd refuses as it is (CMYK, a progressive JPEG too large to decode) may read once
      // the browser has drawn it again.
      if (error instanceof chartd.ChartdError && error.status === 400 && !prepared.redrawn && !force) {
        force = true;
        continue;
      }
      let message = texts.reader.unreachable;
      if (error instanceof chartd.ChartdError && error.status === 503) message = texts.reader.busy(error.message);
      else if (error instanceof chartd.ChartdError && error.status !== 0) message = texts.reader.refused(error.message);
      else if (!(error instanceof chartd.ChartdError)) message = texts.reader.refused(error.message);
      setStatus(reader.status, message, 'error');
      return;
    }
  }
}

function readFromPage(file, name) {
  readPicture(file, name);
  const box = reader.section.getBoundingClientRect();
  if (box.top > window.innerHeight || box.bottom < 0) {
    const smooth = !window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    reader.section.scrollIntoView({ behavior: smooth ? 'smooth' : 'auto', block: 'start' });
  }
}

const imageFile = (list) => [...(list ?? [])].find((file) => file.type.startsWith('image/')) ?? null;
const isEditable = (target) => target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));

// Wiring.

function readForm(kind, name) {
  const { control } = make.forms[kind].fields[name];
  state.values[kind][name] = control.type === 'checkbox' ? control.checked : control.value;
}

function readSettingsForm() {
  const raw = Object.fromEntries(Object.entries(make.settings).map(([name, entry]) => [name, entry.control.value]));
  ({ settings: state.settings, errors: state.settingsErrors } = readSettings(raw));
  preview.download.textContent = texts.actions.download(state.settings.format);
}

function onFormEvent(event) {
  const { target } = event;
  if (target.name === 'kind') {
    state.kind = target.value;
    showKind(view, state.kind);
    rebuild();
  } else if (target === make.payload.control) {
    state.edited = true;
    refresh();
  } else if (make.settings[target.name]?.control === target) {
    if (event.type === 'change') state.touchedSettings.add(target.name);
    readSettingsForm();
    refresh();
  } else {
    const panel = target.closest('.panel');
    if (!panel) return;
    if (event.type === 'change') state.touched[panel.dataset.kind].add(target.name);
    readForm(panel.dataset.kind, target.name);
    rebuild();
  }
}

function onFocusOut(event) {
  const { target } = event;
  const panel = target.closest?.('.panel');
  if (panel && target.name) state.touched[panel.dataset.kind].add(target.name);
  else if (make.settings[target.name]?.control === target) state.touchedSettings.add(target.name);
  else return;
  showFormErrors();
}

function start() {
  for (const [name, entry] of Object.entries(make.settings)) {
    entry.control.value = String(defaultSettings[name]);
    entry.refresh();
  }
  readSettingsForm();
  for (const kind of kindIds) {
    for (const [name, entry] of Object.entries(make.forms[kind].fields)) {
      const value = state.values[kind][name];
      if (typeof value === 'boolean') entry.control.checked = value;
      else entry.control.value = value;
    }
  }
  if (!canCopyPictures) {
    preview.copy.hidden = true;
    preview.copy.after(Object.assign(document.createElement('p'), { className: 'hint', textContent: texts.actions.copyUnsupported }));
  }

  make.form.addEventListener('input', onFormEvent);
  make.form.addEventListener('change', onFormEvent);
  make.form.addEventListener('focusout', onFocusOut);
  make.form.addEventListener('submit', (event) => {
    event.preventDefault();
    clearTimeout(state.previewTimer);
    updatePreview();
  });
  preview.download.addEventListener('click', download);
  preview.copy.addEventListener('click', copyPicture);
  for (const [api, row] of Object.entries(addresses.rows)) {
    row.copy.addEventListener('click', () => copyText(row.url.textContent, addresses.copyStatus, texts.addresses.copied(api)));
  }

  reader.input.addEventListener('change', () => {
    const file = reader.input.files[0];
    if (file) readPicture(file, file.name);
    reader.input.value = '';
  });
  document.addEventListener('paste', (event) => {
    const file = imageFile(event.clipboardData?.files);
    if (!file || (isEditable(event.target) && !reader.section.contains(event.target))) return;
    event.preventDefault();
    readFromPage(file, texts.reader.pasted);
  });
  const dragsFiles = (event) => event.dataTransfer?.types.includes('Files');
  document.addEventListener('dragover', (event) => {
    if (!dragsFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    document.body.classList.add('is-dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('is-dragging');
  });
  document.addEventListener('drop', (event) => {
    if (!dragsFiles(event)) return;
    event.preventDefault();
    document.body.classList.remove('is-dragging');
    const file = imageFile(event.dataTransfer.files) ?? event.dataTransfer.files[0];
    if (file) readFromPage(file, file.name);
  });

  showKind(view, state.kind);
  rebuild();
}

start();
