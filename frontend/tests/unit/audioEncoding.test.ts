// The streaming path's audio forms: resampling to 16 kHz, 16-bit PCM and Base64.
import { describe, expect, it } from "vitest";
import { bytesToBase64, encodePcm16, resampleTo16k } from "../../src/voice/audioEncoding";

const ramp = (length: number) => Float32Array.from({ length }, (_, i) => i);

describe("resampleTo16k", () => {
  it.each([
    [480, 48_000, 160],
    [480, 44_100, 174],
    [128, 48_000, 42],
    [128, 44_100, 46],
    [1, 48_000, 0],
    [160, 8_000, 320],
  ])("%i samples at %i Hz give %i", (length, rate, expected) => {
    expect(resampleTo16k(ramp(length), rate)).toHaveLength(expected);
  });

  it.each<[string, number[], number, number[]]>([
    ["takes every third sample at 48 kHz", [0, 1, 2, 3, 4, 5, 6, 7, 8], 48_000, [0, 3, 6]],
    ["interpolates between neighbours at 24 kHz", [0, 10, 20, 30], 24_000, [0, 15]],
    ["holds the last sample when upsampling past the end", [0, 8], 8_000, [0, 4, 8, 8]],
  ])("%s", (_, input, rate, expected) => {
    expect(Array.from(resampleTo16k(Float32Array.from(input), rate))).toEqual(expected);
  });

  it("keeps a 16 kHz block as it is, and starts every block afresh", () => {
    const block = Float32Array.from([0.5, -0.5]);
    expect(resampleTo16k(block, 16_000)).toBe(block);
    // Each block's first output is its own first sample: nothing carries over.
    expect(resampleTo16k(Float32Array.from([7, 8, 9]), 48_000)[0]).toBe(7);
  });
});

describe("encodePcm16", () => {
  it("scales negative samples by 32768 and others by 32767, clamped and cut, little-endian", () => {
    const input = [1.5, 1, 0.5, 0.00002, 0, -0.00002, -0.5, -1, -2];
    const bytes = encodePcm16(Float32Array.from(input));
    const view = new DataView(bytes.buffer);
    const values = input.map((_, i) => view.getInt16(i * 2, true));
    expect(values).toEqual([32767, 32767, 16383, 0, 0, 0, -16384, -32768, -32768]);
    expect(Array.from(bytes.subarray(0, 2))).toEqual([0xff, 0x7f]);
    expect(Array.from(bytes.subarray(14, 16))).toEqual([0x00, 0x80]);
  });
});

describe("bytesToBase64", () => {
  it.each([0, 1, 2, 3, 8_191, 8_192, 8_193, 50_000])("matches standard Base64 for %i bytes", (length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 31 + 7) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });
});
