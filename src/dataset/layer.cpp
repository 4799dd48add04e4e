#include "dataset/layer.hpp"

#include "sys/library.hpp"

// Defined by the layer's own modules: present when a program links them,
// absent (null) in the executable, which opens the module instead.
extern "C" rudivedava::dataset::Layer* rudivedava_dataset_layer() __attribute__((weak));

namespace rudivedava::dataset {

namespace {

Layer& load() {
  if (&rudivedava_dataset_layer != nullptr) return *rudivedava_dataset_layer();
  const sys::Library module = sys::Library::beside_executable(RDV_DATASET_LAYER_FILE, "the dataset engine");
  using Entry = Layer* (*)();
  Entry entry = nullptr;
  module.bind(entry, "rudivedava_dataset_layer");
  return *entry();
}

}  // namespace

Layer& layer() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static Layer& loaded = load();
  return loaded;
}

SlotService* LazySlot::loaded() const {
  std::lock_guard lock(mutex_);
  return service_.get();
}

SlotService& LazySlot::service() {
  std::lock_guard lock(mutex_);
  if (!service_) service_ = layer().new_slot(ledgers_);
  return *service_;
}

json::Value LazySlot::run(const SlotOperation& operation) {
  // Without the layer no dataset is open: its status and a plain close are
  // answered without loading it.
  if (loaded() == nullptr) {
    if (std::holds_alternative<Status>(operation)) return nullptr;
    if (std::holds_alternative<Close>(operation)) return {{"closed", nullptr}};
  }
  return service().run(operation);
}

void LazySlot::record_saved(SavedBatch batch, std::uint64_t extra_lost) {
  // Nothing was ever opened, so there is nowhere to catalogue the files.
  if (SlotService* s = loaded()) s->record_saved(std::move(batch), extra_lost);
}

std::optional<DatasetStatus> LazySlot::status_cached() const {
  SlotService* s = loaded();
  return s != nullptr ? s->status_cached() : std::nullopt;
}

std::optional<std::string> LazySlot::auto_error() const {
  SlotService* s = loaded();
  return s != nullptr ? s->auto_error() : std::nullopt;
}

void LazySlot::close_quiet() {
  if (SlotService* s = loaded()) s->close_quiet();
}

}  // namespace rudivedava::dataset
