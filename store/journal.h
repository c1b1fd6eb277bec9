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
// until the end, and a table created by the action is noted as new, so that undoing the action
// removes it. A write or flush of the journal that fails ends its use: every later change in
// the action throws that first failure again, and the rollback works from what reached the disk. commit() flushes the tables to disk and then removes the journal, which is the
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

// Files other than tables (a workbook, the period workbook) join the action running in their
// folder the same way: call protectFile(file) before the file is replaced (renamed over),
// created or removed. The journal then keeps the file as it is (a second name for it, as a
// rewrite keeps the old table), or notes that it did not exist; commit drops the kept copy, a
// rollback or recoverFolder() puts the old file back or removes the new one. Once per file and
// action is enough; further calls do nothing. Without an action in the folder it does nothing.
// Throws StoreError (the system's words in it) when the journal cannot be written: the caller
// must then leave the file alone.
//
//   io::replaceWhole(book, bytes, [&] { store::protectFile(book); });
void protectFile(const std::filesystem::path& file);

// Whether an action (a Transaction) is running in the folder.
bool actionRunning(const std::filesystem::path& dir);

}  // namespace velt::store
