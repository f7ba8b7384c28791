// The streaming path of voice input: the microphone is captured in the page
// through the audio worklet, and the audio goes to an outside transcription
// service over a web socket whose address and one-time token the maker's
// server hands out. Audio captured before the service says its session
// started is buffered and sent in one burst once it has.

import { serverBaseUrl } from "../config/baseUrls";
import { debugLog, endTimer, startTimer } from "../lib/debugLog";
import { httpRequest } from "../lib/httpRequest";
import { bytesToBase64, encodePcm16, joinBlocks, resampleTo16k, targetSampleRate } from "./audioEncoding";
import { sessionToken } from "./voiceCommands";

export const workletUrl = "/audio-recorder.worklet.js";
export const workletProcessorName = "audio-recorder";
const sendIntervalMs = 100;
const connectTimeoutMs = 10_000;
const commitWaitMs = 3_000;
const normalClosure = 1000;

export interface SttTokenReply {
  websocketUrl: string;
  modelId: string;
  token: string;
  language?: string | null;
}

export interface StreamingEvents {
  // Whether the recording this session serves still runs.
  isRecording(): boolean;
  onLevel(level: number): void;
  onPartial(text: string): void;
  onClosedMidRecording(code: number): void;
}

interface StreamingSttState {
  socket: WebSocket | null;
  audioContext: AudioContext | null;
  microphoneStream: MediaStream | null;
  workletNode: AudioWorkletNode | null;
  sendInterval: ReturnType<typeof setInterval> | null;
  chunkBuffer: Float32Array[];
  sessionStarted: boolean;
  finalTranscript: string;
  latestPartial: string;
  resolveStop: ((text: string | null) => void) | null;
  rejectConnect: ((error: Error) => void) | null;
}

// Thrown into a start whose session was ended (stopped or cancelled) while
// it was still setting up; the recording half drops it silently.
export class StreamingAborted extends Error {
  constructor() {
    super("The streaming session was ended before it started");
  }
}

function emptyState(): StreamingSttState {
  return {
    socket: null,
    audioContext: null,
    microphoneStream: null,
    workletNode: null,
    sendInterval: null,
    chunkBuffer: [],
    sessionStarted: false,
    finalTranscript: "",
    latestPartial: "",
    resolveStop: null,
    rejectConnect: null,
  };
}

export function streamingSocketUrl(reply: SttTokenReply): string {
  const url = new URL(reply.websocketUrl);
  url.searchParams.set("model_id", reply.modelId);
  url.searchParams.set("token", reply.token);
  url.searchParams.set("audio_format", "pcm_16000");
  url.searchParams.set("commit_strategy", "manual");
  if (reply.language && reply.language !== "en") url.searchParams.set("language_code", reply.language);
  return url.toString();
}

function audioFrame(samples: Float32Array, commit: boolean): string {
  return JSON.stringify({
    message_type: "input_audio_chunk",
    audio_base_64: samples.length === 0 ? "" : bytesToBase64(encodePcm16(samples)),
    commit,
    sample_rate: targetSampleRate,
  });
}

async function requestSttToken(token: string, language: string): Promise<SttTokenReply> {
  const answer = await httpRequest(`${serverBaseUrl}/api/ai/stt-token`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify(language !== "en" ? { language } : {}),
  });
  if (!answer.ok) {
    const reply = await answer.json<{ error?: string }>().catch(() => null);
    throw new Error(reply?.error || `HTTP ${answer.status}`);
  }
  return answer.json<SttTokenReply>();
}

export class StreamingTranscription {
  private state = emptyState();
  // Advanced whenever a session ends, so that a start still setting up
  // notices it was left behind.
  private session = 0;

  async start(language: string, events: StreamingEvents): Promise<void> {
    const session = ++this.session;
    try {
      await this.open(session, language, events);
    } catch (error) {
      // Ending a session closes what it was opening, so the step under way
      // may fail for that alone (a worklet's module loading into a closed
      // audio context): that is the end, not a failure to tell.
      if (session !== this.session) throw new StreamingAborted();
      throw error;
    }
  }

  private async open(session: number, language: string, events: StreamingEvents): Promise<void> {
    const state = emptyState();
    this.state = state;
    const current = () => {
      if (session !== this.session) throw new StreamingAborted();
    };
    debugLog("VOICE", "Starting streaming STT mode...");
    const timer = startTimer("streaming_connect");

    debugLog("VOICE", "Starting microphone capture...");
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
    state.microphoneStream = stream;
    if (session !== this.session) {
      this.releaseCapture(state);
      throw new StreamingAborted();
    }
    const context = new AudioContext();
    state.audioContext = context;
    await context.audioWorklet.addModule(workletUrl);
    current();
    const node = new AudioWorkletNode(context, workletProcessorName);
    state.workletNode = node;
    node.port.onmessage = (message: MessageEvent<{ samples: Float32Array; level: number }>) => {
      events.onLevel(message.data.level);
      state.chunkBuffer.push(resampleTo16k(message.data.samples, context.sampleRate));
    };
    context.createMediaStreamSource(stream).connect(node);
    node.connect(context.destination);
    debugLog("VOICE", "Microphone active, audio is being buffered");

    const token = await sessionToken();
    current();
    if (!token) throw new Error("Not authenticated");
    const reply = await requestSttToken(token, language);
    current();
    await this.connect(state, streamingSocketUrl(reply), events, timer);
    current();

    state.sendInterval = setInterval(() => this.sendBuffered(), sendIntervalMs);
    debugLog("VOICE", "Streaming recording started");
  }

  private connect(state: StreamingSttState, url: string, events: StreamingEvents, timer: string): Promise<void> {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(url);
      state.socket = socket;
      const timeout = setTimeout(() => fail(new Error("WebSocket timeout")), connectTimeoutMs);
      const fail = (error: Error) => {
        clearTimeout(timeout);
        state.rejectConnect = null;
        reject(error);
      };
      state.rejectConnect = fail;

      socket.onmessage = (message: MessageEvent) => {
        let frame: { type?: string; message_type?: string; text?: string; error?: unknown };
        try {
          frame = JSON.parse(String(message.data));
        } catch (error) {
          debugLog("VOICE", `Streaming parse error: ${error}`);
          return;
        }
        switch (frame.type ?? frame.message_type) {
          case "session_started":
            clearTimeout(timeout);
            state.rejectConnect = null;
            state.sessionStarted = true;
            endTimer(timer);
            if (state.chunkBuffer.length > 0) {
              debugLog("VOICE", `Session started, sending ${state.chunkBuffer.length} buffered audio chunks`);
              this.sendBuffered();
            }
            debugLog("VOICE", "Streaming session ready");
            resolve();
            break;
          case "partial_transcript":
            if (events.isRecording() && frame.text) {
              state.latestPartial = frame.text;
              events.onPartial(frame.text);
              debugLog("VOICE", `Streaming partial: ${frame.text.slice(0, 30)}...`);
            }
            break;
          case "committed_transcript":
          case "committed_transcript_with_timestamps":
            state.finalTranscript = frame.text ?? "";
            state.resolveStop?.(state.finalTranscript);
            state.resolveStop = null;
            break;
          case "error":
          case "input_error":
            debugLog("VOICE", `Streaming error: ${String(frame.error)}`);
            break;
        }
      };
      socket.onerror = () => {
        if (!state.sessionStarted) fail(new Error("WebSocket error"));
      };
      socket.onclose = (close: CloseEvent) => {
        if (!state.sessionStarted) {
          fail(new Error(`WebSocket closed: ${close.code}`));
          return;
        }
        debugLog("VOICE", `WebSocket closed mid-recording: ${close.code}`);
        // A stop waiting for the committed text takes what it has now.
        state.resolveStop?.(null);
        state.resolveStop = null;
        if (events.isRecording()) events.onClosedMidRecording(close.code);
      };
    });
  }

  // Everything captured since the last send, as one frame; only once the
  // service's session has started.
  sendBuffered(): void {
    const state = this.state;
    const socket = state.socket;
    if (!socket || socket.readyState !== WebSocket.OPEN || !state.sessionStarted || state.chunkBuffer.length === 0) return;
    const samples = joinBlocks(state.chunkBuffer);
    state.chunkBuffer = [];
    socket.send(audioFrame(samples, false));
  }

  // Ends the session: what is buffered is sent, the service is asked to
  // commit, and its final text (or, when it does not come in time, the
  // last text seen) is the answer.
  async stop(): Promise<string> {
    const state = this.state;
    this.session++;
    debugLog("VOICE", "Stopping streaming STT...");
    this.sendBuffered();
    const fallback = state.latestPartial;
    this.releaseCapture(state);
    state.rejectConnect?.(new StreamingAborted());
    const socket = state.socket;
    let text: string;
    if (socket && socket.readyState === WebSocket.OPEN && state.sessionStarted) {
      debugLog("VOICE", "Sending commit...");
      const committed = new Promise<string | null>((resolve) => {
        state.resolveStop = resolve;
      });
      socket.send(audioFrame(new Float32Array(0), true));
      let timeout: ReturnType<typeof setTimeout> | undefined;
      const timedOut = new Promise<null>((resolve) => {
        timeout = setTimeout(() => resolve(null), commitWaitMs);
      });
      const answer = await Promise.race([committed, timedOut]);
      clearTimeout(timeout);
      state.resolveStop = null;
      if (answer === null) {
        text = state.finalTranscript || fallback;
        debugLog("VOICE", `Commit timeout - using fallback: "${text.slice(0, 40)}"`);
      } else {
        text = answer;
      }
    } else {
      debugLog("VOICE", "WS not open at stop, using partial/final fallback");
      text = state.finalTranscript || fallback || "";
    }
    this.closeSocket(state);
    return text.trim();
  }

  // Ends the session without a result: capture released, socket closed.
  abort(): void {
    const state = this.state;
    this.session++;
    state.rejectConnect?.(new StreamingAborted());
    this.releaseCapture(state);
    this.closeSocket(state);
  }

  private releaseCapture(state: StreamingSttState): void {
    if (state.sendInterval !== null) clearInterval(state.sendInterval);
    state.sendInterval = null;
    if (state.workletNode) {
      state.workletNode.port.onmessage = null;
      state.workletNode.disconnect();
      state.workletNode.port.close();
      state.workletNode = null;
    }
    if (state.audioContext) {
      state.audioContext.close().catch(() => undefined);
      state.audioContext = null;
    }
    state.microphoneStream?.getTracks().forEach((track) => track.stop());
    state.microphoneStream = null;
    state.chunkBuffer = [];
  }

  // Our own close is not news to the handlers: they are taken off first.
  private closeSocket(state: StreamingSttState): void {
    const socket = state.socket;
    state.socket = null;
    if (!socket) return;
    socket.onmessage = null;
    socket.onerror = null;
    socket.onclose = null;
    if (socket.readyState === WebSocket.CONNECTING || socket.readyState === WebSocket.OPEN) socket.close(normalClosure);
  }
}
