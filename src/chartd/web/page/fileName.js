// File names for downloaded pictures. Pure.

const kExtensions = { png: 'png', svg: 'svg', gif: 'gif', jpeg: 'jpg', eps: 'eps' };
const kLongestLabel = 40;

/** `qr-<kind>-<label>.<extension>`, the label cut to 40 letters and digits, a `-` for other runs. */
export function pictureFileName(kind, label, format) {
  const cleaned = [...label.normalize('NFC').replace(/[^\p{L}\p{M}\p{N}]+/gu, '-').replace(/^-+/, '')]
    .slice(0, kLongestLabel).join('').replace(/-+$/, '');
  const extension = kExtensions[format] ?? 'png';
  return cleaned ? `qr-${kind}-${cleaned}.${extension}` : `qr-${kind}.${extension}`;
}
