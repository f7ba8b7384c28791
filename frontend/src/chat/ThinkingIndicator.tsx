import { motion } from "motion/react";

export function ThinkingIndicator() {
  return (
    <div className="flex items-center gap-2 text-sm text-gray-400" data-thinking>
      <span>Thinking</span>
      <span className="flex items-center gap-1">
        {[0, 1, 2].map((dot) => (
          <motion.span
            key={dot}
            className="h-1.5 w-1.5 rounded-full bg-ai-primary"
            animate={{ opacity: [0.3, 1, 0.3], scale: [0.8, 1, 0.8] }}
            transition={{ duration: 1.2, repeat: Infinity, ease: "easeInOut", delay: dot * 0.2 }}
          />
        ))}
      </span>
    </div>
  );
}
