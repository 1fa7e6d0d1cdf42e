// The page's only link to chartd: checking a request, fetching a picture, reading an uploaded one.
// Every call takes an AbortSignal; an aborted call rejects with the DOMException 'AbortError'.
// A refusal rejects with a ChartdError carrying chartd's own one-line reason.

import { chartRequest } from './apiUrls.js';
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

function chartInit(request, signal) {
  if (request.method === 'GET') return { signal };
  return { method: 'POST', body: request.body, headers: { 'Content-Type': 'text/plain; charset=utf-8' }, signal };
}

/**
 * Asks chartd whether the settings and text give a picture (chof=validate). Answers [] when they
 * do, otherwise chartd's reasons, the first being the one a picture request is refused with.
 */
export async function validate(settings, text, signal) {
  const request = chartRequest(settings, text, 'validate');
  const answer = await (await send(request.url, chartInit(request, signal))).text();
  const lines = answer.split('\n').map((line) => line.trim()).filter(Boolean);
  return lines.length === 1 && lines[0] === 'ok' ? [] : lines;
}

/** The picture of the settings and text in a format of forms.js, as a Blob. */
export async function picture(settings, text, format, signal) {
  const request = chartRequest(settings, text, format);
  return (await send(request.url, chartInit(request, signal))).blob();
}

/** The texts of the QR codes in a picture (a Blob of PNG, GIF or JPEG), in reading order. */
export async function read(blob, signal) {
  const form = new FormData();
  form.append('file', blob, blob.name || 'picture');
  const response = await send('/v1/read-qr-code/', { method: 'POST', body: form, signal });
  return decodedTexts(await response.json());
}
