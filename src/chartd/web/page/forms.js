// The fields of each form, which the view draws and texts.js names (their keys: README.md).

const f = (name, type = 'text', more = {}) => ({ name, type, ...more });
const code = { code: true };
const medium = { width: 'medium' };
const phone = (group) => ({ autocomplete: 'tel', ...medium, group });

export const kindFields = {
  text: [f('text', 'textarea')],
  web: [f('url', 'url', { autocomplete: 'url', ...code })],
  wifi: [
    f('ssid', 'text', { autocomplete: 'off', ...code }),
    f('security', 'select', { options: ['WPA', 'WEP', 'nopass'] }),
    f('password', 'text', { autocomplete: 'off', ...code, showWhen: (v) => v.security !== 'nopass' }),
    f('hidden', 'checkbox'),
  ],
  contact: [
    f('given', 'text', { autocomplete: 'given-name', group: 'name' }),
    f('family', 'text', { autocomplete: 'family-name', group: 'name' }),
    f('org', 'text', { autocomplete: 'organization', group: 'name' }),
    f('mobile', 'tel', phone('reach')),
    f('work', 'tel', phone('reach')),
    f('email', 'email', { autocomplete: 'email', ...code, group: 'reach' }),
    f('website', 'url', { autocomplete: 'url', ...code, group: 'reach' }),
    f('street', 'text', { autocomplete: 'street-address', group: 'address' }),
    f('city', 'text', { autocomplete: 'address-level2', ...medium, group: 'address' }),
    f('region', 'text', { autocomplete: 'address-level1', ...medium, group: 'address' }),
    f('postcode', 'text', { autocomplete: 'postal-code', width: 'short', group: 'address' }),
    f('country', 'text', { autocomplete: 'country-name', ...medium, group: 'address' }),
  ],
  email: [f('to', 'email', { autocomplete: 'email', ...code }), f('subject'), f('body', 'textarea')],
  phone: [f('number', 'tel', phone())],
  sms: [f('number', 'tel', phone()), f('message', 'textarea')],
  place: [f('lat', 'text', { inputmode: 'decimal', ...medium, ...code }), f('lon', 'text', { inputmode: 'decimal', ...medium, ...code })],
  event: [f('summary'), f('start', 'datetime-local', medium), f('end', 'datetime-local', medium), f('location'), f('description', 'textarea')],
};

export const settingFields = [
  f('size', 'number', { min: 1, max: 1000, width: 'short' }),
  f('level', 'select', { options: ['L', 'M', 'Q', 'H'] }),
  f('margin', 'number', { min: 0, max: 100, width: 'short' }),
  f('dark', 'color'),
  f('light', 'color'),
  f('charset', 'select', { options: ['UTF-8', 'ISO-8859-1', 'Shift_JIS'] }),
  f('format', 'select', { options: ['png', 'svg', 'gif', 'jpeg', 'eps'] }),
];

export const defaultSettings = Object.freeze({
  size: 300, level: 'M', margin: 4, dark: '#000000', light: '#ffffff', charset: 'UTF-8', format: 'png',
});

/** { settings, errors } from the form's strings; a wrong value keeps the default, with an error if typed. */
export function readSettings(raw) {
  const settings = { ...defaultSettings };
  const errors = {};
  for (const { name, type, min, max, options } of settingFields) {
    const value = String(raw[name] ?? '').trim();
    if (type === 'number') {
      if (/^[0-9]+$/.test(value) && value >= min && value <= max) settings[name] = Number(value);
      else errors[name] = `${name}Range`;
    } else if (type === 'color') {
      if (/^#[0-9a-f]{6}$/i.test(value)) settings[name] = value.toLowerCase();
      else errors[name] = 'colour';
    } else if (options.includes(value)) {
      settings[name] = value;
    }
  }
  return { settings, errors };
}
