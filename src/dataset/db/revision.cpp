#include "dataset/db/revision.hpp"

#include "duckdb/main/client_context_state.hpp"
#include "duckdb/transaction/meta_transaction.hpp"

namespace rudivedava::dataset::db {

namespace {

constexpr const char* kStateName = "rudivedava_catalogue_revision";

// DuckDB 1.4.4 tells a connection's registered states of each transaction
// as it begins, and once it has committed (its writes seen by others) or
// rolled back; a query that ends with no transaction open closes one the
// engine ended without saying so.
class WriteCounter final : public duckdb::ClientContextState {
 public:
  explicit WriteCounter(std::shared_ptr<CatalogueRevision> revision) : revision_(std::move(revision)) {}
  void TransactionBegin(duckdb::MetaTransaction&, duckdb::ClientContext&) override { revision_->began(); }
  void TransactionCommit(duckdb::MetaTransaction&, duckdb::ClientContext&) override { revision_->ended(); }
  void TransactionRollback(duckdb::MetaTransaction&, duckdb::ClientContext&) override { revision_->ended(); }
  void QueryEnd(duckdb::ClientContext& context) override {
    if (!context.transaction.HasActiveTransaction()) revision_->ended();
  }

 private:
  std::shared_ptr<CatalogueRevision> revision_;
};

}  // namespace

std::optional<CatalogueRevision::Reading> CatalogueRevision::settled() const {
  const std::uint64_t before = sequence();
  if (before % 2 != 0) return std::nullopt;
  const RevisionCounts read = counts();
  if (sequence() != before) return std::nullopt;
  return Reading{read, before};
}

RevisionCounts CatalogueRevision::counts() const {
  return {writes_.load(), rewrites_.load()};
}

void CatalogueRevision::began() {
  if (open_.exchange(true)) return;
  // Odd first: counts read while the sequence stays even never include a
  // transaction that may still commit. Both are done before any write of
  // the transaction can be seen, so counts read after a reader took its
  // snapshot include every transaction the snapshot holds.
  sequence_.fetch_add(1);
  writes_.fetch_add(1);
  if (!appending_.load()) rewrites_.fetch_add(1);
}

void CatalogueRevision::ended() {
  if (!open_.exchange(false)) return;
  sequence_.fetch_add(1);
}

void track_writes(duckdb::Connection& writer, const std::shared_ptr<CatalogueRevision>& revision) {
  writer.context->registered_state->Insert(kStateName, duckdb::make_shared_ptr<WriteCounter>(revision));
}

}  // namespace rudivedava::dataset::db
