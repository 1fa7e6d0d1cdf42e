// Makes a picture fit what chartd's reader takes (an upload of 1 MiB, 4096 x 4096 pixels, PNG, GIF
// or JPEG) before it is sent: a phone's photo of 12 to 50 megapixels is drawn smaller on a canvas
// and encoded again. fitWithin and needsRedraw are pure; preparePicture needs a browser.

// Room for the multipart framing around the file in chartd's 1048576-byte upload.
export const kLargestFile = 1048576 - 8192;
// chartd reads up to 4096 pixels a side; a redrawn picture gets at most half of that, which keeps
// every module of a code filling a photo several pixels wide and the file small.
export const kLargestReadSide = 4096;
export const kRedrawSide = 2048;
const kReadTypes = ['image/png', 'image/gif', 'image/jpeg'];

/** The size of a width x height picture scaled down (never up) so that neither side exceeds maxSide. */
export function fitWithin(width, height, maxSide) {
  const scale = Math.min(1, maxSide / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** Whether a picture must be drawn again before chartd can read it. */
export function needsRedraw({ type, bytes, width, height }) {
  return !kReadTypes.includes(type) || bytes > kLargestFile || Math.max(width, height) > kLargestReadSide;
}

/** A picture the browser cannot open ('undecodable'), or one that stays too large ('tooLarge'). */
export class PictureError extends Error {
  constructor(reason) {
    super(reason);
    this.name = 'PictureError';
    this.reason = reason;
  }
}

function canvasBlob(canvas, type, quality) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the canvas gave no picture'))), type, quality);
  });
}

async function redraw(bitmap) {
  let side = kRedrawSide;
  // Each try is smaller: PNG first (lossless, small for a screenshot), then JPEG.
  for (let attempt = 0; attempt < 6; attempt += 1, side = Math.round(side * 0.75)) {
    const { width, height } = fitWithin(bitmap.width, bitmap.height, side);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    // A transparent picture would otherwise turn black behind JPEG's opaque pixels.
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, width, height);
    context.drawImage(bitmap, 0, 0, width, height);
    for (const [type, quality] of [['image/png', undefined], ['image/jpeg', 0.92]]) {
      const blob = await canvasBlob(canvas, type, quality);
      if (blob.size <= kLargestFile) return { blob, width, height };
    }
  }
  throw new PictureError('tooLarge');
}

/**
 * The picture to upload for a file the user chose: the file itself when chartd can read it as it
 * is (and force is false), otherwise a PNG or JPEG drawn from it. Answers
 * { blob, redrawn, width, height }. Throws PictureError when the browser cannot open the file or
 * no smaller drawing of it fits into an upload.
 */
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
