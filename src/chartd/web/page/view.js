// Draws the page and shows what main.js tells it. Every text from the user, a decoded code or
// chartd reaches the page as a text node or an attribute value: nothing here parses HTML.

import { texts } from './texts.js';
import { kindFields, settingFields } from './forms.js';
import { kindIds } from './payloads.js';

/** An element with attributes (true for a bare one; null, undefined and false for none) and children. */
export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === null || value === undefined || value === false) continue;
    if (name === 'class') element.className = value;
    else if (name === 'value' || name === 'checked') element[name] = value;
    else element.setAttribute(name, value === true ? '' : String(value));
  }
  element.append(...children.flat().filter((c) => c !== null && c !== undefined && c !== false));
  return element;
}

const visuallyHidden = (text) => h('span', { class: 'visually-hidden' }, text);

// One field as the GOV.UK form group: label, hint, error, control.
function field(prefix, def, words, rows = 4) {
  const id = `${prefix}-${def.name}`;
  const hintId = words.hint ? `${id}-hint` : null;
  const error = h('p', { class: 'error-message', id: `${id}-error`, hidden: true });
  const attrs = {
    id, name: def.name, 'aria-describedby': hintId, autocomplete: def.autocomplete, inputmode: def.inputmode,
    spellcheck: def.code ? 'false' : null, autocapitalize: def.code ? 'off' : null,
    class: ['control', def.width && `control--${def.width}`, def.code && 'control--code'].filter(Boolean).join(' '),
  };
  let control;
  let group;
  let refresh = () => {};
  if (def.type === 'checkbox') {
    control = h('input', { ...attrs, type: 'checkbox', class: 'checkbox' });
    group = h('div', { class: 'field field--checkbox' }, control,
      h('label', { for: id, class: 'label' }, words.label), hintId && h('p', { class: 'hint', id: hintId }, words.hint), error);
  } else {
    if (def.type === 'textarea') control = h('textarea', { ...attrs, rows });
    else if (def.type === 'select') {
      control = h('select', attrs, def.options.map((value) => h('option', { value }, words.options[value])));
    } else {
      control = h('input', { ...attrs, type: def.type, min: def.min, max: def.max, step: def.type === 'number' ? 1 : null });
    }
    let body = control;
    if (words.suffix) body = h('div', { class: 'with-suffix' }, control, h('span', { class: 'suffix', 'aria-hidden': 'true' }, words.suffix));
    if (def.type === 'color') {
      // The value as text too: a colour swatch alone says nothing to many people.
      const shown = h('span', { class: 'suffix colour-value', 'aria-hidden': 'true' });
      body = h('div', { class: 'with-suffix' }, control, shown);
      refresh = () => { shown.textContent = control.value; };
      control.addEventListener('input', refresh);
    }
    group = h('div', { class: 'field' },
      h('label', { for: id, class: 'label' }, words.label), hintId && h('p', { class: 'hint', id: hintId }, words.hint), error, body);
  }
  return { group, control, error, hintId, refresh };
}

function fieldSet(legend, children, className) {
  return h('fieldset', { class: className }, h('legend', { class: 'legend' }, legend), children);
}

/** Shows or hides a field's error, next to it and in its control's description. */
export function showFieldError(entry, message) {
  const { control, error, hintId, group } = entry;
  const shown = Boolean(message);
  error.hidden = !shown;
  error.replaceChildren(...(shown ? [visuallyHidden(texts.errors.prefix), message] : []));
  group.classList.toggle('field--error', shown);
  if (shown) control.setAttribute('aria-invalid', 'true');
  else control.removeAttribute('aria-invalid');
  const describedBy = [hintId, shown && error.id].filter(Boolean).join(' ');
  if (describedBy) control.setAttribute('aria-describedby', describedBy);
  else control.removeAttribute('aria-describedby');
}

function copyButton(label, accessibleRest) {
  return h('button', { type: 'button', class: 'button button--secondary' }, label, visuallyHidden(accessibleRest));
}

function makeSection() {
  const kindRadios = {};
  const choices = h('div', { class: 'choices' }, kindIds.map((kind) => {
    const input = h('input', { type: 'radio', name: 'kind', value: kind, id: `kind-${kind}`, class: 'choice__input' });
    kindRadios[kind] = input;
    return h('div', { class: 'choice' }, input, h('label', { for: `kind-${kind}`, class: 'choice__label' }, texts.kinds[kind]));
  }));
  const kindSet = h('fieldset', { class: 'kinds', 'aria-describedby': 'kind-hint' },
    h('legend', { class: 'legend' }, texts.make.kindLegend), h('p', { class: 'hint', id: 'kind-hint' }, texts.make.kindHint), choices);

  const forms = {};
  const panels = kindIds.map((kind) => {
    const fields = {};
    const children = [];
    let groupSet = null;
    for (const def of kindFields[kind]) {
      const entry = field(`f-${kind}`, def, texts.fields[kind][def.name]);
      fields[def.name] = entry;
      if (def.group) {
        if (!groupSet || groupSet.dataset.group !== def.group) {
          groupSet = fieldSet(texts.groups[def.group], [], 'subgroup');
          groupSet.dataset.group = def.group;
          children.push(groupSet);
        }
        groupSet.append(entry.group);
      } else {
        children.push(entry.group);
      }
    }
    const panel = fieldSet(texts.kinds[kind], children, 'panel');
    panel.hidden = true;
    panel.dataset.kind = kind;
    forms[kind] = { panel, fields };
    return panel;
  });

  const payload = field('payload', { name: 'payload', type: 'textarea', code: true }, texts.payload, 6);
  const capacity = h('p', { class: 'capacity', id: 'payload-capacity' });
  payload.group.append(capacity);
  payload.hintId = `${payload.hintId} payload-capacity`;
  payload.control.setAttribute('aria-describedby', payload.hintId);

  const settings = {};
  const settingGroups = settingFields.map((def) => {
    const entry = field('s', def, texts.settings[def.name]);
    settings[def.name] = entry;
    return entry.group;
  });
  const settingsSet = fieldSet(texts.settings.legend, h('div', { class: 'settings-grid' }, settingGroups), 'settings');

  const form = h('form', { class: 'make-form', novalidate: true, 'aria-labelledby': 'make-heading' },
    kindSet, panels, payload.group, settingsSet);
  const section = h('section', { class: 'make', 'aria-labelledby': 'make-heading' },
    h('h2', { id: 'make-heading' }, texts.make.heading), form);
  return { section, form, kindRadios, forms, payload, capacity, settings };
}

function previewSection() {
  const status = h('div', { class: 'preview-status', role: 'status', 'aria-live': 'polite', id: 'preview-status' });
  const image = h('img', { class: 'preview-image', alt: texts.preview.alt, hidden: true });
  // The status stands in the picture's place while there is none to show.
  const frame = h('div', { class: 'preview-frame' }, status, image);
  const download = h('button', { type: 'button', class: 'button', disabled: true });
  const copy = h('button', { type: 'button', class: 'button button--secondary', disabled: true }, texts.actions.copy);
  const actionStatus = h('p', { class: 'action-status', role: 'status', 'aria-live': 'polite' });
  const section = h('section', { class: 'preview', 'aria-labelledby': 'preview-heading' },
    h('h2', { id: 'preview-heading' }, texts.preview.heading), frame,
    h('div', { class: 'actions' }, download, copy), actionStatus);
  return { section, status, image, frame, download, copy, actionStatus };
}

function addressesSection() {
  const rows = {};
  const list = h('div', { class: 'address-list' }, ['chart', 'goqr', 'quickchart'].map((api) => {
    const url = h('code', { class: 'address-url', id: `address-${api}` });
    // A long address scrolls in its box; the box takes the focus so that keys scroll it too.
    const box = h('div', { class: 'address-box', tabindex: 0, role: 'region', 'aria-label': texts.addresses.urlLabel(api) }, url);
    const note = h('p', { class: 'address-note', hidden: true });
    const copy = copyButton(texts.addresses.copy, texts.addresses.copyName(api));
    const row = h('div', { class: 'address', role: 'group', 'aria-labelledby': `address-${api}-name` },
      h('h3', { id: `address-${api}-name` }, texts.addresses.api(api)), note,
      box, copy);
    rows[api] = { row, url, note, copy, box };
    return row;
  }));
  const none = h('p', { class: 'hint' }, texts.addresses.none);
  const copyStatus = h('p', { class: 'action-status', role: 'status', 'aria-live': 'polite' });
  const section = h('section', { class: 'addresses', 'aria-labelledby': 'addresses-heading' },
    h('h2', { id: 'addresses-heading' }, texts.addresses.heading), h('p', {}, texts.addresses.intro), none, list, copyStatus);
  return { section, rows, list, none, copyStatus };
}

function readerSection() {
  const input = h('input', { type: 'file', id: 'reader-file', accept: 'image/*', class: 'file-input', 'aria-describedby': 'reader-hint' });
  const status = h('div', { class: 'reader-status', role: 'status', 'aria-live': 'polite' });
  const thumb = h('img', { class: 'reader-thumb', alt: texts.reader.thumbAlt, hidden: true });
  const results = h('ol', { class: 'results', 'aria-label': texts.reader.heading });
  const dropNote = h('p', { class: 'drop-note', 'aria-hidden': 'true' }, texts.reader.dropHere);
  const section = h('section', { class: 'reader', 'aria-labelledby': 'reader-heading' },
    h('h2', { id: 'reader-heading' }, texts.reader.heading),
    h('div', { class: 'field' }, h('label', { for: 'reader-file', class: 'label' }, texts.reader.label),
      h('p', { class: 'hint', id: 'reader-hint' }, texts.reader.hint), input),
    dropNote, status, h('div', { class: 'reader-output' }, thumb, results));
  return { section, input, status, thumb, results };
}

/** Builds the page inside root and answers the parts main.js works with. */
export function createView(root) {
  document.title = texts.title;
  const make = makeSection();
  const preview = previewSection();
  const addresses = addressesSection();
  const reader = readerSection();
  root.replaceChildren(
    h('header', { class: 'page-header' }, h('h1', {}, texts.heading), h('p', { class: 'lede' }, texts.intro)),
    h('main', { class: 'page' },
      h('div', { class: 'generator' }, make.section, preview.section),
      addresses.section,
      reader.section),
  );
  return { make, preview, addresses, reader };
}

/** Shows the form of one kind and hides the others. */
export function showKind(view, kind) {
  view.make.kindRadios[kind].checked = true;
  for (const [id, form] of Object.entries(view.make.forms)) form.panel.hidden = id !== kind;
}

/** Replaces a status region's content only when it changes, so screen readers hear each change once. */
export function setStatus(element, message, tone = 'info', details = []) {
  const key = JSON.stringify([message, tone, details]);
  if (element.dataset.shown === key) return;
  element.dataset.shown = key;
  element.dataset.tone = tone;
  const parts = message ? [h('p', {}, message)] : [];
  if (details.length) parts.push(h('ul', { class: 'reasons' }, details.map((d) => h('li', {}, d))));
  element.replaceChildren(...parts);
}

/** The three addresses, with what an API cannot express, or none while there is no text. */
export function showAddresses(view, entries, settings) {
  const { rows, list, none } = view.addresses;
  list.hidden = entries.length === 0;
  none.hidden = entries.length > 0;
  for (const entry of entries) {
    const row = rows[entry.api];
    row.url.textContent = entry.url;
    const notes = entry.unsupported.map((what) => texts.addresses.unsupported[what](settings[what]));
    if (entry.tooLong) notes.push(texts.addresses.tooLong);
    row.note.textContent = notes.join(' ');
    row.note.hidden = notes.length === 0;
  }
}

/** The texts a picture held, each with a copy button; addresses stay plain text. */
export function showDecoded(view, decoded, looksLikeAddress, onCopy) {
  view.reader.results.replaceChildren(...decoded.map((text, i) => {
    const n = i + 1;
    const copy = copyButton(texts.reader.copy, texts.reader.copyName(n));
    copy.addEventListener('click', () => onCopy(text, n));
    return h('li', { class: 'result' },
      h('h3', { class: 'result__heading' }, texts.reader.code(n)),
      looksLikeAddress(text) && h('p', { class: 'hint result__note' }, texts.reader.addressNote),
      h('pre', { class: 'result__text' }, text === '' ? texts.reader.empty : text),
      copy);
  }));
}
