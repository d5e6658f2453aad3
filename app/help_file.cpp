/*
 * Turns a help text into numbered panels with a plain substring scan, not an HTML parser.
 * LoadHelpFile reads the file within a size limit and passes the text to ParseHelpFile, which uses
 * the small helpers for attributes, numbers and index words. Panels keep their order in the text,
 * and HelpFile::Find looks them up by number.
 */
#include "help_file.h"

#include <cstdio>
#include <memory>

namespace {

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The value of attribute `name` inside one opening tag, or "" when absent.
std::string Attribute(const std::string& tag, const std::string& name) {
  // Only double quotes with no blanks around the equals sign match; other spellings count as
  // absent.
  const std::string key = name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  const size_t to = tag.find('"', from);
  return to == std::string::npos ? std::string() : tag.substr(from, to - from);
}

// The panel number of an id attribute "panel-N", or 0.
int PanelNumber(const std::string& id) {
  const std::string prefix = "panel-";
  // Allows one to six digits, so n stays at or below 999999 and cannot overflow: panel-301 gives
  // 301, while panel- and panel-1234567 give 0.
  if (id.compare(0, prefix.size(), prefix) != 0 || id.size() == prefix.size() || id.size() > prefix.size() + 6)
    return 0;
  int n = 0;
  for (size_t i = prefix.size(); i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return 0;
    n = n * 10 + (id[i] - '0');
  }
  return n;
}

std::vector<std::string> SplitIndex(const std::string& words) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= words.size()) {
    size_t to = words.find(';', from);
    if (to == std::string::npos) to = words.size();
    std::string w = Trim(words.substr(from, to - from));
    if (!w.empty()) out.push_back(std::move(w));
    from = to + 1;
  }
  return out;
}

}  // namespace

const HelpPanel* HelpFile::Find(int id) const {
  for (const HelpPanel& p : panels)
    if (p.id == id) return &p;
  return nullptr;
}

bool ParseHelpFile(const std::string& text, HelpFile& out) {
  out.panels.clear();
  const std::string open = "<section", close = "</section>";
  size_t pos = 0;
  while ((pos = text.find(open, pos)) != std::string::npos) {
    const size_t tagEnd = text.find('>', pos);
    // An unfinished tag or section ends the scan, but the panels read so far are kept.
    if (tagEnd == std::string::npos) break;
    const std::string tag = text.substr(pos, tagEnd - pos);
    const size_t end = text.find(close, tagEnd);
    if (end == std::string::npos) break;
    HelpPanel p;
    p.id = PanelNumber(Attribute(tag, "id"));
    p.html = text.substr(tagEnd + 1, end - tagEnd - 1);
    p.index = SplitIndex(Attribute(tag, "data-index"));
    const size_t h = p.html.find("<h2>"), he = p.html.find("</h2>");
    if (h != std::string::npos && he != std::string::npos && he > h) p.title = Trim(p.html.substr(h + 4, he - h - 4));
    // Number 0 marks an unusable id, and of two sections with the same number the first wins.
    if (p.id != 0 && !out.Find(p.id)) {
      if (p.title.empty()) p.title = "Panel " + std::to_string(p.id);
      out.panels.push_back(std::move(p));
    }
    pos = end + close.size();
  }
  return !out.panels.empty();
}

bool LoadHelpFile(const std::string& path, HelpFile& out) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return false;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    // Checked before appending, so the text never grows past the limit; a file of exactly that
    // size still passes.
    if (text.size() + n > kMaxHelpFileBytes) return false;
    text.append(buf, n);
  }
  if (std::ferror(f.get())) return false;
  return ParseHelpFile(text, out);
}
