#include "engine/conversion_run.h"

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

// How many lines pass between two progress reports: often enough for a responsive Cancel, rarely
// enough to cost nothing.
constexpr unsigned kLinesPerProgressReport = 8192;

}  // namespace

InputState::InputState() : channels_(system_files_) {}

InputState::InputState(FileSystem& files, std::size_t capacity) : channels_(files, capacity) {}

std::string_view InputState::OpenInput(const std::string& path) {
  channels_.Close(kInputChannel);
  channels_.Open(kInputChannel, path, ChannelMode::kInput);
  current_line_.Assign(channels_.ReadLine(kInputChannel));
  return CurrentLine();
}

void InputState::RunConversion(const std::string& output_path, const LineTransform& transform,
                               const RunProgress& progress) {
  if (!InputOpen()) {
    throw NumberedError(ErrorNumber::kBadFileNumber, {}, "no input file is open");
  }
  TextChannel& input = channels_.Get(kInputChannel);
  // CurrentLine becomes the input's last line only when the run read one: an input that was empty
  // from the start has no line, and CurrentLine stays what it was.
  const std::uint64_t unread = input.BytesRead();
  const auto catch_up = [&] {
    if (input.BytesRead() != unread) current_line_.Assign(input.LastLine());
  };
  channels_.Open(kOutputChannel, output_path, ChannelMode::kOutput);
  try {
    Convert(input, channels_.Get(kOutputChannel), transform, progress);
    catch_up();
  } catch (...) {
    catch_up();
    try {
      channels_.Close(kOutputChannel);
    } catch (const NumberedError&) {
      // The failure that stopped the run is the one to report.
    }
    throw;
  }
  channels_.Close(kOutputChannel);
}

void InputState::Convert(TextChannel& input, TextChannel& output, const LineTransform& transform,
                         const RunProgress& progress) {
  // Each line is converted from where the input channel holds it to where the output channel will
  // write it; CurrentLine catches up when the run ends, from the input's last line.
  output.LendSpace(pending_);
  transform(current_line_.view(), pending_);
  for (unsigned lines = 1;; ++lines) {
    output.WriteLine(pending_.view());
    if (progress && lines % kLinesPerProgressReport == 0 &&
        !progress(input.BytesRead(), input.Size())) {
      throw RunCancelled();
    }
    if (input.AtEnd()) return;
    output.LendSpace(pending_);
    transform(input.ReadLine(), pending_);
  }
}

void InputState::CloseAll() {
  channels_.Close(kInputChannel);
  channels_.Close(kOutputChannel);
}

}  // namespace kelvane
