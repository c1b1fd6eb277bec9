#include "platform/report/report_file.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "gui/chart_paint.h"
#include "platform/report/report.h"
#include "gui/report_pages.h"
#include "store/file_io.h"
#include "store/utf8_path.h"

namespace velt::report {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
  throw ReportError("Отчет не записан в файл " + utf8FromPath(file) + ": " + reason);
}

// QGuiApplication keeps references to argc and argv for its whole life, and takes the options it
// understands out of them: they are put back before each new application.
int g_argc = 3;
char g_arg0[] = "velt";
char g_arg1[] = "-platform";
#ifdef _WIN32
// Qt's Windows build has no offscreen platform; the minimal one lays text out with the system's
// fonts once it is told to load them.
char g_arg2[] = "minimal:enable_fonts";
#else
char g_arg2[] = "offscreen";
#endif
char* g_argv[] = {g_arg0, g_arg1, g_arg2, nullptr};

}  // namespace

GuiApplicationScope::GuiApplicationScope() = default;
GuiApplicationScope::~GuiApplicationScope() = default;
GuiApplicationScope::GuiApplicationScope(GuiApplicationScope&&) noexcept = default;
GuiApplicationScope& GuiApplicationScope::operator=(GuiApplicationScope&&) noexcept = default;

GuiApplicationScope ensureGuiApplication() {
  GuiApplicationScope scope;
  if (QCoreApplication::instance() == nullptr) {
    // The platform is named on the command line, which wins over QT_QPA_PLATFORM: a report file
    // needs no window system even where one is at hand.
    g_argc = 3;
    g_argv[0] = g_arg0;
    g_argv[1] = g_arg1;
    g_argv[2] = g_arg2;
    g_argv[3] = nullptr;
    scope.app_ = std::make_unique<QGuiApplication>(g_argc, g_argv);
  } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    throw ReportError("Отчет не может быть сверстан: программа запущена без графической подсистемы");
  }
  return scope;
}

namespace {

std::unique_ptr<QTextDocument> makeDocument(const ReportDocument& report) {
  auto doc = std::make_unique<QTextDocument>();
  QFont font;
  // DejaVu and Liberation carry Cyrillic on Linux, Arial on Windows; the first one present wins.
  font.setFamilies(QStringList{"DejaVu Sans", "Liberation Sans", "Arial"});
  font.setPointSizeF(9.0);
  // A default QFont is the application's, which the desktop makes bold for its windows; the
  // page is regular type, with bold only where the report says so.
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  doc->setDefaultFont(font);
  doc->setMetaInformation(QTextDocument::DocumentTitle, qs(report.title));
  doc->setHtml(qs(report.html));
  installCharts(*doc, report.charts);
  return doc;
}

// The report a document was made from, kept with it (as its child) so that printing can make the
// document again with its long tables cut into pages.
class SourceReport : public QObject {
 public:
  SourceReport(ReportDocument r, QObject* parent) : QObject(parent), report(std::move(r)) {}
  const ReportDocument report;
};

}  // namespace

std::unique_ptr<QTextDocument> layoutReport(const ReportDocument& report) {
  auto doc = makeDocument(report);
  new SourceReport(report, doc.get());
  return doc;
}

void setupPage(QPagedPaintDevice& device) {
  // QTextDocument::print adds 20 mm on every side (the page number sits in the bottom one); the
  // extra 10 mm on the left leave room to bind the pages.
  device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(10, 0.5, 0.5, 0.5), QPageLayout::Millimeter));
}

void printReport(const QTextDocument& document, QPagedPaintDevice& device) {
  // A report's long tables are cut into pages, drawn from one layout or, where that cannot be
  // foreseen, as a document of page tables; a document without a page size of its own is copied,
  // broken into pages of the device and given the page numbers by Qt itself.
  for (const QObject* child : document.children()) {
    const auto* source = dynamic_cast<const SourceReport*>(child);
    if (source == nullptr) continue;
    const auto make = [source](const QString& html) {
      ReportDocument part = source->report;
      part.html = html.toStdString();
      return makeDocument(part);
    };
    if (printCut(qs(source->report.html), make, device)) return;
    if (const auto paged = pagedDocument(qs(source->report.html), make, device)) {
      paged->print(&device);
      return;
    }
    break;
  }
  document.print(&device);
}

void writePdfFile(const ReportDocument& report, const std::filesystem::path& file) {
  // The pages are made in memory and the file is replaced whole through the store's file layer:
  // a failure or a kill never leaves half a report, and what a kill leaves behind bears a name
  // that start-up clears from the working folder.
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  GuiApplicationScope app = ensureGuiApplication();
  auto doc = layoutReport(report);
  {
    QPdfWriter writer(&out);
    setupPage(writer);
    writer.setTitle(qs(report.title));
    writer.setCreator(QStringLiteral("ВЕЛТ-ст"));
    printReport(*doc, writer);
  }  // the writer finishes the file when it goes
  if (out.size() == 0) fail(file, "не удалось сверстать страницы");
  try {
    const QByteArray& bytes = out.data();
    store::io::replaceWhole(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const store::io::IoError& e) {
    // A full disk or a medium that is read-only is told in the system's words.
    fail(file, e.reason());
  }
}

}  // namespace velt::report
