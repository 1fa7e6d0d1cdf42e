// chartd's answer to an uploaded picture, as the page shows it. Pure.

/** The texts found, from the parsed answer of POST /v1/read-qr-code/; TypeError for another shape. */
export function decodedTexts(answer) {
  const symbols = Array.isArray(answer) && answer[0] && Array.isArray(answer[0].symbol) ? answer[0].symbol : null;
  if (!symbols) throw new TypeError('not an answer of the QR code reader');
  return symbols.map((s) => s.data).filter((data) => typeof data === 'string');
}

// Schemes phones act on; any other counts with `//` after it.
const kActionSchemes = /^(javascript|vbscript|data|blob|file|mailto|tel|sms|smsto|geo|wifi|intent|market|matmsg|mecard|bitcoin|otpauth):/i;

/** Whether a text reads as an address (https://, www., tel: ...), skipping what browsers skip. */
export function looksLikeAddress(text) {
  const t = text.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+/, '');
  return kActionSchemes.test(t) || /^[a-z][a-z0-9+.\-]*:\/\//i.test(t) || /^www\./i.test(t);
}
