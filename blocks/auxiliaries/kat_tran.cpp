/*
 * Looks up, lists and edits the records of the table kat_tran, which are split by priz into
 * voltage groups. The queries take an opened table, while the edits take the session and fetch the
 * table through catalogueTable. rowType is the path of a calculation row: its group and type text
 * are checked, findTransformer looks the type up, unusableTypeMessage tests the parameters, and
 * the first failure supplies the message. Records are passed around as table indexes.
 */
#include "blocks/auxiliaries/kat_tran.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "app/startup.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "store/catalogue.h"

namespace velt {

namespace {

// Guards the later use of priz - 1 as an array index. The upper limit is spelled out in the
// message, so a change of kCatalogueGroups has to change the text too.
void requireGroup(int priz) {
  if (priz < 1 || priz > kCatalogueGroups)
    throw std::runtime_error("Группа справочника трансформаторов " + std::to_string(priz) +
                             " вне диапазона 1..5");
}

// priz is captured by value because the condition outlives this call.
store::Condition groupRows(int priz) {
  return [priz](const store::Row& r) { return r.number("priz") == static_cast<double>(priz); };
}

}  // namespace

const std::array<std::string, kCatalogueGroups>& catalogueGroupNames() {
  static const std::array<std::string, kCatalogueGroups> names{"6кВ", "10кВ", "20кВ", "35кВ",
                                                               "110кВ"};
  return names;
}

store::Table& catalogueTable(Session& session) { return session.db().table("kat_tran"); }

std::vector<std::size_t> catalogueRows(const store::Table& kat, int priz) {
  std::vector<std::size_t> rows = kat.select(groupRows(priz));
  // Rounding makes near-equal powers tie, and the stable sort leaves ties in the order select
  // gave: 250.3 and 249.8 both count as 250 and are not swapped.
  std::stable_sort(rows.begin(), rows.end(), [&kat](std::size_t a, std::size_t b) {
    return store::round(kat.number(a, "s_tr"), 0) < store::round(kat.number(b, "s_tr"), 0);
  });
  return rows;
}

std::vector<std::string> catalogueNames(const store::Table& kat, int priz) {
  std::vector<std::string> names;
  for (std::size_t rec : kat.select(groupRows(priz))) {
    std::string n = trimmedText(kat.text(rec, "name"));
    // The name is trimmed before the comparison, so names that differ only in padding give one
    // entry, at the place of the first.
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  }
  return names;
}

std::optional<TransformerType> findTransformer(const store::Table& kat, std::string_view tip,
                                               int priz) {
  const std::string wanted = trimmedText(tip);
  const auto rec = kat.locate([&](const store::Row& r) {
    return r.number("priz") == static_cast<double>(priz) && trimmedText(r.text("name")) == wanted;
  });
  if (!rec) return std::nullopt;
  return TransformerType{*rec,
                         trimmedText(kat.text(*rec, "name")),
                         kat.number(*rec, "s_tr"),
                         kat.number(*rec, "r_t"),
                         kat.number(*rec, "px"),
                         kat.number(*rec, "u")};
}

namespace {

// A number outside the groups is printed as it is, so building a message never reads past the
// array of names.
std::string groupText(int priz) {
  if (priz >= 1 && priz <= kCatalogueGroups)
    return catalogueGroupNames()[static_cast<std::size_t>(priz - 1)];
  return std::to_string(priz);
}

}  // namespace

std::string missingTypeMessage(int position, std::string_view tip, int priz) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%10d", position);
  return "Тип тр-ра " + trimmedText(tip) + " отсутствует в справочнике трансформаторов (" +
         groupText(priz) + ")\n\r в" + buf + " строке";
}

std::optional<std::string> unusableTypeMessage(const TransformerType& t, int priz) {
  // Zero losses and zero resistance pass, zero power or voltage does not. A NaN fails every
  // comparison and so gets the message as well.
  if (t.s_tr > 0 && t.u > 0 && t.px >= 0 && t.r_t >= 0) return std::nullopt;
  return "В справочнике трансформаторов (" + groupText(priz) + ") у типа " + t.name +
         " мощность и напряжение должны быть больше 0, потери и сопротивление - не меньше 0.\n\r"
         "Исправьте справочник.";
}

std::string missingGroupOrTypeMessage(int position) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%10d", position);
  return std::string("Задайте Uном и тип тр-ра в") + buf + " строке";
}

RowType rowType(const store::Table& kat, int position, double priz, std::string_view tip, int groups) {
  RowType out;
  const int group = static_cast<int>(priz);
  // priz arrives as a double: 2.5 becomes group 2, no longer equals the original and is refused.
  // The upper limit is the caller's, so a block can accept fewer groups than the catalogue has.
  if (priz != static_cast<double>(group) || group < 1 || group > groups || trimmedText(tip).empty()) {
    out.message = missingGroupOrTypeMessage(position);
    return out;
  }
  const auto t = findTransformer(kat, tip, group);
  if (!t) {
    out.message = missingTypeMessage(position, tip, group);
    return out;
  }
  if (auto bad = unusableTypeMessage(*t, group)) {
    out.message = std::move(*bad);
    return out;
  }
  out.type = t;
  return out;
}

std::vector<std::string> rowTypeNames(Session& session, const store::Table& input, std::size_t rec) {
  const double priz = input.number(rec, "priz");
  // The range is tested before the cast, so a huge number is never converted to int.
  if (priz < 1 || priz > kCatalogueGroups || priz != static_cast<double>(static_cast<int>(priz)))
    return {};
  return catalogueNames(catalogueTable(session), static_cast<int>(priz));
}

std::size_t addCatalogueRow(Session& session, int priz) {
  requireGroup(priz);
  store::Table& kat = catalogueTable(session);
  // The voltage is filled in here because the window has no column for u, and unusableTypeMessage
  // refuses a type whose u is not above 0. Group 3 takes element 2.
  return kat.append({{kat.fieldIndex("priz"), static_cast<double>(priz)},
                     {kat.fieldIndex("u"), store::kGroupVoltage[static_cast<std::size_t>(priz - 1)]}});
}

std::size_t copyCatalogueRow(Session& session, std::size_t rec) {
  store::Table& kat = catalogueTable(session);
  if (rec >= kat.size() || kat.isDeleted(rec))
    throw std::runtime_error("Запись " + std::to_string(rec + 1) + " справочника трансформаторов не существует");
  return kat.appendCopy(rec);
}

bool deleteCatalogueRow(Session& session, std::optional<std::size_t> rec) {
  if (!rec) return false;
  store::Table& kat = catalogueTable(session);
  // Checked before the question, so the user is not asked about a record that is already gone.
  if (*rec >= kat.size() || kat.isDeleted(*rec)) return false;
  if (session.ui().ask(kDeleteQuestion, kWarningTitle, Buttons::OkCancel, Icon::Question,
                       Answer::Cancel) != Answer::Ok)
    return false;
  kat.markDeleted(*rec);
  return true;
}

}  // namespace velt
