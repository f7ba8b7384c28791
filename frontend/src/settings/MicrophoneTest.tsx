// The microphone test box: a level meter while it runs, and the last
// recording to listen to.

import { Mic, Play, Square } from "lucide-react";
import { levelBars } from "./levelBars";
import { useMicrophoneTest } from "./useMicrophoneTest";

const barColour = { red: "bg-red-500", yellow: "bg-yellow-400", green: "bg-ai-primary", grey: "bg-white/20" };

export function MicrophoneTest({ deviceId }: { deviceId: string | null | undefined }) {
  const test = useMicrophoneTest(deviceId);
  return (
    <div className="rounded-lg border border-racing-border bg-racing-darker/60 p-3" data-box="mic-test">
      {test.testing ? (
        <div className="flex items-center gap-3">
          <div className="flex h-7 flex-1 items-end gap-1" data-level={test.level.toFixed(3)} aria-label="Microphone level">
            {levelBars(test.level).map((bar, i) => (
              <div key={i} data-lit={bar.lit} className={`w-1.5 rounded-sm ${barColour[bar.colour]}`} style={{ height: `${bar.height}px` }} />
            ))}
          </div>
          <button type="button" className="flex items-center gap-1 rounded-lg border border-racing-border px-3 py-1.5 text-xs hover:bg-white/5" onClick={test.stop}>
            <Square className="h-3 w-3" aria-hidden="true" />
            Stop Test
          </button>
        </div>
      ) : (
        <div className="flex flex-wrap gap-2">
          <button type="button" className="flex items-center gap-1 rounded-lg border border-ai-primary/60 px-3 py-1.5 text-xs text-ai-primary hover:bg-ai-primary/10" onClick={() => void test.start()}>
            <Mic className="h-3 w-3" aria-hidden="true" />
            Test Microphone
          </button>
          {test.clipUrl && (
            <button
              type="button"
              className="flex items-center gap-1 rounded-lg border border-racing-border px-3 py-1.5 text-xs hover:bg-white/5 disabled:opacity-50"
              disabled={test.playing}
              onClick={test.play}
            >
              <Play className="h-3 w-3" aria-hidden="true" />
              {test.playing ? "Playing..." : "Listen to Recording"}
            </button>
          )}
        </div>
      )}
      {test.notice && <p className="mt-2 text-xs text-yellow-300">{test.notice}</p>}
    </div>
  );
}
