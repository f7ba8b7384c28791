// The microphone test, entirely in the page: the chosen microphone through
// an analyser (its level every frame) and a media recorder (a clip to play
// back). It restarts when the microphone changes and ends with the panel.

import { useCallback, useEffect, useRef, useState } from "react";
import { levelOf } from "./levelBars";
import { noRecordingTypeMessage, recordingType } from "./recorderType";

// What the box tells when the microphone cannot be opened: the recording's
// own words when there is none, else the web view's reason.
export const noMicrophoneMessage = "No input device available";
export function microphoneFailureText(error: unknown): string {
  const name = error instanceof Error || error instanceof DOMException ? error.name : "";
  if (name === "NotFoundError" || name === "OverconstrainedError") return noMicrophoneMessage;
  return `Microphone test failed: ${error instanceof Error || error instanceof DOMException ? error.message : String(error)}`;
}

interface Running {
  stream: MediaStream;
  context: AudioContext;
  recorder: MediaRecorder | null;
  frame: number;
}

export function useMicrophoneTest(deviceId: string | null | undefined) {
  const [testing, setTesting] = useState(false);
  const [level, setLevel] = useState(0);
  const [clipUrl, setClipUrl] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const running = useRef<Running | null>(null);
  const clip = useRef<string | null>(null);
  // Counts starts and stops, so that a microphone that opens after the test
  // was stopped (or started anew) is closed at once.
  const attempt = useRef(0);

  // The test whose recording may still become the clip: a recording that
  // ends after a newer test began, or after the panel went, is dropped.
  const clipOwner = useRef(0);
  const mounted = useRef(true);

  // Also while the microphone is still opening: the box is free again at once.
  const stop = useCallback(() => {
    attempt.current++;
    const current = running.current;
    running.current = null;
    setLevel(0);
    setTesting(false);
    if (!current) return;
    cancelAnimationFrame(current.frame);
    if (current.recorder && current.recorder.state !== "inactive") current.recorder.stop();
    for (const track of current.stream.getTracks()) track.stop();
    void current.context.close().catch(() => {});
  }, []);

  const start = useCallback(async () => {
    stop();
    if (clip.current) URL.revokeObjectURL(clip.current);
    clip.current = null;
    setClipUrl(null);
    setNotice(null);
    setTesting(true);
    const mine = ++attempt.current;
    clipOwner.current = mine;
    let stream: MediaStream | null = null;
    let context: AudioContext | null = null;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: deviceId ? { deviceId: { exact: deviceId } } : true });
      if (mine !== attempt.current) {
        for (const track of stream.getTracks()) track.stop();
        return;
      }
      context = new AudioContext();
      const analyser = context.createAnalyser();
      analyser.fftSize = 256;
      context.createMediaStreamSource(stream).connect(analyser);
      const type = recordingType(typeof MediaRecorder === "undefined" ? undefined : (t) => MediaRecorder.isTypeSupported(t));
      let recorder: MediaRecorder | null = null;
      if (type) {
        const chunks: Blob[] = [];
        recorder = new MediaRecorder(stream, { mimeType: type });
        recorder.ondataavailable = (event) => {
          if (event.data.size > 0) chunks.push(event.data);
        };
        recorder.onstop = () => {
          if (chunks.length === 0 || clipOwner.current !== mine || !mounted.current) return;
          if (clip.current) URL.revokeObjectURL(clip.current);
          clip.current = URL.createObjectURL(new Blob(chunks, { type }));
          setClipUrl(clip.current);
        };
        recorder.start();
      } else {
        setNotice(noRecordingTypeMessage);
      }
      const frequencies = new Uint8Array(analyser.frequencyBinCount);
      const test: Running = { stream, context, recorder, frame: 0 };
      const measure = () => {
        analyser.getByteFrequencyData(frequencies);
        setLevel(levelOf(frequencies));
        test.frame = requestAnimationFrame(measure);
      };
      running.current = test;
      test.frame = requestAnimationFrame(measure);
    } catch (error) {
      console.error("Mic test error:", error);
      // What opened before the failure is closed again.
      for (const track of stream?.getTracks() ?? []) track.stop();
      void context?.close().catch(() => {});
      if (mine === attempt.current) {
        setTesting(false);
        setNotice(microphoneFailureText(error));
      }
    }
  }, [deviceId, stop]);

  // A change of microphone during a test restarts it on the new one.
  const restartOnChange = useRef(start);
  useEffect(() => {
    if (restartOnChange.current !== start && running.current) void start();
    restartOnChange.current = start;
  }, [start]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      stop();
      if (clip.current) URL.revokeObjectURL(clip.current);
      clip.current = null;
    };
  }, [stop]);

  const play = useCallback(() => {
    if (!clip.current) return;
    const audio = new Audio(clip.current);
    setPlaying(true);
    audio.onended = () => setPlaying(false);
    audio.onerror = () => setPlaying(false);
    audio.play().catch(() => setPlaying(false));
  }, []);

  return { testing, level, clipUrl, playing, notice, start, stop, play };
}
