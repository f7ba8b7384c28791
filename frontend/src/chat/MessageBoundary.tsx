// One message's drawing, fenced off from the rest of the chat: a message
// whose drawing throws (a stored message of an odd shape, a text the
// renderer cannot take) shows its text as it stands in a plain bubble, and
// every other message and the screen around it go on. The stored message is
// left as it is.

import { Component, type ReactNode } from "react";
import { log } from "../lib/logger";
import type { ConversationMessage } from "../stores/conversationStore";

interface Props {
  message: ConversationMessage;
  children: ReactNode;
}

export function textOfMessage(message: ConversationMessage): string {
  const content: unknown = message.content;
  if (typeof content === "string") return content;
  try {
    return JSON.stringify(content) ?? "";
  } catch {
    return String(content);
  }
}

interface State {
  failed: boolean;
  message: ConversationMessage;
}

export class MessageBoundary extends Component<Props, State> {
  state: State = { failed: false, message: this.props.message };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  // A changed message (the turn wrote into it) is tried again.
  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return props.message !== state.message ? { failed: false, message: props.message } : null;
  }

  componentDidCatch(error: unknown): void {
    log.app.error("Failed to draw a message", { id: this.props.message.id, error: String(error) });
  }

  render(): ReactNode {
    const { message, children } = this.props;
    if (!this.state.failed) return children;
    const isUser = message.role === "user";
    return (
      <div className={isUser ? "flex flex-row-reverse" : "flex"} data-message={message.id} data-bubble="plain">
        <div className="max-w-[75%] min-w-0 rounded-2xl border border-racing-border bg-racing-card px-4 py-3">
          <p className="text-sm break-words whitespace-pre-wrap text-gray-300">{textOfMessage(message)}</p>
        </div>
      </div>
    );
  }
}
