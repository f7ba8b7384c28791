// The short tones that tell the driver a recording started, stopped or
// failed. They are played without waiting for them; a failure only warns.
// Their one audio context lives until the voice hook ends (closeBeeps).

let beepContext: AudioContext | null = null;
let laterTone: ReturnType<typeof setTimeout> | null = null;

function context(): AudioContext {
  beepContext ??= new AudioContext();
  if (beepContext.state === "suspended") void beepContext.resume();
  return beepContext;
}

export function playBeep(frequency = 800, durationMs = 100, volume = 0.3, wave: OscillatorType = "sine"): void {
  try {
    const audio = context();
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    const start = audio.currentTime;
    const end = start + durationMs / 1000;
    oscillator.type = wave;
    oscillator.frequency.value = frequency;
    gain.gain.setValueAtTime(volume, start);
    gain.gain.exponentialRampToValueAtTime(0.001, end);
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(start);
    oscillator.stop(end);
  } catch (error) {
    console.warn("[AudioFeedback] Failed to play beep:", error);
  }
}

export function playStartBeep(): void {
  playBeep(880, 80, 0.25);
}

// Two rising tones, so that stop is told apart from start without looking.
export function playStopBeep(): void {
  playBeep(660, 80, 0.25);
  if (laterTone !== null) clearTimeout(laterTone);
  laterTone = setTimeout(() => {
    laterTone = null;
    playBeep(880, 100, 0.2);
  }, 100);
}

// Closes the tones' context (with a tone still to come); the next tone opens another.
export function closeBeeps(): void {
  if (laterTone !== null) clearTimeout(laterTone);
  laterTone = null;
  const closing = beepContext;
  beepContext = null;
  closing?.close().catch(() => undefined);
}

export function playErrorBeep(): void {
  try {
    const audio = context();
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    const start = audio.currentTime;
    oscillator.type = "sawtooth";
    oscillator.frequency.setValueAtTime(400, start);
    oscillator.frequency.exponentialRampToValueAtTime(200, start + 0.2);
    gain.gain.setValueAtTime(0.2, start);
    gain.gain.exponentialRampToValueAtTime(0.001, start + 0.25);
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(start);
    oscillator.stop(start + 0.25);
  } catch (error) {
    console.warn("[AudioFeedback] Failed to play error beep:", error);
  }
}
