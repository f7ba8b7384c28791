// The bar after text that is still arriving.
export function BlinkingCursor({ className = "bg-ai-primary" }: { className?: string }) {
  return <span className={`ml-0.5 inline-block h-3.5 w-0.5 animate-pulse align-middle ${className}`} aria-hidden />;
}
