// The page's wiring: form in, payload and preview out; pictures read.

import { texts } from './texts.js';
import { buildPayload, crlfKinds, toCrlf } from './payloads.js';
import { kindFields, readSettings, defaultSettings } from './forms.js';
import { apiUrls } from './apiUrls.js';
import { measure, fullness } from './capacity.js';
import { pictureFileName } from './fileName.js';
import { looksLikeAddress } from './reading.js';
import { preparePicture } from './downscale.js';
import * as chartd from './chartd.js';
import { createView, showKind, showFieldError, setStatus, showAddresses, showDecoded } from './view.js';

const { make, preview, addresses, reader } = createView(document.getElementById('app'));

let kind = 'text';
let built = { text: '', errors: {}, label: '' };
let edited = false; // the payload was changed by hand since the form built it
let settings = { ...defaultSettings };
let settingsErrors = {};
let picture = null; // the preview: { blob, url, key }
let previewRequest = null;
let previewTimer = 0;
let readRequest = null;
// Controls left or changed once: only their errors show.
const touched = new Set();

const pictureKey = (text) => JSON.stringify([settings, text]);
const hasSettingsErrors = () => Object.keys(settingsErrors).length > 0;

/** The payload: the form's, or the text area's once changed (with CRLF again in vCards and events). */
function currentText() {
  if (!edited) return built.text;
  return crlfKinds.has(kind) ? toCrlf(make.payload.control.value) : make.payload.control.value;
}

const formValues = () => Object.fromEntries(Object.entries(make.forms[kind].fields)
  .map(([name, { control }]) => [name, control.type === 'checkbox' ? control.checked : control.value]));

function showErrors() {
  const values = formValues();
  for (const { name, showWhen } of kindFields[kind]) {
    const entry = make.forms[kind].fields[name];
    const code = touched.has(entry.control) && built.errors[name];
    showFieldError(entry, code && (texts.errors[code] ?? texts.fields[kind][name].required));
    if (showWhen) entry.group.hidden = !showWhen(values);
  }
  for (const [name, entry] of Object.entries(make.settings)) {
    showFieldError(entry, touched.has(entry.control) && texts.errors[settingsErrors[name]]);
  }
}

function showCapacity() {
  const text = currentText();
  const measured = measure(text, settings.level, settings.charset);
  const full = make.capacity.dataset.fullness = fullness(measured);
  make.capacity.textContent = text && `${texts.payload.capacity(measured, settings.level)}${full === 'over' ? ` ${texts.payload.over}` : ''}`;
}

function rebuild() {
  built = buildPayload(kind, formValues());
  edited = false;
  make.payload.control.value = built.text;
  make.payload.control.rows = Math.min(14, Math.max(6, built.text.split('\n').length));
  refresh();
}

/** Shows errors, count and addresses at once, and the preview once typing pauses (250 ms). */
function refresh() {
  const text = currentText();
  const nothing = text === '' || hasSettingsErrors();
  showErrors();
  showCapacity();
  showAddresses(addresses, nothing ? [] : apiUrls(window.location.origin, settings, text), settings);
  setStatus(preview.actionStatus, '');
  preview.download.textContent = texts.actions.download(settings.format);
  clearTimeout(previewTimer);
  if (nothing) updatePreview();
  else previewTimer = setTimeout(updatePreview, 250);
}

function showPicture(next, tone, message, reasons) {
  if (picture) URL.revokeObjectURL(picture.url);
  picture = next;
  preview.image.hidden = !next;
  preview.image.src = next?.url ?? '';
  preview.image.width = preview.image.height = settings.size;
  preview.frame.classList.toggle('has-picture', Boolean(next));
  preview.download.disabled = preview.copy.disabled = !next;
  setStatus(preview.status, message, tone, reasons);
}

function failure(error, words) {
  if (error.name === 'PictureError') return words[error.reason];
  return error.status === 0 ? words.unreachable : words.failed(error.status ?? 0, error.message);
}

async function updatePreview() {
  previewRequest?.abort();
  preview.frame.setAttribute('aria-busy', 'false');
  const text = currentText();
  if (text === '' || hasSettingsErrors()) {
    const wrong = hasSettingsErrors() ? 'settingsErrors' : make.form.querySelector('[aria-invalid]') && 'formErrors';
    showPicture(null, 'info', texts.preview[wrong || 'empty']);
    return;
  }
  const key = pictureKey(text);
  if (picture?.key === key) return;
  // At most one request at a time: a newer preview aborts the one before.
  const request = previewRequest = new AbortController();
  preview.frame.setAttribute('aria-busy', 'true');
  try {
    const reasons = await chartd.validate(settings, text, request.signal);
    if (reasons.length > 0) {
      showPicture(null, 'error', texts.preview.refused, reasons);
    } else {
      const blob = await chartd.picture(settings, text, 'png', request.signal);
      showPicture({ blob, url: URL.createObjectURL(blob), key }, 'ok', texts.preview.ready(settings.size));
    }
  } catch (error) {
    if (error.name !== 'AbortError') showPicture(null, 'error', failure(error, texts.preview));
  } finally {
    if (previewRequest === request) preview.frame.setAttribute('aria-busy', 'false');
  }
}

/** The picture in a format for what the page shows now: the preview itself when it is that. */
function currentPicture(format) {
  const text = currentText();
  if (format === 'png' && picture?.key === pictureKey(text)) return Promise.resolve(picture.blob);
  return chartd.picture(settings, text, format);
}

async function download() {
  const name = pictureFileName(kind, edited ? '' : built.label, settings.format);
  try {
    const url = URL.createObjectURL(await currentPicture(settings.format));
    Object.assign(document.createElement('a'), { href: url, download: name }).click();
    // Later: some browsers still read the address after click() returns.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    setStatus(preview.actionStatus, texts.actions.downloaded(name));
  } catch (error) {
    setStatus(preview.actionStatus, failure(error, texts.preview), 'error');
  }
}

async function copyPicture() {
  try {
    // A promise in the item keeps the copy within the click's permission.
    await navigator.clipboard.write([new window.ClipboardItem({ 'image/png': currentPicture('png') })]);
    setStatus(preview.actionStatus, texts.actions.copied);
  } catch {
    setStatus(preview.actionStatus, texts.actions.copyFailed, 'error');
  }
}

async function copyText(text, status, message) {
  try {
    await navigator.clipboard.writeText(text);
    setStatus(status, message, 'ok');
  } catch {
    setStatus(status, texts.copyFailed, 'error');
  }
}

async function readPicture(file, name) {
  readRequest?.abort();
  const request = readRequest = new AbortController();
  reader.results.replaceChildren();
  setStatus(reader.status, texts.reader.reading(name), 'busy');
  try {
    let prepared = await preparePicture(file);
    let decoded;
    try {
      decoded = await chartd.read(prepared.blob, request.signal);
    } catch (error) {
      // What chartd refuses as it is (a CMYK JPEG, say) may read once the browser drew it again.
      if (error.status !== 400 || prepared.redrawn) throw error;
      prepared = await preparePicture(file, { force: true });
      decoded = await chartd.read(prepared.blob, request.signal);
    }
    if (request.signal.aborted) return;
    setStatus(reader.status, decoded.length ? texts.reader.found(decoded.length) : texts.reader.none, decoded.length ? 'ok' : 'info');
    showDecoded(reader, decoded, looksLikeAddress, (text, n) => copyText(text, reader.status, texts.reader.copied(n)));
  } catch (error) {
    if (!request.signal.aborted) setStatus(reader.status, failure(error, texts.reader), 'error');
  }
}

// A picture dropped or pasted anywhere: the reader comes into view.
function readDropped(file, name) {
  readPicture(file, name);
  const still = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  reader.section.scrollIntoView({ behavior: still ? 'auto' : 'smooth', block: 'nearest' });
}

// Wiring.

function onFormEvent(event) {
  const { target } = event;
  if (event.type === 'change') touched.add(target);
  if (target.name === 'kind') {
    kind = target.value;
    showKind(make, kind);
    rebuild();
  } else if (target === make.payload.control) {
    edited = true;
    refresh();
  } else if (make.settings[target.name]?.control === target) {
    const raw = Object.fromEntries(Object.entries(make.settings).map(([name, entry]) => [name, entry.control.value]));
    ({ settings, errors: settingsErrors } = readSettings(raw));
    refresh();
  } else if (target.closest('.panel')) {
    rebuild();
  }
}

for (const [name, entry] of Object.entries(make.settings)) {
  entry.control.value = defaultSettings[name];
  entry.refresh();
}

make.form.addEventListener('input', onFormEvent);
make.form.addEventListener('change', onFormEvent);
make.form.addEventListener('focusout', (event) => {
  touched.add(event.target);
  showErrors();
  // The preview's word on why there is nothing to draw may change with the errors shown.
  if (currentText() === '') updatePreview();
});
make.form.addEventListener('submit', (event) => {
  event.preventDefault();
  clearTimeout(previewTimer);
  updatePreview();
});
preview.download.addEventListener('click', download);
preview.copy.addEventListener('click', copyPicture);
for (const [api, row] of Object.entries(addresses.rows)) {
  row.copy.addEventListener('click', () => copyText(row.control.value, addresses.copyStatus, texts.addresses.copied(api)));
}

reader.input.addEventListener('change', () => {
  const [file] = reader.input.files;
  if (file) readPicture(file, file.name);
  reader.input.value = '';
});
document.addEventListener('paste', (event) => {
  const file = [...(event.clipboardData?.files ?? [])].find((f) => f.type.startsWith('image/'));
  const { target } = event;
  // A picture pasted into a field of the generator is no picture to read.
  if (!file || (target.closest?.('input, textarea, select') && !reader.section.contains(target))) return;
  event.preventDefault();
  readDropped(file, texts.reader.pasted);
});
// A file dropped anywhere is read, rather than opened by the browser in the page's place.
for (const type of ['dragover', 'drop']) {
  document.addEventListener(type, (event) => {
    if (!event.dataTransfer?.types.includes('Files')) return;
    event.preventDefault();
    const [file] = event.dataTransfer.files;
    if (type === 'drop' && file) readDropped(file, file.name);
  });
}

showKind(make, kind);
rebuild();
