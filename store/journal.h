// All-or-nothing actions: a rollback journal in the working folder.
//
// An action that changes several records or tables runs under a Transaction:
//
//   store::Transaction tx(db, "запись в архив, блок 2");
//   ... changes through any table of the folder ...
//   tx.commit();
//
// While a transaction is active, every table of its folder takes part, however it was opened
// (through the Database or by Table::open). Before the first change of a table the journal
// (".velt-st.journal" in the folder) records the table's length and, page by page, the bytes
// about to change, and is flushed to disk before the table is touched; a rewrite (pack, zap,
// column changes) keeps the old file under a second name (".velt-st.journal.<table file>")
// until the end. commit() flushes the tables to disk and then removes the journal, which is the
// moment the action takes effect. A transaction destroyed without commit (an exception, an
// early return) puts every table back as it was and reloads the open ones. A process killed
// mid-action leaves the journal behind; recoverFolder(), run by Database::lockFolder() once the
// folder is ours, rolls the action back.
//
// A transaction created while another is active in the same folder joins it: its commit and
// its end do nothing, and the outer one decides. Nothing is written (no journal file appears)
// until the first change.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velt::store {

class Database;

inline constexpr std::string_view kJournalFile = ".velt-st.journal";

namespace detail {
class Journal;
}

class Transaction {
 public:
  // `action` names the action for the user should it be cut short: "запись в архив, блок 2".
  Transaction(Database& db, std::string action);
  Transaction(const std::filesystem::path& dir, std::string action);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Makes the action's changes durable and final. Throws StoreError when the tables cannot be
  // flushed; the transaction then rolls back when it ends.
  void commit();

  // Whether this transaction owns the journal (false when it joined an outer one).
  bool outermost() const { return journal_ != nullptr; }

 private:
  std::unique_ptr<detail::Journal> journal_;
  bool committed_ = false;
};

// Rolls back the action left unfinished in the folder, if its journal is there, and removes
// what the journal kept. Returns the action's name, or nothing when there was no journal (or a
// journal cut short before any table was changed, which is simply removed). No table of the
// folder may be open. Throws StoreError when a table cannot be put back; the journal then stays.
std::optional<std::string> recoverFolder(const std::filesystem::path& dir);

}  // namespace velt::store
