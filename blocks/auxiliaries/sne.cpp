/*
 * Keeps the records of sne that the input screen, the calculation and the archive work on, and
 * decides what may be typed into them. The line table of makeLines drives the rest: sneInputFields
 * draws the typeable fields from it and checkSneValue refuses other fields. Typed text passes
 * parseSneText, checkSneValue and storeSneValue in that order, so a refusal comes back as a
 * message before anything is written. Records are found by nom and nom1, and outside prov_sne nom
 * is the selected enterprise k_pes of the run state. prov_sne creates the enterprise and sum
 * records that later lookups rely on.
 */
#include "blocks/auxiliaries/sne.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <variant>

#include "app/common.h"
#include "app/period.h"
#include "app/startup.h"
#include "blocks/block_common.h"
#include "framework/block_actions.h"
#include "store/database.h"
#include "store/journal.h"

namespace velt {

namespace {

// Keeps the column order. An empty name yields a read-only box that still takes its place, so the
// boxes after it stay under their own voltage.
std::vector<SneBox> boxes(std::initializer_list<const char*> fields) {
  std::vector<SneBox> out;
  for (const char* f : fields) out.push_back({f, *f != '\0'});
  return out;
}

// A box's position is its column index: sneFieldPlace looks it up in substationVoltages for group
// 1 and in equipmentVoltages for group 2. A group 1 line may therefore hold no more than six boxes
// and a group 2 line no more than five.
std::vector<SneLine> makeLines() {
  std::vector<SneLine> lines = {
      {"1. Общее число ПС:", 1, boxes({"n35", "n110_10", "n110_35", "n220", "n330", "n500"})},
      {"2. Число ПС с ОПУ", 1, boxes({"nopu35", "nopu110_10", "nopu110_35", "nopu220", "nopu330", "nopu500"})},
      {"3. Число ПС с перем. опер. током", 1, boxes({"nper35", "nper110_10", "nper110_35", "", "", ""})},
      {"4. Число масляных выключателей:", 2, boxes({"nm35", "nm110", "nm220", "", ""})},
      {"5. в т.ч. с пневматическим приводом", 2, boxes({"npn35", "npn110", "", "", ""})},
      {"6. Число воздушных выключателей", 2, boxes({"nb35", "nb110", "nb220", "nb330", "nb500"})},
      {"7. Число отделителей и кз-телей", 2, boxes({"nkz35", "nkz110", "nkz220", "", ""})},
      {"8. Число ПС с воздушными выключателями", 0, boxes({"npb"})},
      {"9. Число ПС с ЗРУ", 0, boxes({"npz"})},
      {"10.Число ячеек с КРУН:  полных", 0, boxes({"nkp"})},
      {"только с РЗА", 0, boxes({"nkrz"})},
      {"только со счетчиками", 0, boxes({"nks"})},
      {"только с выключателями.", 0, boxes({"nkb"})},
      {"11.Число ПС с СК типа КС", 0, boxes({"npsk"})},
      {"12.Число ПС с СК типа КСВ", 0, boxes({"npsk2"})},
      {"13.Число СК", 0, boxes({"nsk"})},
      {"14.Суммарная мощность СК, МВ·А", 0, boxes({"ssk"})},
      {"15.Число трансформаторов типа Д", 0, boxes({"ntd"})},
      {"16. Суммарная мощность трансформаторов типа Д, МВ·А", 0, boxes({"std7"})},
      {"17.Число трансформаторов типа ДЦ и Ц", 0, boxes({"nts"})},
      {"18. Суммарная мощность трансф-ров типа ДЦ и Ц, МВ·А", 0, boxes({"sts"})},
      {"19. Суммарная площадь зданий ОПУ на ПС 110/35/6 и выше, тыс.кв.м", 0, boxes({"spl"})},
  };
  // Every substation of 220 kV and above has a control building: those boxes follow line 1.
  for (SneBox& b : lines[1].boxes)
    if (b.field == "nopu220" || b.field == "nopu330" || b.field == "nopu500") b.editable = false;
  return lines;
}

struct NormBox {
  const char* field;
  const char* caption;
};
// These two stand outside the numbered lines, so sneInputFields and sneFieldPlace add them from
// here. computeSne reads them only when chk1 or chk2 is set.
constexpr NormBox kNormBoxes[] = {{"oxtr", "на охлаждение тр-ров"}, {"oxb", "на обогрев выкл."}};

// Fields that Prov_Null sets to 0 when they hold a null.
constexpr const char* kNullChecked[] = {
    "n35",   "n110_10", "n110_35", "n220",   "n330",       "n500",       "nopu35",
    "nopu110_10", "nopu110_35", "nper35", "nper110_10", "nper110_35", "nm35", "nm110",
    "nm220", "nb35",    "nb110",   "nb220",  "nb330",      "nb500",      "npb",
    "npz",   "nkp",     "nkrz",    "nks",    "nkb",        "npsk",       "npsk2",
    "nsk",   "ssk",     "ntd",     "std7",   "nts",        "sts",        "nkz35",
    "nkz110", "nkz220", "npn35",   "npn110", "spl",        "oxtr",       "oxb",
    "wo",    "wtr",     "wb",      "wot",    "wz",         "wob",        "wbb",
    "wsk",   "wupr"};

// Leaving the box of a substation class of 220 kV and above copies it into line 2.
const char* copiedInto(std::string_view field) {
  // The three targets are not editable, so this copy is the only way a typed value reaches them. A
  // null result means that the field is stored alone.
  if (field == "n220") return "nopu220";
  if (field == "n330") return "nopu330";
  if (field == "n500") return "nopu500";
  return nullptr;
}

store::Table& sneTable(Session& session) { return session.db().table("sne"); }

// Rounds to the nearest integer because keys are kept as doubles: 2.9999999 compares as 3, where a
// plain cast would give 2.
int wholeNumber(double v) { return static_cast<int>(std::lround(v)); }

// Captures both numbers by value, so the condition does not depend on the caller's variables after
// the return.
store::Condition recordOf(int nom, int nom1) {
  return [nom, nom1](const store::Row& r) {
    return wholeNumber(r.number("nom")) == nom && wholeNumber(r.number("nom1")) == nom1;
  };
}

// The highest substation number below 999 among the enterprise's rows of a table (0: none).
int highestSubstation(const store::Table& t, int nom, const store::Condition& more = {}) {
  // Starting from 0 makes an enterprise without substations yield 0, from which NOM1_NEW gives 1.
  int highest = 0;
  t.scan([&](const store::Row& r) {
    const int nom1 = wholeNumber(r.number("nom1"));
    // Without this bound a sum record, numbered 999, would count as the highest and NOM1_NEW could
    // never give a number.
    if (nom1 < kSubstationTotal) highest = std::max(highest, nom1);
  }, [&](const store::Row& r) {
    // The extra condition is tested for being set before it is called, as callers may leave it
    // out.
    return wholeNumber(r.number("nom")) == nom && (!more || more(r));
  });
  return highest;
}

}  // namespace

const std::vector<SneLine>& sneLines() {
  // Built on the first call and kept until the program ends, so references to the lines and their
  // boxes stay valid.
  static const std::vector<SneLine> lines = makeLines();
  return lines;
}

const std::vector<std::string>& substationVoltages() {
  static const std::vector<std::string> v{"35", "110/6-10", "110/35/6", "220", "330", "500"};
  return v;
}

const std::vector<std::string>& equipmentVoltages() {
  static const std::vector<std::string> v{"35", "110", "220", "330", "500"};
  return v;
}

const std::vector<std::string>& sneInputFields() {
  // The copied fields nopu220, nopu330 and nopu500 drop out here because makeLines has made them
  // not editable. negativeInput walks the same list, so a box made editable is also checked before
  // a calculation.
  static const std::vector<std::string> fields = [] {
    std::vector<std::string> f;
    for (const SneLine& line : sneLines())
      for (const SneBox& b : line.boxes)
        if (!b.field.empty() && b.editable) f.push_back(b.field);
    for (const NormBox& n : kNormBoxes) f.emplace_back(n.field);
    return f;
  }();
  return fields;
}

std::string sneFieldPlace(std::string_view field) {
  for (const SneLine& line : sneLines()) {
    for (std::size_t i = 0; i < line.boxes.size(); ++i) {
      if (line.boxes[i].field != field) continue;
      if (line.group == 0) return line.caption;
      // For example, nb220 is box 2 of a group 2 line, counted from 0, and gives "6. Число
      // воздушных выключателей 220 кВ".
      const auto& heads = line.group == 1 ? substationVoltages() : equipmentVoltages();
      return line.caption + " " + heads[i] + " кВ";
    }
  }
  for (const NormBox& n : kNormBoxes)
    if (field == n.field) return std::string("Норма суммарного расхода ") + n.caption;
  return {};
}

// Running it again with every record in place writes no row: an append needs a failed locate, and
// a sum record is rewritten only when its name differs.
void prov_sne(Session& session) {
  store::Table& sne = sneTable(session);
  const int kol_pes = session.state().kol_pes;
  store::Transaction tx(session.db(), "блок 4: записи ПЭС и сумм по подстанциям");
  for (int i = 1; i <= kol_pes; ++i) {
    if (!sne.locate(recordOf(i, kEnterpriseRecord)))
      sne.append({{sne.fieldIndex("nom"), static_cast<double>(i)},
                  {sne.fieldIndex("nom1"), static_cast<double>(kEnterpriseRecord)}});
  }
  for (int i = 1; i <= kol_pes; ++i) {
    const std::vector<std::pair<int, store::Value>> total{
        {sne.fieldIndex("nom"), static_cast<double>(i)},
        {sne.fieldIndex("nom1"), static_cast<double>(kSubstationTotal)},
        {sne.fieldIndex("nazv"), std::string(kSubstationTotalName)}};
    if (const auto rec = sne.locate(recordOf(i, kSubstationTotal))) {
      // The record was found by nom and nom1, so setting all three values changes nothing but the
      // name.
      if (sne.text(*rec, "nazv") != kSubstationTotalName) sne.set(*rec, total);
    } else {
      sne.append(total);
    }
  }
  tx.commit();
}

// Takes the highest number of the three tables and adds 1: with 12 in sne, 15 in arx_sne and 14 in
// arx_sum the result is 16.
std::optional<int> NOM1_NEW(Session& session) {
  const int nom = session.state().k_pes;
  int highest = highestSubstation(sneTable(session), nom);
  {
    store::TableUse archive(session.db(), "arx_sne");
    highest = std::max(highest, highestSubstation(archive.table(), nom));
  }
  {
    store::TableUse sum(session.db(), "arx_sum");
    // The rows of arx_sum carry a block number, and only those of this block may raise the
    // substation number.
    highest = std::max(highest, highestSubstation(sum.table(), nom, [](const store::Row& r) {
                         return wholeNumber(r.number("nomz")) == kAuxiliariesBlock;
                       }));
  }
  // Gaps are not filled: with 998 taken and 5 free there is still no number to give.
  if (highest >= kLastSubstationNumber) return std::nullopt;
  return highest + 1;
}

void Prov_Null(store::Table& sne, std::size_t rec) {
  std::vector<std::pair<int, store::Value>> zeros;
  for (const char* f : kNullChecked) {
    // A negative index means that the table has no such field, which is then skipped and not
    // treated as an error.
    const int fi = sne.fieldIndex(f);
    // Empty is null here whichever way the file says it: a null flag, or a blank number as
    // tables of dBase III form keep an empty value.
    if (fi >= 0 && std::holds_alternative<std::monostate>(sne.value(rec, fi))) zeros.emplace_back(fi, 0.0);
  }
  // All zeros go in with one write, and a record without nulls is not written at all.
  if (!zeros.empty()) sne.set(rec, zeros);
}

std::vector<Substation> loadSubstations(Session& session) {
  const int nom = session.state().k_pes;
  std::vector<Substation> list;
  sneTable(session).scan(
      [&](const store::Row& r) { list.push_back({wholeNumber(r.number("nom1")), r.text("nazv")}); },
      [nom](const store::Row& r) {
        // The open bounds 0 and 999 keep out the enterprise record and the sum record.
        const double nom1 = r.number("nom1");
        return wholeNumber(r.number("nom")) == nom && nom1 > 0 && nom1 < kSubstationTotal;
      });
  RunState& st = session.state();
  // Both lists are emptied and refilled together, because one index must mean the same substation
  // in mas_nazv, mas_nom1 and the returned list.
  st.mas_nazv.clear();
  st.mas_nom1.clear();
  for (const Substation& s : list) {
    st.mas_nazv.push_back(s.nazv);
    st.mas_nom1.push_back(s.nom1);
  }
  return list;
}

std::optional<std::size_t> sneRecord(Session& session, int nom1) {
  return sneTable(session).locate(recordOf(session.state().k_pes, nom1));
}

// For callers that cannot go on without the record; sneRecord serves those for which a missing one
// is an ordinary answer, such as deleteSubstation.
std::size_t requireSneRecord(Session& session, int nom1) {
  if (const auto rec = sneRecord(session, nom1)) return *rec;
  throw std::runtime_error("В таблице sne нет записи ПЭС " + std::to_string(session.state().k_pes) +
                           " с номером подстанции " + std::to_string(nom1));
}

std::optional<int> addSubstation(Session& session, const std::optional<std::string>& name) {
  const auto number = NOM1_NEW(session);
  if (!number) {
    session.ui().tell(kNoSubstationNumberLeft, kProgramTitle, Icon::Information);
    return std::nullopt;
  }
  store::Table& sne = sneTable(session);
  // A given name is taken as it stands, even an empty one. Only an absent name leads to the
  // default, such as "Новый-16" for number 16.
  const std::string nazv = name ? *name : std::string(kNewSubstationName) + std::to_string(*number);
  // Comes before the transaction opens, so a name that does not fit ends the call with nothing
  // begun.
  checkFieldValue(sne, "nazv", nazv);
  // One action, like every writing one: a kill leaves the substation added or not at all.
  store::Transaction tx(session.db(), "добавление подстанции " + nazv);
  sne.append({{sne.fieldIndex("nom"), static_cast<double>(session.state().k_pes)},
              {sne.fieldIndex("nom1"), static_cast<double>(*number)},
              {sne.fieldIndex("nazv"), nazv}});
  tx.commit();
  return number;
}

void renameSubstation(Session& session, int nom1, const std::string& name) {
  // Records 0 and 999 can be present in sne, so requireSneRecord alone would let them be renamed.
  if (nom1 <= kEnterpriseRecord || nom1 >= kSubstationTotal)
    throw std::runtime_error("Подстанции с номером " + std::to_string(nom1) + " не бывает");
  store::Table& sne = sneTable(session);
  const std::size_t rec = requireSneRecord(session, nom1);
  checkFieldValue(sne, "nazv", name);
  sne.set(rec, "nazv", name);
}

bool deleteSubstation(Session& session, int nom1) {
  if (nom1 <= kEnterpriseRecord || nom1 >= kSubstationTotal) return false;
  // Looked up before the question, which quotes the name; an unknown number returns without
  // asking.
  const auto rec = sneRecord(session, nom1);
  if (!rec) return false;
  store::Table& sne = sneTable(session);
  const std::string question = "Удалить ПС " + trimmedText(sne.text(*rec, "nazv")) + "?";
  if (session.ui().ask(question, kWarningTitle, Buttons::OkCancel, Icon::Question, Answer::Cancel) !=
      Answer::Ok)
    return false;
  store::Transaction tx(session.db(), "блок 4: удаление подстанции");
  // Marks by key and not by the position found above, so duplicate rows with the same number go as
  // well.
  sne.markDeleted(recordOf(session.state().k_pes, nom1));
  // Packing can move the remaining rows, so record positions obtained earlier must be looked up
  // again.
  sne.pack();
  tx.commit();
  return true;
}

std::optional<std::string> checkSneValue(Session& session, std::string_view field,
                                         const store::Value& value) {
  store::Table& sne = sneTable(session);
  const auto& inputs = sneInputFields();
  if (std::find(inputs.begin(), inputs.end(), field) == inputs.end())
    return "Поле " + std::string(field) + " не вводится на экране " + std::string(kSneScreenTitle);
  try {
    checkFieldValue(sne, field, value);
    // The copy's target is checked too: a value that fits n220 but not nopu220 is refused before
    // either is written.
    if (const char* copy = copiedInto(field)) checkFieldValue(sne, copy, value);
  } catch (const store::StoreError& e) {
    // Only an error of the store turns into a message; other exceptions pass on to the caller.
    return std::string(e.what());
  }
  // Counts, powers, areas and norms are never below zero: a negative one would make a
  // component negative.
  if (const auto* d = std::get_if<double>(&value); d && *d < 0)
    return "Отрицательное значение " + store::describe(value) + " не записано: " + sneFieldPlace(field);
  return std::nullopt;
}

std::variant<store::Value, std::string> parseSneText(Session& session, std::string_view field,
                                                     std::string_view text) {
  try {
    return parseCellText(sneTable(session), field, text);
  } catch (const store::StoreError& e) {
    return std::string(e.what());
  }
}

std::optional<std::string> storeSneValue(Session& session, std::size_t rec, std::string_view field,
                                         const store::Value& value) {
  if (auto refusal = checkSneValue(session, field, value)) return refusal;
  store::Table& sne = sneTable(session);
  // The typed field and its copy go into one write: 3 typed into n220 sets n220 and nopu220 to 3
  // together.
  std::vector<std::pair<int, store::Value>> values{{sne.fieldIndex(field), value}};
  if (const char* copy = copiedInto(field)) values.emplace_back(sne.fieldIndex(copy), value);
  sne.set(rec, values);
  return std::nullopt;
}

std::optional<std::string> storeSneText(Session& session, std::size_t rec, std::string_view field,
                                        std::string_view text) {
  auto parsed = parseSneText(session, field, text);
  // The outer string alternative is the refusal. A typed text value would lie inside store::Value,
  // so the two cannot be confused.
  if (auto* why = std::get_if<std::string>(&parsed)) return *why;
  return storeSneValue(session, rec, field, std::get<store::Value>(parsed));
}

std::string sneBoxText(Session& session, std::size_t rec, std::string_view field) {
  store::Table& sne = sneTable(session);
  // The field's definition goes along with the value because the formatting depends on it.
  return cellText(sne.field(field), sne.value(rec, field));
}

SneNorms readNorms(Session& session) {
  store::Table& rasper = session.db().table("rasper");
  const std::size_t rec = periodRecord(rasper);
  return {rasper.logical(rec, "chk1"), rasper.logical(rec, "chk2")};
}

void setNorms(Session& session, std::optional<bool> chk1, std::optional<bool> chk2) {
  store::Table& rasper = session.db().table("rasper");
  const std::size_t rec = periodRecord(rasper);
  std::vector<std::pair<int, store::Value>> values;
  // An absent argument leaves its check box as it is, so a caller can change one without reading
  // the other.
  if (chk1) values.emplace_back(rasper.fieldIndex("chk1"), *chk1);
  if (chk2) values.emplace_back(rasper.fieldIndex("chk2"), *chk2);
  if (!values.empty()) rasper.set(rec, values);
}

}  // namespace velt
