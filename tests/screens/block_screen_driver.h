// Working a block screen as a user does on the offscreen platform: typing into the grid's cells
// with key presses, clicking its buttons.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "framework/block.h"
#include "desktop/framework/block_model_screen.h"
#include "desktop/framework/block_screen.h"

namespace velt::test {

// Key presses carrying the characters, as a keyboard sends them; QTest::keyClicks knows only
// Latin letters.
inline void typeText(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

// The block's screen, shown and active.
inline std::unique_ptr<BlockScreen> openScreen(Session& session, const BlockDefinition& def) {
  auto w = std::make_unique<BlockScreen>(session, def);
  w->show();
  w->activateWindow();
  QApplication::processEvents();
  return w;
}

inline int columnOf(const BlockDefinition& d, const std::string& field) {
  for (std::size_t i = 0; i < d.columns.size(); ++i)
    if (d.columns[i].field == field) return static_cast<int>(i);
  return -1;
}

// Opens the cell's editor as a double click would and returns it.
template <class Editor>
Editor* editorOf(BlockScreen& w, int row, int column) {
  // A refused typing is kept in its cell's editor: Escape gives it up first.
  for (QLineEdit* open : w.grid()->viewport()->findChildren<QLineEdit*>()) {
    if (!open->isVisible()) continue;
    QTest::keyClick(open, Qt::Key_Escape);
    QApplication::processEvents();
    break;
  }
  const QModelIndex i = w.model()->index(row, column);
  w.grid()->setCurrentIndex(i);
  w.grid()->edit(i);
  QApplication::processEvents();
  for (Editor* e : w.grid()->viewport()->findChildren<Editor*>())
    if (e->isVisible()) return e;
  return nullptr;
}

// The items of a drop-down cell's editor, opened and closed again.
inline std::vector<std::string> listOf(BlockScreen& w, int row, int column) {
  std::vector<std::string> items;
  auto* box = editorOf<QComboBox>(w, row, column);
  if (!box) return items;
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  emit w.grid()->itemDelegate()->closeEditor(box, QAbstractItemDelegate::RevertModelCache);
  QApplication::processEvents();
  return items;
}

// Types into a cell, a text cell or the line of a drop-down that takes typed values, and
// confirms with Enter.
inline void type(BlockScreen& w, int row, int column, const QString& text) {
  QLineEdit* e = nullptr;
  if (w.model()->column(column).control == Control::Text) {
    e = editorOf<QLineEdit>(w, row, column);
  } else if (auto* box = editorOf<QComboBox>(w, row, column)) {
    e = box->lineEdit();
  }
  ASSERT_NE(e, nullptr) << column;
  e->selectAll();
  if (text.isEmpty()) QTest::keyClick(e, Qt::Key_Backspace);  // the cell emptied
  typeText(e, text);
  QTest::keyClick(e, Qt::Key_Return);
  // The value is stored once the editor has gone; a refused one opens its cell again after that.
  QApplication::processEvents();
  QApplication::processEvents();
}

// A button's caption as the user reads it: the mark of its accelerator only underlines a letter.
inline QString caption(const QAbstractButton* b) { return QString(b->text()).remove(QLatin1Char('&')); }

inline QPushButton* buttonOf(BlockScreen& w, const char* name) { return w.findChild<QPushButton*>(name); }

inline void click(BlockScreen& w, const char* name) {
  QPushButton* b = buttonOf(w, name);
  ASSERT_NE(b, nullptr) << name;
  QTest::mouseClick(b, Qt::LeftButton);
  QApplication::processEvents();
}

}  // namespace velt::test
