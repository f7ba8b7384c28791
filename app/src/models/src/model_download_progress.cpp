/*
 * Turns a progress record into JSON and emits it under the fixed event name.
 */
#include "kerbwise/models/model_download_progress.hpp"

#include "base/json/write.hpp"

namespace kerbwise::models {

void emit_download_progress(EventSink& events, const ModelDownloadProgress& progress) {
    events.emit(model_download_progress_event, base::json::to_json(progress));
}

} // namespace kerbwise::models
