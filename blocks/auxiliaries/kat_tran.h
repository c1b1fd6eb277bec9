// The transformer catalogue (kat_tran): the small transformer types of 6-110 kV with the
// parameters blocks 8 and 12 look up by type and voltage group, and what its reference screen
// does with the records. The screen and the console read the same order and make the same
// changes through these functions.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/table.h"

namespace velt {

class Session;

inline constexpr int kCatalogueGroups = 5;

// The group combo of the screen, position 1..5 = priz: "6кВ", "10кВ", "20кВ", "35кВ", "110кВ".
const std::array<std::string, kCatalogueGroups>& catalogueGroupNames();

// The catalogue, opened on first use and kept open by the session's database.
store::Table& catalogueTable(Session& session);

// The visible records of group `priz` in the screen's order: by power rounded to whole kV·A,
// ties in table order.
std::vector<std::size_t> catalogueRows(const store::Table& kat, int priz);

// The names the type lists of the blocks offer for a row of group `priz`: the trimmed names of
// the group's records in table order, each once.
std::vector<std::string> catalogueNames(const store::Table& kat, int priz);

struct TransformerType {
  std::size_t rec = 0;
  std::string name;
  double s_tr = 0;  // kV·A
  double r_t = 0;   // Ω at the nominal voltage
  double px = 0;    // kW
  double u = 0;     // kV
};

// The first visible record, in table order, whose trimmed name is the trimmed `tip` and whose
// group is `priz`; nothing when the group holds no such type.
std::optional<TransformerType> findTransformer(const store::Table& kat, std::string_view tip,
                                               int priz);

// The message of a row whose type its group of the catalogue does not hold.
std::string missingTypeMessage(int position, std::string_view tip, int priz);
// The message of a catalogue type whose parameters no loss can be computed from (a power not
// above zero, negative losses or resistance); nothing when they are usable.
std::optional<std::string> unusableTypeMessage(const TransformerType& t, int priz);

// "Задайте Uном и тип тр-ра в" + the row's position right-aligned in ten characters + " строке".
std::string missingGroupOrTypeMessage(int position);

// The catalogue type of a block row of group `priz` (1..`groups`) with type `tip`, checked as
// the blocks' calculations check it: a group out of range or an empty type, a type the group
// does not hold, a type without usable parameters each give the message that stops the
// calculation.
struct RowType {
  std::optional<TransformerType> type;
  std::string message;  // when there is no type
};
RowType rowType(const store::Table& kat, int position, double priz, std::string_view tip, int groups);

// The type list of a block row: the names of the row's own group (none without a group).
std::vector<std::string> rowTypeNames(Session& session, const store::Table& input, std::size_t rec);

// "Добавить": a blank record of group `priz` with its nominal voltage. Returns it.
std::size_t addCatalogueRow(Session& session, int priz);
// "Копия": a new record holding every field of `rec`. Returns it.
std::size_t copyCatalogueRow(Session& session, std::size_t rec);
// "Удалить": asks "Удалить запись?"; on OK marks `rec` deleted. With no record nothing is asked.
bool deleteCatalogueRow(Session& session, std::optional<std::size_t> rec);

}  // namespace velt
