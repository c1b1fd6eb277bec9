#include "framework/archive_run.h"

#include <algorithm>

#include "app/startup.h"
#include "framework/block_actions.h"
#include "store/database.h"
#include "store/journal.h"

namespace velt {

ArchivePeriods ArchivePeriods::read(const store::Table& archive) {
  const int nom = fieldPosition(archive, "nom");
  const int nmec = fieldPosition(archive, "nmec");
  const int ngod = fieldPosition(archive, "ngod");
  ArchivePeriods p;
  p.size_ = archive.size();
  for (std::size_t rec = 0; rec < p.size_; ++rec) {
    if (archive.isDeleted(rec)) {
      ++p.deleted_;
      continue;
    }
    const double n = archive.number(rec, nom), m = archive.number(rec, nmec), y = archive.number(rec, ngod);
    if (!p.runs_.empty()) {
      Run& last = p.runs_.back();
      if (last.first + last.count == rec && last.nom == n && last.nmec == m && last.ngod == y) {
        ++last.count;
        continue;
      }
    }
    p.runs_.push_back({n, m, y, rec, 1});
  }
  return p;
}

std::vector<std::size_t> ArchivePeriods::records(int nom, int nmec, int ngod) const {
  std::vector<std::size_t> out;
  for (const Run& r : runs_)
    if (r.of(nom, nmec, ngod))
      for (std::size_t i = 0; i < r.count; ++i) out.push_back(r.first + i);
  return out;
}

void ArchivePeriods::appended(std::size_t first, std::size_t n, int nom, int nmec, int ngod) {
  if (n == 0) return;
  runs_.push_back({static_cast<double>(nom), static_cast<double>(nmec), static_cast<double>(ngod), first, n});
  size_ = std::max(size_, first + n);
}

void ArchivePeriods::markedPeriod(int nom, int nmec, int ngod) {
  const auto gone = std::remove_if(runs_.begin(), runs_.end(), [&](const Run& r) {
    if (!r.of(nom, nmec, ngod)) return false;
    deleted_ += r.count;
    return true;
  });
  runs_.erase(gone, runs_.end());
}

ArchivePeriods& ArchiveRun::periods(const store::Table& archive) {
  auto it = periods_.find(archive.name());
  // A table of another length than the run last saw was changed by someone else: read again.
  if (it != periods_.end() && it->second.size() != archive.size()) {
    periods_.erase(it);
    it = periods_.end();
  }
  if (it == periods_.end()) it = periods_.emplace(archive.name(), ArchivePeriods::read(archive)).first;
  return it->second;
}

std::optional<std::size_t> ArchiveRun::sumRecord(const store::Table& arxSum, const std::string& mes_god, int nomz,
                                                 int nom) {
  if (!sumRead_ || arxSum.size() < sumSize_) {
    sumKeys_.clear();
    sumSize_ = 0;
    sumRead_ = true;
  }
  // Records appended since the last look (by this run's writings or by other steps) are added.
  if (sumSize_ < arxSum.size()) {
    const int keyField = fieldPosition(arxSum, "mes_god");
    const int nomzField = fieldPosition(arxSum, "nomz");
    const int nomField = fieldPosition(arxSum, "nom");
    for (std::size_t rec = sumSize_; rec < arxSum.size(); ++rec)
      if (!arxSum.isDeleted(rec))
        sumKeys_.try_emplace({arxSum.text(rec, keyField), arxSum.number(rec, nomzField), arxSum.number(rec, nomField)},
                             rec);
    sumSize_ = arxSum.size();
  }
  const auto it = sumKeys_.find({mes_god, static_cast<double>(nomz), static_cast<double>(nom)});
  if (it == sumKeys_.end()) return std::nullopt;
  return it->second;
}

void ArchiveRun::sumAppended(const std::string& mes_god, int nomz, int nom, std::size_t rec) {
  if (!sumRead_ || rec != sumSize_) {
    forget("arx_sum");
    return;
  }
  sumKeys_.try_emplace({mes_god, static_cast<double>(nomz), static_cast<double>(nom)}, rec);
  sumSize_ = rec + 1;
}

void ArchiveRun::packLater(const std::string& archiveTable, int block) { toPack_.emplace(archiveTable, block); }

void ArchiveRun::forget(const std::string& table) {
  if (table == "arx_sum") {
    sumKeys_.clear();
    sumSize_ = 0;
    sumRead_ = false;
  }
  periods_.erase(table);
}

void ArchiveRun::finish(Session& session) {
  periods_.clear();
  forget("arx_sum");
  std::map<std::string, int, std::less<>> packs;
  packs.swap(toPack_);
  for (const auto& [table, block] : packs) {
    store::TableUse archive(session.db(), table);
    store::Transaction tx(session.db(), blockActionName(block, "запись в архив"));
    archive.table().pack();
    tx.commit();
  }
}

}  // namespace velt
