#include "desktop/help_window.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/data_dirs.h"

namespace velt {

QString helpFile() { return QString::fromStdString((dataDirs().data / "help" / "velt-help.html").string()); }

HelpWindow::HelpWindow(const QString& file, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("help"));
  setWindowTitle(QStringLiteral("Инструкция"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new QTextBrowser(this);
  browser_->setOpenExternalLinks(true);
  // Long text reads better in the regular weight than in the program's bold.
  QFont regular = browser_->font();
  regular.setBold(false);
  browser_->setFont(regular);
  layout->addWidget(browser_);
  resize(760, 620);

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

}  // namespace velt
