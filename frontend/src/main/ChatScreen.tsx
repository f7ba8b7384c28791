// The chat screen of a signed-in driver: the main shell, with the assistant's
// turn behind its input. Voice, the popup and coaching join the screen here.

import { useAssistantChat } from "../assistant/useAssistantChat";
import { useCharacterSync } from "../characters/useCharacterSync";
import { MainShell } from "./MainShell";

export function ChatScreen() {
  const chat = useAssistantChat();
  // The driver's characters follow the account while the chat screen shows.
  useCharacterSync();
  return (
    <MainShell
      onSendMessage={(text) => void chat.sendMessage(text)}
      onStopClick={chat.isProcessing ? chat.cancelRequest : undefined}
      isProcessing={chat.isProcessing}
    />
  );
}
