// What each form holds: the fields of every kind of content and the picture's settings, and the
// checks of the settings' values. Pure data and functions; the view draws the fields from it and
// texts.js names them (label and hint by kind and field name).
//
// A field: { name, type, autocomplete?, inputmode?, options?, width?, group?, code?, showWhen? }
//   type      'text', 'textarea', 'select', 'checkbox', or an <input> type (url, email, tel,
//             datetime-local);
//   width     'short' or 'medium' for values of a known short length;
//   group     fields of one group share a fieldset of their own (texts.groups names it);
//   code      a value to show in a fixed-width font without spelling correction;
//   showWhen  (values) => whether the field applies.

export const kindFields = {
  text: [{ name: 'text', type: 'textarea' }],
  web: [{ name: 'url', type: 'url', autocomplete: 'url', code: true }],
  wifi: [
    { name: 'ssid', type: 'text', autocomplete: 'off', code: true },
    { name: 'security', type: 'select', options: ['WPA', 'WEP', 'nopass'] },
    { name: 'password', type: 'text', autocomplete: 'off', code: true, showWhen: (v) => v.security !== 'nopass' },
    { name: 'hidden', type: 'checkbox' },
  ],
  contact: [
    { name: 'given', type: 'text', autocomplete: 'given-name', group: 'name' },
    { name: 'family', type: 'text', autocomplete: 'family-name', group: 'name' },
    { name: 'org', type: 'text', autocomplete: 'organization', group: 'name' },
    { name: 'title', type: 'text', autocomplete: 'organization-title', group: 'name' },
    { name: 'mobile', type: 'tel', autocomplete: 'tel', width: 'medium', group: 'reach' },
    { name: 'work', type: 'tel', autocomplete: 'tel', width: 'medium', group: 'reach' },
    { name: 'email', type: 'email', autocomplete: 'email', code: true, group: 'reach' },
    { name: 'website', type: 'url', autocomplete: 'url', code: true, group: 'reach' },
    { name: 'street', type: 'text', autocomplete: 'street-address', group: 'address' },
    { name: 'city', type: 'text', autocomplete: 'address-level2', width: 'medium', group: 'address' },
    { name: 'region', type: 'text', autocomplete: 'address-level1', width: 'medium', group: 'address' },
    { name: 'postcode', type: 'text', autocomplete: 'postal-code', width: 'short', group: 'address' },
    { name: 'country', type: 'text', autocomplete: 'country-name', width: 'medium', group: 'address' },
  ],
  email: [
    { name: 'to', type: 'email', autocomplete: 'email', code: true },
    { name: 'subject', type: 'text' },
    { name: 'body', type: 'textarea' },
  ],
  phone: [{ name: 'number', type: 'tel', autocomplete: 'tel', width: 'medium' }],
  sms: [
    { name: 'number', type: 'tel', autocomplete: 'tel', width: 'medium' },
    { name: 'message', type: 'textarea' },
  ],
  place: [
    { name: 'lat', type: 'text', inputmode: 'decimal', width: 'medium', code: true },
    { name: 'lon', type: 'text', inputmode: 'decimal', width: 'medium', code: true },
  ],
  event: [
    { name: 'summary', type: 'text' },
    { name: 'start', type: 'datetime-local', width: 'medium' },
    { name: 'end', type: 'datetime-local', width: 'medium' },
    { name: 'location', type: 'text' },
    { name: 'description', type: 'textarea' },
  ],
};

/** The values an untouched form of each kind holds. */
export function emptyValues(kind) {
  const values = {};
  for (const field of kindFields[kind]) {
    if (field.type === 'checkbox') values[field.name] = false;
    else if (field.type === 'select') values[field.name] = field.options[0];
    else values[field.name] = '';
  }
  return values;
}

export const levels = ['L', 'M', 'Q', 'H'];
export const charsets = ['UTF-8', 'ISO-8859-1', 'Shift_JIS'];
export const formats = ['png', 'svg', 'gif', 'jpeg', 'eps'];

export const settingFields = [
  { name: 'size', type: 'number', min: 1, max: 1000, width: 'short' },
  { name: 'level', type: 'select', options: levels },
  { name: 'margin', type: 'number', min: 0, max: 100, width: 'short' },
  { name: 'dark', type: 'color' },
  { name: 'light', type: 'color' },
  { name: 'charset', type: 'select', options: charsets },
  { name: 'format', type: 'select', options: formats },
];

/** The settings a new page starts with. */
export const defaultSettings = Object.freeze({
  size: 300, level: 'M', margin: 4, dark: '#000000', light: '#ffffff', charset: 'UTF-8', format: 'png',
});

function wholeNumber(raw, min, max) {
  const text = String(raw).trim();
  if (!/^[0-9]+$/.test(text)) return null;
  const n = Number(text);
  return n >= min && n <= max ? n : null;
}

/**
 * Reads the settings form's values (strings) into settings. A value out of its range gives an
 * error by field name ('sizeRange', 'marginRange', 'colour'); choices not offered fall back to the
 * default. Answers { settings, errors }; settings hold the defaults where errors name the field.
 */
export function readSettings(raw) {
  const settings = { ...defaultSettings };
  const errors = {};
  for (const field of settingFields) {
    const value = raw[field.name];
    if (field.type === 'number') {
      const n = wholeNumber(value ?? '', field.min, field.max);
      if (n === null) errors[field.name] = `${field.name}Range`;
      else settings[field.name] = n;
    } else if (field.type === 'color') {
      if (/^#[0-9a-fA-F]{6}$/.test(value ?? '')) settings[field.name] = value.toLowerCase();
      else errors[field.name] = 'colour';
    } else if (field.options.includes(value)) {
      settings[field.name] = value;
    }
  }
  return { settings, errors };
}
