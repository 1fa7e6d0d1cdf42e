// Every field, choice and error the forms can show has its words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { texts } from '../../../src/chartd/web/page/texts.js';
import { kindFields, settingFields } from '../../../src/chartd/web/page/forms.js';
import { buildPayload, kindIds } from '../../../src/chartd/web/page/payloads.js';

const worded = (value) => typeof value === 'string' && value.trim() !== '';

function checkFields(where, fields, words) {
  for (const def of fields) {
    const w = words[def.name];
    assert.ok(worded(w?.label), `${where}.${def.name} has a label`);
    for (const option of def.options ?? []) assert.ok(worded(w.options?.[option]), `${where}.${def.name} words ${option}`);
  }
}

for (const kind of kindIds) {
  test(`the ${kind} form has a name, labels and words for its choices`, () => {
    assert.ok(worded(texts.kinds[kind]));
    checkFields(kind, kindFields[kind], texts.fields[kind]);
    for (const def of kindFields[kind]) if (def.group) assert.ok(worded(texts.groups[def.group]));
  });

  test(`every error of an empty or wrong ${kind} form has a message`, () => {
    const wrong = Object.fromEntries(kindFields[kind].map((def) => [def.name, def.type === 'checkbox' ? false : '§ x']));
    for (const values of [{}, wrong]) {
      for (const [name, code] of Object.entries(buildPayload(kind, values).errors)) {
        assert.ok(worded(texts.errors[code] ?? texts.fields[kind][name]?.required), `${kind}.${name}: ${code}`);
      }
    }
  });
}

test('the settings have labels, choices and messages', () => {
  checkFields('settings', settingFields, texts.settings);
  for (const code of ['sizeRange', 'marginRange', 'colour']) assert.ok(worded(texts.errors[code]), code);
});
