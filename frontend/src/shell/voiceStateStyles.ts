// How the push-to-talk button looks in each state of the voice pipeline.

import { CircleAlert, LoaderCircle, type LucideIcon, Mic, Volume2 } from "lucide-react";
import type { VoiceState } from "../stores/voiceStore";

export interface VoiceStateStyle {
  // Tailwind classes: icon and text colour, background, and the 16 px glow.
  className: string;
  icon: LucideIcon;
  spinning?: boolean;
}

export const VOICE_STATE_STYLES: Readonly<Record<VoiceState, VoiceStateStyle>> = {
  idle: { className: "text-gray-400 bg-white/[0.06]", icon: Mic },
  listening: { className: "text-ai-listening bg-ai-listening/15 shadow-[0_0_16px_rgba(34,197,94,0.3)]", icon: Mic },
  processing: {
    className: "text-ai-secondary bg-ai-secondary/15 shadow-[0_0_16px_rgba(6,182,212,0.3)]",
    icon: LoaderCircle,
    spinning: true,
  },
  speaking: { className: "text-ai-speaking bg-ai-speaking/15 shadow-[0_0_16px_rgba(59,130,246,0.3)]", icon: Volume2 },
  error: { className: "text-racing-error bg-racing-error/15 shadow-[0_0_16px_rgba(239,68,68,0.3)]", icon: CircleAlert },
};
