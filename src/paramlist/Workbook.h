// Workbooks (.xlsx, whatever the file is called): the parameter export
// copies a template workbook and fills its first worksheet; the batch
// reader takes the first worksheet's cells back as the texts a spreadsheet
// program shows. Plain zip and XML: no spreadsheet program is needed. The
// zip and XML work is done by the module kelvara-workbook, loaded on the
// first workbook read or written (WorkbookModule.h), so that a start that
// touches no workbook loads neither library; a module that cannot be
// loaded is said as the reason the workbook could not be read or written.
#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace kelvara {

// One cell to write, row and column counted from 1 (A = 1).
struct SheetCell {
  int row = 0;
  int col = 0;
  QString text;
};

// Copies the workbook `templatePath` to `outPath` with `cells` written into
// its first worksheet as text, so that each reads back exactly as given
// ("50.00" stays "50.00"); everything else of the template is kept. The
// file is written whole or not at all. False with `error` set when the
// template cannot be read or the file cannot be written. Messages are
// English unless `english` is false.
bool WriteWorkbook(const QString& templatePath, const QString& outPath, const std::vector<SheetCell>& cells,
                   QString* error = nullptr, bool english = true);

// A worksheet as a spreadsheet program shows it: the text of each cell that
// holds one, by row and column (counted from 1). Kept compact, so that a
// sheet of a million small cells takes little more than their texts: the
// cells are one sorted array of places, their texts one block of
// characters, and the texts of the workbook's shared strings are one block
// that every sheet of the workbook shares.
class Sheet {
 public:
  // Iterates the cells in row, then column order, each as a SheetCell.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SheetCell;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = SheetCell;
    const_iterator() = default;
    SheetCell operator*() const { return FSheet->cellAt(FIndex); }
    const_iterator& operator++() {
      ++FIndex;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++FIndex;
      return was;
    }
    bool operator==(const const_iterator& o) const { return FIndex == o.FIndex; }
    bool operator!=(const const_iterator& o) const { return FIndex != o.FIndex; }

   private:
    friend class Sheet;
    const_iterator(const Sheet* sheet, size_t index) : FSheet(sheet), FIndex(index) {}
    const Sheet* FSheet = nullptr;
    size_t FIndex = 0;
  };

  // A cell the file holds without giving its text, and why: a formula whose
  // result the file does not keep, a shared string the workbook does not
  // have. It reads as empty; the reader keeps the first kMostUnread.
  struct Unread {
    int row = 0;
    int col = 0;
    QString why;
  };
  static constexpr size_t kMostUnread = 1000;

  // The cell's text; empty when the cell holds none.
  QString text(int row, int col) const;
  // Sets one cell; an empty text empties it.
  void set(int row, int col, const QString& text);
  // The last row holding a cell (0 for none).
  int usedRows() const;
  size_t size() const { return FCells.size(); }
  bool empty() const { return FCells.empty(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, FCells.size()}; }
  // The first cell at or after `row`.
  const_iterator fromRow(int row) const;
  // The same cells with the same texts.
  bool operator==(const Sheet& other) const;

  // Cells that read as empty although the file holds them (the first
  // kMostUnread), and how many there are in all.
  const std::vector<Unread>& unread() const { return FUnread; }
  size_t unreadCount() const { return FUnreadCount; }
  // The cause when (row, col) is such a cell, else empty.
  QString unreadWhy(int row, int col) const;

  // For readers, which meet cells in the file's order: `add` appends,
  // `addShared` a text of the block given to `shareTexts`, `addUnread` a
  // cell without a text; of two cells at one place the later one counts,
  // whichever kind each is. `settle` puts them in order once all are added.
  void shareTexts(const QString& block) { FShared = block; }
  void add(int row, int col, QStringView text);
  void addShared(int row, int col, qsizetype at, qsizetype length);
  void addUnread(int row, int col, const QString& why);
  void settle();

 private:
  // One cell: its place and where its text lies (in the shared block when
  // kSharedBit is set in `length`). 16 bytes whatever the text.
  struct Cell {
    int32_t row = 0;
    int32_t col = 0;
    uint32_t at = 0;
    uint32_t length = 0;
  };
  static constexpr uint32_t kSharedBit = 0x80000000u;
  static bool before(const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; }
  QString textOf(const Cell& c) const {
    const QString& block = (c.length & kSharedBit) ? FShared : FOwn;
    return block.mid(static_cast<qsizetype>(c.at), static_cast<qsizetype>(c.length & ~kSharedBit));
  }
  SheetCell cellAt(size_t i) const { return {FCells[i].row, FCells[i].col, textOf(FCells[i])}; }
  const Cell* find(int row, int col) const;
  void push(const Cell& c) {
    if (!FCells.empty() && !before(FCells.back(), c)) FSorted = false;
    FCells.push_back(c);
  }

  std::vector<Cell> FCells;
  QString FOwn, FShared;
  bool FSorted = true;
  bool FHasEmpty = false;  // an unread cell's place is among FCells
  std::vector<Unread> FUnread;
  size_t FUnreadCount = 0;
};

// Reads the first worksheet: shared and inline strings, formula results,
// booleans, and numbers through their display format ("0.00" shows 50 as
// "50.00"). Only the parts the sheet's texts come from are inflated, at most
// 32 MB in all, from a file of at most 32 MB, and each is parsed as it is
// inflated, never held whole; the sheet may hold at most 70,000 rows and
// 32,767 characters in a cell, and a part may nest its elements at most 64
// deep. A cell the file holds without its text (a formula whose result it
// does not keep, a shared string it does not have) reads as empty and is
// listed in `Sheet::unread()` with its cause. False with `error` set when
// the file is no readable workbook or is past those limits.
bool ReadFirstSheet(const QString& path, Sheet& sheet, QString* error = nullptr, bool english = true);

// Every sheet of a workbook, by name, in the workbook's order.
struct NamedSheet {
  QString name;
  Sheet sheet;
};

// Reads every sheet as ReadFirstSheet reads the first. Within the same
// limits of file and inflated size (all sheets together), at most 64
// sheets, 70,000 rows in a sheet and 32,767 characters in a cell; a file
// past one is refused with a message naming the file, the limit and the
// sheet (and cell). Two sheets of one name (ignoring case), a sheet whose
// part is missing or whose XML is broken are refused too. The sheets share
// one copy of the workbook's shared strings. `sheets` is empty after a
// failure.
bool ReadSheets(const QString& path, std::vector<NamedSheet>& sheets, QString* error = nullptr, bool english = true);

// A sheet to write: its name and its cells (the first row may be a header).
struct SheetToWrite {
  QString name;
  std::vector<SheetCell> cells;
};

// Writes a new workbook of `sheets`, in that order, every cell as text so
// that it reads back exactly as given; empty texts leave the cell empty and
// of two cells at one place the later wins. Refused with a message, nothing
// written: no sheet or more than 64; a sheet name empty, longer than 31
// characters, holding any of []:*?/\ or a control character, beginning or
// ending with an apostrophe, or the same as another's ignoring case; a cell
// outside 70,000 rows by 16,384 columns, of more than 32,767 characters or
// holding a control character other than tab, line feed and carriage
// return. The file is written whole or not at all.
bool WriteSheets(const QString& outPath, const std::vector<SheetToWrite>& sheets, QString* error = nullptr,
                 bool english = true);

// Whether workbooks can be read and written here (their module loads);
// false with `error` saying why, so that a command can refuse before it
// does work whose result it could not save.
bool WorkbooksAvailable(QString* error = nullptr, bool english = true);

// "A" -> 1, "J" -> 10, "AA" -> 27; 0 for anything else.
inline int ColumnNumber(const QString& letters) {
  if (letters.isEmpty() || letters.size() > 3) return 0;
  int n = 0;
  for (QChar c : letters) {
    const QChar u = c.toUpper();
    if (u < QLatin1Char('A') || u > QLatin1Char('Z')) return 0;
    n = n * 26 + (u.unicode() - 'A' + 1);
  }
  return n;
}

inline QString ColumnLetters(int column) {
  QString out;
  while (column > 0) {
    const int r = (column - 1) % 26;
    out.prepend(QChar('A' + r));
    column = (column - 1) / 26;
  }
  return out;
}

inline const Sheet::Cell* Sheet::find(int row, int col) const {
  const Cell key{row, col, 0, 0};
  if (!FSorted) {
    // Only while a reader adds: the last one at the place is the cell.
    for (auto it = FCells.rbegin(); it != FCells.rend(); ++it)
      if (it->row == row && it->col == col) return &*it;
    return nullptr;
  }
  const auto it = std::lower_bound(FCells.begin(), FCells.end(), key, before);
  return it != FCells.end() && it->row == row && it->col == col ? &*it : nullptr;
}

inline QString Sheet::text(int row, int col) const {
  const Cell* c = find(row, col);
  return c ? textOf(*c) : QString();
}

inline int Sheet::usedRows() const {
  int last = 0;
  if (FSorted) return FCells.empty() ? 0 : FCells.back().row;
  for (const Cell& c : FCells) last = std::max(last, c.row);
  return last;
}

inline Sheet::const_iterator Sheet::fromRow(int row) const {
  const auto it = std::lower_bound(FCells.begin(), FCells.end(), Cell{row, 0, 0, 0}, before);
  return {this, static_cast<size_t>(it - FCells.begin())};
}

inline void Sheet::add(int row, int col, QStringView text) {
  push({row, col, static_cast<uint32_t>(FOwn.size()), static_cast<uint32_t>(text.size())});
  FOwn.append(text);
}

inline void Sheet::addShared(int row, int col, qsizetype at, qsizetype length) {
  push({row, col, static_cast<uint32_t>(at), static_cast<uint32_t>(length) | kSharedBit});
}

inline void Sheet::addUnread(int row, int col, const QString& why) {
  // An empty cell takes the place, so that it replaces an earlier text
  // there; settle() drops it again.
  push({row, col, 0, 0});
  FHasEmpty = true;
  if (FUnread.size() < kMostUnread) FUnread.push_back({row, col, why});
  ++FUnreadCount;
}

inline QString Sheet::unreadWhy(int row, int col) const {
  for (const Unread& u : FUnread)
    if (u.row == row && u.col == col) return u.why;
  return {};
}

inline void Sheet::settle() {
  if (FSorted && !FHasEmpty) return;
  // Stable, so that of two cells at one place the one added later stays.
  if (!FSorted) std::stable_sort(FCells.begin(), FCells.end(), before);
  size_t kept = 0;
  for (size_t i = 0; i < FCells.size(); ++i) {
    if (kept > 0 && !before(FCells[kept - 1], FCells[i]))
      FCells[kept - 1] = FCells[i];
    else
      FCells[kept++] = FCells[i];
  }
  FCells.resize(kept);
  // The places of unread cells: empty unless a later cell gave a text.
  FCells.erase(std::remove_if(FCells.begin(), FCells.end(), [](const Cell& c) { return c.length == 0; }), FCells.end());
  FCells.shrink_to_fit();
  FSorted = true;
  FHasEmpty = false;
  const size_t listed = FUnread.size();
  std::vector<Unread> still;
  for (size_t i = 0; i < FUnread.size(); ++i) {
    const Unread& u = FUnread[i];
    const bool later = std::any_of(FUnread.begin() + static_cast<std::ptrdiff_t>(i) + 1, FUnread.end(),
                                   [&u](const Unread& o) { return o.row == u.row && o.col == u.col; });
    if (!later && !find(u.row, u.col)) still.push_back(u);
  }
  FUnreadCount -= listed - still.size();
  FUnread = std::move(still);
}

inline void Sheet::set(int row, int col, const QString& text) {
  settle();
  const Cell key{row, col, 0, 0};
  const auto it = std::lower_bound(FCells.begin(), FCells.end(), key, before);
  const bool there = it != FCells.end() && it->row == row && it->col == col;
  if (text.isEmpty()) {
    if (there) FCells.erase(it);
    return;
  }
  const Cell c{row, col, static_cast<uint32_t>(FOwn.size()), static_cast<uint32_t>(text.size())};
  FOwn.append(text);
  if (there)
    *it = c;
  else
    FCells.insert(it, c);
}

inline bool Sheet::operator==(const Sheet& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < FCells.size(); ++i) {
    const Cell &a = FCells[i], &b = other.FCells[i];
    if (a.row != b.row || a.col != b.col || textOf(a) != other.textOf(b)) return false;
  }
  return true;
}

}  // namespace kelvara
