#include "app/common.h"

#include <string>

#include "store/journal.h"

namespace velt {

std::optional<std::size_t> W_NPP(store::Table& table, const store::Condition& filter) {
  const auto rows = table.select(filter);
  const int npp = table.fieldIndex("npp");
  if (npp < 0) throw store::StoreError("Таблица " + table.name() + " не имеет поля npp");
  double n = 0;
  for (std::size_t rec : rows) {
    n += 1;
    if (table.number(rec, npp) != n) table.set(rec, npp, store::Value{n});
  }
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

store::Condition enterpriseRows(int nom) {
  // The position of nom is looked up once per table rather than by name for every record.
  return [nom, table = static_cast<const store::Table*>(nullptr), fi = -1](const store::Row& r) mutable {
    const auto& fields = r.table().fields();
    if (&r.table() != table || fi < 0 || static_cast<std::size_t>(fi) >= fields.size() ||
        fields[static_cast<std::size_t>(fi)].name != "nom") {
      table = &r.table();
      fi = table->fieldIndex("nom");
      if (fi < 0) return r.number("nom") == static_cast<double>(nom);  // the table's own message
    }
    return r.table().number(r.recno(), fi) == static_cast<double>(nom);
  };
}

namespace {

bool compact(store::Table& t, Ui& ui, std::string_view name, TableMemory* memory) {
  const std::size_t all = t.size();
  if (all == 0) {
    if (memory) memory->remember(t, 0);
    return false;
  }
  // Counting the visible records reads the whole table; a table unchanged since the last start
  // has the count that start remembered.
  const std::size_t visible = memory ? memory->visibleCount(t) : t.count();
  // The share is compared as visible * 2 < all, which is visible / all < 0.5 without rounding.
  if (visible * 2 >= all) return false;
  ui.notice("Идет упаковка таблицы " + std::string(name), 0);
  t.pack();
  return true;
}

}  // namespace

bool OPEN_DB(store::Database& db, Ui& ui, std::string_view name, TableMemory* memory) {
  const auto run = [&](store::Table& t) {
    store::Transaction tx(db, "упаковка таблицы " + std::string(name));
    const bool packed = compact(t, ui, name, memory);
    tx.commit();
    // After a pack every record left is visible.
    if (packed && memory) memory->remember(t, t.size());
    return packed;
  };
  if (db.isOpen(name)) return run(db.table(name));
  store::Table t = store::Table::open(db.file(name));
  const bool packed = run(t);
  t.close();
  return packed;
}

std::optional<std::size_t> mainRecord(const store::Table& main, int nom) {
  return main.locate(enterpriseRows(nom));
}

}  // namespace velt
