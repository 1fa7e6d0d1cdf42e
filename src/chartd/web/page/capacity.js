// How much of the largest QR symbol (version 40) a text takes at an error-correction level. Pure.
// chartd has the last word: it may fit a mixed text in more than this counts (digits in their own
// segments); what this counts always fits when it is within the limit.

// Characters of each mode that version 40 holds, by level.
export const kCapacity = {
  numeric: { L: 7089, M: 5596, Q: 3993, H: 3057 },
  alphanumeric: { L: 4296, M: 3391, Q: 2420, H: 1852 },
  byte: { L: 2953, M: 2331, Q: 1663, H: 1273 },
  kanji: { L: 1817, M: 1435, Q: 1024, H: 784 },
};

/** The UTF-8 length of a text in bytes (a lone surrogate counts as U+FFFD, 3 bytes). */
export function utf8Length(text) {
  let bytes = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return bytes;
}

// Shift_JIS: ASCII and half-width katakana take one byte, everything it holds besides two.
function shiftJisLength(text) {
  let bytes = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    bytes += cp < 0x80 || (cp >= 0xff61 && cp <= 0xff9f) ? 1 : 2;
  }
  return bytes;
}

/**
 * What a text takes of the largest symbol at a level ('L', 'M', 'Q', 'H') in a character set
 * ('UTF-8', 'ISO-8859-1', 'Shift_JIS'): { unit, used, limit }, unit being 'digits', 'characters'
 * (the 45 of alphanumeric mode), 'kanji' or 'bytes'.
 */
export function measure(text, level, charset) {
  const chars = [...text].length;
  if (/^[0-9]*$/.test(text)) return { unit: 'digits', used: chars, limit: kCapacity.numeric[level] };
  if (/^[0-9A-Z $%*+\-./:]*$/.test(text)) return { unit: 'characters', used: chars, limit: kCapacity.alphanumeric[level] };
  if (charset === 'ISO-8859-1') return { unit: 'bytes', used: chars, limit: kCapacity.byte[level] };
  if (charset === 'Shift_JIS') {
    const bytes = shiftJisLength(text);
    if (bytes === 2 * chars) return { unit: 'kanji', used: chars, limit: kCapacity.kanji[level] };
    return { unit: 'bytes', used: bytes, limit: kCapacity.byte[level] };
  }
  // Beyond ASCII, the UTF-8 designator (ECI) takes the room of one byte.
  const bytes = utf8Length(text);
  return { unit: 'bytes', used: bytes, limit: kCapacity.byte[level] - (bytes > chars ? 1 : 0) };
}

/** 'fits', 'near' (at 90 % of the limit or more) or 'over'. */
export function fullness({ used, limit }) {
  if (used > limit) return 'over';
  return used >= 0.9 * limit ? 'near' : 'fits';
}
