// File names for downloaded pictures. Pure.

const kExtensions = { png: 'png', svg: 'svg', gif: 'gif', jpeg: 'jpg', eps: 'eps' };
const kLongestLabel = 40;

/**
 * `qr-<kind>-<label>.<extension>`, such as "qr-wifi-MyNetwork.png". The label keeps letters and
 * digits of any script; every other run of characters becomes one `-`, and it is cut to 40
 * characters. Without a label left, the name is `qr-<kind>.<extension>`.
 */
export function pictureFileName(kind, label, format) {
  const cleaned = [...label.normalize('NFC').replace(/[^\p{L}\p{M}\p{N}]+/gu, '-').replace(/^-+/, '')]
    .slice(0, kLongestLabel).join('').replace(/-+$/, '');
  const extension = kExtensions[format] ?? 'png';
  return cleaned ? `qr-${kind}-${cleaned}.${extension}` : `qr-${kind}.${extension}`;
}
