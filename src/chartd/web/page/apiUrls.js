// A picture's addresses in chartd's three QR code APIs (rules: README.md).

import { wellFormed } from './payloads.js';

/** A query value percent-encoded as UTF-8 (space %20, `+` %2B), leaving `,:/@|` readable. */
export function encodeValue(value) {
  return encodeURIComponent(wellFormed(String(value))).replace(/%(2C|3A|2F|40|7C)/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
}

/** `name=value&...` from [name, value] pairs, leaving out those whose value is false. */
export const queryString = (pairs) => pairs.filter(([, value]) => value !== false)
  .map(([name, value]) => `${name}=${encodeValue(value)}`).join('&');

// Colours as the APIs write them (`1A237E`), or false at their default.
const colours = (s) => [s.dark !== '#000000' && s.dark.slice(1).toUpperCase(), s.light !== '#ffffff' && s.light.slice(1).toUpperCase()];

/** The chart API's [name, value] pairs for a chof (a format, or 'validate'). */
export function chartParams(s, text, chof) {
  const [dark, light] = colours(s);
  return [['cht', 'qr'], ['chs', `${s.size}x${s.size}`], ['chld', `${s.level}|${s.margin}`], ['choe', s.charset !== 'UTF-8' && s.charset],
    ['chco', dark], ['chf', light && `bg,s,${light}`], ['chof', chof !== 'png' && chof], ['chl', text]];
}

/** The chart API's address (from the page's origin) for a chof. */
export const chartUrl = (s, text, chof) => `/chart?${queryString(chartParams(s, text, chof))}`;

/**
 * [{ api, url, unsupported, tooLong }] for the three APIs, url starting with base (an origin);
 * unsupported names the settings the API cannot express ('charset', 'format', 'size'); tooLong,
 * an address beyond chartd's limit on a request line (16384 bytes).
 */
export function apiUrls(base, s, text) {
  const [dark, light] = colours(s);
  const entry = (api, path, pairs, unsupported) => {
    const url = `${base}${path}?${queryString(pairs)}`;
    return { api, url, unsupported: unsupported.filter(Boolean), tooLong: url.length - base.length > 16000 };
  };
  return [
    entry('chart', '/chart', chartParams(s, text, s.format), []),
    entry('goqr', '/v1/create-qr-code/', [['size', `${s.size}x${s.size}`], ['ecc', s.level], ['qzone', s.margin], ['margin', 0],
      ['charset-target', s.charset === 'ISO-8859-1' && s.charset], ['color', dark], ['bgcolor', light],
      ['format', s.format !== 'png' && s.format], ['data', text]], [s.size < 10 && 'size', s.charset === 'Shift_JIS' && 'charset']),
    entry('quickchart', '/qr', [['size', s.size], ['margin', s.margin], ['ecLevel', s.level], ['dark', dark], ['light', light],
      ['format', s.format === 'svg' && 'svg'], ['text', text]], [s.charset !== 'UTF-8' && 'charset', !['png', 'svg'].includes(s.format) && 'format']),
  ];
}
