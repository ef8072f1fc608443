// Text helpers of the page: listings and control files as bytes and text,
// HTML escaping, shell words for the command line shown, file names.
// ---------------------------------------------------------------- text

export const utf8 = new TextDecoder('utf-8', { fatal: true });
const utf8Encoder = new TextEncoder();

// Listings are bytes. They are shown as UTF-8 when they read as UTF-8 (a
// header name may carry such characters) and byte by byte otherwise.
export function bytesToText(bytes) {
  try {
    return utf8.decode(bytes);
  } catch (e) {
    return bytewiseText(bytes);
  }
}

export function bytewiseText(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return s;
}

// Text back to bytes: as UTF-8, or byte by byte for a text that was read so
// (characters above 255 then go as UTF-8).
export function textToBytes(text, bytewise) {
  if (!bytewise) return utf8Encoder.encode(text);
  const out = [];
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (c < 256) out.push(c);
    else out.push(...utf8Encoder.encode(ch));
  }
  return new Uint8Array(out);
}

export function escapeHtml(s) {
  return s.replace(/[&<>"]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&quot;'));
}

// A word as a POSIX shell reads it.
export function shellWord(s) {
  if (s !== '' && /^[A-Za-z0-9_.,/+=:@%^-]+$/.test(s)) return s;
  return "'" + s.replace(/'/g, "'\\''") + "'";
}

// A file name usable in the working directory.
export function plainName(name, fallback) {
  const base = String(name || '').split(/[\\/]/).pop().replace(/\0/g, '');
  return base === '' || base === '.' || base === '..' ? fallback : base;
}

export const hex4 = (v) => v.toString(16).toUpperCase().padStart(4, '0');


export function asmName(imageName, extension = '.asm') {
  const dot = imageName.lastIndexOf('.');
  return (dot > 0 ? imageName.slice(0, dot) : imageName) + extension;
}
