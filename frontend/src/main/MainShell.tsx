// The main shell shown to a signed-in user. The chat, the bars and the data
// panel render into it.
import { PushToTalkVoice } from "../voice/PushToTalkVoice";

export function MainShell() {
  return (
    <main className="flex h-full w-full flex-col items-center justify-center gap-3">
      <PushToTalkVoice />
      <img src="/norvella-logo-only.png" alt="" className="h-20 w-20" />
      <h1 className="font-racing text-2xl tracking-widest text-ai-primary">KERBWISE</h1>
      <p className="text-sm text-white/60">AI Racing Engineer</p>
    </main>
  );
}
