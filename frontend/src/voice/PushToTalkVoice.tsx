// Push-to-talk joined to voice input in the signed-in main window: a press of
// any push-to-talk source starts a recording and its release sends it for
// transcription. Renders nothing.

import { log } from "../lib/logger";
import { usePushToTalk } from "../pushToTalk/usePushToTalk";
import { useVoice } from "./useVoice";

export function PushToTalkVoice() {
  const voice = useVoice({
    onTranscription: (text) => log.voice.info("Transcription received", { text }),
    onError: (error) => log.voice.error("Voice error", { error }),
  });
  usePushToTalk({
    onPushToTalk: () => void voice.startRecording(),
    onPushToTalkRelease: () => void voice.stopRecording(),
  });
  return null;
}
