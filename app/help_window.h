// The help window: contents and index on the left, the panel on the right.
#pragma once

#include <QWidget>

#include "help_file.h"

class QListWidget;
class QTabWidget;
class QTextBrowser;

class HelpWindow : public QWidget {
 public:
  explicit HelpWindow(HelpFile file, QWidget* parent = nullptr);

  void ShowContents();
  void ShowIndex();
  // Shows panel `id`; false (and nothing changes) when the file has none.
  bool ShowPanel(int id);
  int CurrentPanel() const { return current_; }
  // "contents" or "index": the tab in front.
  std::string CurrentTab() const;

 private:
  void Present();

  HelpFile file_;
  QTabWidget* tabs_;
  QListWidget* contents_;
  QListWidget* index_;
  QTextBrowser* panel_;
  int current_ = 0;
};
