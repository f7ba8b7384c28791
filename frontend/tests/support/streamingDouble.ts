// A loopback stand-in for the outside streaming transcription service: it
// records the address each client came to and every frame it sent, says
// "session_started" after a delay, and answers a commit as scripted.
import { WebSocketServer, type WebSocket } from "ws";

export interface StreamingScript {
  sessionStartDelayMs: number;
  // Sent once this many audio frames have come; none when absent.
  partialAfterFrames?: { frames: number; text: string };
  // The committed text, or null to leave the commit unanswered.
  committedText: string | null;
}

export interface AudioFrame {
  message_type: string;
  audio_base_64: string;
  commit: boolean;
  sample_rate: number;
}

export interface StreamingSession {
  url: URL;
  frames: AudioFrame[];
  // Milliseconds after the connection at which each frame came.
  frameTimes: number[];
  sessionStartedAt: number;
  closeCode: number | null;
}

export class StreamingDouble {
  readonly sessions: StreamingSession[] = [];
  private server!: WebSocketServer;
  private script!: StreamingScript;

  static async start(): Promise<StreamingDouble> {
    const double = new StreamingDouble();
    double.server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
    await new Promise<void>((resolve) => double.server.on("listening", resolve));
    double.server.on("connection", (socket, request) => double.accept(socket, request.url ?? "/"));
    return double;
  }

  use(script: StreamingScript): void {
    this.script = script;
    this.sessions.length = 0;
  }

  get url(): string {
    return `ws://127.0.0.1:${this.server.address().port}/v1/speech-to-text/realtime`;
  }

  stop(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  private accept(socket: WebSocket, path: string): void {
    const script = this.script;
    const opened = Date.now();
    const session: StreamingSession = { url: new URL(path, "ws://double"), frames: [], frameTimes: [], sessionStartedAt: -1, closeCode: null };
    this.sessions.push(session);
    setTimeout(() => {
      session.sessionStartedAt = Date.now() - opened;
      socket.send(JSON.stringify({ message_type: "session_started", session_id: "s-1" }));
    }, script.sessionStartDelayMs);
    socket.on("message", (data) => {
      const frame = JSON.parse(data.toString()) as AudioFrame;
      session.frames.push(frame);
      session.frameTimes.push(Date.now() - opened);
      const audioFrames = session.frames.filter((f) => !f.commit).length;
      if (script.partialAfterFrames && !frame.commit && audioFrames === script.partialAfterFrames.frames)
        socket.send(JSON.stringify({ message_type: "partial_transcript", text: script.partialAfterFrames.text }));
      if (frame.commit && script.committedText !== null)
        socket.send(JSON.stringify({ message_type: "committed_transcript", text: script.committedText }));
    });
    socket.on("close", (code) => {
      session.closeCode = code;
    });
  }
}

// Samples in one frame of 16-bit audio.
export function samplesOf(frame: AudioFrame): number {
  return Buffer.from(frame.audio_base_64, "base64").length / 2;
}
