// Block 4: the normative consumption of the substations' auxiliaries. Its input is not a list
// of rows but one record of counters in sne per enterprise (nom1 0), per substation (nom1
// 1..998) and for the sum over the substations (nom1 999, "Сумма ПС"). This file holds the
// record kinds and their upkeep, the substation list of the main window, the typing of a
// counter as the input screen stores it and the norm check boxes; the calculation, the
// archive and the sum over substations are in sne_calc.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/table.h"

namespace velt {

class Session;

inline constexpr int kAuxiliariesBlock = 4;
inline constexpr int kEnterpriseRecord = 0;   // nom1 of the enterprise record
inline constexpr int kSubstationTotal = 999;  // nom1 of the sum-of-substations record
inline constexpr int kLastSubstationNumber = 998;
inline constexpr std::string_view kSubstationTotalName = "Сумма ПС";
inline constexpr std::string_view kNewSubstationName = "Новый-";
inline constexpr std::string_view kNoSubstationNumberLeft =
    "Номера подстанций 1-998 заняты: новую подстанцию добавить нельзя";
inline constexpr std::string_view kSneScreenTitle =
    "Нормативный расход на собственные нужды подстанций";

// One box of the input screen: the field it is bound to (empty: a read-only box showing 0),
// and whether the user may type into it.
struct SneBox {
  std::string field;
  bool editable = true;
};

// One line of the input screen in display order: its caption and its boxes, column by column.
// `group` tells the columns it stands under: 1 the six substation voltages, 2 the five
// equipment voltages, 0 a single box.
struct SneLine {
  std::string caption;
  int group = 0;
  std::vector<SneBox> boxes;
};

// The nineteen lines (line 10 in four sub-lines) of the input screen.
const std::vector<SneLine>& sneLines();
// Column headings of the two groups.
const std::vector<std::string>& substationVoltages();  // "35", "110/6-10", ...
const std::vector<std::string>& equipmentVoltages();   // "35", "110", ...

// The counters, powers, area and norms a user types (every field the screen lets the user
// type into, in screen order, the norms oxtr and oxb last).
const std::vector<std::string>& sneInputFields();

// Where a field is typed, for messages: the line's caption followed by the column heading
// ("1. Общее число ПС: 110/6-10 кВ"); the norm boxes by their check box. Empty for a field
// that is not an input.
std::string sneFieldPlace(std::string_view field);

// prov_sne: makes sure every enterprise 1..kol_pes has its enterprise record and its sum
// record, and names every sum record "Сумма ПС".
void prov_sne(Session& session);

// NOM1_NEW: the number for a new substation of the selected enterprise, above every nom1 the
// enterprise has in sne, arx_sne and arx_sum below 999, so that a new substation never takes
// over the archive of a deleted one. Nothing when 998 is taken.
std::optional<int> NOM1_NEW(Session& session);

// Prov_Null: the listed counters and results of record `rec` that hold a null become 0.
void Prov_Null(store::Table& sne, std::size_t rec);

struct Substation {
  int nom1 = 0;
  std::string nazv;
};

// The substation records of the selected enterprise (0 < nom1 < 999) in stored order; fills
// the run state's mas_nazv and mas_nom1 with them.
std::vector<Substation> loadSubstations(Session& session);

// The record (nom = k_pes, nom1); nothing when there is none.
std::optional<std::size_t> sneRecord(Session& session, int nom1);
// The same, or an error naming the record.
std::size_t requireSneRecord(Session& session, int nom1);

// "Добавить ПС": a substation record numbered by NOM1_NEW and named "Новый-" and its number
// (or `name` when given). Tells kNoSubstationNumberLeft and adds nothing when no number is
// left. Returns the new number.
std::optional<int> addSubstation(Session& session, const std::optional<std::string>& name = {});

// Gives a substation of the selected enterprise a new name (refused by the store when it does
// not fit).
void renameSubstation(Session& session, int nom1, const std::string& name);

// "Удалить ПС": asks "Удалить ПС <name>?"; on OK removes the substation's records of the
// selected enterprise and packs sne at once. Its archive stays. The sum record (999) and an
// unknown number are not deleted. Returns whether it deleted.
bool deleteSubstation(Session& session, int nom1);

// Typing into a box of the input screen: the text becomes the field's value, checked by the
// store and refused when negative; leaving n220, n330 or n500 copies the value into nopu220,
// nopu330 or nopu500. Returns the message of a refusal (nothing is stored then), or nothing.
std::optional<std::string> storeSneText(Session& session, std::size_t rec, std::string_view field,
                                        std::string_view text);
// Whether a value would be stored into `field`: the message of its refusal, or nothing.
std::optional<std::string> checkSneValue(Session& session, std::string_view field,
                                         const store::Value& value);
// The value a person typed for `field`, or the message of its refusal.
std::variant<store::Value, std::string> parseSneText(Session& session, std::string_view field,
                                                     std::string_view text);
// The same for a value already parsed.
std::optional<std::string> storeSneValue(Session& session, std::size_t rec, std::string_view field,
                                         const store::Value& value);

// The text a box shows for its field of record `rec` (numbers with the field's decimals).
std::string sneBoxText(Session& session, std::size_t rec, std::string_view field);

// The norm check boxes rasper.chk1 ("на охлаждение тр-ров") and chk2 ("на обогрев выкл.").
struct SneNorms {
  bool chk1 = false;
  bool chk2 = false;
};
SneNorms readNorms(Session& session);
void setNorms(Session& session, std::optional<bool> chk1, std::optional<bool> chk2);

}  // namespace velt
