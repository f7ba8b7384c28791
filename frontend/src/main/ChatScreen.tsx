// The chat screen of a signed-in driver: the main shell, with the
// assistant's turn behind its input, push-to-talk behind the keys, the wheel
// and its voice buttons, coaching prompts on the live channel, and the popup
// over the simulator. It decides which replies are spoken (those to spoken
// questions, while the speaker is on) and which go to the popup, with what
// priority (while the main window is in the background and a simulator runs).

import { useCallback, useEffect, useRef } from "react";
import { useAssistantChat } from "../assistant/useAssistantChat";
import { useCharacterSync } from "../characters/useCharacterSync";
import type { RecommendationMeta } from "../coaching/coachingEvents";
import { log } from "../lib/logger";
import { useSimDetection } from "../live/useSimDetection";
import type { PopupWindowControls } from "../popup/usePopupWindow";
import { usePopupWindow } from "../popup/usePopupWindow";
import { useWindowFocus } from "../popup/useWindowFocus";
import { usePushToTalk } from "../pushToTalk/usePushToTalk";
import type { RichBlock } from "../rich/richBlocks";
import { useCharacterStore } from "../stores/characterStore";
import { useConversationStore } from "../stores/conversationStore";
import { useSessionStore } from "../stores/sessionStore";
import { popupOf, useSettingsStore, voiceOutputOn } from "../stores/settingsStore";
import { useVoiceStore } from "../stores/voiceStore";
import { spokenTextOf } from "../voice/spokenText";
import { useVoice } from "../voice/useVoice";
import { deliverCoachingPrompt } from "./coachingDelivery";
import { MainShell } from "./MainShell";
import { PushToTalkHold } from "./pushToTalkHold";
import { type PopupNotice, popupHideMs, replyPopupNotice, turnFailureNotice } from "./replyPopup";
import { useCoachingEngine } from "./useCoachingEngine";
import { useLiveCornerCoach } from "./useLiveCornerCoach";

export const voiceErrorPrefix = "⚠️ Voice error: ";
const nothing = () => {};

function show(popup: PopupWindowControls, notice: PopupNotice | null): void {
  if (notice) void popup.showMessage(notice.content, notice.options);
}

export function ChatScreen() {
  const settings = useSettingsStore((state) => state.settings);
  const popupSettings = popupOf(settings);
  const coachingLevel = settings.coachingLevel ?? "medium";
  const voiceState = useVoiceStore((state) => state.state);

  const focus = useWindowFocus();
  const sims = useSimDetection({ enabled: popupSettings.enabledWhenSimRunning });
  const popupAllowed = !focus.isFocused && popupSettings.enabledWhenSimRunning && sims.isAnySimRunning;
  const popup = usePopupWindow({ defaultAutoDismiss: popupHideMs(settings) });

  const chat = useAssistantChat({
    onResponse(text: string, blocks?: RichBlock[]) {
      log.ai.info("AI response", { preview: text.slice(0, 100) });
      if (!popupAllowed) return;
      const context = {
        messages: useConversationStore.getState().currentConversation?.messages ?? [],
        settings: useSettingsStore.getState().settings,
        character: useCharacterStore.getState().getActiveCharacter(),
        hasActiveSession: useSessionStore.getState().getActiveSession() !== null,
      };
      show(popup, replyPopupNotice(text, blocks, context));
    },
    onToolCall: (call) => log.ai.info("Tool called", { name: call.name }),
    onError(message) {
      log.ai.error("AI error", { error: message });
      show(popup, turnFailureNotice(message, popupAllowed));
    },
  });
  const latestChat = useRef(chat);
  latestChat.current = chat;
  // The driver's characters follow the account: read at mount, saved on change.
  useCharacterSync({ syncOnMount: true, autoSave: true });

  const voice = useVoice({
    onTranscription(text) {
      log.voice.info("Transcription received", { text });
      void latestChat.current.sendMessage(text).then((reply) => {
        // Read out as words: the markup and the blocks are for the eye.
        const spoken = reply ? spokenTextOf(reply) : "";
        if (spoken && voiceOutputOn(useSettingsStore.getState().settings)) void latestVoice.current.playAudio(spoken);
      });
    },
    onError(message) {
      log.voice.error("Voice error", { error: message });
      useConversationStore.getState().addMessage({
        id: crypto.randomUUID(),
        role: "system",
        channel: "general",
        content: voiceErrorPrefix + message,
        timestamp: Date.now(),
      });
    },
  });
  const latestVoice = useRef(voice);
  latestVoice.current = voice;

  const hold = useRef<PushToTalkHold | null>(null);
  hold.current ??= new PushToTalkHold(() => ({
    isRecording: () => useVoiceStore.getState().isRecording,
    startRecording: () => void latestVoice.current.startRecording(),
    stopRecording: () => void latestVoice.current.stopRecording(),
    cancelVoice: () => latestVoice.current.cancelVoice(),
    stopAudio: () => latestVoice.current.stopAudio(),
  }));
  const pushToTalk = hold.current;
  useEffect(() => () => pushToTalk.drop(), [pushToTalk]);
  const press = useCallback(() => pushToTalk.press(), [pushToTalk]);
  const release = useCallback(() => pushToTalk.release(), [pushToTalk]);
  usePushToTalk({
    onPushToTalk: press,
    onPushToTalkRelease: release,
    onEscape: nothing,
    onNewConversation: () => useConversationStore.getState().createNewConversation(),
  });

  // Typed replies are never spoken; what the driver was saying or hearing
  // stops. While a reply runs the message waits for it, as a spoken one
  // does. The same function for the screen's life, so that the chat panel is
  // not drawn again whenever the screen is.
  const sendTyped = useCallback(
    (text: string) => {
      pushToTalk.drop();
      const { isRecording, state } = useVoiceStore.getState();
      if (isRecording || state === "processing") latestVoice.current.cancelVoice();
      if (state === "speaking") latestVoice.current.stopAudio();
      void latestChat.current.sendMessage(text);
    },
    [pushToTalk],
  );

  const deliver = useCallback(
    (text: string, meta: RecommendationMeta) => deliverCoachingPrompt((prompt, options) => latestChat.current.sendMessage(prompt, options), text, meta),
    [],
  );
  useCoachingEngine(deliver, coachingLevel);
  useLiveCornerCoach(settings);

  // A conversation exists before the first message, and after one is deleted.
  const hasConversation = useConversationStore((state) => state.currentConversation !== null);
  useEffect(() => {
    if (!hasConversation) useConversationStore.getState().createNewConversation();
  }, [hasConversation]);

  const stoppable = voiceState === "listening" || voiceState === "processing";
  return (
    <MainShell
      onSendMessage={sendTyped}
      onVoiceHoldStart={press}
      onVoiceHoldEnd={release}
      onVoiceClick={nothing}
      onStopClick={stoppable ? () => pushToTalk.stop(voiceState) : undefined}
      isRecording={voice.isRecording}
      isProcessing={chat.isProcessing}
    />
  );
}
