// The local speech-model files: the list, their download with its progress
// (the last "model-download-progress" event, whichever model sent it), and
// deletion. Failures are logged and leave the panel usable; a failed download
// is also kept, so its row can say why, until the next download starts.

import { useCallback, useEffect, useState } from "react";
import { invoke, listen } from "../platform/native";

export interface WhisperModelInfo {
  name: string;
  size: string;
  downloaded: boolean;
  path: string | null;
}

export const downloadProgressEvent = "model-download-progress";

export function useWhisperModels(onDownloaded: (name: string) => void) {
  const [models, setModels] = useState<WhisperModelInfo[]>([]);
  const [downloading, setDownloading] = useState<string | null>(null);
  const [progress, setProgress] = useState(0);
  const [failedDownload, setFailedDownload] = useState<{ name: string; message: string } | null>(null);

  useEffect(
    () =>
      listen<{ percent?: number }>(downloadProgressEvent, (event) => {
        if (typeof event.payload?.percent === "number") setProgress(event.payload.percent);
      }),
    [],
  );

  const load = useCallback(async () => {
    try {
      setModels(await invoke<WhisperModelInfo[]>("list_whisper_models"));
    } catch (error) {
      console.error("Failed to load whisper models:", error);
    }
  }, []);

  const download = useCallback(
    async (name: string) => {
      setDownloading(name);
      setProgress(0);
      setFailedDownload(null);
      try {
        await invoke("download_whisper_model", { modelName: name });
        await load();
        onDownloaded(name);
      } catch (error) {
        console.error("Failed to download model:", error);
        setFailedDownload({ name, message: error instanceof Error ? error.message : String(error) });
      } finally {
        setDownloading(null);
      }
    },
    [load, onDownloaded],
  );

  const remove = useCallback(
    async (name: string) => {
      try {
        await invoke("delete_whisper_model", { modelName: name });
        await load();
      } catch (error) {
        console.error("Failed to delete model:", error);
      }
    },
    [load],
  );

  return { models, downloading, progress, failedDownload, load, download, remove };
}
