// chartd's answer to an uploaded picture, as the page shows it. Pure.

/**
 * The texts of the codes found, in chartd's reading order, from the JSON answer of
 * POST /v1/read-qr-code/ (already parsed). A picture without a readable code gives []. Throws
 * TypeError when the answer does not have the documented shape.
 */
export function decodedTexts(answer) {
  const symbols = Array.isArray(answer) && answer[0] && Array.isArray(answer[0].symbol) ? answer[0].symbol : null;
  if (!symbols) throw new TypeError('not an answer of the QR code reader');
  return symbols.map((s) => s.data).filter((data) => typeof data === 'string');
}

// Schemes that phones act on; any other scheme counts when `//` follows it.
const kActionSchemes = /^(javascript|vbscript|data|blob|file|mailto|tel|sms|smsto|geo|wifi|intent|market|matmsg|mecard|bitcoin|otpauth):/i;

/**
 * Whether a text reads as an address (https://..., www...., javascript:..., tel:...), so that the
 * page can say it shows it as text only. Tabs and line breaks anywhere and leading spaces and control
 * characters count as nothing, as browsers skip them in an address too.
 */
export function looksLikeAddress(text) {
  const t = text.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+/, '');
  return kActionSchemes.test(t) || /^[a-z][a-z0-9+.\-]*:\/\//i.test(t) || /^www\./i.test(t);
}
