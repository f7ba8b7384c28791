// The main shell shown to a signed-in user: the window's frame with the chat
// inside. The chat screen hands in the actions (sending, push-to-talk, stop)
// and the state of the voice and the turn; without them the views still show
// everything the stores hold, and a send or a hold does nothing.

import type { BaselineStatusProvider } from "../coaching/baselineStatus";
import { ChatPanel } from "../chat/ChatPanel";
import { MainLayout } from "../shell/MainLayout";
import { useConversationStore } from "../stores/conversationStore";
import { useVoiceStore } from "../stores/voiceStore";

export interface MainShellProps {
  // The typed message, trimmed and not empty; false leaves it in the field.
  onSendMessage?(text: string): boolean | void;
  onVoiceHoldStart?(): void;
  onVoiceHoldEnd?(): void;
  onVoiceClick?(): void;
  // Offered while a recording or an answer can be stopped.
  onStopClick?(): void;
  isRecording?: boolean;
  isProcessing?: boolean;
  baseline?: BaselineStatusProvider;
}

const nothing = () => {};

export function MainShell({
  onSendMessage = nothing,
  onVoiceHoldStart = nothing,
  onVoiceHoldEnd = nothing,
  onVoiceClick,
  onStopClick,
  isRecording,
  isProcessing = false,
  baseline,
}: MainShellProps) {
  const recording = useVoiceStore((state) => state.isRecording);
  const toolsExecuting = useConversationStore((state) => state.executingTools.some((tool) => tool.status === "executing"));
  return (
    <MainLayout
      isRecording={isRecording ?? recording}
      isProcessing={isProcessing}
      toolsExecuting={toolsExecuting}
      onVoiceClick={onVoiceClick}
      onVoiceHoldStart={onVoiceHoldStart}
      onVoiceHoldEnd={onVoiceHoldEnd}
      onStopClick={onStopClick}
    >
      <ChatPanel baseline={baseline} onSendMessage={onSendMessage} onVoiceHoldStart={onVoiceHoldStart} onVoiceHoldEnd={onVoiceHoldEnd} />
    </MainLayout>
  );
}
