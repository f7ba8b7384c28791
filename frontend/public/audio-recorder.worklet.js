// The page's microphone tap for streaming transcription: for every render
// block it posts a copy of the first input's first channel and the block's
// mean absolute level. It never ends by itself; the page disconnects it.
class AudioRecorderProcessor extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel && channel.length > 0) {
      let sum = 0;
      for (let i = 0; i < channel.length; i++) sum += Math.abs(channel[i]);
      this.port.postMessage({ samples: channel.slice(), level: sum / channel.length });
    }
    return true;
  }
}

registerProcessor("audio-recorder", AudioRecorderProcessor);
