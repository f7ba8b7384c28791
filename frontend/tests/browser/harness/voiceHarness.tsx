// A test page: the main window's voice, push-to-talk and popup hooks mounted
// as the chat screen mounts them, handed to the tests on window.__harness
// with what their callbacks heard.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { usePopupWindow } from "../../../src/popup/usePopupWindow";
import { usePushToTalk } from "../../../src/pushToTalk/usePushToTalk";
import { useVoiceStore } from "../../../src/stores/voiceStore";
import { useVoice } from "../../../src/voice/useVoice";

export interface Harness {
  voice: ReturnType<typeof useVoice>;
  popup: ReturnType<typeof usePopupWindow>;
  heard: string[];
  // The hooks' screen going (false) and coming again (true), as at a sign-out and the next sign-in.
  mount(shown: boolean): void;
  voiceStore(): { state: string; isRecording: boolean; audioLevel: number; lastTranscription: string | null };
}

declare global {
  interface Window {
    __harness?: Harness;
  }
}

const voiceStore = () => {
  const { state, isRecording, audioLevel, lastTranscription } = useVoiceStore.getState();
  return { state, isRecording, audioLevel, lastTranscription };
};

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
  window.__harness = { voice, popup, heard, mount, voiceStore };
  return <p data-harness={voice.state}>{voice.state}</p>;
}

const root = createRoot(document.getElementById("harness")!);
function mount(shown: boolean): void {
  flushSync(() => root.render(shown ? <VoiceHarness /> : null));
}
mount(true);
