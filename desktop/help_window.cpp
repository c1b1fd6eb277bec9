/*
 * Shows the program's instructions in a browser window with a search line, and tells which chapter
 * belongs to which window. The constructor loads the file, or a page naming the path that was
 * looked for when it cannot be read. The caller gets an anchor from helpChapter and passes it to
 * showChapter once the window exists; findNext serves the search line and moves the browser's own
 * cursor, so each search goes on from the last place found.
 */
#include "desktop/help_window.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include "framework/block.h"
#include "platform/data_dirs.h"
#include "store/utf8_path.h"

namespace velt {

QString helpFile() { return QString::fromStdString(utf8FromPath(dataDirs().data / "help" / "velt-help.html")); }

QString helpChapter(const QString& windowName) {
  // The block screens are named after their blocks ("f_pbc" is block 2).
  for (const BlockDefinition* def : blockDefinitions())
    if (windowName == QString::fromStdString(def->screen)) return QStringLiteral("block%1").arg(def->number);
  // Windows that are not block screens. Several may share a chapter, as "f_sne" and "f_sumsne" do;
  // a key may also be a class name with its namespace, for a screen whose object name leads to no
  // chapter.
  static const struct {
    const char* window;
    const char* chapter;
  } kChapters[] = {
      {"main", "main"},         {"f_rasper", "period"},   {"kat_tran", "catalogue"},
      {"f_sne", "block4"},      {"f_sumsne", "block4"},   {"f_sum", "block13"},
      {"month_board", "board"}, {"archive_viewer", "archive"},
      {"velt::DistributionScreen", "shares"},
  };
  for (const auto& c : kChapters)
    if (windowName == QLatin1String(c.window)) return QString::fromLatin1(c.chapter);
  return {};
}

HelpWindow::HelpWindow(const QString& file, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("help"));
  setWindowTitle(QStringLiteral("Инструкция"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The search: Enter finds the next place of the text.
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 6, 8, 6);
  auto* label = new QLabel(QStringLiteral("&Найти:"), this);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->setClearButtonEnabled(true);
  label->setBuddy(search_);
  auto* notFound = new QLabel(this);
  notFound->setObjectName(QStringLiteral("notFound"));
  bar->addWidget(label);
  bar->addWidget(search_, 1);
  bar->addWidget(notFound);
  layout->addLayout(bar);
  connect(search_, &QLineEdit::returnPressed, this, [this, notFound] {
    const QString text = search_->text().trimmed();
    // An empty search counts as no failure: the note is cleared and findNext is not run.
    notFound->setText(text.isEmpty() || findNext(text) ? QString() : QStringLiteral("не найдено"));
  });

  browser_ = new QTextBrowser(this);
  browser_->setOpenExternalLinks(true);
  // Long text reads better in the regular weight than in the program's bold.
  QFont regular = browser_->font();
  regular.setBold(false);
  browser_->setFont(regular);
  layout->addWidget(browser_, 1);

  // As large as reads well, never larger than the screen with its title bar.
  QSize size(760, 620);
  // With 1024x600 available the limit is 984x520, so the window becomes 760x520.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 80));
  resize(size);

  const QFileInfo info(file);
  if (info.isFile() && info.isReadable()) {
    browser_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  } else {
    browser_->setHtml(
        QStringLiteral("<h3>Файл справки не найден</h3><p>Программа ищет инструкцию в файле</p>"
                       "<p><code>%1</code></p><p>Файл должен входить в установку программы.</p>")
            .arg(file.toHtmlEscaped()));
  }
}

void HelpWindow::showChapter(const QString& chapter) {
  // Without a chapter the text stays where the reader left it.
  if (chapter.isEmpty()) return;
  browser_->scrollToAnchor(chapter);
}

bool HelpWindow::findNext(const QString& text) {
  // A hit is selected and becomes the cursor, from which the next call goes on.
  if (browser_->find(text)) return true;
  // From the top once more.
  QTextCursor top = browser_->textCursor();
  top.movePosition(QTextCursor::Start);
  browser_->setTextCursor(top);
  // If this fails too, the cursor stays at the top.
  return browser_->find(text);
}

}  // namespace velt
