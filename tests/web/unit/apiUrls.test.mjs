// The addresses of a picture in the three APIs, and how the page asks chartd for one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiUrls, chartUrl, encodeValue } from '../../../src/chartd/web/page/apiUrls.js';
import { defaultSettings } from '../../../src/chartd/web/page/forms.js';

const base = 'http://127.0.0.1:8650';
const settings = (changes) => ({ ...defaultSettings, ...changes });

const cases = [
  {
    name: 'defaults',
    settings: settings({}),
    text: 'hello',
    chart: '/chart?cht=qr&chs=300x300&chld=M|4&chl=hello',
    goqr: '/v1/create-qr-code/?size=300x300&ecc=M&qzone=4&margin=0&data=hello',
    quickchart: '/qr?size=300&margin=4&ecLevel=M&text=hello',
  },
  {
    name: 'colours, level, margin and SVG in all three',
    settings: settings({ size: 150, level: 'H', margin: 0, dark: '#1a237e', light: '#FFF8E1', format: 'svg' }),
    text: 'a b+c&d=e#f%g',
    chart: '/chart?cht=qr&chs=150x150&chld=H|0&chco=1A237E&chf=bg,s,FFF8E1&chof=svg&chl=a%20b%2Bc%26d%3De%23f%25g',
    goqr: '/v1/create-qr-code/?size=150x150&ecc=H&qzone=0&margin=0&color=1A237E&bgcolor=FFF8E1&format=svg&data=a%20b%2Bc%26d%3De%23f%25g',
    quickchart: '/qr?size=150&margin=0&ecLevel=H&dark=1A237E&light=FFF8E1&format=svg&text=a%20b%2Bc%26d%3De%23f%25g',
  },
  {
    name: 'ISO-8859-1 and GIF: QuickChart has neither',
    settings: settings({ charset: 'ISO-8859-1', format: 'gif' }),
    text: 'Grüße',
    chart: '/chart?cht=qr&chs=300x300&chld=M|4&choe=ISO-8859-1&chof=gif&chl=Gr%C3%BC%C3%9Fe',
    goqr: '/v1/create-qr-code/?size=300x300&ecc=M&qzone=4&margin=0&charset-target=ISO-8859-1&format=gif&data=Gr%C3%BC%C3%9Fe',
    quickchart: '/qr?size=300&margin=4&ecLevel=M&text=Gr%C3%BC%C3%9Fe',
    unsupported: { quickchart: ['charset', 'format'] },
  },
  {
    name: 'Shift_JIS, JPEG and a size below goQR.me\'s least',
    settings: settings({ size: 9, level: 'L', margin: 1, charset: 'Shift_JIS', format: 'jpeg' }),
    text: '日本',
    chart: '/chart?cht=qr&chs=9x9&chld=L|1&choe=Shift_JIS&chof=jpeg&chl=%E6%97%A5%E6%9C%AC',
    goqr: '/v1/create-qr-code/?size=9x9&ecc=L&qzone=1&margin=0&format=jpeg&data=%E6%97%A5%E6%9C%AC',
    quickchart: '/qr?size=9&margin=1&ecLevel=L&text=%E6%97%A5%E6%9C%AC',
    unsupported: { goqr: ['size', 'charset'], quickchart: ['charset', 'format'] },
  },
  {
    name: 'EPS, and a payload with , : / @ | ; kept readable where a query allows',
    settings: settings({ format: 'eps' }),
    text: 'WIFI:T:WPA;S:a\\,b;P:x|y;;',
    chart: '/chart?cht=qr&chs=300x300&chld=M|4&chof=eps&chl=WIFI:T:WPA%3BS:a%5C,b%3BP:x|y%3B%3B',
    goqr: '/v1/create-qr-code/?size=300x300&ecc=M&qzone=4&margin=0&format=eps&data=WIFI:T:WPA%3BS:a%5C,b%3BP:x|y%3B%3B',
    quickchart: '/qr?size=300&margin=4&ecLevel=M&text=WIFI:T:WPA%3BS:a%5C,b%3BP:x|y%3B%3B',
    unsupported: { quickchart: ['format'] },
  },
  {
    name: 'line breaks and an email address',
    settings: settings({}),
    text: 'BEGIN:VCARD\r\nEMAIL:a@b.c\r\n',
    chart: '/chart?cht=qr&chs=300x300&chld=M|4&chl=BEGIN:VCARD%0D%0AEMAIL:a@b.c%0D%0A',
    goqr: '/v1/create-qr-code/?size=300x300&ecc=M&qzone=4&margin=0&data=BEGIN:VCARD%0D%0AEMAIL:a@b.c%0D%0A',
    quickchart: '/qr?size=300&margin=4&ecLevel=M&text=BEGIN:VCARD%0D%0AEMAIL:a@b.c%0D%0A',
  },
];

for (const c of cases) {
  test(`apiUrls: ${c.name}`, () => {
    const got = apiUrls(base, c.settings, c.text);
    assert.deepEqual(got.map((entry) => entry.api), ['chart', 'goqr', 'quickchart']);
    for (const entry of got) {
      assert.equal(entry.url, base + c[entry.api], entry.api);
      assert.deepEqual(entry.unsupported, c.unsupported?.[entry.api] ?? [], entry.api);
      assert.equal(entry.tooLong, false, entry.api);
    }
  });
}

test('apiUrls: an address beyond what chartd takes in a GET is marked too long', () => {
  const got = apiUrls(base, settings({}), 'é'.repeat(3000));
  assert.deepEqual(got.map((entry) => entry.tooLong), [true, true, true]);
});

test('encodeValue writes a lone surrogate as U+FFFD instead of throwing', () => {
  assert.equal(encodeValue('a\uD800b'), 'a%EF%BF%BDb');
});

const chartUrlCases = [
  { name: 'validate', settings: settings({}), text: 'hi', chof: 'validate', want: '/chart?cht=qr&chs=300x300&chld=M|4&chof=validate&chl=hi' },
  { name: 'PNG needs no chof', settings: settings({ dark: '#333333' }), text: 'hi', chof: 'png', want: '/chart?cht=qr&chs=300x300&chld=M|4&chco=333333&chl=hi' },
];
for (const c of chartUrlCases) {
  test(`chartUrl: ${c.name}`, () => assert.equal(chartUrl(c.settings, c.text, c.chof), c.want));
}
