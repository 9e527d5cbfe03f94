/*
 * Turns counts, sizes, durations, paths, errors and run results into the English sentences the
 * window shows. Small formatters at the top feed the sentence builders below: StatusText joins the
 * text about the input with that of the last run, which RunStatusText puts together from how the
 * run ended and what FindingsText says of its lines. The functions work from their arguments alone
 * and keep no state, so they can be called in any order. An empty string from a findings function
 * means there is nothing to report, and its separator is then left out.
 */
#include "ui/status_text.h"

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace kelvane {

namespace {

// Only a count of exactly 1 takes `one`, so zero reads "0 lines".
QString Plural(std::uint64_t count, const char* one, const char* many) {
  return GroupedNumber(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

}  // namespace

QString ShownText(std::string_view bytes) {
  const std::string escaped = EscapeControls(bytes);
  return QString::fromUtf8(escaped.data(), static_cast<qsizetype>(escaped.size()));
}

QString GroupedNumber(std::uint64_t number) {
  QString digits = QString::number(number);
  // Working from the right keeps the positions still to come valid after an insertion: 14130000
  // gets commas at 5, then at 2. Stopping at 0 keeps a comma from leading "100", and the signed
  // index lets short numbers end the loop at once.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

QString ByteSize(std::uint64_t bytes) {
  if (bytes < 1024) return Plural(bytes, "byte", "bytes");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // The bound keeps `unit` a valid index into kUnits. A 64-bit count ends at about 16 EiB, so the
  // last unit is large enough for it.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  // 1023.9 KiB would read "1024 KiB".
  if (value >= 1023.5 && unit + 1 < std::size(kUnits)) {
    // 1,048,064 bytes are 1023.5 KiB; one more division makes that 0.9995, which prints as "1.0
    // MiB".
    value /= 1024;
    ++unit;
  }
  // 9.96 KiB would round to "10.0 KiB"; past 9.95 the whole number reads better.
  const QString number =
      value < 9.95 ? QString::number(value, 'f', 1) : QString::number(value, 'f', 0);
  return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString Duration(std::chrono::nanoseconds elapsed) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  // The cast drops the part below a millisecond, so 99.9 ms still reads "99 ms".
  const auto ms = duration_cast<milliseconds>(elapsed).count();
  if (ms < 100) return QStringLiteral("%1 ms").arg(ms);
  // From 59,950 ms on, one decimal would round up to "60.0 s", so those durations go on to the
  // minutes form and start it at "1 min 00 s".
  if (ms < 59950) return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000, 0, 'f', 1);
  // Rounds to whole seconds before splitting off the minutes, so that the seconds never read 60:
  // 119,600 ms becomes 120 s, "2 min 00 s". There is no hours form; an hour reads "60 min 00 s".
  const auto seconds = (ms + 500) / 1000;
  return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString Caption(const std::optional<std::string>& path) {
  const QString program = QStringLiteral("Kelvane");
  if (!path) return program;
  // A path without a slash is a bare name and is used whole; otherwise the name starts after the
  // last slash.
  const std::size_t slash = path->find_last_of('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(*path)
                                    : std::string_view(*path).substr(slash + 1);
  return ShownText(name) + QStringLiteral(" \u2014 ") + program;
}

QString ErrorMessage(const NumberedError& error, const QString& separator) {
  const std::string_view text = error.standard_text();
  // Only the code and the standard text go through placeholders. The path and the reason are
  // appended afterwards, so a "%1" inside a file name is not taken for a placeholder.
  QString message = QStringLiteral("Error %1: %2")
                        .arg(error.code())
                        .arg(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  // The name as the terminal would show it: a line break, an escape or a character that reverses
  // the text in it stays visible.
  if (!error.path().empty()) message += separator + ShownText(error.path());
  if (!error.reason().empty()) message += separator + ShownText(error.reason());
  return message;
}

QString InputStatusText(const InputStatus& input) {
  // Everything below dereferences the path, so this return has to come first.
  if (!input.path) return QStringLiteral("No input file is open: choose one with New File.");
  QString text = QStringLiteral("Input: ") + ShownText(*input.path);
  if (input.size) text += QStringLiteral(", ") + ByteSize(*input.size);
  text += QStringLiteral(".\n");
  const QString line = QStringLiteral("line ") + GroupedNumber(input.next_line);
  // The end of the input is tested before `after_stop`: when both are set, what the next run will
  // write matters more than why the last one ended there.
  if (input.at_end && input.next_line == 1) {
    // Its only line is both the first and the last: there is no end to come back from.
    text += QStringLiteral("The input is one line: the next run writes it.");
  } else if (input.at_end) {
    text += QStringLiteral(
                "The input is at its end: the next run writes its last line (%1) only;"
                " New File starts again.")
                .arg(line);
  } else if (input.after_stop) {
    text += QStringLiteral("The next run starts at %1, where the last run stopped.").arg(line);
  } else {
    text += QStringLiteral("The next run starts at %1.").arg(line);
  }
  return text;
}

namespace {

// Says how the run ended, without its findings. Finished and cancelled runs return from inside the
// switch; a failed one leaves it for the error text below.
QString EndText(const RunStatus& run) {
  const QString output = ShownText(run.output);
  const RunResult& result = run.result;
  switch (run.end) {
    case RunStatus::End::kFinished: {
      // With lines passed over, both counts matter.
      const QString counts =
          result.lines_read == result.lines_written
              ? QStringLiteral("Wrote ") + Plural(result.lines_written, "line", "lines")
              : QStringLiteral("Read %1, wrote %2")
                    .arg(Plural(result.lines_read, "line", "lines"),
                         GroupedNumber(result.lines_written));
      // One arg() call fills all four places in a single pass, so a "%4" in the output's name
      // stays as it is instead of being replaced by the duration.
      return QStringLiteral("%1 (%2) to %3 in %4.")
          .arg(counts, ByteSize(result.bytes_written), output, Duration(result.elapsed));
    }
    case RunStatus::End::kCancelled:
      // Zero gets a sentence of its own, since "holds them" would have nothing to refer to.
      if (result.lines_written == 0) {
        return QStringLiteral("Cancelled before the first line: %1 is empty.").arg(output);
      }
      return QStringLiteral("Cancelled after %1: %2 %3.")
          .arg(Plural(result.lines_written, "line", "lines"), output,
               result.lines_written == 1 ? QStringLiteral("holds it")
                                         : QStringLiteral("holds them"));
    case RunStatus::End::kFailed:
      break;
  }
  // A failed run that carries no error still gives a sentence, the bare "Error.".
  QString text =
      run.error ? ErrorMessage(*run.error, QStringLiteral(": ")) : QStringLiteral("Error");
  text += QLatin1Char('.');
  // With nothing written, the output is not mentioned. One line reads "holds the line written
  // before it", twelve read "holds the 12 lines written before it".
  if (result.lines_written > 0) {
    const QString lines = result.lines_written == 1 ? QStringLiteral("line")
                                                    : Plural(result.lines_written, "line", "lines");
    text += QStringLiteral(" %1 holds the %2 written before it.").arg(output, lines);
  }
  return text;
}

}  // namespace

QString RunStatusText(const RunStatus& run) {
  // The line break is added only when there are findings, so a run without them stays on one line.
  const QString found = FindingsText(run.result, run.result.uncarried_lines);
  const QString ended = EndText(run);
  return found.isEmpty() ? ended : ended + QLatin1Char('\n') + found;
}

namespace {

// "line 3" or "lines 3, 17, 40, …" for `count` lines, the first of them numbered in `first`.
QString LineNumbers(std::uint64_t count, const std::vector<std::uint64_t>& first) {
  QStringList numbers;
  for (const std::uint64_t number : first) numbers << GroupedNumber(number);
  // `first` may hold fewer numbers than `count`; the ellipsis stands for the rest.
  if (count > first.size()) numbers << QStringLiteral("\u2026");
  return (first.size() == 1 && count == 1 ? QStringLiteral("line ") : QStringLiteral("lines ")) +
         numbers.join(QStringLiteral(", "));
}

}  // namespace

QString OutsideText(std::uint64_t count, const std::vector<std::uint64_t>& first) {
  if (count == 0) return {};
  return QStringLiteral("%1 %2 characters outside the mask: %3")
      .arg(Plural(count, "kept line", "kept lines"),
           count == 1 ? QStringLiteral("has") : QStringLiteral("have"), LineNumbers(count, first));
}

QString UnreadableText(std::uint64_t amounts, std::uint64_t dates, std::uint64_t lines,
                       const std::vector<std::uint64_t>& first) {
  // `lines` plays no part in this test: pieces are counted here, and one line can hold several.
  if (amounts + dates == 0) return {};
  QStringList what;
  if (amounts > 0) what << Plural(amounts, "amount", "amounts");
  if (dates > 0) what << Plural(dates, "date", "dates");
  // The verb and pronoun follow the sum of both kinds, so 1 amount and 1 date together "do not
  // read", while a single date "does not read".
  const bool one = amounts + dates == 1;
  return QStringLiteral("%1 %2 not read, written as %3: %4")
      .arg(what.join(QStringLiteral(" and ")), one ? QStringLiteral("does") : QStringLiteral("do"),
           one ? QStringLiteral("it stands") : QStringLiteral("they stand"),
           LineNumbers(std::max<std::uint64_t>(lines, 1), first));
}

QString UncarriedText(std::uint64_t count) {
  if (count == 0) return {};
  return QStringLiteral("%1 written before the first carry line %2 empty carried fields")
      .arg(Plural(count, "line", "lines"),
           count == 1 ? QStringLiteral("has") : QStringLiteral("have"));
}

// The order of the list is the order in the sentence: outside the mask, unreadable, uncarried.
QString FindingsText(const LineFindings& found, std::uint64_t uncarried) {
  QStringList texts = {OutsideText(found.outside_lines, found.first_outside),
                       UnreadableText(found.unreadable_numbers, found.unreadable_dates,
                                      found.unreadable_lines, found.first_unreadable),
                       UncarriedText(uncarried)};
  // The functions above return an empty string for nothing found; removing those first keeps stray
  // "; " out of the joined text.
  texts.removeAll(QString());
  return texts.join(QStringLiteral("; "));
}

QString StatusText(const InputStatus& input, const RunStatus* last_run) {
  QString text = InputStatusText(input);
  // A null `last_run` means no run to report. Once there is one, its result takes the place of the
  // hints about line ends, of which at most one is shown.
  if (last_run != nullptr) {
    text += QLatin1Char('\n') + RunStatusText(*last_run);
  } else if (input.path && input.lf_only) {
    text += QStringLiteral(
        "\nIts first MiB has no CR: its lines end in LF only, so it reads as one line.");
  } else if (input.path && input.lone_lfs > 0) {
    text += (input.lone_lfs == 1
                 ? QStringLiteral("\nIts first MiB has a lone LF, which stays in its line as data.")
                 : QStringLiteral("\nIts first MiB has %1 lone LFs, which stay in their lines as "
                                  "data.")
                       .arg(GroupedNumber(input.lone_lfs)));
  }
  return text;
}

}  // namespace kelvane
