// The reader's answer, the picture's file names and the sizes pictures are redrawn at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decodedTexts, looksLikeAddress } from '../../../src/chartd/web/page/reading.js';
import { pictureFileName } from '../../../src/chartd/web/page/fileName.js';
import { fitWithin, needsRedraw, kLargestFile } from '../../../src/chartd/web/page/downscale.js';

const answers = [
  { name: 'two codes in order', answer: [{ type: 'qrcode', symbol: [{ seq: 0, data: 'a', error: null }, { seq: 1, data: '', error: null }] }], want: ['a', ''] },
  { name: 'no readable code', answer: [{ type: 'qrcode', symbol: [{ seq: 0, data: null, error: 'could not find/read QR Code' }] }], want: [] },
];
for (const c of answers) {
  test(`decodedTexts: ${c.name}`, () => assert.deepEqual(decodedTexts(c.answer), c.want));
}
test('decodedTexts refuses another shape', () => {
  for (const bad of [null, {}, [], [{ symbol: 'x' }]]) assert.throws(() => decodedTexts(bad), TypeError);
});

const addresses = [
  ['https://example.com', true], ['HTTP://x', true], ['www.example.com', true], ['javascript:alert(1)', true],
  [' \u0001JaVaScRiPt:alert(1)', true], ['java\tscr\nipt:alert(1)', true], ['data:text/html,x', true],
  ['tel:+123', true], ['WIFI:T:WPA;S:x;;', true], ['ftp://files', true],
  ['Note: buy milk', false], ['hello world', false], ['12:30', false], ['', false],
];
for (const [text, want] of addresses) {
  test(`looksLikeAddress(${JSON.stringify(text)}) is ${want}`, () => assert.equal(looksLikeAddress(text), want));
}

const names = [
  { name: 'plain', args: ['wifi', 'MyNetwork', 'png'], want: 'qr-wifi-MyNetwork.png' },
  { name: 'separators and slashes become one dash', args: ['web', '../etc/pass wd?.x', 'svg'], want: 'qr-web-etc-pass-wd-x.svg' },
  { name: 'letters of any script kept', args: ['contact', 'Jürgen 山田', 'jpeg'], want: 'qr-contact-Jürgen-山田.jpg' },
  { name: 'no label left', args: ['text', ' ;; ', 'gif'], want: 'qr-text.gif' },
  { name: 'cut to 40 characters, no dash at the end', args: ['text', `${'a'.repeat(39)} b`, 'eps'], want: `qr-text-${'a'.repeat(39)}.eps` },
];
for (const c of names) {
  test(`pictureFileName: ${c.name}`, () => assert.equal(pictureFileName(...c.args), c.want));
}

const fits = [
  { name: 'a 50 MP photo', size: [8160, 6120, 2048], want: { width: 2048, height: 1536 } },
  { name: 'portrait', size: [3000, 4000, 2048], want: { width: 1536, height: 2048 } },
  { name: 'never enlarged', size: [640, 480, 2048], want: { width: 640, height: 480 } },
  { name: 'a thin strip keeps a pixel', size: [10000, 2, 2048], want: { width: 2048, height: 1 } },
];
for (const c of fits) {
  test(`fitWithin: ${c.name}`, () => assert.deepEqual(fitWithin(...c.size), c.want));
}

const redraws = [
  { name: 'a small PNG goes as it is', picture: { type: 'image/png', bytes: 50000, width: 800, height: 800 }, want: false },
  { name: 'a JPEG at the pixel bound', picture: { type: 'image/jpeg', bytes: kLargestFile, width: 4096, height: 4096 }, want: false },
  { name: 'a file over the upload limit', picture: { type: 'image/jpeg', bytes: kLargestFile + 1, width: 1000, height: 1000 }, want: true },
  { name: 'a side over 4096', picture: { type: 'image/png', bytes: 1000, width: 4097, height: 10 }, want: true },
  { name: 'a WebP chartd cannot read', picture: { type: 'image/webp', bytes: 1000, width: 10, height: 10 }, want: true },
];
for (const c of redraws) {
  test(`needsRedraw: ${c.name}`, () => assert.equal(needsRedraw(c.picture), c.want));
}
