// Loss bounds: every computed loss is a central value with a lower and an upper bound. A row's
// bounds lie 2·d per cent either side of its loss; the bounds of a total combine the rows'
// spreads as independent errors (root of the sum of squares), so a total is relatively
// narrower than its rows. Every row-list block computes its rows' dw and d and leaves the rest
// to BlockCalculation, which writes the rows at once and the enterprise's results only at the end.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run_state.h"
#include "store/table.h"

namespace velt {

class Session;

struct RowBounds {
  double dwmn = 0;
  double dw = 0;  // as computed, not rounded
  double dwmx = 0;
};

// dwmx = ROUND(dw × (1 + d × 0.02), decimals), dwmn = ROUND(dw × (1 − d × 0.02), decimals).
RowBounds rowBounds(double dw, double d, int decimals = 2);

struct TotalBounds {
  double mn = 0;
  double sr = 0;  // the central value: the sum of the rounded row losses
  double mx = 0;
};

// ds = √Q / (4·S) (0 when S = 0); bounds S·(1 − 2·ds) and S·(1 + 2·ds), not rounded.
TotalBounds totalBounds(double S, double Q);

// Sums of one total: S of the rounded row losses, Q of the squared widths of the rounded bounds.
class Accumulator {
 public:
  // squareDecimals < 0 adds the square as it is; a block that rounds its squares passes 2.
  void add(const RowBounds& row, int decimals = 2, int squareDecimals = -1);
  void addRaw(double roundedDw, double squaredWidth) {
    S_ += roundedDw;
    Q_ += squaredWidth;
  }
  double S() const { return S_; }
  double Q() const { return Q_; }
  TotalBounds bounds() const { return totalBounds(S_, Q_); }

 private:
  double S_ = 0;
  double Q_ = 0;
};

// The loss of row `rec` of `input` as its report and its sheet print it: as the last calculation
// computed it, when that calculation wrote the row and the row still holds that loss; else as
// stored. Rounding the stored value (0.2105) to the block's decimals would round twice (0.211,
// while the computed 0.2104726 gives 0.210 in the total).
double computedLoss(const RunState& state, const store::Table& input, std::size_t rec);

// The level code used in field names: "04", "6", "35", "110", "220", "500".
std::string_view levelCode(Level level);

// The level of a row from its reporting voltage unom2 as stored (trailing blanks do not count,
// everything else does): "6-20" 6, "35" 35, "110" or empty 110, "220"/"330" 220, "500"/"750"
// 500 and, where the block has the 0.4 kV level, "0.4" 04. Any other text has no level: the row
// counts in the block total only.
std::optional<Level> levelOf(std::string_view unom2, bool with04 = false);

// How a block rounds and totals its bounds and which level fields it has in dw_u.
struct BlockBoundsRule {
  std::string name;  // block's name in table and field names: "pbc", "pit", ...
  int number = 0;    // NOM_Z
  std::vector<Level> levels;  // levels with fields in dw_u, in field order
  int decimals = 2;           // of the row bounds and the rounded row losses in S
  int squareDecimals = -1;    // rounding of the squared widths; < 0 not rounded

  bool hasLevel(Level l) const;
};

// The row-list blocks with their level fields in dw_u.
const std::vector<BlockBoundsRule>& blockBoundsRules();
// nullptr when the name is not a block's.
const BlockBoundsRule* findBlockBoundsRule(std::string_view name);

struct FieldValue {
  std::string field;
  double value;
};

// Values of any kind for one record, by field name.
using RowValues = std::vector<std::pair<std::string, store::Value>>;

// One calculation of a block for one enterprise and period. Each row added is written into the
// input table at once (dw, dwmn, dwmx, nmec, ngod) and enters the totals; finish() stores the
// block's bounds into main and its level values into dw_u. A calculation that stops on a
// failing row simply never calls finish(), so main and dw_u keep what they held.
class BlockCalculation {
 public:
  // `totals`, when given, is cleared now and holds the running totals after every row, so a
  // calculation that stops leaves the partial sums for whoever looks.
  BlockCalculation(store::Table& input, store::Table& main, store::Table& dw_u,
                   BlockBoundsRule rule, int nom, int tper, int y, RunState* totals = nullptr);
  // The same for the selected enterprise and the period of rasper; the input table is the
  // block's own table unless named.
  BlockCalculation(Session& session, const BlockBoundsRule& rule,
                   std::string_view inputTable = {});

  // Bounds from d with the block's decimals; level from the row's unom2. `rowExtra` are further
  // values of the block for the row (its maximum current, a code put into its current form,
  // ...), written in the same write as the bounds and checked with them, so a row never holds
  // half its results.
  RowBounds addRow(std::size_t rec, double dw, double d, const RowValues& rowExtra = {});
  // Bounds from d; the level given by the block (nullopt: block total only).
  RowBounds addRowAt(std::size_t rec, double dw, double d, std::optional<Level> level,
                     const RowValues& rowExtra = {});
  // Bounds computed by the block itself.
  void addBounds(std::size_t rec, const RowBounds& row, std::optional<Level> level,
                 const RowValues& rowExtra = {});
  // A row left out by a block that skips failing rows and goes on: it keeps what it held and
  // adds nothing, yet the calculation counts as made, so finish() stores the totals of the
  // other rows (zeros when every row was skipped) rather than leaving those of an earlier one.
  void skipRow() { ++skipped_; }

  // A row computed and written as addBounds() writes it that enters no total of the block (a
  // loss the block reports apart, as block 8 does with the transformers metered on their
  // high-voltage side). It counts as computed: finish() stores the block's results.
  void addOutsideTotals(std::size_t rec, const RowBounds& row, const RowValues& rowExtra = {});

  std::size_t rows() const { return rows_; }
  const BlockBoundsRule& rule() const { return rule_; }
  const Accumulator& block() const { return block_; }
  const Accumulator& level(Level l) const { return levels_[static_cast<std::size_t>(l)]; }
  TotalBounds blockBounds() const { return block_.bounds(); }
  TotalBounds levelBounds(Level l) const { return level(l).bounds(); }

  // Stores the results (with the block's further fields, if any): b+"mn" and b+"mx" into the
  // enterprise's record of main; the enterprise's dw_u record is kept when it holds this
  // period, otherwise replaced by a fresh one (other blocks' values of the old period go with
  // it), and receives b+code+"mn", b+code, b+code+"mx" for every level of the block. Every
  // field and value is checked before the first write. With no row computed, outside the totals
  // or skipped, nothing is stored.
  void finish(const std::vector<FieldValue>& mainExtra = {},
              const std::vector<FieldValue>& dwuExtra = {});

 private:
  void publish();
  void writeRow(std::size_t rec, const RowBounds& row, const RowValues& rowExtra);

  // Positions in the input table of the fields each row writes (unom2 -1 when it has none).
  struct RowFields {
    int dw = -1, dwmn = -1, dwmx = -1, nmec = -1, ngod = -1, unom2 = -1;
  };

  store::Table& input_;
  RowFields rowFields_;
  store::Table& main_;
  store::Table& dwu_;
  BlockBoundsRule rule_;
  int nom_;
  int tper_;
  int y_;
  RunState* totals_;
  std::size_t rows_ = 0;
  std::size_t outside_ = 0;  // rows computed outside the totals
  std::size_t skipped_ = 0;
  Accumulator block_;
  std::array<Accumulator, kLevelSlots> levels_{};
};

}  // namespace velt
