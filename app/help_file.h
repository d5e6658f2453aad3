// The help file: numbered panels in simple HTML, one <section> each.
//
//   <section id="panel-301" data-index="Open; files, opening">
//   <h2>Open</h2>
//   <p>...</p>
//   </section>
//
// The panel's number is the command id it explains (256: using help); the
// index words are separated by semicolons; the panels' order is the order of
// the contents.
#pragma once

#include <string>
#include <vector>

struct HelpPanel {
  int id = 0;
  std::string title;
  std::vector<std::string> index;
  std::string html;  // the section's inner HTML
};

struct HelpFile {
  std::vector<HelpPanel> panels;
  const HelpPanel* Find(int id) const;
};

// Files larger than this are not help files.
constexpr size_t kMaxHelpFileBytes = 4u << 20;

// Reads the panels of a help text; sections that are not well formed are
// skipped. Returns false when no panel was found.
bool ParseHelpFile(const std::string& text, HelpFile& out);
// Reads and parses a help file; false when it is missing, unreadable, too
// large or holds no panel.
bool LoadHelpFile(const std::string& path, HelpFile& out);
