// Reading the picture settings, and the forms' starting values.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readSettings, defaultSettings, kindFields, settingFields } from '../../../src/chartd/web/page/forms.js';
import { kindIds } from '../../../src/chartd/web/page/payloads.js';

const good = { size: '300', level: 'M', margin: '4', dark: '#000000', light: '#ffffff', charset: 'UTF-8', format: 'png' };
const cases = [
  { name: 'the defaults', raw: good, settings: defaultSettings },
  { name: 'bounds of size and margin', raw: { ...good, size: '1000', margin: '0' }, settings: { ...defaultSettings, size: 1000, margin: 0 } },
  { name: 'colours in lower case', raw: { ...good, dark: '#1A237E' }, settings: { ...defaultSettings, dark: '#1a237e' } },
  { name: 'size 0 and 1001', raw: { ...good, size: '0', margin: '101' }, errors: { size: 'sizeRange', margin: 'marginRange' } },
  { name: 'fractions, signs and empty', raw: { ...good, size: '2.5', margin: '-1' }, errors: { size: 'sizeRange', margin: 'marginRange' } },
  { name: 'empty size', raw: { ...good, size: '' }, errors: { size: 'sizeRange' } },
  { name: 'a colour that is no #rrggbb', raw: { ...good, light: 'white' }, errors: { light: 'colour' } },
  { name: 'an unknown choice falls back', raw: { ...good, level: 'X', format: 'bmp' }, settings: defaultSettings },
];
for (const c of cases) {
  test(`readSettings: ${c.name}`, () => {
    const got = readSettings(c.raw);
    assert.deepEqual(got.errors, c.errors ?? {});
    if (c.settings) assert.deepEqual(got.settings, c.settings);
  });
}

test('every kind has a form, and the default settings are among their choices', () => {
  assert.deepEqual(Object.keys(kindFields), kindIds);
  for (const def of settingFields) {
    if (def.options) assert.ok(def.options.includes(defaultSettings[def.name]), def.name);
  }
});
