// Draws the page. Texts from users, codes and chartd become text nodes or attributes: no HTML parsing.

import { texts } from './texts.js';
import { kindFields, settingFields } from './forms.js';
import { kindIds } from './payloads.js';

/** An element with attributes (true: present; null, undefined, false: left out) and children. */
export function h(tag, attributes, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes ?? {})) {
    if (value != null && value !== false) element.setAttribute(name, value === true ? '' : value);
  }
  element.append(...children.flat().filter((c) => c != null && c !== false));
  return element;
}

const hidden = (text) => h('span', { class: 'visually-hidden' }, text);
const button = (text, rest) => h('button', { type: 'button', class: 'button button--secondary' }, text, rest && hidden(rest));
const status = (className) => h('div', { class: className, role: 'status' });
const section = (id, className, ...children) => h('section', { class: className, 'aria-labelledby': id },
  h('h2', { id }, texts[id].heading), ...children);

// A field as a GOV.UK form group: label, hint, error message, control.
function field(prefix, def, words, rows = 4) {
  const id = `${prefix}-${def.name}`;
  const hintId = words.hint && `${id}-hint`;
  const label = h('label', { for: id, class: 'label' }, words.label);
  const hint = hintId && h('p', { class: 'hint', id: hintId }, words.hint);
  const error = h('p', { class: 'error-message', id: `${id}-error`, hidden: true });
  const attrs = {
    id, name: def.name, 'aria-describedby': hintId, autocomplete: def.autocomplete, inputmode: def.inputmode,
    spellcheck: def.code && 'false', autocapitalize: def.code && 'off', min: def.min, max: def.max, accept: def.accept,
    class: ['control', def.width && `control--${def.width}`, def.code && 'control--code'].filter(Boolean).join(' '),
  };
  let control;
  if (def.type === 'textarea') control = h('textarea', { ...attrs, rows });
  else if (def.type === 'select') control = h('select', attrs, def.options.map((value) => h('option', { value }, words.options[value])));
  else control = h('input', { ...attrs, type: def.type });
  const entry = { hintId, error, control, refresh() {} };
  if (def.type === 'checkbox') {
    control.className = 'checkbox';
    entry.group = h('div', { class: 'field field--checkbox' }, control, label, hint, error);
    return entry;
  }
  // A colour shows its value as text too: a swatch alone says little to many.
  let suffix = words.suffix;
  if (def.type === 'color') {
    suffix = h('span', { class: 'colour-value' });
    entry.refresh = () => { suffix.textContent = control.value; };
    control.addEventListener('input', entry.refresh);
  }
  entry.group = h('div', { class: 'field' }, label, hint, error,
    suffix ? h('div', { class: 'with-suffix' }, control, h('span', { class: 'suffix', 'aria-hidden': 'true' }, suffix)) : control);
  return entry;
}

const fieldSet = (legend, className, ...children) => h('fieldset', { class: className }, h('legend', { class: 'legend' }, legend), ...children);

/** Shows a field's error next to it and in its control's description, or takes it away. */
export function showFieldError({ control, error, hintId, group }, message) {
  error.hidden = !message;
  error.replaceChildren(...(message ? [hidden(texts.errors.prefix), message] : []));
  group.classList.toggle('field--error', Boolean(message));
  for (const [name, value] of [['aria-invalid', message && 'true'], ['aria-describedby', [hintId, message && error.id].filter(Boolean).join(' ')]]) {
    if (value) control.setAttribute(name, value);
    else control.removeAttribute(name);
  }
}

function makeSection() {
  const kindRadios = {};
  const choices = kindIds.map((kind) => {
    kindRadios[kind] = h('input', { type: 'radio', name: 'kind', value: kind, id: `kind-${kind}`, class: 'choice__input' });
    return h('div', { class: 'choice' }, kindRadios[kind], h('label', { for: `kind-${kind}`, class: 'choice__label' }, texts.kinds[kind]));
  });
  const kinds = fieldSet(texts.make.kindLegend, null, h('div', { class: 'choices' }, choices));

  const forms = {};
  const panels = kindIds.map((kind) => {
    const fields = {};
    const children = [];
    for (const def of kindFields[kind]) {
      const { group } = fields[def.name] = field(`f-${kind}`, def, texts.fields[kind][def.name]);
      // Fields of one group share a fieldset.
      const last = children.at(-1);
      if (!def.group) children.push(group);
      else if (last?.dataset.group === def.group) last.append(group);
      else {
        children.push(fieldSet(texts.groups[def.group], 'subgroup', group));
        children.at(-1).dataset.group = def.group;
      }
    }
    forms[kind] = { fields, panel: fieldSet(texts.kinds[kind], 'panel', ...children) };
    forms[kind].panel.dataset.kind = kind;
    return forms[kind].panel;
  });

  const payload = field('payload', { name: 'payload', type: 'textarea', code: true }, texts.payload, 6);
  const capacity = h('p', { class: 'capacity', id: 'payload-capacity' });
  payload.group.append(capacity);
  payload.hintId += ' payload-capacity';
  payload.control.setAttribute('aria-describedby', payload.hintId);

  const settings = {};
  for (const def of settingFields) settings[def.name] = field('s', def, texts.settings[def.name]);
  const form = h('form', { novalidate: true, 'aria-labelledby': 'make' }, kinds, panels, payload.group,
    fieldSet(texts.settings.legend, 'settings', h('div', { class: 'settings-grid' }, Object.values(settings).map((s) => s.group))));
  return { section: section('make', null, form), form, kindRadios, forms, payload, capacity, settings };
}

function previewSection() {
  const view = {
    status: status('preview-status'),
    image: h('img', { class: 'preview-image', alt: texts.preview.alt, hidden: true }),
    download: h('button', { type: 'button', class: 'button', disabled: true }),
    copy: button(texts.actions.copy),
    actionStatus: status('action-status'),
  };
  view.copy.disabled = true;
  // The status stands in the picture's place while there is none.
  view.frame = h('div', { class: 'preview-frame' }, view.status, view.image);
  view.section = section('preview', 'preview', view.frame, h('div', { class: 'actions' }, view.download, view.copy), view.actionStatus);
  return view;
}

function addressesSection() {
  const rows = {};
  const list = h('div', { hidden: true }, ['chart', 'goqr', 'quickchart'].map((api) => {
    const row = field('address', { name: api, type: 'textarea', code: true }, { label: texts.addresses.api(api), hint: ' ' }, 3);
    row.control.readOnly = true;
    row.copy = button(texts.addresses.copy, texts.addresses.copyName(api));
    row.note = row.group.querySelector('.hint');
    row.group.append(row.copy);
    rows[api] = row;
    return row.group;
  }));
  const view = { rows, list, none: h('p', { class: 'hint' }, texts.addresses.none), copyStatus: status('action-status') };
  view.section = section('addresses', 'addresses', h('p', {}, texts.addresses.intro), view.none, list, view.copyStatus);
  return view;
}

function readerSection() {
  const view = {
    input: field('reader', { name: 'file', type: 'file', accept: 'image/*' }, texts.reader),
    status: status('reader-status'),
    results: h('ol', { class: 'results', 'aria-label': texts.reader.resultsLabel }),
  };
  view.section = section('reader', 'reader', view.input.group, view.status, view.results);
  view.input = view.input.control;
  return view;
}

/** Builds the page into root and answers its parts by section. */
export function createView(root) {
  document.title = texts.title;
  const view = { make: makeSection(), preview: previewSection(), addresses: addressesSection(), reader: readerSection() };
  root.replaceChildren(
    h('header', { class: 'page-header' }, h('h1', {}, texts.heading), h('p', { class: 'lede' }, texts.intro)),
    h('main', { class: 'page' }, h('div', { class: 'generator' }, view.make.section, view.preview.section),
      view.addresses.section, view.reader.section),
  );
  return view;
}

/** Shows the form of one kind only. */
export function showKind(make, kind) {
  make.kindRadios[kind].checked = true;
  for (const [id, form] of Object.entries(make.forms)) form.panel.hidden = id !== kind;
}

/** Sets a status region's content, if it changes: screen readers hear each change once. */
export function setStatus(element, message, tone = 'info', details = []) {
  const key = JSON.stringify([message, tone, details]);
  if (element.dataset.shown === key) return;
  element.dataset.shown = key;
  element.dataset.tone = tone;
  element.replaceChildren(...(message ? [h('p', {}, message)] : []),
    ...(details.length ? [h('ul', { class: 'reasons' }, details.map((d) => h('li', {}, d)))] : []));
}

/** The three addresses with what an API cannot express, or none while there is no text. */
export function showAddresses({ rows, list, none }, entries, settings) {
  list.hidden = entries.length === 0;
  none.hidden = entries.length > 0;
  for (const { api, url, unsupported, tooLong } of entries) {
    const notes = unsupported.map((what) => texts.addresses.unsupported[what](settings[what]));
    if (tooLong) notes.push(texts.addresses.tooLong);
    rows[api].control.value = url;
    rows[api].note.textContent = notes.join(' ');
    rows[api].note.hidden = notes.length === 0;
  }
}

/** The texts a picture held, each with a copy button; an address stays plain text. */
export function showDecoded({ results }, decoded, looksLikeAddress, onCopy) {
  results.replaceChildren(...decoded.map((text, i) => {
    const copy = button(texts.reader.copy, texts.reader.copyName(i + 1));
    copy.addEventListener('click', () => onCopy(text, i + 1));
    return h('li', {}, h('h3', {}, texts.reader.code(i + 1)), looksLikeAddress(text) && h('p', { class: 'hint' }, texts.reader.addressNote),
      h('pre', { class: 'result__text' }, text === '' ? texts.reader.empty : text), copy);
  }));
}
