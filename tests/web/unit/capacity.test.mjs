// What a text takes of the largest symbol, against what chartd refuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { measure, fullness, utf8Length } from '../../../src/chartd/web/page/capacity.js';

const cases = [
  { name: 'digits', text: '0123456789', level: 'L', charset: 'UTF-8', want: { unit: 'digits', used: 10, limit: 7089 } },
  { name: 'alphanumeric', text: 'HTTPS://EXAMPLE.COM/A B$%*+-', level: 'H', charset: 'UTF-8', want: { unit: 'characters', used: 28, limit: 1852 } },
  { name: 'ASCII bytes', text: 'hello', level: 'M', charset: 'UTF-8', want: { unit: 'bytes', used: 5, limit: 2331 } },
  { name: 'UTF-8 beyond ASCII loses a byte to the designator', text: 'é'.repeat(10), level: 'L', charset: 'UTF-8', want: { unit: 'bytes', used: 20, limit: 2952 } },
  { name: 'UTF-8 of every length', text: 'aéअ😀', level: 'Q', charset: 'UTF-8', want: { unit: 'bytes', used: 10, limit: 1662 } },
  { name: 'ISO-8859-1 is a byte a character', text: 'Grüße', level: 'H', charset: 'ISO-8859-1', want: { unit: 'bytes', used: 5, limit: 1273 } },
  { name: 'Shift_JIS kanji alone', text: '日本語', level: 'M', charset: 'Shift_JIS', want: { unit: 'kanji', used: 3, limit: 1435 } },
  { name: 'Shift_JIS mixed', text: 'ab日ｱ', level: 'L', charset: 'Shift_JIS', want: { unit: 'bytes', used: 5, limit: 2953 } },
  { name: 'empty counts as digits', text: '', level: 'H', charset: 'UTF-8', want: { unit: 'digits', used: 0, limit: 3057 } },
];
for (const c of cases) {
  test(`measure: ${c.name}`, () => assert.deepEqual(measure(c.text, c.level, c.charset), c.want));
}

const fullnessCases = [
  { name: 'well within', used: 100, limit: 1000, want: 'fits' },
  { name: 'at 90 %', used: 900, limit: 1000, want: 'near' },
  { name: 'at the limit', used: 1000, limit: 1000, want: 'near' },
  { name: 'one over', used: 1001, limit: 1000, want: 'over' },
];
for (const c of fullnessCases) {
  test(`fullness: ${c.name}`, () => assert.equal(fullness(c), c.want));
}

test('utf8Length agrees with TextEncoder, lone surrogates as U+FFFD', () => {
  const text = 'a\u00e9\u0905\u{1F600}\uD800z';
  assert.equal(utf8Length(text), new TextEncoder().encode(text).length);
});
