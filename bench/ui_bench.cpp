// Benchmarks of the window's views, on Qt's offscreen platform: a keystroke in the mask until the
// view's highlight and the preview are painted again, opening a huge file until its first lines
// are painted, and painting lines short and long.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/listing.h"
#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "engine/input_sample.h"
#include "engine/line_selection.h"
#include "engine/mask_text.h"
#include "textfile/cancel_token.h"
#include "textfile/posix_file_system.h"
#include "ui/cell_grid.h"
#include "ui/column_ruler.h"
#include "ui/latest_job.h"
#include "ui/line_display.h"

namespace kelvane::bench {
namespace {

constexpr int kLines = 1000;
constexpr std::size_t kLineBytes = 200;

// `count` listing lines widened to `bytes` bytes each, ending in CR LF.
std::string WideLines(int count, std::size_t bytes) {
  ListingLines lines(11);
  std::string out;
  std::string line;
  for (int i = 0; i < count; ++i) {
    line.clear();
    while (line.size() < bytes) {
      lines.AppendLine(line);
      line.push_back('\t');
    }
    line.resize(bytes);
    out += line;
    out += "\r\n";
  }
  return out;
}

// The view of the input's first lines with its ruler, and the preview under it, as the window
// lays them out, painted into an image of their own.
class Views {
 public:
  Views() : canvas_(1280, 800, QImage::Format_ARGB32_Premultiplied) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    window_.setFont(font);
    auto* layout = new QVBoxLayout(&window_);
    ruler = new ColumnRuler;
    view = new CellGrid;
    preview = new CellGrid;
    layout->addWidget(ruler);
    layout->addWidget(view, 3);
    layout->addWidget(preview, 2);
    ruler->setGrid(view);
    window_.resize(canvas_.size());
    window_.show();
    QApplication::processEvents();
  }

  // Paints the view and the preview, as a repaint of the window would.
  void Paint() {
    ruler->render(&canvas_);
    view->render(&canvas_, view->pos());
    preview->render(&canvas_, preview->pos());
  }

  ColumnRuler* ruler;
  CellGrid* view;
  CellGrid* preview;

 private:
  QWidget window_;
  QImage canvas_;
};

// A keystroke in the mask box: the mask parsed, the view's highlight set, the preview of 1,000
// lines of 200 bytes converted again, and both painted.
void BM_MaskKeystroke(benchmark::State& state) {
  const std::string input = WideLines(kLines, kLineBytes);
  const InputSample sample(input, {1, 0}, true);
  const InputSample following(input.substr(kLineBytes + 2), {2, kLineBytes + 2}, true);
  Views views;
  views.view->setLines(SampleLines(sample));
  const QString masks[] = {QStringLiteral("XXXXXXXXXX         XXXXXXXXXX  XXXXX"),
                           QStringLiteral("XXXXXXXXXX         XXXXXXXXXX  XXXXXX")};
  std::size_t keystroke = 0;
  for (auto _ : state) {
    const QString& typed = masks[keystroke++ % 2];
    const ColumnTable table = ParseMask(MaskFromText(typed.toStdString()));
    views.view->setHighlight(ColumnRunsOf(table));
    views.ruler->setHighlight(ColumnRunsOf(table));
    views.ruler->setMarkedColumn(static_cast<int>(typed.size()));
    Preview preview = MakePreview(sample.line(0), 1, following, Conversion::Mask(table));
    views.preview->setLines(PreviewLines(std::move(preview)));
    views.Paint();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MaskKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same keystroke as the window makes it: the preview, with a keep pattern, made by the
// preview's job on its thread, and shown and painted once its result reaches the window's
// thread. What a keystroke costs before its repaint.
void BM_MaskKeystrokeThroughThePreviewJob(benchmark::State& state) {
  const std::string input = WideLines(kLines, kLineBytes);
  const InputSample sample(input, {1, 0}, true);
  const auto following = std::make_shared<const InputSample>(input.substr(kLineBytes + 2),
                                                             LinePosition{2, kLineBytes + 2}, true);
  Views views;
  views.view->setLines(SampleLines(sample));
  LatestJob job;
  const std::string masks[] = {"XXXXXXXXXX         XXXXXXXXXX  XXXXX",
                               "XXXXXXXXXX         XXXXXXXXXX  XXXXXX"};
  const std::string first(sample.line(0));
  std::size_t keystroke = 0;
  for (auto _ : state) {
    const std::string& typed = masks[keystroke++ % 2];
    const ColumnTable table = ParseMask(MaskFromText(typed));
    views.view->setHighlight(ColumnRunsOf(table));
    views.ruler->setHighlight(ColumnRunsOf(table));
    job.Start([&views, following, first, table](const CancelToken& cancel) {
      const LineSelection selection(std::string(R"(^\d{4}-|\d)"), std::nullopt);
      RunOptions options;
      options.select = &selection;
      options.cancel = &cancel;
      auto lines = std::make_shared<std::vector<CellGrid::Line>>(
          PreviewLines(MakePreview(first, 1, *following, Conversion::Mask(table), options)));
      return std::function<void()>([&views, lines] { views.preview->setLines(std::move(*lines)); });
    });
    while (!job.idle()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    views.Paint();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MaskKeystrokeThroughThePreviewJob)->Unit(benchmark::kMillisecond)->UseRealTime();

// A temporary folder, removed with what it holds.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-bench-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Opening a 10 GiB file (sparse past its first 2 MiB of lines, in the cache): the input opened on
// its channel, its first lines read and shown, the preview from its second line converted, both
// painted.
void BM_OpenHugeFile(benchmark::State& state) {
  const ScratchDir dir;
  const std::string path = dir.File("huge.txt");
  {
    const std::string head = WideLines(10 << 10, kLineBytes);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()) ||
        ::ftruncate(fd, off_t{10} << 30) != 0 || ::close(fd) != 0) {
      state.SkipWithError("cannot make the sparse file");
      return;
    }
  }
  PosixFileSystem files;
  Views views;
  const Conversion mask = Conversion::Mask(ParseMask("XXXXXXXXXX         XXXXXXXXXX"));
  for (auto _ : state) {
    InputState input(files);
    input.OpenInput(path);
    const InputSample sample = InputSample::Read(files, path);
    views.view->setLines(SampleLines(sample));
    SampleOptions rest;
    rest.max_lines = sample.size() - 1;
    const InputSample following = InputSample::Read(files, path, input.NextLinePosition(), rest);
    views.preview->setLines(PreviewLines(
        MakePreview(input.CurrentLine(), input.CurrentLinePosition().number, following, mask)));
    views.Paint();
  }
}
BENCHMARK(BM_OpenHugeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Painting a view of 100 lines of `range(0)` bytes scrolled to their middle: only the cells in
// sight are painted, so long lines cost what short ones do.
void BM_PaintView(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string input = WideLines(100, bytes);
  Views views;
  views.view->setLines(SampleLines(InputSample(input, {1, 0}, true)));
  views.view->setColumnOffset(static_cast<int>(bytes / 2));
  views.view->setHighlight({{static_cast<int>(bytes / 2) + 3, 10}});
  for (auto _ : state) views.Paint();
}
BENCHMARK(BM_PaintView)->Arg(200)->Arg(64 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvane::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
