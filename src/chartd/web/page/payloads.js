// The texts that phones' camera apps understand, built from a form's values: one builder per kind
// of content. No DOM here.
//
// Every builder takes the form's values (strings, and booleans for check boxes) and answers
// { text, errors, label }:
//   text   the payload, or '' while a value is missing or wrong;
//   errors the code of what is wrong, by field name ('required', 'phoneChars', ...); texts.js words
//          each code;
//   label  a short name of the content (a network's name, a person's name) for file names.

/** The text with every lone surrogate (half of a pasted emoji) as U+FFFD: UTF-8 cannot hold one. */
export function wellFormed(text) {
  return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

/** Escapes `\ ; , : "` with a backslash, as the WIFI: format asks of SSIDs and passwords. */
export function escapeWifi(value) {
  return value.replace(/[\\;,:"]/g, '\\$&');
}

/**
 * Escapes a text value of a vCard (RFC 2426, RFC 6350) or an iCalendar event (RFC 5545):
 * backslash, semicolon and comma get a backslash, and every line break (CRLF, CR or LF) becomes `\n`.
 */
export function escapeText(value) {
  return value.replace(/\r\n|[\r\n\\;,]/g, (c) => (c === '\\' || c === ';' || c === ',' ? `\\${c}` : '\\n'));
}

/** Line ends as CRLF, the ones vCard and iCalendar lines end with. */
export function toCrlf(text) {
  return text.replace(/\r\n|\r|\n/g, '\r\n');
}

/**
 * A phone number as tel: and SMSTO: take it: digits with an optional leading `+`. Spaces and the
 * visual separators of RFC 3966 (`-`, `.`, `(`, `)`) and `/` are removed: phones dial the number
 * the same, and a space is not allowed in a tel: URI. Answers { number, error }.
 */
export function phoneNumber(raw) {
  const number = raw.trim().replace(/[\s\-.()/]/g, '');
  if (number === '') return { number, error: 'required' };
  if (!/^\+?[0-9]+$/.test(number)) return { number, error: 'phoneChars' };
  return { number, error: null };
}

/**
 * A web address: `https://` is put before an address that names no scheme followed by `//`
 * (`example.com/x`, `localhost:8080`); an address with one (`http://`, `ftp://`) is kept as typed.
 * Answers { url, error }.
 */
export function webAddress(raw) {
  const typed = raw.trim();
  if (typed === '') return { url: '', error: 'required' };
  if (/\s/.test(typed)) return { url: '', error: 'urlSpaces' };
  const url = /^[a-z][a-z0-9+.-]*:\/\//i.test(typed) ? typed : `https://${typed}`;
  let host = '';
  try {
    host = new URL(url).hostname;
  } catch {
    return { url: '', error: 'urlInvalid' };
  }
  return host === '' ? { url: '', error: 'urlInvalid' } : { url, error: null };
}

function emailError(address) {
  if (address === '') return 'required';
  return /^[^\s@]+@[^\s@]+$/.test(address) ? null : 'emailInvalid';
}

// RFC 6068: in the address part, everything but unreserved characters and some-delims is
// percent-encoded (as UTF-8).
function mailtoAddress(address) {
  return wellFormed(address).replace(/[^A-Za-z0-9\-._~!$'()*+,;:@]/gu, (c) => encodeURIComponent(c));
}

/**
 * A coordinate in degrees, with `.` or `,` as the decimal mark and an optional sign (also U+2212).
 * Answers { value, error } where value is a number within -limit..limit.
 */
export function coordinate(raw, limit) {
  const typed = raw.trim().replace('\u2212', '-').replace(',', '.');
  if (typed === '') return { value: NaN, error: 'required' };
  if (!/^[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)$/.test(typed)) return { value: NaN, error: 'number' };
  const value = Number(typed);
  if (value < -limit || value > limit) return { value, error: limit === 90 ? 'latRange' : 'lonRange' };
  return { value, error: null };
}

/** Degrees with at most 6 decimals (about 0.1 m), without trailing zeros: 48.858400 -> "48.8584". */
export function degrees(value) {
  const text = value.toFixed(6).replace(/\.?0+$/, '');
  return text === '-0' ? '0' : text;
}

/**
 * Reads a `datetime-local` value (`YYYY-MM-DDTHH:MM`, optionally `:SS` and fractions) into its parts,
 * or null when it is not one.
 */
export function localDateTimeParts(value) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/.exec(value);
  if (!m) return null;
  const [year, month, day, hour, minute, second] = m.slice(1).map((x) => (x === undefined ? 0 : Number(x)));
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  return { year, month, day, hour, minute, second };
}

/** The browser's own time zone: the parts of a local date and time as the instant they name. */
export function browserZone(p) {
  return new Date(p.year, p.month - 1, p.day, p.hour, p.minute, p.second);
}

/** A zone a fixed number of minutes east of UTC (+60 for Central European Time). */
export function fixedOffsetZone(minutesEast) {
  return (p) => new Date(Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second) - minutesEast * 60000);
}

/** An instant as iCalendar's UTC form, `YYYYMMDDTHHMMSSZ`. */
export function icalUtc(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${String(date.getUTCFullYear()).padStart(4, '0')}${two(date.getUTCMonth() + 1)}${two(date.getUTCDate())}`
    + `T${two(date.getUTCHours())}${two(date.getUTCMinutes())}${two(date.getUTCSeconds())}Z`;
}

function result(lines, errors, label, crlf) {
  if (Object.keys(errors).length > 0) return { text: '', errors, label };
  return { text: crlf ? lines.map((l) => `${l}\r\n`).join('') : lines.join(''), errors, label };
}

const str = (v) => (typeof v === 'string' ? v : '');

function buildText(v) {
  const text = str(v.text);
  return { text, errors: text === '' ? { text: 'required' } : {}, label: text.trim().split(/\s+/).slice(0, 4).join(' ') };
}

function buildWeb(v) {
  const { url, error } = webAddress(str(v.url));
  // The host as typed (not in its punycode form) names the file.
  const label = url.replace(/^[a-z][a-z0-9+.-]*:\/\/([^@/]*@)?/i, '').split(/[/?#:]/)[0];
  return result([url], error ? { url: error } : {}, label);
}

function buildWifi(v) {
  const ssid = str(v.ssid);
  const password = str(v.password);
  const security = ['WPA', 'WEP', 'nopass'].includes(v.security) ? v.security : 'WPA';
  const errors = {};
  if (ssid === '') errors.ssid = 'required';
  if (security !== 'nopass' && password === '') errors.password = 'required';
  const parts = [`WIFI:T:${security};S:${escapeWifi(ssid)};`];
  if (security !== 'nopass') parts.push(`P:${escapeWifi(password)};`);
  if (v.hidden === true) parts.push('H:true;');
  parts.push(';');
  return result(parts, errors, ssid);
}

function buildContact(v) {
  const t = (name) => str(v[name]).trim();
  const errors = {};
  const [given, family, org] = [t('given'), t('family'), t('org')];
  if (given === '' && family === '' && org === '') errors.given = 'nameOrOrg';
  const fullName = [given, family].filter(Boolean).join(' ') || org;
  const lines = ['BEGIN:VCARD', 'VERSION:3.0', `N:${escapeText(family)};${escapeText(given)};;;`, `FN:${escapeText(fullName)}`];
  if (org) lines.push(`ORG:${escapeText(org)}`);
  if (t('title')) lines.push(`TITLE:${escapeText(t('title'))}`);
  for (const [name, type] of [['mobile', 'CELL'], ['work', 'WORK,VOICE']]) {
    if (t(name) === '') continue;
    const { number, error } = phoneNumber(t(name));
    if (error) errors[name] = error;
    else lines.push(`TEL;TYPE=${type}:${number}`);
  }
  if (t('email')) {
    const error = emailError(t('email'));
    if (error) errors.email = error;
    else lines.push(`EMAIL;TYPE=INTERNET:${escapeText(t('email'))}`);
  }
  const address = ['street', 'city', 'region', 'postcode', 'country'].map(t);
  if (address.some(Boolean)) lines.push(`ADR:;;${address.map(escapeText).join(';')}`);
  if (t('website')) {
    const { url, error } = webAddress(t('website'));
    if (error) errors.website = error;
    else lines.push(`URL:${url}`);
  }
  lines.push('END:VCARD');
  return result(lines, errors, fullName, true);
}

function buildEmail(v) {
  const to = str(v.to).trim();
  const error = emailError(to);
  const query = [['subject', str(v.subject)], ['body', toCrlf(str(v.body))]]
    .filter(([, value]) => value !== '')
    .map(([name, value]) => `${name}=${encodeURIComponent(wellFormed(value))}`);
  const text = `mailto:${mailtoAddress(to)}${query.length ? `?${query.join('&')}` : ''}`;
  return result([text], error ? { to: error } : {}, to);
}

function buildPhone(v) {
  const { number, error } = phoneNumber(str(v.number));
  return result([`tel:${number}`], error ? { number: error } : {}, number);
}

function buildSms(v) {
  const { number, error } = phoneNumber(str(v.number));
  return result([`SMSTO:${number}:${str(v.message)}`], error ? { number: error } : {}, number);
}

function buildPlace(v) {
  const lat = coordinate(str(v.lat), 90);
  const lon = coordinate(str(v.lon), 180);
  const errors = {};
  if (lat.error) errors.lat = lat.error;
  if (lon.error) errors.lon = lon.error;
  const text = lat.error || lon.error ? '' : `geo:${degrees(lat.value)},${degrees(lon.value)}`;
  return result([text], errors, text.slice(4));
}

function buildEvent(v, options) {
  const zone = options.zone ?? browserZone;
  const errors = {};
  const summary = str(v.summary).trim();
  if (summary === '') errors.summary = 'required';
  const instant = (name, required) => {
    const value = str(v[name]);
    if (value === '') {
      if (required) errors[name] = 'required';
      return null;
    }
    const parts = localDateTimeParts(value);
    const date = parts && zone(parts);
    if (!date || Number.isNaN(date.getTime())) {
      errors[name] = 'dateInvalid';
      return null;
    }
    return date;
  };
  const start = instant('start', true);
  const end = instant('end', false);
  if (start && end && end < start) errors.end = 'endBeforeStart';
  const lines = ['BEGIN:VEVENT', `SUMMARY:${escapeText(summary)}`];
  if (start) lines.push(`DTSTART:${icalUtc(start)}`);
  if (end) lines.push(`DTEND:${icalUtc(end)}`);
  for (const [name, key] of [['location', 'LOCATION'], ['description', 'DESCRIPTION']]) {
    const value = str(v[name]).trim();
    if (value !== '') lines.push(`${key}:${escapeText(value)}`);
  }
  lines.push('END:VEVENT');
  return result(lines, errors, summary, true);
}

const builders = {
  text: buildText,
  web: buildWeb,
  wifi: buildWifi,
  contact: buildContact,
  email: buildEmail,
  phone: buildPhone,
  sms: buildSms,
  place: buildPlace,
  event: buildEvent,
};

/** The kinds of content, in the order the page offers them. */
export const kindIds = Object.keys(builders);

/** The kinds whose payload is made of lines ending with CRLF. */
export const crlfKinds = new Set(['contact', 'event']);

/**
 * Builds the payload of one kind. options.zone turns a local date and time into an instant (for
 * events; the browser's zone by default). Throws RangeError for an unknown kind.
 */
export function buildPayload(kind, values, options = {}) {
  const builder = builders[kind];
  if (!builder) throw new RangeError(`unknown kind of content: ${kind}`);
  return builder(values, options);
}
