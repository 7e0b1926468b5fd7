#include "print/ReportPdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

namespace kelvara {

namespace {

// The writer and the documents live on the worker thread from start to end:
// Qt's text documents and paint devices belong to the thread that made them.
class ReportPdfJob final : public ReportPdfSections {
 public:
  ReportPdfJob(QString title, QString pageWords)
      : FTitle(std::move(title)), FPageWords(std::move(pageWords)), FFont(QGuiApplication::font()) {
    FFont.setPointSizeF(9);
    // A QThread: the text document's layout uses Qt's timers, which only
    // such a thread has.
    FWorker.reset(QThread::create([this] { run(); }));
    FWorker->start();
  }
  ~ReportPdfJob() override {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FWake.notify_one();
    FWorker->wait();
  }
  ReportPdfJob(const ReportPdfJob&) = delete;
  ReportPdfJob& operator=(const ReportPdfJob&) = delete;

  void add(const QString& html) override {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FFinishing) return;  // the pages are numbered already
      FQueue.push_back(html);
    }
    FWake.notify_one();
  }

  QByteArray finish(const QString& head, const QString& tail) override {
    std::future<QByteArray> result;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FFinishing) return {};  // drawn once: a second call has nothing
      result = FResult.get_future();
      FHead = head;
      FTail = tail;
      FFinishing = true;
    }
    FWake.notify_one();
    return result.get();
  }

 private:
  void run() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setTitle(FTitle);
    writer.setCreator(QStringLiteral("Kelvara"));
    writer.setResolution(300);
    const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
    const qreal footer = writer.resolution() * 0.25;  // a quarter inch for the page number
    const QSizeF body(page.width(), page.height() - footer);

    const auto layOut = [&](const QString& html) {
      auto doc = std::make_unique<QTextDocument>();
      // Laid out for the writer itself: its resolution turns points into
      // the page's pixels, so the text has its size on paper.
      doc->documentLayout()->setPaintDevice(&writer);
      doc->setDefaultFont(FFont);
      doc->setHtml(html);
      doc->setPageSize(body);
      doc->pageCount();  // the whole layout, now, while the caller reads on
      return doc;
    };

    // The font database and the fonts of both languages are made ready
    // before the first section comes, while the caller reads.
    layOut(QStringLiteral("<h1>Kelvara</h1><p>Kelvara \u8c03\u8bd5\u62a5\u544a</p>"));
    std::vector<std::unique_ptr<QTextDocument>> sections;
    QString head, tail;
    for (;;) {
      QString next;
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FWake.wait(lock, [this] { return FStop || FFinishing || !FQueue.empty(); });
        if (FStop) return;
        if (FQueue.empty()) {
          head = FHead;
          tail = FTail;
          break;
        }
        next = std::move(FQueue.front());
        FQueue.pop_front();
      }
      sections.push_back(layOut(next));
    }
    std::vector<std::unique_ptr<QTextDocument>> parts;
    parts.push_back(layOut(head));
    for (auto& s : sections) parts.push_back(std::move(s));
    if (!tail.isEmpty()) parts.push_back(layOut(tail));
    int pages = 0;
    for (const auto& d : parts) pages += d->pageCount();
    QPainter painter(&writer);
    QFont small = FFont;
    small.setPointSizeF(7.5);
    const QFont footFont(small, &writer);
    int number = 0;
    for (const auto& d : parts) {
      for (int p = 0; p < d->pageCount(); ++p) {
        if (number > 0) writer.newPage();
        ++number;
        painter.save();
        painter.translate(0, -p * body.height());
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = QRectF(0, p * body.height(), body.width(), body.height());
        painter.setClipRect(ctx.clip);
        d->documentLayout()->draw(&painter, ctx);
        painter.restore();
        painter.setFont(footFont);
        const QRectF foot(0, body.height(), body.width(), footer);
        painter.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, FTitle);
        painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom, FPageWords.arg(number).arg(pages));
      }
    }
    painter.end();
    parts.clear();
    buffer.close();
    FResult.set_value(bytes);
  }

  const QString FTitle;
  const QString FPageWords;
  QFont FFont;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<QString> FQueue;
  QString FHead, FTail;
  bool FFinishing = false;
  bool FStop = false;
  std::promise<QByteArray> FResult;
  std::unique_ptr<QThread> FWorker;
};

}  // namespace

std::unique_ptr<ReportPdfSections> NewReportPdf(const QString& title, const QString& pageWords) {
  return std::make_unique<ReportPdfJob>(title, pageWords);
}

}  // namespace kelvara
