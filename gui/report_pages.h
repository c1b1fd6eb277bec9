// Long report tables cut into pages before printing. Qt lays out and draws one table in time that
// grows faster than its rows (a report of 999 rows took five times as long as five of 200, and a
// row of a page-sized table three times as long as a row of a table of one row), so a table that
// runs over several pages is printed page by page: the table's heading rows (<thead>) with the
// page's first row, beginning a new page, then every further row a table of its own, drawn up to
// meet the one above as the rows of one table do. The pages look as Qt prints the one long table
// (the same columns and borders, the heading repeated on every page, no row split over two
// pages), and the work grows with the rows. printCut() draws those pages from one document laid
// out once, in which the rows written by one line of a template are laid out once (row_stamps.h);
// pagedDocument() writes them as a document for Qt to print, where printCut() declines.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>

class QPagedPaintDevice;
class QTextDocument;

namespace velt::report {

// One top-level <table> of a report's HTML, as written between `begin` and `end`: the opening
// tag, the heading rows (the inside of <thead>) and the body rows grouped into pieces that are
// never separated (a row and those its cells reach down to with rowspan). `splittable` is false
// for a table that cannot be cut (no <thead>, a table inside, anything but rows in its body).
struct HtmlTable {
  qsizetype begin = 0, end = 0;
  QString open, head;
  std::vector<QString> pieces;
  bool splittable = false;
};

// The top-level tables of the HTML in the order written.
std::vector<HtmlTable> htmlTables(const QString& html);

// The rows of one page of a cut table: pieces [first, last); the page they are printed on and
// where on the document's pages the table starts there.
struct PageRows {
  std::size_t first = 0, last = 0;
  int page = 0;
  double top = 0;
};

// The HTML with each table that has pages given written page by page: a table of the opening tag,
// the heading and the page's first piece, then a table of the opening tag and the piece for each
// further piece; `pages[i]` belongs to `tables[i]` (empty: the table as it is).
QString pagedHtml(const QString& html, const std::vector<HtmlTable>& tables,
                  const std::vector<std::vector<PageRows>>& pages);

// Makes the report's document over other HTML, the way the whole document was made (its font,
// its title, its charts), so that the pieces measured and printed are laid out as the whole is.
using DocumentMaker = std::function<std::unique_ptr<QTextDocument>(const QString& html)>;

// The document to print on `device` in place of the one made from `html`: the long tables cut
// into pages as pagedHtml() writes them, each page after the first of a table beginning with a
// page break, all their tables given the whole table's column widths. Null when no
// table runs over a page (or the layout is one this cannot foresee), and the whole document is
// printed as it is.
std::unique_ptr<QTextDocument> pagedDocument(const QString& html, const DocumentMaker& make,
                                             QPagedPaintDevice& device);

// Prints the document made from `html` on `device` with its long tables cut into pages, as
// pagedDocument() would have them printed, from one document laid out on one long page: its rows
// measured there and drawn onto the pages where the cut tables would stand. False, with nothing
// printed, when no table runs over a page or the layout is one this cannot foresee. The body rows
// that share their markup with an earlier row are drawn from that row (see row_stamps.h) unless
// `modelRows` is false, and then every row is laid out by Qt.
bool printCut(const QString& html, const DocumentMaker& make, QPagedPaintDevice& device, bool modelRows = true);

}  // namespace velt::report
