#include "activity_store/activity_store.hpp"

#include "activity_store/db/default_db_path.hpp"
#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/private_files.hpp"

namespace activity_store {
namespace {
constinit base::log::Target store_log{"activity_store::store"};
} // namespace

StoreResult<ActivityStore> ActivityStore::open(ActivitySource source) {
    std::filesystem::path path = KW_TRY(db::default_db_path());
    // Each program opens the store as it starts: what an earlier run (or an
    // earlier version) left readable by others in the shared folder is
    // narrowed before the database is opened.
    if (auto narrowed = platform::make_contents_private(path.parent_path()); !narrowed)
        store_log.warn("Some files in {} stay readable by others: {}",
                       base::text::quoted(path.parent_path().string()), narrowed.error().message());
    return open_at(path, source);
}

StoreResult<ActivityStore> ActivityStore::open_at(const std::filesystem::path& db_path,
                                                  ActivitySource source) {
    db::ActivityDatabase database = KW_TRY(db::ActivityDatabase::open(db_path));
    store_log.info("Activity store initialized for {}", display_name(source));
    return ActivityStore{std::move(database), std::make_shared<TelemetrySlot>(), source};
}

} // namespace activity_store
