// The serial monitor panel: port settings, opening and closing the port,
// the traffic as hex lines with what each frame says in words (beside the
// hex, on a line below it, or not at all), and hand-typed requests. A
// movable panel on the main window's desktop. With several lines it shows
// one line at a time, chosen in its line box; everything it does acts on
// that line.
#pragma once

#include <QFrame>
#include <deque>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvara {

class AppSession;
struct SessionLine;

class TSerialMonitorPanel : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 500;
  // Where a frame's words go.
  enum class WordsShown { Off = 0, Beside = 1, Below = 2 };
  // Beside the hex, the words start in this column of the monospaced log.
  static constexpr int kWordsColumn = 56;

  TSerialMonitorPanel(AppSession& session, bool english, QWidget* parent);

  // Adds a line to the log while the panel is shown, with what it says in
  // words (none: the line says it); false when hidden.
  bool AddMonitorLine(const QString& text, const QString& words = QString());
  // The log's lines as added, each with its words, the oldest first.
  const std::deque<std::pair<QString, QString>>& logLines() const { return FLines; }
  WordsShown wordsShown() const;
  void setWordsShown(WordsShown where);
  // The open/close button and the lamp after the port opened or not.
  void showPortState(bool open);
  void setReceiveCount(int frames);

  bool showSent() const;
  bool showReceived() const;
  // A hand-typed request was sent: every answer is logged until "X".
  bool rawReceive() const { return FRawReceive; }

  // The line whose traffic and port the panel shows (1: the first).
  int shownLine() const { return FShownLine; }
  // Shows line `number`: the log starts afresh, the boxes, the button, the
  // lamp and the counter show that line's. A number that is no present
  // line shows line 1.
  void chooseLine(int number);
  // The line box follows the installation's lines: hidden with one, its
  // labels the lines' as they are now; a shown line that went gives way to
  // line 1. The panel does this whenever it is shown and every second; the
  // window calls it at once after the lines changed.
  void syncLines();

  // Set by the main window.
  std::function<bool()> connectSerial;              // opens the port with the current settings
  std::function<void(int, const QString&)> status;  // status bar panel text
  std::function<int()> treeNodeCount;
  std::function<bool()> keepingLine;  // a failed line is being tried again
  std::function<void()> stopKeeping;  // ends those tries

  // Controls, named as in the rest of the program.
  QWidget* LineRow;  // 线路 / Line: the label and the box, shown with several lines
  QComboBox* ComboLine;
  QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4;  // port, baud, stop bits, parity
  QPushButton* ButOpen;
  QLabel* Lamp;
  QCheckBox *CheckSend, *CheckReceive, *CheckFast, *CheckDec, *CheckCrc;
  QComboBox* ComboWords;  // 说明 / Words: off, beside, below
  QLineEdit *EdInterval, *EdSendMs, *EdSend;
  QPushButton *ButSave, *ButZero, *ButClear, *ButClose, *ButSend;
  QLabel* LaReceive;
  QLabel* LaCount;
  QPlainTextEdit* Memo1;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fillPortList();
  void openClose();
  void save();
  void zero();
  void closePanel();
  void send();
  void sendTextEdited(const QString& text);
  // Stops polling while a request typed by hand is under test.
  void pauseForManualTest();
  // Polling of the line a manual test paused goes on again.
  void endManualTest();
  // The shown line, looked up each time: a line can go while the panel
  // stands (the lines dialog); line 1 then.
  SessionLine& line() const;
  bool isFirstLine() const;
  // The shown line's port, timing and counter into the controls.
  void loadPortBoxes();
  void loadTiming();
  void diagnostic();
  QString shown(const QString& text, const QString& words) const;
  void showAgain();

  AppSession& FSession;
  int FShownLine = 1;
  bool FEnglish;
  bool FPortsFilled = false;
  bool FRawReceive = false;
  int FPausedLine = 0;                             // the line whose polling a manual test stopped; 0: none
  std::deque<std::pair<QString, QString>> FLines;  // the log's lines and their words, shown again on a switch
};

}  // namespace kelvara
