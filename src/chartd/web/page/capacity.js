// How much of the largest QR symbol a text takes; chartd, mixing modes, may fit more, never less.

// Characters of each mode that version 40 holds, by level.
export const kCapacity = {
  numeric: { L: 7089, M: 5596, Q: 3993, H: 3057 },
  alphanumeric: { L: 4296, M: 3391, Q: 2420, H: 1852 },
  byte: { L: 2953, M: 2331, Q: 1663, H: 1273 },
  kanji: { L: 1817, M: 1435, Q: 1024, H: 784 },
};

const bytesOf = (text, width) => [...text].reduce((bytes, ch) => bytes + width(ch.codePointAt(0)), 0);

/** UTF-8 bytes (a lone surrogate as U+FFFD's 3). */
export const utf8Length = (text) => bytesOf(text, (cp) => (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4));

// Shift_JIS: ASCII and half-width katakana in one byte, the rest in two.
const shiftJisLength = (text) => bytesOf(text, (cp) => (cp < 0x80 || (cp >= 0xff61 && cp <= 0xff9f) ? 1 : 2));

/** { unit ('digits', 'characters', 'kanji', 'bytes'), used, limit } of a text at a level in a character set. */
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
  // Beyond ASCII, the UTF-8 designator (ECI) takes a byte's room.
  const bytes = utf8Length(text);
  return { unit: 'bytes', used: bytes, limit: kCapacity.byte[level] - (bytes > chars ? 1 : 0) };
}

/** 'fits', 'near' (90 % or more) or 'over'. */
export function fullness({ used, limit }) {
  if (used > limit) return 'over';
  return used >= 0.9 * limit ? 'near' : 'fits';
}
