// The addresses of a picture in chartd's three QR code APIs: the chart API (/chart), goQR.me's
// (/v1/create-qr-code/) and QuickChart's (/qr). Pure: settings (as forms.js reads them) and a text
// in, addresses out. Parameters left at the API's own default are left out, except the size, the
// level and the margin, which a reader of the address wants to see.

import { wellFormed } from './payloads.js';

/**
 * Percent-encodes a query value as UTF-8. `,` `:` `/` `@` `|` stay readable: a query may hold the
 * first four as they are, and browsers send `|` unencoded too (as in `chld=L|4`). A space is %20
 * and `+` is %2B: the APIs read `+` as a space. A lone surrogate is sent as U+FFFD.
 */
export function encodeValue(value) {
  return encodeURIComponent(wellFormed(value)).replace(/%(2C|3A|2F|40|7C)/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
}

/** `name=value&...` from [name, value] pairs, in their order. */
export function queryString(pairs) {
  return pairs.map(([name, value]) => `${name}=${encodeValue(value)}`).join('&');
}

const hex = (colour) => colour.slice(1).toUpperCase();
const isDefaultDark = (s) => s.dark.toLowerCase() === '#000000';
const isDefaultLight = (s) => s.light.toLowerCase() === '#ffffff';

/** The chart API's parameters for a picture in the given chof (a format of forms.js, or 'validate'). */
export function chartParams(s, text, chof) {
  const pairs = [['cht', 'qr'], ['chs', `${s.size}x${s.size}`], ['chld', `${s.level}|${s.margin}`]];
  if (s.charset !== 'UTF-8') pairs.push(['choe', s.charset]);
  if (!isDefaultDark(s)) pairs.push(['chco', hex(s.dark)]);
  if (!isDefaultLight(s)) pairs.push(['chf', `bg,s,${hex(s.light)}`]);
  if (chof !== 'png') pairs.push(['chof', chof]);
  pairs.push(['chl', text]);
  return pairs;
}

// An address this long is close to chartd's limit on a request line (16384 bytes).
const kLongestAddress = 16000;

/**
 * The three APIs' addresses of the picture the settings describe, each as
 * { api, url, unsupported, tooLong }: unsupported names the settings that API cannot express
 * ('charset', 'format', 'size'), whose nearest value it asks for instead (UTF-8, PNG); tooLong
 * says the address is longer than chartd takes in a GET.
 * base is the origin the addresses start with, such as "http://127.0.0.1:8650".
 */
export function apiUrls(base, s, text) {
  const entry = (api, path, pairs, unsupported) => {
    const url = `${base}${path}?${queryString(pairs)}`;
    return { api, url, unsupported, tooLong: url.length - base.length > kLongestAddress };
  };

  const chart = entry('chart', '/chart', chartParams(s, text, s.format), []);

  const goqrUnsupported = [];
  const goqr = [['size', `${s.size}x${s.size}`], ['ecc', s.level], ['qzone', String(s.margin)], ['margin', '0']];
  if (s.size < 10) goqrUnsupported.push('size');
  if (s.charset === 'ISO-8859-1') goqr.push(['charset-target', s.charset]);
  else if (s.charset !== 'UTF-8') goqrUnsupported.push('charset');
  if (!isDefaultDark(s)) goqr.push(['color', hex(s.dark)]);
  if (!isDefaultLight(s)) goqr.push(['bgcolor', hex(s.light)]);
  if (s.format !== 'png') goqr.push(['format', s.format]);
  goqr.push(['data', text]);

  const quickUnsupported = [];
  const quick = [['size', String(s.size)], ['margin', String(s.margin)], ['ecLevel', s.level]];
  if (s.charset !== 'UTF-8') quickUnsupported.push('charset');
  if (!isDefaultDark(s)) quick.push(['dark', hex(s.dark)]);
  if (!isDefaultLight(s)) quick.push(['light', hex(s.light)]);
  if (s.format === 'svg') quick.push(['format', 'svg']);
  else if (s.format !== 'png') quickUnsupported.push('format');
  quick.push(['text', text]);

  return [
    chart,
    entry('goqr', '/v1/create-qr-code/', goqr, goqrUnsupported),
    entry('quickchart', '/qr', quick, quickUnsupported),
  ];
}

// A GET of the chart API stays well below chartd's request-line limit; a longer text goes in a
// text/plain POST body (at most 16384 bytes).
const kLongestGet = 8000;

/**
 * How to ask chartd's chart API for a picture (or for chof=validate): { method, url, body? }.
 * A GET while the address is short, so that the browser's cache can answer a repeated request;
 * otherwise a POST with the text as a UTF-8 text/plain body and the other parameters in the query.
 */
export function chartRequest(s, text, chof) {
  const pairs = chartParams(s, text, chof);
  const url = `/chart?${queryString(pairs)}`;
  if (url.length <= kLongestGet) return { method: 'GET', url };
  return { method: 'POST', url: `/chart?${queryString(pairs.slice(0, -1))}`, body: text };
}
