// How a character's picture is framed in the chat and the bars: the emoji
// shown when its image fails to load and the tint of its circle, by character
// id (the picture itself is chosen by resolveAvatarSrc). Also the name shown
// for a message that carries no name of its own.

export interface AvatarFrame {
  icon: string;
  // Tailwind classes of the circle's tint.
  background: string;
}

export const CHARACTER_AVATARS: Readonly<Record<string, AvatarFrame>> = {
  vector: { icon: "🔧", background: "bg-cyan-500/20" },
  harbor: { icon: "🏁", background: "bg-amber-500/20" },
  summit: { icon: "📡", background: "bg-violet-500/20" },
  flint: { icon: "🎯", background: "bg-orange-500/20" },
  maple: { icon: "🧭", background: "bg-emerald-500/20" },
  ember: { icon: "⚡", background: "bg-pink-500/20" },
  default: { icon: "🤖", background: "bg-ai-primary/20" },
};

export function avatarFrameOf(characterId: string | undefined): AvatarFrame {
  return characterId !== undefined && Object.hasOwn(CHARACTER_AVATARS, characterId)
    ? CHARACTER_AVATARS[characterId]
    : CHARACTER_AVATARS.default;
}

const presetNames: Readonly<Record<string, string>> = {
  vector: "Vector",
  harbor: "Harbor",
  summit: "Summit",
  flint: "Flint",
  maple: "Maple",
  ember: "Ember",
};

export function characterDisplayName(characterId: string | undefined): string {
  return characterId !== undefined && Object.hasOwn(presetNames, characterId) ? presetNames[characterId] : "Kerbwise";
}
