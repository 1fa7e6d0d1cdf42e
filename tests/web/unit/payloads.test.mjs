// The payloads of every kind of content, exactly as phones' camera apps get them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildPayload, escapeWifi, escapeText, phoneNumber, webAddress, coordinate, degrees,
  localDateTimeParts, fixedOffsetZone, icalUtc, wellFormed,
} from '../../../src/chartd/web/page/payloads.js';

const CRLF = '\r\n';
const lines = (...l) => l.map((x) => x + CRLF).join('');

function runTable(kind, cases, options) {
  for (const c of cases) {
    test(`${kind}: ${c.name}`, () => {
      const got = buildPayload(kind, c.values, options);
      assert.equal(got.text, c.text ?? '');
      assert.deepEqual(got.errors, c.errors ?? {});
      if ('label' in c) assert.equal(got.label, c.label);
    });
  }
}

test('escapeWifi puts a backslash before \\ ; , : and "', () => {
  assert.equal(escapeWifi('a\\b;c,d:e"f'), 'a\\\\b\\;c\\,d\\:e\\"f');
  assert.equal(escapeWifi("plain 'text' ünïcödé"), "plain 'text' ünïcödé");
});

test('escapeText escapes \\ ; , and writes every line break as \\n', () => {
  assert.equal(escapeText('a\\b;c,d:e'), 'a\\\\b\\;c\\,d:e');
  assert.equal(escapeText('one\r\ntwo\nthree\rfour'), 'one\\ntwo\\nthree\\nfour');
});

test('wellFormed replaces lone surrogates only', () => {
  assert.equal(wellFormed('a\uD83D b \uDE00 \uD83D\uDE00'), 'a\uFFFD b \uFFFD \uD83D\uDE00');
});

runTable('text', [
  { name: 'kept exactly, spaces and line breaks too', values: { text: '  Hello,\nworld; "x" \\ ü ' }, text: '  Hello,\nworld; "x" \\ ü ' },
  { name: 'empty is required', values: { text: '' }, errors: { text: 'required' } },
  { name: 'label is the first four words', values: { text: 'one two  three four five' }, text: 'one two  three four five', label: 'one two three four' },
]);

runTable('web', [
  { name: 'https:// added when no scheme is given', values: { url: 'example.com/a?b=c' }, text: 'https://example.com/a?b=c', label: 'example.com' },
  { name: 'host with a port is not taken for a scheme', values: { url: 'localhost:8080/x' }, text: 'https://localhost:8080/x' },
  { name: 'http:// kept', values: { url: ' http://Example.com ' }, text: 'http://Example.com' },
  { name: 'user and port left out of the label', values: { url: 'http://me@host.example:81/p' }, text: 'http://me@host.example:81/p', label: 'host.example' },
  { name: 'another scheme with // kept', values: { url: 'ftp://files.example.org/f' }, text: 'ftp://files.example.org/f' },
  { name: 'non-ASCII host kept as typed', values: { url: 'bücher.de/ü' }, text: 'https://bücher.de/ü', label: 'bücher.de' },
  { name: 'a scheme without // gets https:// and is then no address', values: { url: 'javascript:alert(1)' }, errors: { url: 'urlInvalid' } },
  { name: 'spaces inside', values: { url: 'example.com/a b' }, errors: { url: 'urlSpaces' } },
  { name: 'empty', values: { url: '   ' }, errors: { url: 'required' } },
]);

runTable('wifi', [
  { name: 'WPA with every special character escaped', values: { ssid: 'My;Net,1:"x"\\', security: 'WPA', password: 'p;a,s:s"\\w', hidden: false },
    text: 'WIFI:T:WPA;S:My\\;Net\\,1\\:\\"x\\"\\\\;P:p\\;a\\,s\\:s\\"\\\\w;;', label: 'My;Net,1:"x"\\' },
  { name: 'hidden flag only when set', values: { ssid: 'Home', security: 'WPA', password: 'secret12', hidden: true },
    text: 'WIFI:T:WPA;S:Home;P:secret12;H:true;;' },
  { name: 'WEP', values: { ssid: 'Old', security: 'WEP', password: 'abcde', hidden: false }, text: 'WIFI:T:WEP;S:Old;P:abcde;;' },
  { name: 'no P for an open network, even with a password typed', values: { ssid: 'Café ☕', security: 'nopass', password: 'left over', hidden: false },
    text: 'WIFI:T:nopass;S:Café ☕;;' },
  { name: 'spaces in SSID and password are kept', values: { ssid: ' a b ', security: 'WPA', password: ' pass word ', hidden: false },
    text: 'WIFI:T:WPA;S: a b ;P: pass word ;;' },
  { name: 'SSID and password required', values: { ssid: '', security: 'WPA', password: '', hidden: false },
    errors: { ssid: 'required', password: 'required' } },
  { name: 'no password needed for nopass', values: { ssid: '', security: 'nopass', password: '', hidden: false }, errors: { ssid: 'required' } },
]);

runTable('contact', [
  {
    name: 'every field, escaped, CRLF line ends',
    values: {
      given: 'Anna', family: 'Müller;Schmidt', org: 'ACME\\Labs, Inc.', mobile: '+49 (170) 123-45.67',
      work: '030/1234', email: 'anna@example.com', website: 'acme.example', street: 'Main St. 1\nBack house',
      city: 'Berlin', region: '', postcode: '10115', country: 'Germany',
    },
    text: lines('BEGIN:VCARD', 'VERSION:3.0', 'N:Müller\\;Schmidt;Anna;;;', 'FN:Anna Müller\\;Schmidt', 'ORG:ACME\\\\Labs\\, Inc.', 'TEL;TYPE=CELL:+491701234567', 'TEL;TYPE=WORK,VOICE:0301234', 'EMAIL;TYPE=INTERNET:anna@example.com',
      'ADR:;;Main St. 1\\nBack house;Berlin;;10115;Germany', 'URL:https://acme.example', 'END:VCARD'),
    label: 'Anna Müller;Schmidt',
  },
  {
    name: 'empty optional fields leave their lines out',
    values: { given: ' Bo ', family: '' },
    text: lines('BEGIN:VCARD', 'VERSION:3.0', 'N:;Bo;;;', 'FN:Bo', 'END:VCARD'),
  },
  {
    name: 'an organisation alone names the card',
    values: { org: 'Bakery: "Fresh"' },
    text: lines('BEGIN:VCARD', 'VERSION:3.0', 'N:;;;;', 'FN:Bakery: "Fresh"', 'ORG:Bakery: "Fresh"', 'END:VCARD'),
  },
  {
    name: 'one address part gives the whole ADR line',
    values: { family: 'Lee', country: 'Korea' },
    text: lines('BEGIN:VCARD', 'VERSION:3.0', 'N:Lee;;;;', 'FN:Lee', 'ADR:;;;;;;Korea', 'END:VCARD'),
  },
  { name: 'a name or an organisation is required', values: { email: 'x@example.com' }, errors: { given: 'nameOrOrg' } },
  {
    name: 'wrong phone, email and website are named by field',
    values: { given: 'X', mobile: 'call me', email: 'nobody', website: 'a b' },
    errors: { mobile: 'phoneChars', email: 'emailInvalid', website: 'urlSpaces' },
  },
]);

runTable('email', [
  { name: 'address alone', values: { to: 'info@example.com', subject: '', body: '' }, text: 'mailto:info@example.com', label: 'info@example.com' },
  { name: 'subject and body percent-encoded, spaces as %20, line breaks as %0D%0A',
    values: { to: 'a@example.com', subject: 'Hi & bye = 100% + more?', body: 'Line 1\nLine 2 ü' },
    text: 'mailto:a@example.com?subject=Hi%20%26%20bye%20%3D%20100%25%20%2B%20more%3F&body=Line%201%0D%0ALine%202%20%C3%BC' },
  { name: 'body without subject', values: { to: 'a@example.com', subject: '', body: '#1' }, text: 'mailto:a@example.com?body=%231' },
  { name: 'characters the address part may not hold are encoded', values: { to: 'a%b?c#d@bücher.de' },
    text: 'mailto:a%25b%3Fc%23d@b%C3%BCcher.de' },
  { name: 'not an address', values: { to: 'a@' }, errors: { to: 'emailInvalid' } },
  { name: 'empty', values: { to: ' ' }, errors: { to: 'required' } },
]);

runTable('phone', [
  { name: 'visual separators and spaces removed', values: { number: ' +1 (555) 010-99.88 ' }, text: 'tel:+15550109988', label: '+15550109988' },
  { name: 'local number without +', values: { number: '030 / 1234 5678' }, text: 'tel:03012345678' },
  { name: 'letters refused', values: { number: '0800-FLOWERS' }, errors: { number: 'phoneChars' } },
  { name: '+ only at the start', values: { number: '12+34' }, errors: { number: 'phoneChars' } },
  { name: 'empty', values: { number: '' }, errors: { number: 'required' } },
]);

runTable('sms', [
  { name: 'number and message, the message kept as typed', values: { number: '+44 7700 900123', message: 'On my way: 10 min; ok?' },
    text: 'SMSTO:+447700900123:On my way: 10 min; ok?' },
  { name: 'empty message', values: { number: '112', message: '' }, text: 'SMSTO:112:' },
  { name: 'number required', values: { number: '', message: 'hi' }, errors: { number: 'required' } },
]);

runTable('place', [
  { name: 'six decimals at most, trailing zeros dropped', values: { lat: '48.858370', lon: '2.29448123456' }, text: 'geo:48.85837,2.294481', label: '48.85837,2.294481' },
  { name: 'comma as decimal mark, minus signs', values: { lat: '-33,8688', lon: '\u2212151.2093' }, text: 'geo:-33.8688,-151.2093' },
  { name: 'the poles and the date line', values: { lat: '90', lon: '-180' }, text: 'geo:90,-180' },
  { name: 'whole numbers, + sign, rounding to zero', values: { lat: '+0.0000001', lon: '180.0' }, text: 'geo:0,180' },
  { name: 'latitude above 90', values: { lat: '90.000001', lon: '0' }, errors: { lat: 'latRange' } },
  { name: 'longitude below -180', values: { lat: '0', lon: '-180.5' }, errors: { lon: 'lonRange' } },
  { name: 'not numbers', values: { lat: '12°', lon: '1e3' }, errors: { lat: 'number', lon: 'number' } },
  { name: 'both required', values: { lat: '', lon: '' }, errors: { lat: 'required', lon: 'required' } },
]);

const cet = fixedOffsetZone(60);
runTable('event', [
  {
    name: 'local times in UTC+1, text escaped, CRLF line ends',
    values: { summary: 'Launch; v2, final', start: '2025-01-31T23:30', end: '2025-02-01T01:00', location: 'Room 1\\2', description: 'Bring:\nlaptop, charger' },
    text: lines('BEGIN:VEVENT', 'SUMMARY:Launch\\; v2\\, final', 'DTSTART:20250131T223000Z', 'DTEND:20250201T000000Z',
      'LOCATION:Room 1\\\\2', 'DESCRIPTION:Bring:\\nlaptop\\, charger', 'END:VEVENT'),
    label: 'Launch; v2, final',
  },
  {
    name: 'seconds kept, empty optional fields left out',
    values: { summary: 'Call', start: '2024-02-29T00:00:59', end: '', location: ' ', description: '' },
    text: lines('BEGIN:VEVENT', 'SUMMARY:Call', 'DTSTART:20240228T230059Z', 'END:VEVENT'),
  },
  { name: 'end before start', values: { summary: 'x', start: '2025-05-01T10:00', end: '2025-05-01T09:59' }, errors: { end: 'endBeforeStart' } },
  { name: 'summary and start required', values: { summary: ' ', start: '', end: '' }, errors: { summary: 'required', start: 'required' } },
  { name: 'not a date', values: { summary: 'x', start: '2025-13-01T10:00' }, errors: { start: 'dateInvalid' } },
], { zone: cet });

test('event: a zone west of UTC moves the time forward', () => {
  const got = buildPayload('event', { summary: 'x', start: '2025-07-04T20:15' }, { zone: fixedOffsetZone(-7 * 60) });
  assert.match(got.text, /\r\nDTSTART:20250705T031500Z\r\n/);
});

test('buildPayload refuses an unknown kind', () => {
  assert.throws(() => buildPayload('fax', {}), RangeError);
});

const helperCases = [
  { name: 'phoneNumber keeps + and digits', got: () => phoneNumber('+49 30.1234-5').value, want: '+493012345' },
  { name: 'webAddress keeps a scheme in any case', got: () => webAddress('HTTPS://x.org').value, want: 'HTTPS://x.org' },
  { name: 'coordinate reads .5', got: () => coordinate('.5', 90).value, want: 0.5 },
  { name: 'degrees of -0.0000004 is 0', got: () => degrees(-0.0000004), want: '0' },
  { name: 'degrees rounds half away', got: () => degrees(1.0000005), want: '1.000001' },
  { name: 'localDateTimeParts reads seconds and fractions', got: () => localDateTimeParts('2025-03-30T02:30:15.250'),
    want: { year: 2025, month: 3, day: 30, hour: 2, minute: 30, second: 15 } },
  { name: 'localDateTimeParts refuses a date alone', got: () => localDateTimeParts('2025-03-30'), want: null },
  { name: 'icalUtc pads every field', got: () => icalUtc(new Date(Date.UTC(987, 0, 2, 3, 4, 5))), want: '09870102T030405Z' },
];
for (const c of helperCases) {
  test(c.name, () => assert.deepEqual(c.got(), c.want));
}
