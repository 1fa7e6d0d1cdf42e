// The page's only link to chartd. A refusal rejects with a ChartdError carrying chartd's reason.
// GET is enough: any text a QR code holds fits in chartd's request line, and the browser caches.

import { chartUrl } from './apiUrls.js';
import { decodedTexts } from './reading.js';

/** chartd refused a request, or could not be reached (status 0). */
export class ChartdError extends Error {
  constructor(status, reason) {
    super(reason);
    this.name = 'ChartdError';
    this.status = status;
  }
}

async function send(url, init) {
  let response;
  try {
    response = await fetch(url, init);
  } catch (error) {
    if (error.name === 'AbortError') throw error;
    throw new ChartdError(0, '');
  }
  if (!response.ok) {
    const body = await response.text();
    throw new ChartdError(response.status, body.split('\n')[0].trim());
  }
  return response;
}

/** [] when the settings and text give a picture (chof=validate), else chartd's reasons. */
export async function validate(settings, text, signal) {
  const answer = await (await send(chartUrl(settings, text, 'validate'), { signal })).text();
  const lines = answer.split('\n').map((line) => line.trim()).filter(Boolean);
  return lines.length === 1 && lines[0] === 'ok' ? [] : lines;
}

/** The picture in a format, as a Blob. */
export async function picture(settings, text, format, signal) {
  return (await send(chartUrl(settings, text, format), { signal })).blob();
}

/** The texts of the codes in a PNG, GIF or JPEG Blob, in reading order. */
export async function read(blob, signal) {
  const form = new FormData();
  form.append('file', blob, blob.name || 'picture');
  const response = await send('/v1/read-qr-code/', { method: 'POST', body: form, signal });
  return decodedTexts(await response.json());
}
