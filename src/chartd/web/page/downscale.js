// Fits a picture to what chartd reads (README.md). Only preparePicture needs a browser.

export const kLargestFile = 1048576 - 8192; // room for the multipart framing
export const kLargestReadSide = 4096;
const kRedrawSide = 2048;
const kReadTypes = ['image/png', 'image/gif', 'image/jpeg'];

/** { width, height } scaled down (never up) to maxSide pixels a side at most. */
export function fitWithin(width, height, maxSide) {
  const scale = Math.min(1, maxSide / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** Whether a picture must be drawn again before chartd can read it. */
export function needsRedraw({ type, bytes, width, height }) {
  return !kReadTypes.includes(type) || bytes > kLargestFile || Math.max(width, height) > kLargestReadSide;
}

/** reason: 'undecodable' or 'tooLarge' (even drawn smaller). */
export class PictureError extends Error {
  constructor(reason) {
    super(reason);
    this.name = 'PictureError';
    this.reason = reason;
  }
}

// null where the canvas is too large for the browser.
const canvasBlob = (canvas, type, quality) => new Promise((resolve) => { canvas.toBlob(resolve, type, quality); });

async function redraw(bitmap) {
  let side = kRedrawSide;
  // Smaller each time: PNG first (lossless, small for screenshots), then JPEG.
  for (let attempt = 0; attempt < 6; attempt += 1, side = Math.round(side * 0.75)) {
    const { width, height } = fitWithin(bitmap.width, bitmap.height, side);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    // Else transparency turns black in a JPEG.
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, width, height);
    context.drawImage(bitmap, 0, 0, width, height);
    for (const [type, quality] of [['image/png', undefined], ['image/jpeg', 0.92]]) {
      const blob = await canvasBlob(canvas, type, quality);
      if (blob?.size <= kLargestFile) return { blob, width, height };
    }
  }
  throw new PictureError('tooLarge');
}

/** { blob, redrawn, width, height }: the file, or unless chartd reads it (and not force) a PNG or JPEG of it. */
export async function preparePicture(file, { force = false } = {}) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new PictureError('undecodable');
  }
  try {
    const { width, height } = bitmap;
    if (!force && !needsRedraw({ type: file.type, bytes: file.size, width, height })) {
      return { blob: file, redrawn: false, width, height };
    }
    return { ...(await redraw(bitmap)), redrawn: true };
  } finally {
    bitmap.close();
  }
}
