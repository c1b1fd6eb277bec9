/*
 * Turns a report definition and its data into a finished document. render() loads and parses the
 * definition, copies values and row lists into one Mustache object, walks the partials and only
 * then renders. During rendering CheckedContext merely records failed lookups, so render() asks it
 * about them afterwards and throws before a document is returned. The title and the charts to
 * carry are then read from the rendered HTML, not from the template. Number formatting, chart bars
 * and the suggested file name are helpers beside that path; figures and bars round through the
 * same store::round.
 */
#include "platform/report/report.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

// The Mustache header is not written for our warning set; its warnings are not ours to fix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wextra"
#include <kainjow/mustache.hpp>
#pragma GCC diagnostic pop

#include "platform/data_dirs.h"
#include "store/table.h"
#include "store/utf8_path.h"

namespace velt::report {

namespace fs = std::filesystem;
namespace mustache = kainjow::mustache;

namespace {

// Strings rather than chars, because in UTF-8 each of these takes more than one byte.
constexpr std::string_view kNoBreakSpace = "\u00a0";
constexpr std::string_view kMinus = "\u2212";

// Compares ASCII ranges directly, so the locale has no say and a UTF-8 letter outside ASCII is
// refused. With no point or slash allowed, a name cannot lead out of the folder that
// definitionFile() joins it to.
bool validName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Escapes for HTML; the apostrophe as a numeric reference, which every HTML reader knows.
std::string escapeHtml(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Undoes what escapeHtml() writes, and &nbsp; as well. It is a single pass that steps over each
// replaced entity, so the result is not decoded again: "&amp;lt;" gives "&lt;", not "<". An entity
// outside the table stays as it stands.
std::string unescapeHtml(std::string_view s) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\u00a0"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& [entity, text] : kEntities) {
        if (s.substr(i, entity.size()) == entity) {
          out += text;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

// A blank is only noted here and written before the next visible character, and only if something
// precedes it. Leading and trailing blanks therefore vanish: "  a \n b " becomes "a b".
std::string collapseBlanks(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Works on rendered HTML, where values inserted into the title may be escaped, hence the
// unescaping. Only a plain lower-case <title> without attributes is recognised; a missing,
// unclosed or blank one gives the fallback.
std::string titleOf(const std::string& html, std::string_view fallback) {
  const auto open = html.find("<title>");
  if (open == std::string::npos) return std::string(fallback);
  const auto start = open + 7;
  const auto close = html.find("</title>", start);
  if (close == std::string::npos) return std::string(fallback);
  std::string title = collapseBlanks(unescapeHtml(std::string_view(html).substr(start, close - start)));
  return title.empty() ? std::string(fallback) : title;
}

// Where a report's messages point: the report and the file of the definition at fault.
std::string where(std::string_view report, const fs::path& file) {
  return "Отчет " + std::string(report) + ", файл " + utf8FromPath(file) + ": ";
}

// Returns nothing on failure and puts the cause in `reason`, which is left alone on success. The
// caller adds the report and file names through where().
std::optional<std::string> readText(const fs::path& file, std::string& reason) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    reason = "файл описания отчета не найден";
    return std::nullopt;
  }
  if (!fs::is_regular_file(file, ec)) {
    reason = "это не файл";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) {
    reason = "файл не открывается для чтения";
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    reason = "ошибка чтения файла";
    return std::nullopt;
  }
  return text;
}

// A template parsed and checked; its syntax errors name the file.
struct Definition {
  fs::path file;
  std::string text;
};

// The parse here is only a check and its result is dropped; the text is what gets kept. Doing it
// for each file separately lets a syntax error in a partial name that partial's own file.
Definition loadDefinition(std::string_view report, std::string_view name, const fs::path& dir) {
  // definitionFile() makes the same check, but its message does not tell which report was being
  // built.
  if (!validName(name))
    throw ReportError("Отчет " + std::string(report) + ": недопустимое имя описания \"" + std::string(name) + "\"");
  Definition d{definitionFile(name, dir), {}};
  std::string reason;
  auto text = readText(d.file, reason);
  if (!text) throw ReportError(where(report, d.file) + reason);
  mustache::mustache parsed(*text);
  if (!parsed.is_valid()) throw ReportError(where(report, d.file) + "ошибка в описании: " + parsed.error_message());
  d.text = std::move(*text);
  return d;
}

// The names of the partials a template includes ({{>name}} with the standard delimiters).
std::vector<std::string> partialNames(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t at = text.find("{{"); at != std::string::npos; at = text.find("{{", at + 2)) {
    std::size_t i = at + 2;
    while (i < text.size() && text[i] == ' ') ++i;
    // Other tags, closing ones and the triple brace included, fail this test and are passed over.
    if (i >= text.size() || text[i] != '>') continue;
    ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '}') ++i;
    names.emplace_back(text.substr(start, i - start));
  }
  return names;
}

// Looks names up like Mustache itself but remembers the first name that nothing holds, and
// serves partials from the files of the reports folder.
class CheckedContext : public mustache::basic_context<std::string> {
 public:
  // The root is held by pointer and must outlive the context; render() declares it first.
  CheckedContext(const mustache::data* root, std::string_view report, fs::path dir)
      : inner_(root), report_(report), dir_(std::move(dir)) {}

  void push(const mustache::data* d) override { inner_.push(d); }
  void pop() override { inner_.pop(); }

  const mustache::data* get(const std::string& name) const override {
    const mustache::data* d = inner_.get(name);
    // Null goes back to the renderer, which carries on, so the name is kept for render() to
    // report. Only the first is kept, and the member is mutable because the overridden lookup is
    // const.
    if (d == nullptr && missing_.empty()) missing_ = name;
    return d;
  }

  const mustache::data* get_partial(const std::string& name) const override {
    auto it = partials_.find(name);
    if (it == partials_.end()) {
      // A partial that the checking pass could not see (behind changed delimiters).
      try {
        it = partials_.emplace(name, mustache::data(loadDefinition(report_, name, dir_).text)).first;
      } catch (const ReportError& e) {
        // The failure is noted instead of thrown through the renderer; render() raises it once
        // rendering returns.
        if (partialError_.empty()) partialError_ = e.what();
        return nullptr;
      }
    }
    // Map elements do not move when others are inserted, so this pointer stays good while nested
    // partials are loaded.
    return &it->second;
  }

  // Loads every partial reachable from the text before rendering, so that a missing or broken
  // one, or one that includes itself, is found whatever the data.
  void loadPartials(const std::string& text, const fs::path& file, std::vector<std::string>& chain) {
    for (const auto& name : partialNames(text)) {
      // This must come before the partials_ test below. A partial is stored before its own text is
      // walked, so with the order swapped a loop would look like one already loaded and be
      // skipped. For a report r including a, a including b and b including a, the chain is r, a, b
      // when a turns up again.
      for (const auto& outer : chain)
        if (outer == name)
          throw ReportError(where(report_, file) + "описание " + name + " включает само себя");
      if (partials_.count(name) != 0) continue;
      Definition d = loadDefinition(report_, name, dir_);
      partials_.emplace(name, mustache::data(d.text));
      // The chain holds just the path from the report down to the current text, hence the pop
      // after the walk. Two partials that both include a third are therefore not taken for a loop.
      chain.push_back(name);
      loadPartials(d.text, d.file, chain);
      chain.pop_back();
    }
  }

  const std::string& missing() const { return missing_; }
  const std::string& partialError() const { return partialError_; }

 private:
  mustache::context<std::string> inner_;
  std::string report_;
  fs::path dir_;
  mutable std::map<std::string, mustache::data, std::less<>> partials_;
  mutable std::string missing_;
  mutable std::string partialError_;
};

mustache::data toData(const std::string& name, const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return mustache::data(*s);
  if (const auto* b = std::get_if<bool>(&v)) return mustache::data(*b ? mustache::data::type::bool_true
                                                                      : mustache::data::type::bool_false);
  const auto& n = std::get<Number>(v);
  // formatNumber() does not know the value's name, so both its exception types are caught here and
  // rethrown as a ReportError that gives it.
  try {
    return mustache::data(formatNumber(n));
  } catch (const std::exception& e) {
    throw ReportError("Значение " + name + ": " + e.what());
  }
}

mustache::data toObject(const Values& values) {
  mustache::data obj(mustache::data::type::object);
  for (const auto& [name, v] : values) obj.set(name, toData(name, v));
  return obj;
}

}  // namespace

std::string formatNumber(double value, int decimals, bool grouped) {
  if (decimals < 0 || decimals > 15)
    throw std::invalid_argument("decimals must be 0..15, got " + std::to_string(decimals));
  if (!std::isfinite(value)) throw ReportError("число не определено (" + std::to_string(value) + ")");
  // The sign is taken after rounding, so -0.004 with 2 decimals compares as zero and gets no
  // minus. fabs() then clears the sign of a negative zero, which to_chars would otherwise print.
  double r = store::round(value, decimals);
  const bool negative = r < 0;
  r = std::fabs(r);
  // Fixed notation of a double needs at most 309 digits before the point.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) throw ReportError("число не может быть напечатано");
  const std::string digits(buf, res.ptr);
  const auto point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  std::string out;
  if (negative) out += kMinus;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in where the digits still to come are a multiple of three: 1234567 breaks
    // before the 2 and the 5, with six and three digits left.
    if (grouped && i > 0 && (whole.size() - i) % 3 == 0) out += kNoBreakSpace;
    out += whole[i];
  }
  // With 0 decimals there is no point in the digits, and no comma is written.
  if (point != std::string::npos) {
    out += ',';
    out += digits.substr(point + 1);
  }
  return out;
}

ChartBar chartBar(const Values& values, std::string label, std::string_view mn, std::string_view sr,
                  std::string_view mx) {
  const auto number = [&](std::string_view name) {
    const auto it = values.find(name);
    const Number* n = it == values.end() ? nullptr : std::get_if<Number>(&it->second);
    if (!n) throw ReportError("Диаграмма: в данных отчета нет числа " + std::string(name));
    if (!std::isfinite(n->value)) throw ReportError("Диаграмма: число " + std::string(name) + " не определено");
    return store::round(n->value, n->decimals);
  };
  // ChartBar starts with the figure and then the bounds, so the order here differs from that of
  // the parameters.
  return ChartBar{std::move(label), number(sr), number(mn), number(mx)};
}

fs::path reportsDir() { return dataDirs().reports; }

fs::path definitionFile(std::string_view name, const fs::path& dir) {
  if (!validName(name)) throw ReportError("Недопустимое имя отчета \"" + std::string(name) + "\"");
  return dir / pathFromUtf8(std::string(name) + std::string(kDefinitionExtension));
}

ReportDocument render(std::string_view name, const ReportData& data, const fs::path& dir) {
  const Definition def = loadDefinition(name, name, dir);

  mustache::data root = toObject(data.values);
  for (const auto& [list, rows] : data.lists) {
    // Values and lists share one object, where a list would take the place of a value of the same
    // name.
    if (data.values.count(list) != 0)
      throw ReportError("Отчет " + std::string(name) + ": значение и список с одним именем " + list);
    // A list without rows is still set, so its section prints nothing but its name does not count
    // as missing.
    mustache::data items(mustache::data::type::list);
    for (const auto& row : rows) items.push_back(toObject(row));
    root.set(list, items);
  }

  CheckedContext ctx(&root, name, dir);
  // The chain starts with the report itself, so a partial that includes the report is refused as
  // well.
  std::vector<std::string> chain{std::string(name)};
  ctx.loadPartials(def.text, def.file, chain);

  mustache::mustache tmpl(def.text);
  tmpl.set_custom_escape(escapeHtml);
  std::ostringstream html;
  tmpl.render(ctx, html);
  if (!ctx.partialError().empty()) throw ReportError(ctx.partialError());
  if (!tmpl.is_valid()) throw ReportError(where(name, def.file) + "ошибка в описании: " + tmpl.error_message());
  if (!ctx.missing().empty())
    throw ReportError(where(name, def.file) + "в данных отчета нет значения " + ctx.missing());

  ReportDocument doc;
  doc.name = std::string(name);
  doc.html = html.str();
  doc.title = titleOf(doc.html, name);
  // Searching the rendered HTML means that a chart inside a skipped section is not demanded. One
  // placed twice is carried once, as a copy, so the document does not depend on `data` afterwards.
  for (const std::string& chart : chartsPlaced(doc.html)) {
    const auto it = data.charts.find(chart);
    if (it == data.charts.end())
      throw ReportError(where(name, def.file) + "в данных отчета нет диаграммы " + chart);
    doc.charts.insert_or_assign(chart, it->second);
  }
  return doc;
}

std::string reportFileName(std::string_view title, std::string_view enterprise,
                           std::string_view period) {
  std::string name;
  for (std::string_view part : {title, enterprise, period}) {
    std::string clean;
    for (const char c : part) {
      // Where char is signed, the bytes of Cyrillic letters are negative and would pass for
      // control characters without this cast.
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
        clean += ' ';
        continue;
      }
      clean += c;
    }
    // Blanks collapsed and trimmed; a trailing point would vanish from the name on some systems.
    std::string tidy;
    for (const char c : clean) {
      if (c == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
      tidy += c;
    }
    while (!tidy.empty() && (tidy.back() == ' ' || tidy.back() == '.')) tidy.pop_back();
    // A part with nothing left adds no separator either: "Loss: May.", an empty enterprise and
    // "2015" give "Loss May - 2015.pdf".
    if (tidy.empty()) continue;
    if (!name.empty()) name += " - ";
    name += tidy;
  }
  if (name.empty()) name = "report";
  return name + ".pdf";
}

}  // namespace velt::report
