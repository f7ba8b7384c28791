// The chat screen of a signed-in driver: the main shell, with the assistant's
// turn behind its input and push-to-talk behind its voice controls. A spoken
// message goes into the same turn as a typed one. The popup and coaching join
// the screen here.

import { useAssistantChat } from "../assistant/useAssistantChat";
import { useCharacterSync } from "../characters/useCharacterSync";
import { log } from "../lib/logger";
import { usePushToTalk } from "../pushToTalk/usePushToTalk";
import { useVoice } from "../voice/useVoice";
import { MainShell } from "./MainShell";

export function ChatScreen() {
  const chat = useAssistantChat();
  // The driver's characters follow the account while the chat screen shows.
  useCharacterSync();
  const voice = useVoice({
    onTranscription: (text) => void chat.sendMessage(text),
    onError: (error) => log.voice.error("Voice error", { error }),
  });
  const startTalking = () => void voice.startRecording();
  const stopTalking = () => void voice.stopRecording();
  usePushToTalk({ onPushToTalk: startTalking, onPushToTalkRelease: stopTalking });
  return (
    <MainShell
      onSendMessage={(text) => void chat.sendMessage(text)}
      onVoiceHoldStart={startTalking}
      onVoiceHoldEnd={stopTalking}
      onStopClick={voice.isRecording ? voice.cancelVoice : chat.isProcessing ? chat.cancelRequest : undefined}
      isRecording={voice.isRecording}
      isProcessing={chat.isProcessing}
    />
  );
}
