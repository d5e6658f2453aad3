/*
 * Builds the two-pane help window from its own HelpFile and routes clicks in the lists and links
 * between panels to ShowPanel, which looks the panel up, displays it and marks its row in the
 * contents. List items carry the panel number as item data, so rows map back to panels without a
 * separate table.
 */
#include "help_window.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {
constexpr int kPanelRole = Qt::UserRole;
}

HelpWindow::HelpWindow(HelpFile file, QWidget* parent) : QWidget(parent, Qt::Window), file_(std::move(file)) {
  setWindowTitle("Korvel Help");
  resize(720, 480);
  tabs_ = new QTabWidget;
  contents_ = new QListWidget;
  index_ = new QListWidget;
  panel_ = new QTextBrowser;
  // Keeps the browser from loading link targets itself; the anchorClicked handler below opens the
  // panel.
  panel_->setOpenLinks(false);
  tabs_->addTab(contents_, "Contents");
  tabs_->addTab(index_, "Index");

  for (const HelpPanel& p : file_.panels) {
    auto* item = new QListWidgetItem(QString::fromStdString(p.title), contents_);
    item->setData(kPanelRole, p.id);
  }
  std::vector<std::pair<QString, int>> words;
  for (const HelpPanel& p : file_.panels)
    for (const std::string& w : p.index) words.emplace_back(QString::fromStdString(w), p.id);
  // The sort ignores case and is stable, so equal words stay in the order of their panels.
  std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
    return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
  });
  for (const auto& [w, id] : words) {
    auto* item = new QListWidgetItem(w, index_);
    item->setData(kPanelRole, id);
  }

  auto open = [this](QListWidgetItem* item) { ShowPanel(item->data(kPanelRole).toInt()); };
  connect(contents_, &QListWidget::itemActivated, this, open);
  connect(contents_, &QListWidget::itemClicked, this, open);
  connect(index_, &QListWidget::itemActivated, this, open);
  connect(index_, &QListWidget::itemClicked, this, open);
  // Links between panels are written href="#panel-N".
  connect(panel_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    const QString f = url.fragment();
    // Cuts the six characters of the prefix, so panel-301 opens 301. Text that is no number gives
    // 0, which the parser never assigns, so nothing changes.
    if (f.startsWith("panel-")) ShowPanel(f.mid(6).toInt());
  });

  auto* split = new QSplitter;
  split->addWidget(tabs_);
  split->addWidget(panel_);
  split->setStretchFactor(1, 3);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);
}

void HelpWindow::Present() {
  show();
  raise();
  activateWindow();
}

void HelpWindow::ShowContents() {
  tabs_->setCurrentWidget(contents_);
  // current_ is 0 until a panel has been shown; later calls keep the panel the reader was on.
  if (current_ == 0 && !file_.panels.empty()) ShowPanel(file_.panels.front().id);
  Present();
}

void HelpWindow::ShowIndex() {
  tabs_->setCurrentWidget(index_);
  Present();
}

bool HelpWindow::ShowPanel(int id) {
  const HelpPanel* p = file_.Find(id);
  if (!p) return false;
  current_ = id;
  panel_->setHtml(QString::fromStdString(p->html));
  // setCurrentRow raises neither the clicked nor the activated signal, so this does not call
  // ShowPanel again.
  for (int i = 0; i < contents_->count(); ++i)
    if (contents_->item(i)->data(kPanelRole).toInt() == id) contents_->setCurrentRow(i);
  Present();
  return true;
}

std::string HelpWindow::CurrentTab() const { return tabs_->currentWidget() == index_ ? "index" : "contents"; }
