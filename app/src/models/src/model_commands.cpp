/*
 * Answers the page's requests to list, fetch and remove model files. For the last two, model_file
 * first turns the arguments into a table entry and a path, or into the error to answer with. A
 * download then makes the folder, stops early if the file is there, claims the model and hands the
 * transfer to the blocking pool. The claim lives in the coroutine across that wait, so it is given
 * back on success and failure alike. provide_model_commands must have set the shared downloads
 * object before a download runs.
 */
#include "kerbwise/models/model_commands.hpp"

#include "base/expected.hpp"
#include "base/json/command_args.hpp"
#include "kerbwise/models/log.hpp"
#include "kerbwise/models/model_download.hpp"
#include "kerbwise/models/model_repository.hpp"
#include "kerbwise/models/models_dir.hpp"
#include "kerbwise/models/whisper_model_info.hpp"
#include "kerbwise/models/whisper_model_size.hpp"

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <unistd.h>

namespace kerbwise::models {

// Two downloads of one model would write the same temporary file; the
// second is refused while the first runs.
class DownloadsInProgress {
  public:
    // Holds one model's place in m_running and gives it back when destroyed. It keeps a plain
    // pointer, so the owner must outlive it; in a download the coroutine's services parameter sees
    // to that.
    class Claim {
      public:
        Claim(DownloadsInProgress& owner, WhisperModelSize size) : m_owner(&owner), m_size(size) {}
        // The moved-from claim loses its owner, so only one of the two destructors calls end.
        // Otherwise the model would be released while its download still runs.
        Claim(Claim&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)), m_size(other.m_size) {}
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        Claim& operator=(Claim&&) = delete;
        ~Claim() {
            if (m_owner)
                m_owner->end(m_size);
        }

      private:
        DownloadsInProgress* m_owner;
        WhisperModelSize m_size;
    };

    // insert reports false when the size is already in the set. A second claim on Tiny gives
    // nothing, while Base can be claimed beside Tiny.
    std::optional<Claim> claim(WhisperModelSize size) {
        std::lock_guard lock(m_mutex);
        if (!m_running.insert(size).second)
            return std::nullopt;
        return std::optional<Claim>(std::in_place, *this, size);
    }

  private:
    void end(WhisperModelSize size) {
        std::lock_guard lock(m_mutex);
        m_running.erase(size);
    }

    // Guards m_running; claim and end both take it.
    std::mutex m_mutex;
    std::set<WhisperModelSize> m_running;
};

namespace {

// model points into the static table, so it stays valid for as long as the program runs.
struct ModelFile {
    const WhisperModel* model;
    std::filesystem::path dir;
    std::filesystem::path path;
};

// The named model's file, or the command's error.
std::expected<ModelFile, std::string> model_file(const nlohmann::json& args, std::string_view command) {
    // The name is settled before the folder is looked up, so a bad name gets its own error even
    // where there is no data folder.
    auto name = base::json::read_command_arg<std::string>(args, command, "modelName");
    if (!name)
        return std::unexpected(name.error());
    auto size = whisper_model_from_name(*name);
    if (!size)
        return std::unexpected(std::string(invalid_model_name_message));
    auto dir = models_dir();
    if (!dir)
        return std::unexpected(dir.error());
    const WhisperModel& model = whisper_model(*size);
    return ModelFile{&model, *dir, *dir / model.file};
}

} // namespace

// A missing data folder is no error here: each model is still listed, as not downloaded and
// without a path.
asio::awaitable<base::CommandResult> list_whisper_models(nlohmann::json) {
    auto dir = models_dir();
    std::vector<WhisperModelInfo> list;
    for (const auto& model : whisper_models()) {
        WhisperModelInfo info{std::string(model.name), std::string(model.size_label), false, std::nullopt};
        if (dir) {
            auto path = *dir / model.file;
            if (metadata_readable(path)) {
                info.downloaded = true;
                info.path = path.string();
            }
        }
        list.push_back(std::move(info));
    }
    co_return base::answer(list);
}

asio::awaitable<base::CommandResult> download_whisper_model(std::shared_ptr<const ModelServices> services,
                                                            nlohmann::json args) {
    auto file = model_file(args, "download_whisper_model");
    if (!file)
        co_return base::refuse(file.error());
    std::error_code created;
    // The error code decides, not the return value, which is also false when the folder already
    // exists.
    std::filesystem::create_directories(file->dir, created);
    if (created)
        co_return base::refuse(created.message());
    // Existence is enough, with no look at size or content, because a download puts the file under
    // this name only once it is complete.
    if (metadata_readable(file->path)) {
        models_log.info("Model {} already exists", file->model->file);
        co_return base::answer(file->path.string());
    }
    auto claim = services->downloads->claim(file->model->size);
    if (!claim)
        co_return base::refuse(std::string(download_in_progress_message));

    // The events carry the table's spelling: a request for "Tiny" reports progress for "tiny".
    ModelDownload download{std::string(file->model->name), model_download_address(file->model->file),
                           file->path, file->dir / (std::string(file->model->file) + ".tmp")};
    models_log.info("Downloading model {} from {}", file->model->file, download.url);
    // The work is made apart from the co_await: g++ 12 destroys the captures
    // of a temporary in a co_await expression twice.
    auto downloading = services->runtime->run_blocking(
        [services, download] { return download_model_file(download, *services->events, services->clock); });
    // The claim is a local of this coroutine and stays held during the wait, until one of the
    // returns below.
    auto done = co_await std::move(downloading);
    if (!done)
        co_return base::refuse(done.error());
    models_log.info("Model {} downloaded successfully", file->model->file);
    co_return base::answer(file->path.string());
}

asio::awaitable<base::CommandResult> delete_whisper_model(std::shared_ptr<const ModelServices> services,
                                                          nlohmann::json args) {
    auto file = model_file(args, "delete_whisper_model");
    if (!file)
        co_return base::refuse(file.error());
    // Deleting a model that is not there succeeds quietly, without a log line. A leftover ".tmp"
    // file is not looked at.
    if (!metadata_readable(file->path))
        co_return base::answer_null();
    auto removing = services->runtime->run_blocking([path = file->path]() -> std::optional<std::string> {
        // unlink refuses a directory, where std::filesystem::remove would delete an empty one.
        // errno belongs to the thread, so it is turned into text here on the pool's thread and not
        // after the wait.
        if (::unlink(path.c_str()) != 0)
            return std::system_category().message(errno);
        return std::nullopt;
    });
    auto removed = co_await std::move(removing);
    // The optional holds the error text, so an empty one means success.
    if (removed)
        co_return base::refuse("Failed to delete model: " + *removed);
    models_log.info("Deleted model {}", file->model->file);
    co_return base::answer_null();
}

std::expected<void, std::string> provide_model_commands(AppCommandRouter& router, ModelServices services) {
    if (!services.downloads)
        services.downloads = std::make_shared<DownloadsInProgress>();
    // Every invocation shares this one object and so the same set of running downloads. With a set
    // for each call, no second download would ever be refused.
    auto shared = std::make_shared<const ModelServices>(std::move(services));
    KW_TRY(router.provide("list_whisper_models", AsyncCommand([](nlohmann::json args) {
                              return list_whisper_models(std::move(args));
                          })));
    KW_TRY(router.provide("download_whisper_model", AsyncCommand([shared](nlohmann::json args) {
                              return download_whisper_model(shared, std::move(args));
                          })));
    KW_TRY(router.provide("delete_whisper_model", AsyncCommand([shared](nlohmann::json args) {
                              return delete_whisper_model(shared, std::move(args));
                          })));
    return {};
}

} // namespace kerbwise::models
