// The few parts of the "ws" package (a dependency of jsdom) that the
// streaming double uses.
declare module "ws" {
  import type { IncomingMessage, Server } from "node:http";

  export class WebSocket {
    send(data: string): void;
    close(code?: number): void;
    on(event: "message", listener: (data: Buffer) => void): this;
    on(event: "close", listener: (code: number) => void): this;
  }

  export class WebSocketServer {
    constructor(options: { server: Server });
    on(event: "connection", listener: (socket: WebSocket, request: IncomingMessage) => void): this;
    close(callback?: () => void): void;
  }
}
