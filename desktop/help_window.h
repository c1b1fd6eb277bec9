// The help of the program: the instructions in a browser window of their own, with a search
// field, opened at the chapter of the window the user is in.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QTextBrowser;

namespace velt {

// The help file shipped with the program.
QString helpFile();

// The chapter of the guide about the window of that object name ("f_pbc", "kat_tran", "main",
// ...); empty for a window the guide has no chapter of.
QString helpChapter(const QString& windowName);

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  // Shows `file`; a missing file is said in the window itself.
  explicit HelpWindow(const QString& file = helpFile(), QWidget* parent = nullptr);

  QTextBrowser* browser() const { return browser_; }
  QLineEdit* searchField() const { return search_; }

  // Scrolls to the chapter (an anchor of the guide); nothing for an unknown one.
  void showChapter(const QString& chapter);
  // Finds the next place of the text from the cursor on, going round to the top; false when the
  // guide does not hold it.
  bool findNext(const QString& text);

 private:
  QTextBrowser* browser_;
  QLineEdit* search_;
};

}  // namespace velt
