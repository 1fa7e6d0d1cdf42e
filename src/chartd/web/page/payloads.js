// The payloads phones' camera apps understand (rules: README.md). A builder answers
// { text, errors, label }: text is '' while errors name a field's problem; label names files.

/** The text with each lone surrogate as U+FFFD, which UTF-8 can hold. */
export function wellFormed(text) {
  return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

/** `\ ; , : "` escaped with a backslash, as WIFI: asks of SSIDs and passwords. */
export const escapeWifi = (value) => value.replace(/[\\;,:"]/g, '\\$&');

/** A vCard or iCalendar text value: `\ ; ,` escaped with a backslash, line breaks as `\n`. */
export const escapeText = (value) => value.replace(/\r\n|[\r\n]|([\\;,])/g, (_, c) => (c ? `\\${c}` : '\\n'));

/** Every line end as CRLF. */
export const toCrlf = (text) => text.replace(/\r\n|\r|\n/g, '\r\n');

// The checks below answer { value, error }: error is null or the code of what is wrong.

/** A phone number: the digits and a leading `+`, without spaces and `-.()/` separators. */
export function phoneNumber(raw) {
  const value = raw.trim().replace(/[\s\-.()/]/g, '');
  return { value, error: value === '' ? 'required' : /^\+?[0-9]+$/.test(value) ? null : 'phoneChars' };
}

/** A web address as typed, with `https://` before it unless it starts `scheme://`. */
export function webAddress(raw) {
  const typed = raw.trim();
  if (typed === '') return { value: '', error: 'required' };
  if (/\s/.test(typed)) return { value: '', error: 'urlSpaces' };
  const value = /^[a-z][a-z0-9+.-]*:\/\//i.test(typed) ? typed : `https://${typed}`;
  try {
    if (new URL(value).hostname) return { value, error: null };
  } catch {
    // not an address: as below
  }
  return { value: '', error: 'urlInvalid' };
}

/** An email address: something, `@`, something. */
export function emailAddress(raw) {
  const value = raw.trim();
  return { value, error: value === '' ? 'required' : /^[^\s@]+@[^\s@]+$/.test(value) ? null : 'emailInvalid' };
}

/** Degrees within -limit..limit, with `.` or `,` as decimal mark. */
export function coordinate(raw, limit) {
  const typed = raw.trim().replace('\u2212', '-').replace(',', '.');
  if (typed === '') return { value: NaN, error: 'required' };
  if (!/^[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)$/.test(typed)) return { value: NaN, error: 'number' };
  const value = Number(typed);
  return { value, error: Math.abs(value) > limit ? (limit === 90 ? 'latRange' : 'lonRange') : null };
}

/** Degrees to 6 decimals (0.1 m) at most, without trailing zeros. */
export function degrees(value) {
  const text = value.toFixed(6).replace(/\.?0+$/, '');
  return text === '-0' ? '0' : text;
}

/** The parts of a `datetime-local` value (`YYYY-MM-DDTHH:MM[:SS[.f]]`), or null. */
export function localDateTimeParts(value) {
  const m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d)(?:\.\d+)?)?$/.exec(value);
  if (!m) return null;
  const [year, month, day, hour, minute, second] = m.slice(1).map((x) => Number(x ?? 0));
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  return { year, month, day, hour, minute, second };
}

/** The browser's time zone: local date and time parts to the instant they name. */
export const browserZone = (p) => new Date(p.year, p.month - 1, p.day, p.hour, p.minute, p.second);

/** A zone a fixed number of minutes east of UTC. */
export const fixedOffsetZone = (east) => (p) => new Date(Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second) - east * 60000);

/** An instant as `YYYYMMDDTHHMMSSZ`. */
export const icalUtc = (date) => `${String(date.getUTCFullYear()).padStart(4, '0')}${date.toISOString().slice(-19, -5).replace(/[-:]/g, '')}Z`;

function result(lines, errors, label, crlf) {
  const text = Object.keys(errors).length > 0 ? '' : lines.map((l) => (crlf ? `${l}\r\n` : l)).join('');
  return { text, errors, label };
}

const str = (v) => (typeof v === 'string' ? v : '');
const fieldError = (name, error) => (error ? { [name]: error } : {});

const builders = {
  text(v) {
    const text = str(v.text);
    return result([text], fieldError('text', text === '' && 'required'), text.trim().split(/\s+/).slice(0, 4).join(' '));
  },

  web(v) {
    const { value: url, error } = webAddress(str(v.url));
    // The host as typed, not as punycode.
    return result([url], fieldError('url', error), url.replace(/^[a-z][a-z0-9+.-]*:\/\/([^@/]*@)?/i, '').split(/[/?#:]/)[0]);
  },

  wifi(v) {
    const [ssid, password] = [str(v.ssid), str(v.password)];
    const security = ['WEP', 'nopass'].includes(v.security) ? v.security : 'WPA';
    const open = security === 'nopass';
    const errors = { ...fieldError('ssid', ssid === '' && 'required'), ...fieldError('password', !open && password === '' && 'required') };
    const parts = [`WIFI:T:${security};S:${escapeWifi(ssid)};`, open ? '' : `P:${escapeWifi(password)};`, v.hidden === true ? 'H:true;' : '', ';'];
    return result(parts, errors, ssid);
  },

  contact(v) {
    const t = (name) => str(v[name]).trim();
    const errors = {};
    const [given, family, org] = [t('given'), t('family'), t('org')];
    if (!given && !family && !org) errors.given = 'nameOrOrg';
    const fullName = [given, family].filter(Boolean).join(' ') || org;
    const lines = ['BEGIN:VCARD', 'VERSION:3.0', `N:${escapeText(family)};${escapeText(given)};;;`, `FN:${escapeText(fullName)}`];
    if (org) lines.push(`ORG:${escapeText(org)}`);
    // An optional field's line, when it is filled in and right.
    const add = (name, check, key, escape = String) => {
      const { value, error } = check(t(name));
      if (t(name) && error) errors[name] = error;
      else if (t(name)) lines.push(`${key}:${escape(value)}`);
    };
    add('mobile', phoneNumber, 'TEL;TYPE=CELL');
    add('work', phoneNumber, 'TEL;TYPE=WORK,VOICE');
    add('email', emailAddress, 'EMAIL;TYPE=INTERNET', escapeText);
    const address = ['street', 'city', 'region', 'postcode', 'country'].map(t);
    if (address.some(Boolean)) lines.push(`ADR:;;${address.map(escapeText).join(';')}`);
    add('website', webAddress, 'URL');
    lines.push('END:VCARD');
    return result(lines, errors, fullName, true);
  },

  email(v) {
    const { value: to, error } = emailAddress(str(v.to));
    const query = [['subject', str(v.subject)], ['body', toCrlf(str(v.body))]].filter(([, value]) => value)
      .map(([name, value]) => `${name}=${encodeURIComponent(wellFormed(value))}`).join('&');
    // RFC 6068: all but unreserved characters and some-delims percent-encoded in the address.
    const address = wellFormed(to).replace(/[^\w\-.~!$'()*+,;:@]/gu, encodeURIComponent);
    return result([`mailto:${address}${query && `?${query}`}`], fieldError('to', error), to);
  },

  phone(v) {
    const { value: number, error } = phoneNumber(str(v.number));
    return result([`tel:${number}`], fieldError('number', error), number);
  },

  sms(v) {
    const { value: number, error } = phoneNumber(str(v.number));
    return result([`SMSTO:${number}:${str(v.message)}`], fieldError('number', error), number);
  },

  place(v) {
    const lat = coordinate(str(v.lat), 90);
    const lon = coordinate(str(v.lon), 180);
    const text = `${degrees(lat.value)},${degrees(lon.value)}`;
    return result([`geo:${text}`], { ...fieldError('lat', lat.error), ...fieldError('lon', lon.error) }, text);
  },

  event(v, { zone = browserZone }) {
    const errors = {};
    const summary = str(v.summary).trim();
    if (!summary) errors.summary = 'required';
    const instant = (name) => {
      if (!str(v[name])) return null;
      const parts = localDateTimeParts(v[name]);
      const date = parts && zone(parts);
      if (date && !Number.isNaN(date.getTime())) return date;
      errors[name] = 'dateInvalid';
      return null;
    };
    const [start, end] = [instant('start'), instant('end')];
    if (!str(v.start)) errors.start = 'required';
    if (start && end && end < start) errors.end = 'endBeforeStart';
    const lines = ['BEGIN:VEVENT', `SUMMARY:${escapeText(summary)}`, start && `DTSTART:${icalUtc(start)}`, end && `DTEND:${icalUtc(end)}`];
    for (const [name, key] of [['location', 'LOCATION'], ['description', 'DESCRIPTION']]) {
      if (str(v[name]).trim()) lines.push(`${key}:${escapeText(str(v[name]).trim())}`);
    }
    lines.push('END:VEVENT');
    return result(lines.filter(Boolean), errors, summary, true);
  },
};

/** The kinds of content in the page's order. */
export const kindIds = Object.keys(builders);

/** The kinds whose lines end with CRLF. */
export const crlfKinds = new Set(['contact', 'event']);

/** The payload of a kind; options.zone places events (browserZone by default). RangeError for an unknown kind. */
export function buildPayload(kind, values, options = {}) {
  if (!Object.hasOwn(builders, kind)) throw new RangeError(`unknown kind of content: ${kind}`);
  return builders[kind](values, options);
}
