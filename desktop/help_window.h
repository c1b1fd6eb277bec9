// The help of the program: the instructions in a browser window of their own.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace velt {

// The help file shipped with the program.
QString helpFile();

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  // Shows `file`; a missing file is said in the window itself.
  explicit HelpWindow(const QString& file = helpFile(), QWidget* parent = nullptr);

  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

}  // namespace velt
