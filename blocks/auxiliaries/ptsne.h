// Block 8: the metered consumption of the substations' auxiliaries and the losses in the
// auxiliary transformers that feed them. A row is one auxiliary transformer of a catalogue type
// with its meter reading W on its high-voltage (ВН) or low-voltage (НН) side; only the losses
// of the transformers metered on the low-voltage side are technological losses of the network.
// The W column is exchanged with the worksheet "enersne.xls" of the working folder.
#pragma once

#include <string>
#include <string_view>

#include "framework/block.h"

namespace velt {

class Session;

inline constexpr std::string_view kWorksheetFile = "enersne.xls";

// Whether a row's auxiliaries meter stands on the transformer's low-voltage side, where the
// transformer's losses are not in its reading: every row not metered on the high-voltage side
// ("ВН"), a row whose side was never chosen (as in tables written before the column existed)
// included. Such a row counts as "НН" in every sum: group, bounds, levels, archive, summation.
bool meteredLowSide(std::string_view st);

// The message of a row whose peak load is above the transformer's power.
std::string peakLoadMessage(double beta, double npp, std::string_view name);

enum class WExchange {
  NoFile,     // "enersne.xls" is missing: told, nothing read or written
  Cancelled,  // the user kept things as they were
  Done,
};

// "Запись столбца W": the enterprise's rows (npp, nom, name, w) into "enersne.xls", which must
// exist, after the question.
WExchange exportW(Session& session);
// "Чтение столбца W": each line of "enersne.xls" sets w of the enterprise's row with its npp and
// nom, after the question; lines without such a row change nothing. `changed`, when given,
// receives the number of rows set.
WExchange importW(Session& session, std::size_t* changed = nullptr);

// "Удаление всех строк": after the question, every row of the enterprise is deleted.
bool deleteAllRows(Session& session, const BlockDefinition& def);

// The fields a "ptsne.dbf" brought from another computer must have (the others it may lack).
const std::vector<std::string>& ptsneImportFields();

const BlockDefinition& ptsneBlock();

}  // namespace velt
