// Block 4's calculation, reports and archive: the ten consumption components of one record of
// sne for the current period from annual norms shared out by month factors of climate zone 3
// or by the days of the period, their total, the report rep_sne and the input report
// data_sne, the archive writing into arx_sne and arx_sum, the sum over the substations into
// the record "Сумма ПС", and the archive viewer's view of block 4.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"
#include "blocks/auxiliaries/sne.h"
#include "framework/archive_viewer.h"
#include "framework/block_actions.h"
#include "store/table.h"

namespace velt {

class Session;

inline constexpr int kClimateZone = 3;
inline constexpr std::string_view kArchiveWritten = "Информация в архив записана";
inline constexpr std::string_view kNoSubstationComputed =
    "Расчет по подстанциям данного ПЭСа не проводился";
inline constexpr std::string_view kSumScreenHeading =
    "Суммарный нормативный расход на СН по всем подстанциям ПЭС";

// ---- coefficient tables (annual norms, thousand kWh); zones 1..8 are kept, zone 3 is used

struct ClassNorms {  // by substation class "35", "110/6-10", "110/35/6", "220", "330", "500"
  double wv, wv1, wt1, wt2, dwt, wobt;
};
struct VoltageNorms {  // by equipment voltage 35, 110, 220, 330, 500 kV
  double wek, wp, wot2;
};
struct ZoneNorms {  // by climate zone
  double kt1, kt2;
  std::array<double, 4> krun;  // КРУН cell: full; relay protection only; meters only; breakers only
};
extern const std::array<ClassNorms, 6> kClassNorms;
extern const std::array<VoltageNorms, 5> kVoltageNorms;
extern const std::array<ZoneNorms, 8> kZoneNorms;
extern const std::array<std::array<double, 8>, 5> kOilBreakerHeating;  // wmt(voltage, zone)
extern const std::array<std::array<double, 8>, 5> kAirBreakerHeating;  // wbt(voltage, zone)
extern const std::array<std::array<double, 13>, 8> kMonthFactor1;      // km1(zone, period)
extern const std::array<std::array<double, 13>, 8> kMonthFactor2;      // km2(zone, period)
extern const std::array<double, 13> kMonthFactor3;                     // km3(period)

// The ten components of one record, thousand kWh, unrounded.
struct SneComponents {
  double wo = 0, wopu = 0, wtr = 0, wb = 0, wot = 0, wz = 0, wob = 0, wbb = 0, wsk = 0, wupr = 0;
};

// A component as the reports name it, in the order the record stores them.
struct SneComponentName {
  const char* field;
  const char* caption;
  bool part;  // a share of the line above (wopu of wo) or a subtotal (wob): not in the total
};
const std::vector<SneComponentName>& sneComponentNames();
double componentValue(const SneComponents& c, std::string_view field);

// The period's shares: j (1..12, 13 the year) and D = days of the period / days of the year.
struct SnePeriod {
  int j = 1;
  double D = 1;
};
SnePeriod snePeriod(Session& session);

// The components of the record's counters (a null counts 0) for the period and the norm boxes.
SneComponents computeSne(const store::Table& sne, std::size_t rec, const SnePeriod& period,
                         const SneNorms& norms);

// The total: the sum of the components rounded to 2 decimals (wopu and wob are not added).
double roundedTotal(const SneComponents& c);
// The sum of the stored components, unrounded.
double plainTotal(const SneComponents& c);

// The message for the first input field of the record holding a negative value; nothing when
// every one is 0 or above.
std::optional<std::string> negativeInput(const store::Table& sne, std::size_t rec);

enum class SneCalcOutcome {
  Refused,  // the record holds a negative input: told, nothing written
  Done,
};

// "Расчет" on the record (k_pes, nom1): stores the components and the period into it; the
// enterprise record's total goes to main.snesr, a substation's rounded total to sdw7; then the
// report rep_sne is previewed.
SneCalcOutcome calculateSne(Session& session, int nom1);

// The report of a computed record: rep_sne over the record with its total.
ReportDocument sneReport(Session& session, int nom1, double total);
// The input report data_sne: the record's counters under the screen's line captions.
ReportDocument sneDataReport(Session& session, int nom1);

// "Запись в архив" for the record (k_pes, nom1): refused with "Расчет не произведен" when the
// record was not computed for the current period; replaces an earlier archive of the period
// after the question; ends with "Информация в архив записана".
ArchiveOutcome writeSneArchive(Session& session, int nom1);

// The action of the sum over substations, as the start-up names it should it be cut.
inline constexpr std::string_view kSubstationSumAction = "блок 4: сумма по подстанциям";

enum class SubstationSumOutcome {
  NoneComputed,   // no substation computed for the period: told, nothing written
  NoTotalRecord,  // the enterprise has no "Сумма ПС" record: told, nothing written
  Cancelled,      // summed and reported, the earlier archive kept
  Written,
};

// "Суммирование результатов расчетов по подстанциям с записью в архив": the sum of the
// substations computed for the current period into the total record, its two reports, and
// its archive (nom1 999).
SubstationSumOutcome sumSubstations(Session& session);

// The archive viewer's view of block 4: the current year's archive of substation k_res, or
// (pr_999 = 1) the archive of the sum over substations of every year.
ArchiveView sneArchiveView(Session& session);

}  // namespace velt
