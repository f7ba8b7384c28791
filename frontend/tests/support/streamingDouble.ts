// A loopback stand-in for the outside streaming transcription service: it
// records the address each client came to and every frame it sent, says
// "session_started" after a delay, and answers a commit as scripted. It
// speaks wss: as the real service does (the page's policy allows no ws:),
// with a certificate of its own made for 127.0.0.1 that the test browser is
// told to accept.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { WebSocketServer, type WebSocket } from "ws";

function selfSignedCertificate(): { key: Buffer; cert: Buffer } {
  const folder = mkdtempSync(join(tmpdir(), "streaming-double-"));
  try {
    const key = join(folder, "key.pem");
    const cert = join(folder, "cert.pem");
    execFileSync("openssl", [
      "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
      "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert,
    ], { stdio: "ignore" });
    return { key: readFileSync(key), cert: readFileSync(cert) };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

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
  private https!: Server;
  private server!: WebSocketServer;
  private script!: StreamingScript;

  static async start(): Promise<StreamingDouble> {
    const double = new StreamingDouble();
    double.https = createServer(selfSignedCertificate());
    double.server = new WebSocketServer({ server: double.https });
    await new Promise<void>((resolve) => double.https.listen(0, "127.0.0.1", resolve));
    double.server.on("connection", (socket, request) => double.accept(socket, request.url ?? "/"));
    return double;
  }

  use(script: StreamingScript): void {
    this.script = script;
    this.sessions.length = 0;
  }

  get url(): string {
    const address = this.https.address();
    const port = typeof address === "object" && address ? address.port : 0;
    return `wss://127.0.0.1:${port}/v1/speech-to-text/realtime`;
  }

  stop(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => this.https.close(() => resolve())));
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
