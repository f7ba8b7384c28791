// The streaming path's audio forms: the page's capture resampled to 16 kHz,
// 16-bit little-endian PCM, and Base64 for the service's JSON frames.

export const targetSampleRate = 16_000;
const base64SliceBytes = 8_192;

// Linear interpolation within the block alone: nothing is carried over to
// the next block, so each block's first output is its first input.
export function resampleTo16k(samples: Float32Array, sampleRate: number): Float32Array {
  if (sampleRate === targetSampleRate) return samples;
  const ratio = sampleRate / targetSampleRate;
  const output = new Float32Array(Math.floor(samples.length / ratio));
  const last = samples.length - 1;
  for (let i = 0; i < output.length; i++) {
    const position = i * ratio;
    const index = Math.floor(position);
    const fraction = position - index;
    output[i] = samples[index] * (1 - fraction) + samples[Math.min(index + 1, last)] * fraction;
  }
  return output;
}

// Negative samples scale by 32768 and the others by 32767, so both ends of
// [-1, 1] reach the ends of the 16-bit range; the fraction is cut off.
export function encodePcm16(samples: Float32Array): Uint8Array {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i++) {
    const sample = Math.max(-1, Math.min(1, samples[i]));
    view.setInt16(i * 2, Math.trunc(sample < 0 ? sample * 32_768 : sample * 32_767), true);
  }
  return bytes;
}

// In slices, so that large buffers do not overflow the argument list.
export function bytesToBase64(bytes: Uint8Array): string {
  let text = "";
  for (let start = 0; start < bytes.length; start += base64SliceBytes)
    text += String.fromCharCode(...bytes.subarray(start, start + base64SliceBytes));
  return btoa(text);
}

export function joinBlocks(blocks: readonly Float32Array[]): Float32Array {
  const joined = new Float32Array(blocks.reduce((sum, block) => sum + block.length, 0));
  let offset = 0;
  for (const block of blocks) {
    joined.set(block, offset);
    offset += block.length;
  }
  return joined;
}
