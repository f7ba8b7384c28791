// The maker's server serves two models; any other id a character or setting
// holds for it becomes the first.

export const cloudModels = ["gpt-5-mini", "gpt-5-nano"] as const;

export function guardCloudModel(modelId: string | null | undefined): string {
  return modelId === "gpt-5-mini" || modelId === "gpt-5-nano" ? modelId : "gpt-5-mini";
}
