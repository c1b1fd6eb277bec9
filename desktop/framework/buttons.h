// The push buttons of the desktop's screens. Each is named (tests and the guide find it by its
// name) and is never the window's default, so that Enter in a grid, a list or a box confirms
// what was typed instead of pressing a button.
#pragma once

#include <QPushButton>
#include <QString>
#include <string_view>

namespace velt {

inline QPushButton* screenButton(QWidget* parent, const char* name, std::string_view text) {
  auto* b = new QPushButton(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setAutoDefault(false);
  return b;
}

// The same with room for a bold caption, which the style does not give it (the text would
// touch the frame), and with a tooltip and a status-line text when they are given.
inline QPushButton* boldButton(QWidget* parent, const char* name, std::string_view text,
                               std::string_view tip = {}, std::string_view statusText = {}) {
  auto* b = screenButton(parent, name, text);
  b->setMinimumWidth(b->sizeHint().width() + 16);
  if (!tip.empty()) b->setToolTip(QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size())));
  if (!statusText.empty())
    b->setStatusTip(QString::fromUtf8(statusText.data(), static_cast<qsizetype>(statusText.size())));
  return b;
}

}  // namespace velt
