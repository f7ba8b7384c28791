// A screen's drawing, fenced off from the window: a screen that throws while
// it draws shows what happened and a way on in place of a blank window. The
// stored conversations are kept as they are; the way on for the chat is a
// new chat, which draws the screen again without what failed.

import { Component, type ReactNode } from "react";
import { log } from "../lib/logger";
import { useConversationStore } from "../stores/conversationStore";

interface Props {
  screen: string;
  // The button that leads on, and what it does before the screen is drawn again.
  recoverLabel: string;
  onRecover: () => void;
  children: ReactNode;
}

class ScreenBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    log.app.error("Failed to draw a screen", { screen: this.props.screen, error: String(error) });
  }

  private recover = () => {
    this.props.onRecover();
    this.setState({ failed: false });
  };

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex h-full w-full flex-col items-center justify-center gap-4 p-6 text-center" data-screen-failed={this.props.screen}>
        <p className="text-sm text-white/70">Something went wrong while drawing this screen.</p>
        <button
          type="button"
          className="rounded-lg bg-ai-primary px-4 py-2 text-sm font-medium text-white hover:bg-ai-primary/80"
          onClick={this.recover}
        >
          {this.props.recoverLabel}
        </button>
      </div>
    );
  }
}

const startNewChat = () => void useConversationStore.getState().createNewConversation();
const nothing = () => {};

export function ChatScreenBoundary({ children }: { children: ReactNode }) {
  return (
    <ScreenBoundary screen="chat" recoverLabel="Start a New Chat" onRecover={startNewChat}>
      {children}
    </ScreenBoundary>
  );
}

export function SignInScreenBoundary({ children }: { children: ReactNode }) {
  return (
    <ScreenBoundary screen="sign-in" recoverLabel="Try Again" onRecover={nothing}>
      {children}
    </ScreenBoundary>
  );
}
