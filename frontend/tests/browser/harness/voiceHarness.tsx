// A test page: the main window's voice, push-to-talk and popup hooks mounted
// as the chat screen mounts them, handed to the tests on window.__harness
// with what their callbacks heard.
import { createRoot } from "react-dom/client";
import { usePopupWindow } from "../../../src/popup/usePopupWindow";
import { usePushToTalk } from "../../../src/pushToTalk/usePushToTalk";
import { useVoice } from "../../../src/voice/useVoice";

export interface Harness {
  voice: ReturnType<typeof useVoice>;
  popup: ReturnType<typeof usePopupWindow>;
  heard: string[];
}

declare global {
  interface Window {
    __harness?: Harness;
  }
}

const heard: string[] = [];

function VoiceHarness() {
  const voice = useVoice({
    onTranscription: (text) => heard.push(`text ${text}`),
    onError: (message) => heard.push(`error ${message}`),
    onSpeechEnd: () => heard.push("speech end"),
    onRecordingLimitReached: (reason) => heard.push(`limit ${reason}`),
  });
  const popup = usePopupWindow();
  usePushToTalk({ onPushToTalk: () => heard.push("press"), onPushToTalkRelease: () => heard.push("release") });
  window.__harness = { voice, popup, heard };
  return <p data-harness={voice.state}>{voice.state}</p>;
}

createRoot(document.getElementById("harness")!).render(<VoiceHarness />);
