// The few parts of the "ws" package (a dependency of jsdom) that the
// streaming double uses.
declare module "ws" {
  import type { IncomingMessage } from "node:http";
  import type { AddressInfo } from "node:net";

  export class WebSocket {
    send(data: string): void;
    close(code?: number): void;
    on(event: "message", listener: (data: Buffer) => void): this;
    on(event: "close", listener: (code: number) => void): this;
  }

  export class WebSocketServer {
    constructor(options: { host: string; port: number });
    on(event: "connection", listener: (socket: WebSocket, request: IncomingMessage) => void): this;
    on(event: "listening", listener: () => void): this;
    address(): AddressInfo;
    close(callback?: () => void): void;
  }
}
